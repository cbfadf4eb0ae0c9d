// Message handling of the parse worker: one parse at a time, requests wait for it.
import { prepareCore, WARM_UP_BYTES, warmUpCore } from '../../parser';
import { inflatePrefix } from '../unpack/members';
import { messageOf, runParse, WorkerState, type Post, type WorkerDeps } from './pipeline';
import { HANDLERS } from './queries';

function isRecord(x: unknown): x is Record<string, unknown> {
  return typeof x === 'object' && x !== null;
}

export class ParseWorker {
  readonly state: WorkerState;
  #inflight: Promise<void> | null = null;

  constructor(
    deps: WorkerDeps,
    readonly post: Post,
  ) {
    this.state = new WorkerState(deps);
  }

  /** Resolves when the message has been answered; never rejects. */
  handle(data: unknown): Promise<void> {
    if (!isRecord(data) || typeof data.type !== 'string') return Promise.resolve();
    if (data.type === 'parse') return this.#parse(data.payload);
    if (data.type === 'prepare') return this.#prepare(data.bytes, data.sample);
    if (!Object.hasOwn(HANDLERS, data.type)) return Promise.resolve();
    // Without a numeric id an answer could not be matched, and an id-less error would read as a failed parse.
    if (typeof data.id !== 'number') return Promise.resolve();
    return this.#answer(data as Parameters<(typeof HANDLERS)['query']>[1]);
  }

  #parse(payload: unknown): Promise<void> {
    const previous = this.#inflight;
    const run = (async () => {
      // Two parses must never share the core at once.
      if (previous) await previous;
      try {
        await runParse(this.state, payload, this.post);
      } catch (err) {
        this.state.forget();
        this.#postSafely({ type: 'error', message: messageOf(err) });
      }
    })();
    this.#inflight = run;
    void run.finally(() => {
      if (this.#inflight === run) this.#inflight = null;
    });
    return run;
  }

  /**
   * Lays out the core's memory for a log of about `bytes` before it comes, after a warm-up parse of the
   * start of `sample` (gzip) while no log is held. It takes its turn like a parse, so a parse sent after it
   * lands on the prepared pages; one already under way needs none. Never fails: a parse after a failed
   * prepare grows its memory as usual.
   */
  #prepare(bytes: unknown, sample: unknown): Promise<void> {
    if (typeof bytes !== 'number' || this.#inflight) return Promise.resolve();
    const run = (async () => {
      try {
        const core = await this.state.core();
        if (sample instanceof ArrayBuffer && !this.state.current) {
          // A broken start only costs the warm-up; the parse reports the log's own faults.
          const start = await inflatePrefix(new Uint8Array(sample), WARM_UP_BYTES).catch(() => null);
          if (start && !this.state.current) warmUpCore(core, start);
        }
        prepareCore(core, bytes);
      } catch {
        // A core that trapped may have a broken heap; a core that failed to load is tried again by the parse.
        this.state.dropCore();
      }
    })();
    this.#inflight = run;
    void run.finally(() => {
      if (this.#inflight === run) this.#inflight = null;
    });
    return run;
  }

  async #answer(msg: Parameters<(typeof HANDLERS)['query']>[1]): Promise<void> {
    if (this.#inflight) await this.#inflight;
    try {
      this.post(HANDLERS[msg.type](this.state, msg));
    } catch (err) {
      this.#postSafely({ type: 'error', id: msg.id, message: messageOf(err) });
    }
  }

  #postSafely(message: Parameters<Post>[0]): void {
    try {
      this.post(message);
    } catch {
      // Nothing left to tell: the port itself is gone.
    }
  }
}
