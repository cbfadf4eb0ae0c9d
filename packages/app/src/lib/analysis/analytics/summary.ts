// The summary set over the whole log and over every pull.
import type { AnalyticsRegistry } from './registry';
import type { AnalyticResult, AnalyticsContext, EventStore, SegmentLike } from './types';

export interface SegmentResults<Seg> {
  segment: Seg;
  results: AnalyticResult[];
}

export interface ParseSummary<Seg = SegmentLike> {
  totalEvents: number;
  /** Null for a log without years. */
  durationSeconds: number | null;
  segmentCount: number;
  overall: AnalyticResult[];
  segments: SegmentResults<Seg>[];
}

export function logDurationSeconds(store: EventStore): number | null {
  if (store.count === 0) return 0;
  const seconds = (store.ts[store.count - 1]! - store.ts[0]!) / 1000;
  // A first or last line without a time stamp gives NaN, which JSON cannot carry: unknown, not 0.
  return Number.isFinite(seconds) ? seconds : null;
}

export function buildSummary<Seg extends SegmentLike>(
  ctx: { store: EventStore; segments: readonly Seg[] },
  registry: AnalyticsRegistry,
  options: { spellTable?: unknown } = {},
): ParseSummary<Seg> {
  const list = registry.summaryAnalytics();
  const base: AnalyticsContext = { store: ctx.store, segments: ctx.segments };
  if (options.spellTable !== undefined) base.spellTable = options.spellTable;
  // The pulls first: the whole log's sums are then joined from theirs instead of another pass.
  const segments = ctx.segments.map((segment) => ({
    segment,
    results: registry.run({ ...base, range: { start: segment.startIdx, end: segment.endIdx } }, list),
  }));
  return {
    totalEvents: ctx.store.count,
    durationSeconds: logDurationSeconds(ctx.store),
    segmentCount: ctx.segments.length,
    overall: registry.run(base, list),
    segments,
  };
}
