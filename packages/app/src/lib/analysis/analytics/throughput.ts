// Amount per second by owning unit, shared by damage done and healing done. Every record of
// the kind counts, enemies' too; the views pick players out.
import { addTo, eventMask, rangeOf, rangeSeconds, topList, unitLabel } from './helpers';
import type { AnalyticsContext, RankedEntry } from './types';

export interface Throughput {
  total: number;
  durationSeconds: number;
  perSecond: number;
  bySource: Array<RankedEntry & { perSecond: number }>;
}

export function throughputByOwner(ctx: AnalyticsContext, events: readonly string[]): Throughput {
  const { store } = ctx;
  const mask = eventMask(store, events);
  const { eventType, sourceGuid, amount } = store;
  const { start, end } = rangeOf(ctx);
  const byOwner = new Map<number, number>();
  // Pets and guardians are credited to their owner; resolve each source once.
  const ownerCache = new Map<number, number>();
  let total = 0;
  for (let i = start; i < end; i++) {
    if (!mask[eventType[i]!]) continue;
    const a = amount[i]!;
    total += a;
    const source = sourceGuid[i]!;
    if (source === 0) continue;
    let owner = ownerCache.get(source);
    if (owner === undefined) ownerCache.set(source, (owner = store.ownerOf(source)));
    if (owner !== 0) addTo(byOwner, owner, a);
  }
  const durationSeconds = rangeSeconds(ctx);
  const rate = (v: number) => (durationSeconds > 0 ? v / durationSeconds : 0);
  return {
    total,
    durationSeconds,
    perSecond: rate(total),
    bySource: topList(byOwner, (u) => unitLabel(store, u)).map((e) => ({ ...e, perSecond: rate(e.value) })),
  };
}
