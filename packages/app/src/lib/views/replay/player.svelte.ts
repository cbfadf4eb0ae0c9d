// The replay's own state: which model it holds, the load in flight, the moment t and the playback loop.
// The view feeds it its properties and the seek controller's requests; everything else derives from t.
import type { ReplayModel } from '../../analysis/replay';
import type { ReplayHighlight } from './replay-dock.svelte';
import { mark } from '../../diagnostics/trace';
import { NO_TIMES_MESSAGE, ReplayModelView } from '../../replay';

export const SPEEDS = [0.25, 0.5, 1, 2, 4, 8] as const;
export { NO_TIMES_MESSAGE };

export interface ReplayClient {
  getReplayModel(runIndex: number): Promise<ReplayModel>;
}

/** The display's frame clock; tests step it by hand. */
export interface FrameClock {
  request(cb: (now: number) => void): number;
  cancel(id: number): void;
}

export const browserClock: FrameClock = {
  request: (cb) => requestAnimationFrame(cb),
  cancel: (id) => cancelAnimationFrame(id),
};

interface LoadToken {
  client: ReplayClient;
  runIndex: number;
  generation: number;
}

/** A pending controller request: the moment to show once a model is held (null: only the highlight). */
type Pending = { seekMs: number | null } | null;

const messageOf = (err: unknown): string => (err instanceof Error ? err.message : String(err));

export const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

export class ReplayPlayer {
  view = $state.raw<ReplayModelView | null>(null);
  loading = $state(false);
  error = $state<string | null>(null);
  t = $state(0);
  playing = $state(false);
  speed = $state<number>(1);
  highlight = $state.raw<ReplayHighlight | null>(null);

  #client: ReplayClient | null = null;
  #runIndex = -1;
  #enabled = false;
  #generation = 0;
  #token: LoadToken | null = null;
  #pending: Pending = null;
  #lastSeq: number;
  #frame: number | null = null;
  #lastNow: number | null = null;
  readonly #clock: FrameClock;

  /** `initialSeq`: the controller's counter when the view is made; that value is no request. */
  constructor(clock: FrameClock = browserClock, initialSeq = 0) {
    this.#clock = clock;
    this.#lastSeq = initialSeq;
  }

  /** The view's properties, whenever any of them changes. */
  configure(client: ReplayClient | null | undefined, runIndex: number, enabled: boolean): void {
    const nextClient = client ?? null;
    if (runIndex !== this.#runIndex) {
      this.#runIndex = runIndex;
      this.#drop();
      this.highlight = null;
      this.#pending = null;
    }
    if (nextClient !== this.#client || enabled !== this.#enabled) {
      const disabling = this.#enabled && !enabled;
      // A new client holds another log: its models are not this one's.
      const clientChanged = nextClient !== this.#client && this.#client !== null;
      this.#client = nextClient;
      this.#enabled = enabled;
      // A load under the old client or before the switch answers into nothing.
      this.#generation += 1;
      this.#token = null;
      this.loading = false;
      if (disabling || clientChanged || nextClient === null) this.#drop();
      else if (this.error !== null) this.error = null;
    }
    this.#maybeLoad();
  }

