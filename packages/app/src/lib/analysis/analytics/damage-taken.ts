// Damage taken per target unit: players, pets and enemies alike.
import { DAMAGE_EVENTS, addTo, eventMask, rangeOf, topList, unitLabel } from './helpers';
import type { AnalyticDefinition, AnalyticsContext, RankedEntry } from './types';

export interface DamageTakenValue {
  totalTaken: number;
  byActor: RankedEntry[];
  avoidable: null;
  unavoidable: null;
}

export function measureDamageTaken(ctx: AnalyticsContext): DamageTakenValue {
  const { store } = ctx;
  const damage = eventMask(store, DAMAGE_EVENTS);
  const { eventType, targetGuid, amount } = store;
  const { start, end } = rangeOf(ctx);
  const byTarget = new Map<number, number>();
  let totalTaken = 0;
  for (let i = start; i < end; i++) {
    if (!damage[eventType[i]!]) continue;
    const a = amount[i]!;
    totalTaken += a;
    const target = targetGuid[i]!;
    if (target !== 0) addTo(byTarget, target, a);
  }
  return {
    totalTaken,
    byActor: topList(byTarget, (id) => unitLabel(store, id)),
    avoidable: null,
    unavoidable: null,
  };
}

export const damageTaken: AnalyticDefinition<DamageTakenValue> = {
  id: 'damageTaken',
  title: 'Damage Taken',
  role: 'all',
  columns: ['eventType', 'target', 'amount'],
  summary: true,
  run: measureDamageTaken,
};
