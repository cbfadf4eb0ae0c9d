// Which message the banner shows, moving on every 30 minutes with a short fade between.
import { FADE_STEP_MS, ROTATE_MS, nextIndex, startIndex, type BannerMessage } from './banner';

export class BannerRotation {
  index = $state(0);
  visible = $state(true);
  readonly messages: readonly BannerMessage[];
  #interval: ReturnType<typeof setInterval> | null = null;
  #step: ReturnType<typeof setTimeout> | null = null;

  constructor(messages: readonly BannerMessage[], random: () => number = Math.random) {
    this.messages = messages;
    this.index = startIndex(messages.length, random);
  }

  get current(): BannerMessage | null {
    return this.messages[this.index] ?? null;
  }

  start(): void {
    if (this.messages.length < 2 || this.#interval !== null) return;
    this.#interval = setInterval(() => {
      this.visible = false;
      this.#step = setTimeout(() => {
        this.#step = null;
        this.index = nextIndex(this.index, this.messages.length);
        this.visible = true;
      }, FADE_STEP_MS);
    }, ROTATE_MS);
  }

  stop(): void {
    if (this.#interval !== null) clearInterval(this.#interval);
    if (this.#step !== null) clearTimeout(this.#step);
    this.#interval = null;
    this.#step = null;
  }
}