  #drop(): void {
    this.stop();
    this.view = null;
    this.error = null;
    this.#token = null;
    this.loading = false;
    this.#generation += 1;
  }

  retry(): void {
    this.error = null;
    this.#maybeLoad();
  }

  #maybeLoad(): void {
    if (!this.#client || !this.#enabled || this.view || this.loading || this.error !== null) return;
    void this.#load({ client: this.#client, runIndex: this.#runIndex, generation: this.#generation });
  }

  async #load(token: LoadToken): Promise<void> {
    this.#token = token;
    this.loading = true;
    this.error = null;
    let view: ReplayModelView | null = null;
    let error: string | null = null;
    try {
      mark('replay-asked');
      const model = await token.client.getReplayModel(token.runIndex);
      mark('replay-model');
      if (!model) throw new Error(NO_TIMES_MESSAGE);
      view = new ReplayModelView(model);
    } catch (err) {
      error = messageOf(err) || 'the replay could not be built';
    }
    if (this.#token !== token) return;
    this.#token = null;
    this.loading = false;
    const pending = this.#pending;
    this.#pending = null;
    if (!view) {
      this.error = error;
      return;
    }
    this.view = view;
    this.t = view.firstMs;
    if (pending?.seekMs != null) this.t = clamp(pending.seekMs, view.firstMs, view.lastMs);
  }

  /** The controller's fields; acts only when `seq` moved to a new non-zero value. */
  request(seq: number, highlight: ReplayHighlight | null, seekMs: number | null): void {
    if (seq === this.#lastSeq) return;
    this.#lastSeq = seq;
    if (seq === 0) return;
    this.highlight = highlight;
    const view = this.view;
    if (!view) {
      this.#pending = { seekMs };
      this.#maybeLoad();
      return;
    }
    if (seekMs !== null) {
      this.t = clamp(seekMs, view.firstMs, view.lastMs);
      this.stop();
    }
  }

  /** Back to where a replay of the same run was left: its moment once the model is here, and its speed. */
  resume(ms: number, speed: number): void {
    this.speed = speed;
    const view = this.view;
    if (view) this.t = clamp(ms, view.firstMs, view.lastMs);
    else this.#pending = { seekMs: ms };
  }

  /** Moves to m less the lead-in, inside the run. */
  seekWithLeadIn(m: number, leadInMs: number): void {
    const view = this.view;
    if (view) this.t = clamp(m - leadInMs, view.firstMs, view.lastMs);
  }

  scrub(ms: number): void {
    const view = this.view;
    if (view) this.t = clamp(ms, view.firstMs, view.lastMs);
  }

  /** Next / previous moment: the next or previous bookmark around t + lead-in, reached with the lead-in. */
  jump(direction: 1 | -1, leadInMs: number): void {
    const view = this.view;
    if (!view) return;
    const target = bookmarkTarget(view.bookmarks(), this.t + leadInMs, direction);
    if (target !== null) this.seekWithLeadIn(target, leadInMs);
  }

  setSpeed(speed: number): void {
    this.speed = speed;
  }

  toggle(): void {
    if (this.playing) this.stop();
    else this.play();
  }

  play(): void {
    if (!this.view || this.playing) return;
    this.playing = true;
    this.#lastNow = null;
    this.#frame = this.#clock.request(this.#tick);
  }

  stop(): void {
    this.playing = false;
    if (this.#frame !== null) this.#clock.cancel(this.#frame);
    this.#frame = null;
    this.#lastNow = null;
  }

  readonly #tick = (now: number): void => {
    this.#frame = null;
    const view = this.view;
    if (!this.playing || !view) {
      this.playing = false;
      return;
    }
    if (this.#lastNow !== null) {
      const next = this.t + Math.max(0, now - this.#lastNow) * this.speed;
      if (next >= view.lastMs) {
        this.t = view.lastMs;
        this.stop();
        return;
      }
      this.t = next;
    }
    this.#lastNow = now;
    this.#frame = this.#clock.request(this.#tick);
  };

  /** Ends the loop when the view goes away. */
  destroy(): void {
    this.stop();
    this.#token = null;
  }
}

/** The bookmark a jump lands on: the first after reference + 1, or the last before reference − 1. */
export function bookmarkTarget(bookmarks: readonly { ms: number }[], reference: number, direction: 1 | -1): number | null {
  if (direction === 1) {
    let best: number | null = null;
    for (const b of bookmarks) if (b.ms > reference + 1 && (best === null || b.ms < best)) best = b.ms;
    return best;
  }
  let best: number | null = null;
  for (const b of bookmarks) if (b.ms < reference - 1 && (best === null || b.ms > best)) best = b.ms;
  return best;
}
