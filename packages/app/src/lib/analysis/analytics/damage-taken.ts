// Damage taken per target unit: players, pets and enemies alike; every player stays in the list.
import { AnalysisCache } from './analysis-cache';
import { rangeOf, unitList } from './helpers';
import type { AnalyticDefinition, AnalyticsContext, RankedEntry } from './types';

export interface DamageTakenValue {
  totalTaken: number;
  byActor: RankedEntry[];
  avoidable: null;
  unavoidable: null;
}

export function measureDamageTaken(ctx: AnalyticsContext): DamageTakenValue {
  const { store } = ctx;
  const { start, end } = rangeOf(ctx);
  const sums = AnalysisCache.for(store).rangeTotals(start, end);
  return {
    totalTaken: sums.damageTotal,
    byActor: unitList(store, sums.damageByTarget),
    avoidable: null,
    unavoidable: null,
  };
}

export const damageTaken: AnalyticDefinition<DamageTakenValue, 'damageTaken'> = {
  id: 'damageTaken',
  title: 'Damage Taken',
  role: 'all',
  columns: ['eventType', 'target', 'amount'],
  summary: true,
  run: measureDamageTaken,
};
