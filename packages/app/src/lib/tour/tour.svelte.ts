// The tour's life in the App: when it opens on its own, and what ending it records.
import { TOUR_START_DELAY_MS } from './tour';

/** The part of the settings store the tour needs. */
export interface TourSeenStore {
  readonly tourSeen: boolean;
  markTourSeen(): void;
}

export class TourState {
  showing = $state(false);
  readonly #store: TourSeenStore;

  constructor(store: TourSeenStore) {
    this.#store = store;
  }

  /**
   * Opens the tour `delayMs` after a report is ready while the tour is unseen and not showing; the wait
   * is dropped when any of these changes first. Call from a component or an effect root.
   */
  watchStart(ready: () => boolean, delayMs: number = TOUR_START_DELAY_MS): void {
    $effect(() => {
      if (!ready() || this.#store.tourSeen || this.showing) return;
      const timer = setTimeout(() => {
        this.showing = true;
      }, delayMs);
      return () => clearTimeout(timer);
    });
  }

  /** Finishing or skipping. */
  finish(): void {
    this.showing = false;
    this.#store.markTourSeen();
  }
}
