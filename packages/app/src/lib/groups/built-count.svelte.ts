// Long lists on the Group Finder page are built in slices: the first screenful with the page, the rest in
// idle time right after, so the page paints before hundreds of cards exist. Once a list has been built
// whole, later changes to it are built at once.

export interface IdleScheduler {
  request(fn: () => void): unknown;
  cancel(handle: unknown): void;
}

/** Idle callbacks where the engine has them; a zero timeout (a task after the current one) elsewhere. */
export function browserIdle(): IdleScheduler {
  const g = globalThis as typeof globalThis & Partial<Pick<Window, 'requestIdleCallback' | 'cancelIdleCallback'>>;
  if (typeof g.requestIdleCallback === 'function' && typeof g.cancelIdleCallback === 'function') {
    const request = g.requestIdleCallback.bind(g);
    const cancel = g.cancelIdleCallback.bind(g);
    // The timeout keeps a busy page from starving the rest of the list.
    return { request: (fn) => request(() => fn(), { timeout: 200 }), cancel: (h) => cancel(h as number) };
  }
  return { request: (fn) => setTimeout(fn, 0), cancel: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };
}

export class BuiltCount {
  #shown = $state(0);
  #whole = false;
  readonly #first: number;
  readonly #step: number;
  readonly #idle: IdleScheduler;

  constructor(first: number, step: number, idle: IdleScheduler = browserIdle()) {
    this.#first = Math.max(1, first);
    this.#step = Math.max(1, step);
    this.#idle = idle;
  }

  /** Starts over from the first slice, for a list whose items are all new (a filter changed). */
  restart(): void {
    this.#whole = false;
    this.#shown = 0;
  }

  /** How many items of a list of `length` are built now. */
  count(length: number): number {
    return this.#whole ? length : Math.min(length, Math.max(this.#shown, this.#first));
  }

  /**
   * Call from an effect with the list's length: schedules the next slice while part of the list is unbuilt
   * and answers the cancel for the effect's teardown.
   */
  follow(length: number): () => void {
    if (this.#whole || length === 0) return () => {};
    const built = Math.max(this.#shown, this.#first);
    if (built >= length) {
      this.#whole = true;
      return () => {};
    }
    const handle = this.#idle.request(() => {
      this.#shown = built + this.#step;
    });
    return () => this.#idle.cancel(handle);
  }
}
