// Amount per second by owning unit, shared by damage done and healing done. Every record of
// the kind counts, enemies' too; the views pick players out.
import { AnalysisCache } from './analysis-cache';
import { rangeOf, rangeSeconds, topList, unitLabel } from './helpers';
import type { AnalyticsContext, RankedEntry } from './types';

export interface Throughput {
  total: number;
  durationSeconds: number;
  perSecond: number;
  bySource: Array<RankedEntry & { perSecond: number }>;
}

export function throughputByOwner(ctx: AnalyticsContext, kind: 'damage' | 'heal'): Throughput {
  const { store } = ctx;
  const { start, end } = rangeOf(ctx);
  const sums = AnalysisCache.for(store).rangeTotals(start, end);
  const total = kind === 'damage' ? sums.damageTotal : sums.healTotal;
  const byOwner = kind === 'damage' ? sums.damageByOwner : sums.healByOwner;
  const durationSeconds = rangeSeconds(ctx);
  const rate = (v: number) => (durationSeconds > 0 ? v / durationSeconds : 0);
  return {
    total,
    durationSeconds,
    perSecond: rate(total),
    bySource: topList(byOwner, (u) => unitLabel(store, u)).map((e) => ({ ...e, perSecond: rate(e.value) })),
  };
}
