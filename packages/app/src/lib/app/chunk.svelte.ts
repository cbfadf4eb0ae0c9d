// A code chunk fetched once on demand: what it gave, or that it failed (so the screen can say so and offer
// to try again) rather than staying blank.

export class ChunkLoader<T> {
  value = $state.raw<T | null>(null);
  failed = $state(false);
  #loading: Promise<void> | null = null;
  readonly #fetch: () => Promise<T>;

  constructor(fetch: () => Promise<T>) {
    this.#fetch = fetch;
  }

  /** Fetches once; after a failure the next call tries again. */
  load(): Promise<void> {
    this.#loading ??= this.#fetch().then(
      (value) => {
        this.value = value;
        this.failed = false;
      },
      () => {
        this.failed = true;
        this.#loading = null;
      },
    );
    return this.#loading;
  }
}
