// The stage's background art: two layers cross-fade to the next picture every five minutes. The clock and
// timers are handed in, so the schedule is tested with fake timers.

export const ART_PERIOD_MS = 300_000;

/** Two layers; `front` is the one shown, the other is where the next picture goes before the swap. */
export interface ArtLayers {
  index: number;
  layers: [number | null, number | null];
  front: 0 | 1;
}

export function initialArt(): ArtLayers {
  return { index: 0, layers: [0, null], front: 0 };
}

/** A picture shown at once, with no fade: the stage coming back to where the pictures had got to. */
export function shownArt(index: number, count: number): ArtLayers {
  const i = count > 0 && Number.isInteger(index) ? ((index % count) + count) % count : 0;
  return { index: i, layers: [i, null], front: 0 };
}

/** The next picture into the hidden layer, then the layers swap. */
export function advanceArt(state: ArtLayers, count: number): ArtLayers {
  if (count < 2) return state;
  const index = (state.index + 1) % count;
  const hidden: 0 | 1 = state.front === 0 ? 1 : 0;
  const layers: [number | null, number | null] = [...state.layers];
  layers[hidden] = index;
  return { index, layers, front: hidden };
}

export interface ArtClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const realClock: ArtClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
};

/** Calls `onTick` once per period; `visible()` reschedules to the rest of the period (at once when overdue). */
export class ArtTimer {
  #handle: unknown = null;
  #dueAt = 0;
  readonly #clock: ArtClock;
  readonly #onTick: () => void;
  readonly #count: number;

  constructor(count: number, onTick: () => void, clock: ArtClock = realClock) {
    this.#count = count;
    this.#onTick = onTick;
    this.#clock = clock;
  }

  /** From a full period, or up to `dueAt` (a time on the clock) left by an earlier timer: at once when overdue. */
  start(dueAt?: number): void {
    if (this.#count < 2) return;
    this.#schedule(dueAt === undefined ? ART_PERIOD_MS : Math.max(0, Math.min(ART_PERIOD_MS, dueAt - this.#clock.now())));
  }

  /** When the next picture is due (a time on the clock). */
  get dueAt(): number {
    return this.#dueAt;
  }

  /** The page is visible again: hidden pages run timers late or not at all. */
  visible(): void {
    if (this.#handle === null) return;
    this.#schedule(Math.max(0, this.#dueAt - this.#clock.now()));
  }

  stop(): void {
    if (this.#handle !== null) this.#clock.clearTimeout(this.#handle);
    this.#handle = null;
  }

  #schedule(ms: number): void {
    this.stop();
    this.#dueAt = this.#clock.now() + ms;
    this.#handle = this.#clock.setTimeout(() => {
      this.#handle = null;
      this.#onTick();
      this.#schedule(ART_PERIOD_MS);
    }, ms);
  }
}
