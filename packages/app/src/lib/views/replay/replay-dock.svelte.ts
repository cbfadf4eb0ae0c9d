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

export class ReplayDockState {
  open = $state(false);
  height = $state(DEFAULT_HEIGHT);
  #leadIn = $state(10);
  seekMs = $state<number | null>(null);
  highlight = $state.raw<ReplayHighlight | null>(null);
  seq = $state(0);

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

  /** Closed, with no moment asked for and nothing marked; `seq` keeps counting so no old request replays. */
  reset(): void {
    this.open = false;
    this.seekMs = null;
    this.highlight = null;
  }

  toggle(): void {
    this.open = !this.open;
  }

  /** The callback handed to the review views. */
  readonly seek: SeekCallback = (ms, options) => this.seekTo(ms, options);
}
