// Message handling of the parse worker: one parse at a time, requests wait for it.
import { EMBEDDED_MECHANICS } from '../../analysis/mechanics';
import { prepareCoreInSlices, releaseBuffer, WARM_UP_BYTES, warmUpCore } from '../../parser';
import { inflatePrefix } from '../unpack/members';
import { messageOf, runParse, WorkerState, type Post, type WorkerDeps } from './pipeline';
import { HANDLERS } from './queries';
import { WARM_UP_LOG_BYTES, warmUpLog } from './warm-up-log';

type Step = 'parse' | 'prepare' | 'warmUp';

/** Rounds of the whole pipeline a warm-up runs on its own log while left alone. */
export const WARM_UP_ROUNDS = 8;

/** The worker's warm-up idles this long at its end (`WorkerDeps.settleMs`), a parse or prepare ending it at once. */
export const WARM_UP_SETTLE_MS = 1500;
/** Its sleeps: after each, running again installs the compiles that finished meanwhile. */
const SETTLE_STEP_MS = 100;

/** Lets messages that arrived meanwhile be handled (a parse or prepare they bring then waits its turn). */
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** As `nextTask`, without the clamp a chain of timers gets: for work cut into many short slices. */
function nextMessage(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return nextTask();
  return new Promise((resolve) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      resolve();
    };
    port2.postMessage(null);
  });
}

function isRecord(x: unknown): x is Record<string, unknown> {
  return typeof x === 'object' && x !== null;
}

/** Builds the replay model of one of the warm-up log's runs (by `round`), as a request would, and drops it. */
function warmReplay(state: WorkerState, round: number): void {
  const cur = state.current;
  if (!cur || cur.runs.length === 0) return;
  const run = cur.runs[round % cur.runs.length]!;
  try {
    HANDLERS.getReplayModel(state, { type: 'getReplayModel', id: 0, runIndex: run.index });
  } catch {
    // Only a warm-up: the core is fine.
  }
  state.replayCache.clear();
}

