// Whole-store indexes that several analytics need, built once per store instead of once per
// analytic call. Keyed weakly, so a new parse (a new store) drops the old cache with its store.
import { buildHpTimeline, type HpTimeline } from './hp-timeline';
import { gatherRangeTotals, joinRangeTotals, type RangeTotals } from './range-totals';
import { UnitEventIndex } from './unit-event-index';
import type { EventStore } from './types';

const caches = new WeakMap<EventStore, AnalysisCache>();
// Requests can name any range: past this many, older sums are dropped rather than kept forever.
const MAX_RANGE_TOTALS = 4096;

export class AnalysisCache {
  #hp: HpTimeline | undefined;
  #unitEvents: UnitEventIndex | undefined;
  readonly #firstIndex = new Map<string, number>();
  readonly #rangeTotals = new Map<string, RangeTotals>();
  /** The cached ranges, for joining a wider range from the pulls already summed inside it. */
  #ranges: { start: number; end: number; totals: RangeTotals }[] = [];

  private constructor(readonly store: EventStore) {}

  static for(store: EventStore): AnalysisCache {
    let cache = caches.get(store);
    if (!cache) caches.set(store, (cache = new AnalysisCache(store)));
    return cache;
  }

  hpTimeline(): HpTimeline {
    return (this.#hp ??= buildHpTimeline(this.store));
  }

  unitEvents(): UnitEventIndex {
    return (this.#unitEvents ??= UnitEventIndex.build(this.store));
  }

  /** Damage and healing sums of [start, end) (a clamped range), shared by every analytic of that range. */
  rangeTotals(start: number, end: number): RangeTotals {
    const key = `${start}:${end}`;
    let totals = this.#rangeTotals.get(key);
    if (!totals) {
      if (this.#rangeTotals.size >= MAX_RANGE_TOTALS) {
        this.#rangeTotals.clear();
        this.#ranges = [];
      }
      totals = this.#joined(start, end) ?? gatherRangeTotals(this.store, start, end);
      this.#rangeTotals.set(key, totals);
      this.#ranges.push({ start, end, totals });
    }
    return totals;
  }

  /**
   * A run's sums from its pulls' (summed already for the summary) and one pass over the records between
   * them, instead of a pass over the whole run; null when the pulls cover less than half of it.
   */
  #joined(start: number, end: number): RangeTotals | null {
    const inside = this.#ranges
      .filter((r) => r.start >= start && r.end <= end && r.end > r.start && r.totals.integral)
      .sort((a, b) => a.start - b.start || b.end - a.end);
    const chain: typeof inside = [];
    let cursor = start;
    let covered = 0;
    for (const r of inside) {
      if (r.start < cursor) continue;
      chain.push(r);
      covered += r.end - r.start;
      cursor = r.end;
    }
    if (covered * 2 < end - start) return null;
    const parts: RangeTotals[] = [];
    cursor = start;
    for (const r of chain) {
      if (r.start > cursor) parts.push(gatherRangeTotals(this.store, cursor, r.start));
      parts.push(r.totals);
      cursor = r.end;
    }
    if (cursor < end) parts.push(gatherRangeTotals(this.store, cursor, end));
    return joinRangeTotals(this.store, parts);
  }

  /** Index of the first record of an event in the whole store, or −1. */
  firstIndexOf(eventName: string): number {
    let found = this.#firstIndex.get(eventName);
    if (found === undefined) {
      const positions = this.store.positionsOf(this.store.eventTypeId(eventName));
      found = positions.length > 0 ? positions[0]! : -1;
      this.#firstIndex.set(eventName, found);
    }
    return found;
  }
}
