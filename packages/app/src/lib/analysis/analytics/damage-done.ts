// The group's damage done to units that are no player, and DPS, by owning player.
import { throughputByOwner } from './throughput';
import type { AnalyticDefinition, RankedEntry } from './types';

export interface DamageDoneValue {
  totalDamage: number;
  /** Null, as are the rates, when the range has no time. */
  durationSeconds: number | null;
  raidDps: number | null;
  bySource: Array<RankedEntry & { dps: number | null }>;
}

export const damageDone: AnalyticDefinition<DamageDoneValue, 'dps.overall'> = {
  id: 'dps.overall',
  title: 'Damage Done',
  role: 'dps',
  columns: ['eventType', 'source', 'amount', 'ts'],
  summary: true,
  run(ctx) {
    const t = throughputByOwner(ctx, 'damage');
    return {
      totalDamage: t.total,
      durationSeconds: t.durationSeconds,
      raidDps: t.perSecond,
      bySource: t.bySource.map(({ id, name, value, perSecond }) => ({ id, name, value, dps: perSecond })),
    };
  },
};
