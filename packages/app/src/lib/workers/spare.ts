// One parse worker started ahead of the first load, while the page is idle, so the load finds its script
// loaded, its parser core compiled and its code warmed up. No log is parsed in it until a client takes it over.
import { createParseWorker, type WorkerLike } from './ParseWorkerClient';

export class SpareParseWorker {
  #worker: WorkerLike | null = null;
  readonly #create: () => WorkerLike;

  constructor(create: () => WorkerLike = createParseWorker) {
    this.#create = create;
  }

  /** A spare is started and has not failed. */
  get waiting(): boolean {
    return this.#worker !== null;
  }

  /**
   * Starts one unless one waits already; a worker that cannot be made leaves none. With `layoutBytes`, it
   * then lays its memory out for a log of that size (a parse sent meanwhile stops that at once).
   */
  start(layoutBytes = 0): void {
    if (this.#worker) return;
    let w: WorkerLike;
    try {
      w = this.#create();
    } catch {
      return;
    }
    // A spare that fails while it waits is dropped, so no load is handed a dead worker.
    w.onerror = (e) => {
      e.preventDefault?.();
      this.#drop(w);
    };
    w.onmessageerror = () => this.#drop(w);
    this.#worker = w;
    // While it waits, it runs its parse and analyses on a small log of its own, so their code is compiled
    // before the first log comes, then lays out its memory for a log like the last one.
    try {
      w.postMessage(Number.isFinite(layoutBytes) && layoutBytes > 0 ? { type: 'warmUp', layoutBytes } : { type: 'warmUp' });
    } catch {
      // Only a head start.
    }
  }

  /** The waiting worker, handed over once (its handlers cleared for the new owner); null when none waits. */
  take(): WorkerLike | null {
    const w = this.#worker;
    if (!w) return null;
    this.#worker = null;
    w.onerror = null;
    w.onmessageerror = null;
    return w;
  }

  /** Ends a waiting spare (its memory goes back); one already taken is its owner's. */
  end(): void {
    const w = this.#worker;
    if (w) this.#drop(w);
  }

  #drop(w: WorkerLike): void {
    if (this.#worker === w) this.#worker = null;
    w.onerror = null;
    w.onmessageerror = null;
    try {
      w.terminate();
    } catch {
      // Already gone.
    }
  }
}
