// Amount per second by owning unit, shared by damage done and healing done: the group's own, so a
// total is the sum of the players' bars (enemies' damage and healing stay out).
import { AnalysisCache } from './analysis-cache';
import { rangeOf, rangeSecondsOrNull, unitList } from './helpers';
import type { RangeTotals } from './range-totals';
import type { AnalyticsContext, RankedEntry } from './types';

export interface Throughput {
  total: number;
  totals: RangeTotals;
  /** Null when the range has no time (a log without years): a rate is then unknown, not 0. */
  durationSeconds: number | null;
  perSecond: number | null;
  bySource: Array<RankedEntry & { perSecond: number | null }>;
}

export function throughputByOwner(ctx: AnalyticsContext, kind: 'damage' | 'heal'): Throughput {
  const { store } = ctx;
  const { start, end } = rangeOf(ctx);
  const sums = AnalysisCache.for(store).rangeTotals(start, end);
  const total = kind === 'damage' ? sums.dealtTotal : sums.healTotal;
  const byOwner = kind === 'damage' ? sums.damageByOwner : sums.healByOwner;
  const durationSeconds = rangeSecondsOrNull(ctx);
  const rate = (v: number) => (durationSeconds === null ? null : durationSeconds > 0 ? v / durationSeconds : 0);
  return {
    total,
    totals: sums,
    durationSeconds,
    perSecond: rate(total),
    bySource: unitList(store, byOwner).map((e) => ({ ...e, perSecond: rate(e.value) })),
  };
}
