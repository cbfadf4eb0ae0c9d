// Effective healing done (heals less overheal, plus shields' absorbs) and HPS by owning unit, as
// players' meters count it; the raw sum with overhealing stays beside it.
import { throughputByOwner } from './throughput';
import type { AnalyticDefinition, RankedEntry } from './types';

export interface HealingDoneValue {
  totalHealing: number;
  /** Heals with their overhealing, shields not counted. */
  rawHealing: number;
  /** Null, as are the rates, when the range has no time. */
  durationSeconds: number | null;
  raidHps: number | null;
  bySource: Array<RankedEntry & { hps: number | null }>;
  overhealPctAvailable: true;
}

export const healingDone: AnalyticDefinition<HealingDoneValue, 'hps.overall'> = {
  id: 'hps.overall',
  title: 'Healing Done',
  role: 'healer',
  columns: ['eventType', 'source', 'amount', 'ts'],
  summary: true,
  run(ctx) {
    const t = throughputByOwner(ctx, 'heal');
    return {
      totalHealing: t.total,
      rawHealing: t.totals.healRawTotal,
      durationSeconds: t.durationSeconds,
      raidHps: t.perSecond,
      bySource: t.bySource.map(({ id, name, value, perSecond }) => ({ id, name, value, hps: perSecond })),
      overhealPctAvailable: true,
    };
  },
};
