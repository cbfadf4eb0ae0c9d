// When the spare parse worker runs: started once the page is idle after a paint while it is shown, ended
// as soon as it is hidden (a hidden tab, or the window in the tray, which gives its memory back).
import type { RunAnalyzer } from './analyzer';

/** The page around the schedule; tests hand in a fake. */
export interface IdleHost {
  /** Calls `cb` once the page is idle after its next paint; the answer cancels it. */
  afterPaintIdle(cb: () => void): () => void;
  /** The page is not visible now. */
  hidden(): boolean;
  /** Calls `cb` on each change of the page's visibility; the answer stops it. */
  onVisibilityChange(cb: () => void): () => void;
}

export class SpareSchedule {
  #mounted = false;
  #windowHidden = false;
  #cancel: (() => void) | null = null;
  #stop: (() => void) | null = null;

  constructor(
    readonly analyzer: Pick<RunAnalyzer, 'startSpare' | 'endSpare'>,
    readonly host: IdleHost | null,
  ) {}

  /** Starts watching the page; the answer stops it and ends a spare still waiting. */
  mount(): () => void {
    const host = this.host;
    if (!host || this.#mounted) return () => {};
    this.#mounted = true;
    this.#stop = host.onVisibilityChange(() => (this.#hidden() ? this.#end() : this.#schedule()));
    this.#schedule();
    return () => {
      if (!this.#mounted) return;
      this.#mounted = false;
      this.#stop?.();
      this.#stop = null;
      this.#end();
    };
  }

  /** The desktop window went to the tray. */
  windowHidden(): void {
    this.#windowHidden = true;
    this.#end();
  }

  /** The desktop window is shown again. */
  windowShown(): void {
    this.#windowHidden = false;
    this.#schedule();
  }

  #hidden(): boolean {
    if (this.#windowHidden) return true;
    try {
      return this.host?.hidden() ?? true;
    } catch {
      return true;
    }
  }

  #schedule(): void {
    const host = this.host;
    if (!host || !this.#mounted || this.#cancel || this.#hidden()) return;
    let fired = false;
    const cancel = host.afterPaintIdle(() => {
      if (fired) return;
      fired = true;
      if (this.#cancel === cancel) this.#cancel = null;
      // The page may have been hidden since this was asked for.
      if (this.#mounted && !this.#hidden()) this.analyzer.startSpare();
    });
    if (!fired) this.#cancel = cancel;
  }

  #end(): void {
    const cancel = this.#cancel;
    this.#cancel = null;
    cancel?.();
    this.analyzer.endSpare();
  }
}

/** The browser page as the schedule's host; null where there is no page (Node, tests). */
export function pageIdleHost(): IdleHost | null {
  if (typeof document === 'undefined' || typeof requestAnimationFrame !== 'function') return null;
  const g = globalThis as typeof globalThis & Partial<Pick<Window, 'requestIdleCallback' | 'cancelIdleCallback'>>;
  return {
    afterPaintIdle(cb) {
      let timer: ReturnType<typeof setTimeout> | null = null;
      let idle: number | null = null;
      const frame = requestAnimationFrame(() => {
        // After the frame's paint; then, where the engine can say so, once it has nothing else to do.
        timer = setTimeout(() => {
          timer = null;
          if (typeof g.requestIdleCallback === 'function') idle = g.requestIdleCallback(() => cb(), { timeout: 1_000 });
          else cb();
        }, 0);
      });
      return () => {
        cancelAnimationFrame(frame);
        if (timer !== null) clearTimeout(timer);
        if (idle !== null) g.cancelIdleCallback?.(idle);
      };
    },
    hidden: () => document.visibilityState === 'hidden',
    onVisibilityChange(cb) {
      document.addEventListener('visibilitychange', cb);
      return () => document.removeEventListener('visibilitychange', cb);
    },
  };
}
