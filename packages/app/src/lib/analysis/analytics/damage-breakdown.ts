// Damage by target and by spell, without crediting pets to owners.
import { AnalysisCache } from './analysis-cache';
import { rangeOf, topList, unitLabel } from './helpers';
import type { AnalyticDefinition, AnalyticsContext, EventStore, RankedEntry } from './types';

export interface DamageBreakdownValue {
  byTarget: RankedEntry[];
  bySpell: RankedEntry[];
}

function breakdownSpellLabel(store: EventStore, spellId: number): string {
  return store.spellName(spellId) || (spellId <= 0 ? 'Melee' : `spell:${spellId}`);
}

export function measureDamageBreakdown(ctx: AnalyticsContext): DamageBreakdownValue {
  const { store } = ctx;
  const { start, end } = rangeOf(ctx);
  const sums = AnalysisCache.for(store).rangeTotals(start, end);
  return {
    byTarget: topList(sums.damageByTarget, (u) => unitLabel(store, u)),
    bySpell: topList(sums.damageBySpell, (s) => breakdownSpellLabel(store, s)),
  };
}

export const damageBreakdown: AnalyticDefinition<DamageBreakdownValue, 'dps.breakdown'> = {
  id: 'dps.breakdown',
  title: 'Damage Breakdown (target / spell)',
  role: 'dps',
  columns: ['eventType', 'target', 'spell', 'amount'],
  summary: false,
  run: measureDamageBreakdown,
};
