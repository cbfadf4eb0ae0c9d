// Amount per second by owning unit, shared by damage done and healing done: the group's own, so a
// total is the sum of the players' bars (enemies' damage and healing stay out).
import { AnalysisCache } from './analysis-cache';
import { rangeOf, rangeSeconds, topList, unitLabel } from './helpers';
import type { RangeTotals } from './range-totals';
import type { AnalyticsContext, RankedEntry } from './types';

export interface Throughput {
  total: number;
  totals: RangeTotals;
  durationSeconds: number;
  perSecond: number;
  bySource: Array<RankedEntry & { perSecond: number }>;
}

export function throughputByOwner(ctx: AnalyticsContext, kind: 'damage' | 'heal'): Throughput {
  const { store } = ctx;
  const { start, end } = rangeOf(ctx);
  const sums = AnalysisCache.for(store).rangeTotals(start, end);
  const total = kind === 'damage' ? sums.dealtTotal : sums.healTotal;
  const byOwner = kind === 'damage' ? sums.damageByOwner : sums.healByOwner;
  const durationSeconds = rangeSeconds(ctx);
  const rate = (v: number) => (durationSeconds > 0 ? v / durationSeconds : 0);
  return {
    total,
    totals: sums,
    durationSeconds,
    perSecond: rate(total),
    bySource: topList(byOwner, (u) => unitLabel(store, u)).map((e) => ({ ...e, perSecond: rate(e.value) })),
  };
}
