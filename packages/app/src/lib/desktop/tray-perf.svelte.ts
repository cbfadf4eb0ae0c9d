// How fast the page became interactive and how fast restores from the tray paint, plus a short tray log.

export const RESTORES_MAX = 12;
export const TRAY_LOG_MAX = 8;
export const TRAY_UNLOAD_DELAY_MS = 60_000;

export interface RestoreRecord {
  at: number;
  hiddenMs: number;
  paintMs: number;
}

export interface ProbeClock {
  /** Page clock, milliseconds since the page started. */
  pageNow(): number;
  now(): number;
  nextFrame(cb: () => void): void;
  localTime(): string;
}

function browserClock(): ProbeClock {
  return {
    pageNow: () => (typeof performance !== 'undefined' ? performance.now() : 0),
    now: () => Date.now(),
    nextFrame: (cb) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => cb()) : setTimeout(cb, 16)),
    localTime: () => new Date().toLocaleTimeString(),
  };
}

export class TrayPerfProbe {
  initialLoadMs = $state<number | null>(null);
  restores = $state.raw<readonly RestoreRecord[]>([]);
  trayUnloadDelayMs = $state(TRAY_UNLOAD_DELAY_MS);
  trayLog = $state.raw<readonly string[]>([]);
  #hiddenAt: number | null = null;
  readonly #clock: ProbeClock;

  constructor(clock: ProbeClock = browserClock()) {
    this.#clock = clock;
  }

  get avgPaintMs(): number | null {
    if (this.restores.length === 0) return null;
    return Math.round(this.restores.reduce((s, r) => s + r.paintMs, 0) / this.restores.length);
  }

  trayEvent(text: string): void {
    this.trayLog = [`${this.#clock.localTime()} · ${text}`, ...this.trayLog].slice(0, TRAY_LOG_MAX);
  }

  markInteractive(): void {
    if (this.initialLoadMs === null) this.initialLoadMs = Math.round(this.#clock.pageNow());
  }

  markHidden(): void {
    this.#hiddenAt = this.#clock.pageNow();
  }

  markShown(): void {
    const t0 = this.#clock.pageNow();
    const hiddenMs = this.#hiddenAt === null ? 0 : Math.round(t0 - this.#hiddenAt);
    this.#hiddenAt = null;
    // The second frame after the show is the first one painted with the restored window.
    this.#clock.nextFrame(() =>
      this.#clock.nextFrame(() => {
        const record = { at: this.#clock.now(), hiddenMs, paintMs: Math.round(this.#clock.pageNow() - t0) };
        this.restores = [record, ...this.restores].slice(0, RESTORES_MAX);
      }),
    );
  }

  reset(): void {
    this.restores = [];
  }
}

export const trayPerfProbe = new TrayPerfProbe();
