// Damage by target and by spell, without crediting pets to owners.
import { DAMAGE_EVENTS, addTo, eventMask, rangeOf, topList, unitLabel } from './helpers';
import type { AnalyticDefinition, AnalyticsContext, EventStore, RankedEntry } from './types';

/** Records without a spell id (swings) are grouped under this id. */
const NO_SPELL = 0;
const ABSENT_SPELL_ID = -2147483648;

export interface DamageBreakdownValue {
  byTarget: RankedEntry[];
  bySpell: RankedEntry[];
}

function breakdownSpellLabel(store: EventStore, spellId: number): string {
  return store.spellName(spellId) || (spellId <= 0 ? 'Melee' : `spell:${spellId}`);
}

export function measureDamageBreakdown(ctx: AnalyticsContext): DamageBreakdownValue {
  const { store } = ctx;
  const damage = eventMask(store, DAMAGE_EVENTS);
  const { eventType, targetGuid, spellId, amount } = store;
  const { start, end } = rangeOf(ctx);
  const byTarget = new Map<number, number>();
  const bySpell = new Map<number, number>();
  for (let i = start; i < end; i++) {
    if (!damage[eventType[i]!]) continue;
    const a = amount[i]!;
    const target = targetGuid[i]!;
    if (target !== 0) addTo(byTarget, target, a);
    const spell = spellId[i]!;
    addTo(bySpell, spell === ABSENT_SPELL_ID ? NO_SPELL : spell, a);
  }
  return {
    byTarget: topList(byTarget, (u) => unitLabel(store, u)),
    bySpell: topList(bySpell, (s) => breakdownSpellLabel(store, s)),
  };
}

export const damageBreakdown: AnalyticDefinition<DamageBreakdownValue> = {
  id: 'dps.breakdown',
  title: 'Damage Breakdown (target / spell)',
  role: 'dps',
  columns: ['eventType', 'target', 'spell', 'amount'],
  summary: false,
  run: measureDamageBreakdown,
};
