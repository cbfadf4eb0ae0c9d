// Healing done (overhealing included) and HPS by owning unit.
import { throughputByOwner } from './throughput';
import type { AnalyticDefinition, RankedEntry } from './types';

export interface HealingDoneValue {
  totalHealing: number;
  durationSeconds: number;
  raidHps: number;
  bySource: Array<RankedEntry & { hps: number }>;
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
      durationSeconds: t.durationSeconds,
      raidHps: t.perSecond,
      bySource: t.bySource.map(({ id, name, value, perSecond }) => ({ id, name, value, hps: perSecond })),
      overhealPctAvailable: true,
    };
  },
};
