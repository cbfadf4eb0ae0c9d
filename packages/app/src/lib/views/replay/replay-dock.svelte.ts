// The seek controller of the embedded replay: views ask for a moment, the replay follows every change of `seq`.

export interface ReplayHighlight {
  startMs: number;
  endMs: number;
  label?: string;
}

export interface SeekOptions {
  window?: { startMs: number; endMs: number };
  label?: string;
}

export type SeekCallback = (ms: number, options?: SeekOptions) => void;

const DEFAULT_HEIGHT = 380;
export const MAX_LEAD_IN_SECONDS = 60;

/** Whole seconds from 0 to 60; anything else typed (empty, negative, 500) is brought inside. */
export function clampLeadIn(seconds: number, fallback: number): number {
  if (!Number.isFinite(seconds)) return fallback;
  return Math.min(MAX_LEAD_IN_SECONDS, Math.max(0, Math.round(seconds)));
}
// A dock squeezed below this reopens at the default height.
const MIN_HEIGHT = 220;

/** Where a replay view was left when it went away, so the same run comes back at that moment and speed. */
export interface ParkedReplay {
  client: unknown;
  runIndex: number;
  t: number;
  speed: number;
}

export class ReplayDockState {
  open = $state(false);
  height = $state(DEFAULT_HEIGHT);
  #leadIn = $state(10);
  seekMs = $state<number | null>(null);
  highlight = $state.raw<ReplayHighlight | null>(null);
  seq = $state(0);
  /** Counts the logs put on screen; a replay left under an earlier one is not resumed. */
  epoch = $state(0);
  #parked: { epoch: number; at: ParkedReplay } | null = null;

  get leadInSeconds(): number {
    return this.#leadIn;
  }

  set leadInSeconds(seconds: number) {
    this.#leadIn = clampLeadIn(seconds, this.#leadIn);
  }

  seekTo(ms: number, options: SeekOptions = {}): void {
    const lead = this.leadInSeconds * 1000;
    this.seekMs = ms - lead;
    const window = options.window ?? { startMs: ms - lead, endMs: ms };
    const highlight: ReplayHighlight = { startMs: window.startMs, endMs: window.endMs };
    if (options.label !== undefined) highlight.label = options.label;
    this.highlight = highlight;
    this.seq += 1;
    this.open = true;
    if (this.height < MIN_HEIGHT) this.height = DEFAULT_HEIGHT;
  }

  /**
   * For the next log: closed, no moment asked for, nothing marked and nothing to resume; `seq` keeps
   * counting so no old request replays.
   */
  reset(): void {
    this.open = false;
    this.seekMs = null;
    this.highlight = null;
    this.epoch += 1;
    this.#parked = null;
  }

  /** A view made under `epoch` going away; kept only while that log is still the one on screen. */
  park(epoch: number, at: ParkedReplay): void {
    if (epoch === this.epoch) this.#parked = { epoch, at };
  }

  /** Where a replay of this log was left, if one was. */
  parked(epoch: number): ParkedReplay | null {
    // Only the current log's view parks, and a new log forgets it: a match is this log's.
    return this.#parked?.epoch === epoch ? this.#parked.at : null;
  }

  toggle(): void {
    this.open = !this.open;
  }

  /** The callback handed to the review views. */
  readonly seek: SeekCallback = (ms, options) => this.seekTo(ms, options);
}
