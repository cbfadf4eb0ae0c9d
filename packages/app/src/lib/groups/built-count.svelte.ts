// Long lists on the Group Finder page are built in slices: the first screenful with the page, the rest in
// idle time right after, so the page paints before hundreds of cards exist. A list that mostly starts below
// the fold builds nothing with the page unless it is on screen in the frame that paints it. Once a list has
// been built whole, later changes to it are built at once.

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

/** The coming frame, before its paint, where the engine has one; a zero timeout elsewhere. */
export function browserFrame(): IdleScheduler {
  const g = globalThis as typeof globalThis & Partial<Pick<Window, 'requestAnimationFrame' | 'cancelAnimationFrame'>>;
  if (typeof g.requestAnimationFrame === 'function' && typeof g.cancelAnimationFrame === 'function') {
    const request = g.requestAnimationFrame.bind(g);
    const cancel = g.cancelAnimationFrame.bind(g);
    return { request: (fn) => request(() => fn()), cancel: (h) => cancel(h as number) };
  }
  return { request: (fn) => setTimeout(fn, 0), cancel: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };
}

/** Whether the element's box reaches into the window; a box not laid out (hidden) is not on screen. */
export function onScreen(el: Element): boolean {
  const box = el.getBoundingClientRect();
  return box.width > 0 && box.bottom > 0 && box.top < globalThis.innerHeight;
}

export class BuiltCount {
  #shown = $state(0);
  #whole = false;
  readonly #first: number;
  readonly #step: number;
  readonly #idle: IdleScheduler;

  /** A `first` of 0 builds nothing with the page: see `firstInView`. */
  constructor(first: number, step: number, idle: IdleScheduler = browserIdle()) {
    this.#first = Math.max(0, first);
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

  /**
   * Call from an effect with the list's length, for a list built with a `first` of 0: in the coming frame,
   * before its paint, builds `first` items at once if `inView()` then says the list is on screen (layout
   * is due in that frame anyway), else leaves them to the idle slices. Answers the cancel for the teardown.
   */
  firstInView(length: number, first: number, inView: () => boolean, frame: IdleScheduler = browserFrame()): () => void {
    if (this.#whole || length === 0 || this.#shown >= first) return () => {};
    const handle = frame.request(() => {
      if (inView()) this.#shown = Math.max(this.#shown, first);
    });
    return () => frame.cancel(handle);
  }
}