export class ParseWorker {
  readonly state: WorkerState;
  #inflight: Promise<void> | null = null;
  #inflightStep: Step | null = null;
  /** Parses and prepares sent and not yet begun: a warm-up, or a prepare under way, gives way to them. */
  #queued = 0;
  /** The size the prepare under way lays out for. */
  #preparing: number | null = null;
  /** The core's parse has run in this worker (a warm-up, or a log). */
  #warm = false;
  /** Ends the warm-up's closing sleep early: a parse or prepare came. */
  #wake: (() => void) | null = null;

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
    if (data.type === 'warmUp') return this.#warmUp(data.layoutBytes);
    if (!Object.hasOwn(HANDLERS, data.type)) return Promise.resolve();
    // Without a numeric id an answer could not be matched, and an id-less error would read as a failed parse.
    if (typeof data.id !== 'number') return Promise.resolve();
    return this.#answer(data as Parameters<(typeof HANDLERS)['query']>[1]);
  }

  #parse(payload: unknown): Promise<void> {
    const previous = this.#inflight;
    this.#queued += 1;
    this.#wake?.();
    return this.#track('parse', async () => {
      // Two parses must never share the core at once.
      if (previous) await previous;
      this.#queued -= 1;
      try {
        await runParse(this.state, payload, this.post);
        this.#warm = true;
      } catch (err) {
        this.state.forget();
        this.#postSafely({ type: 'error', message: messageOf(err) });
      }
    });
  }

  /** Runs `step` as the worker's current one; the next waits for it. */
  #track(step: Step, body: () => Promise<void>): Promise<void> {
    const run = body();
    this.#inflight = run;
    this.#inflightStep = step;
    void run.finally(() => {
      if (this.#inflight !== run) return;
      this.#inflight = null;
      this.#inflightStep = null;
    });
    return run;
  }

  /** The warm-up log, as bytes. */
  #warmUpBytes(): Uint8Array {
    return new TextEncoder().encode(warmUpLog(EMBEDDED_MECHANICS, WARM_UP_BYTES));
  }

  /** The core's parse once, on `start`, leaving the core empty. Throws what the core throws. */
  #warmCore(core: Awaited<ReturnType<WorkerState['core']>>, start: Uint8Array): void {
    warmUpCore(core, start);
    this.#warm = true;
  }

  /**
   * Runs the parse once on the warm-up log, then, unless a parse or prepare came meanwhile, the whole
   * pipeline on it `WARM_UP_ROUNDS` times, the core's memory grown after the first, in a state of its own
   * whose messages go nowhere; the worker's own state holds no log before or after. Then, still idle, lays
   * out the core's memory for a log of `layoutBytes` (a number), a slice at a time, as a prepare does, and
   * settles (`#settle`). Only while the worker has never parsed and nothing else runs. Never fails.
   */
  #warmUp(layoutBytes: unknown): Promise<void> {
    if (this.#warm || this.#inflight || this.state.current) return Promise.resolve();
    return this.#track('warmUp', async () => {
      const idle = () => this.#queued === 0 && this.state.current === null;
      try {
        const core = await this.state.core();
        if (!idle() || this.#warm) return;
        const bytes = new TextEncoder().encode(warmUpLog(EMBEDDED_MECHANICS, WARM_UP_LOG_BYTES));
        this.#warmCore(core, bytes);
        await nextTask();
        if (!idle()) return;
        const own = new WorkerState({ ...this.state.deps, loadCore: () => this.state.core(), loadBundle: async () => EMBEDDED_MECHANICS });
        try {
          await runParse(own, bytes.buffer, () => {});
          own.forget();
          await nextTask();
          if (!idle()) return;
          // A load grows the core's memory before its parse, and the first grow after code has read the
          // memory's views makes the engine drop all code compiled while no buffer had been detached: every
          // analysis would start cold again at the click. Grown here, between two rounds, the code the
          // second round leaves is code the load keeps.
          core.reset();
          core.memory.grow(1);
          await runParse(own, bytes.buffer, () => {});
          // The analyses' code is only optimized after several rounds (measured: a round's time falls to
          // about a fifth by the seventh); a first log met with it half-compiled took 1.5× as long.
          for (let round = 2; round < WARM_UP_ROUNDS; round++) {
            own.forget();
            core.reset();
            await nextTask();
            if (!idle()) return;
            await runParse(own, bytes.buffer, () => {});
            // The replay's model is built on request, after the report: one run's a round, so the first
            // replay asked for does not start in the engine's slowest code (it built twice as slow).
            await nextTask();
            if (!idle()) return;
            warmReplay(own, round);
          }
        } finally {
          own.forget();
          if (!this.state.current) core.reset();
          // Freed now, not whenever the collector comes: it would stand beside the first log's parse.
          releaseBuffer(bytes.buffer);
        }
        if (typeof layoutBytes === 'number' && layoutBytes > 0) {
          await nextTask();
          if (!idle()) return;
          await prepareCoreInSlices(core, layoutBytes, true, async () => {
            await nextMessage();
            return idle();
          });
        }
        await this.#settle(idle);
      } catch {
        // A core that trapped may have a broken heap; one that failed to load is tried again by the parse.
        this.state.dropCore();
      }
    });
  }

  /**
   * Sleeps up to `settleMs` while idle. The engine compiles hot code on other threads and installs it only when
   * this worker runs again; until then each finished compile keeps its memory (tens of MiB after the warm-up's
   * rounds), which a parse started at once would carry to its peak.
   */
  async #settle(idle: () => boolean): Promise<void> {
    const now = this.state.deps.now ?? (() => performance.now());
    const until = now() + (this.state.deps.settleMs ?? 0);
    while (idle() && now() < until) {
      await new Promise<void>((resolve) => {
        const timer = setTimeout(done, Math.min(SETTLE_STEP_MS, until - now()));
        function done() {
          clearTimeout(timer);
          resolve();
        }
        this.#wake = done;
      });
      this.#wake = null;
    }
  }

  /**
   * Lays out the core's memory for a log of about `bytes` before it comes, after a warm-up parse (of the
   * start of `sample`, gzip, or else of the warm-up log) unless the core has parsed already. It takes its
   * turn like a parse, so a parse sent after it lands on the prepared pages; one sent while a parse runs,
   * or while a prepare for the same size runs, is dropped (those need none), one sent during a warm-up
   * waits for the warm-up's step under way. The pages are touched a slice at a time, and a parse or another
   * size's prepare sent meanwhile stops it at the next slice: the parse faults the rest in as it writes
   * them, rather than wait for them all. Never fails: a parse after a failed prepare grows its memory as
   * usual.
   */
  #prepare(bytes: unknown, sample: unknown): Promise<void> {
    if (typeof bytes !== 'number') return Promise.resolve();
    if (this.#inflightStep === 'parse' || (this.#inflightStep === 'prepare' && this.#queued === 0 && this.#preparing === bytes)) return Promise.resolve();
    const previous = this.#inflight;
    this.#queued += 1;
    this.#wake?.();
    return this.#track('prepare', async () => {
      if (previous) await previous;
      this.#queued -= 1;
      this.#preparing = bytes;
      try {
        const core = await this.state.core();
        if (!this.#warm && !this.state.current) {
          // A broken start only costs the warm-up; the parse reports the log's own faults.
          const start = sample instanceof ArrayBuffer ? await inflatePrefix(new Uint8Array(sample), WARM_UP_BYTES).catch(() => null) : null;
          if (!this.state.current) this.#warmCore(core, start ?? this.#warmUpBytes());
        }
        // Its first slice is touched even when a parse already waits: the parse writes those pages first.
        await prepareCoreInSlices(core, bytes, !this.state.current, async () => {
          await nextMessage();
          return this.#queued === 0;
        });
      } catch {
        // A core that trapped may have a broken heap; a core that failed to load is tried again by the parse.
        this.state.dropCore();
      } finally {
        this.#preparing = null;
      }
    });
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
