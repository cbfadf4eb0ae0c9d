// Counting one event per source unit, as logged or with pets and guardians credited to their owner.
import { addTo, rangeOf, unitList } from './helpers';
import type { AnalyticsContext, RankedEntry } from './types';

export interface SourceCount {
  total: number;
  bySource: RankedEntry[];
}

export function countBySource(ctx: AnalyticsContext, eventName: string, byOwner = false): SourceCount {
  const { store } = ctx;
  const id = store.eventTypeId(eventName);
  if (id == null) return { total: 0, bySource: [] };
  const { sourceGuid } = store;
  const { start, end } = rangeOf(ctx);
  const bySource = new Map<number, number>();
  let total = 0;
  for (const i of store.positionsIn(id, start, end)) {
    total++;
    const source = sourceGuid[i]!;
    if (source !== 0) addTo(bySource, byOwner ? store.ownerOf(source) : source, 1);
  }
  return { total, bySource: unitList(store, bySource) };
}
