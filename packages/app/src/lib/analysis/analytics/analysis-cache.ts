// Whole-store indexes that several analytics need, built once per store instead of once per
// analytic call. Keyed weakly, so a new parse (a new store) drops the old cache with its store.
import { buildHpTimeline, type HpTimeline } from './hp-timeline';
import { UnitEventIndex } from './unit-event-index';
import type { EventStore } from './types';

const caches = new WeakMap<EventStore, AnalysisCache>();

export class AnalysisCache {
  #hp: HpTimeline | undefined;
  #unitEvents: UnitEventIndex | undefined;
  readonly #firstIndex = new Map<string, number>();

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

  /** Index of the first record of an event in the whole store, or −1. */
  firstIndexOf(eventName: string): number {
    let found = this.#firstIndex.get(eventName);
    if (found === undefined) {
      found = -1;
      const id = this.store.eventTypeId(eventName);
      if (id != null) found = this.store.eventType.indexOf(id);
      this.#firstIndex.set(eventName, found);
    }
    return found;
  }
}
