// One celebration at a time: a new one replaces the shown one at once and restarts its time.
import { showMs, type CelebrationEvent } from './celebration';

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id as ReturnType<typeof setTimeout>),
};

export class CelebrationState {
  /** The shown event and its sequence number (a new number re-creates the overlay). */
  current = $state.raw<{ event: CelebrationEvent; seq: number } | null>(null);
  #seq = 0;
  #timer: unknown = null;
  readonly #timers: Timers;

  constructor(timers: Timers = realTimers) {
    this.#timers = timers;
  }

  celebrate(event: CelebrationEvent): void {
    if (this.#timer !== null) this.#timers.clearTimeout(this.#timer);
    const seq = ++this.#seq;
    this.current = { event, seq };
    this.#timer = this.#timers.setTimeout(() => {
      this.#timer = null;
      if (this.current?.seq === seq) this.current = null;
    }, showMs(event.kind));
  }
}
