// Main-thread side of the parse worker: numbered requests answered as promises.
import {
  ANSWER_TYPE,
  ANSWER_TYPES,
  type AnswerMessage,
  type DecodedEvent,
  type FromWorker,
  type IdRequest,
  type IndexRange,
  type ParsePayload,
  type ParseSummary,
  type ProgressPhase,
  type RemovalDiscovery,
  type RunReport,
  type SearchMatch,
  type ToWorker,
} from './messages';
import { mark } from '../diagnostics/trace';
import type { MetricsReport } from '../metrics/evaluate';
import type { ReplayModel } from '../analysis/replay';

/** The part of a Worker the client uses, so tests can hand in a fake. */
export interface WorkerLike {
  postMessage(message: ToWorker, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror?: ((event: ErrorEvent) => void) | null;
  onmessageerror?: ((event: MessageEvent) => void) | null;
  terminate(): void;
}

export interface ParseHandlers {
  onProgress?(phase: ProgressPhase, ratio: number): void;
  onReport?(report: RunReport): void;
  onDiscovery?(discoveries: RemovalDiscovery[]): void;
  onReady?(totalEvents: number): void;
  /** Any failure of the parse, also one after the summary (when the promise has already resolved). */
  onError?(message: string): void;
}

export class ParseWorkerError extends Error {
  override name = 'ParseWorkerError';
}

export const TERMINATED = 'parse worker terminated';

interface ParseEntry {
  handlers: ParseHandlers;
  /** The worker has told of its read. */
  reading?: boolean;
  resolve: ((summary: ParseSummary) => void) | null;
  reject: ((err: Error) => void) | null;
}

interface Pending {
  type: AnswerMessage['type'];
  resolve(message: AnswerMessage): void;
  reject(err: Error): void;
}

export function createParseWorker(): WorkerLike {
  mark('worker');
  return new Worker(new URL('./parse/index.ts', import.meta.url), { type: 'module', name: 'parse' });
}

function safely(call: () => void): void {
  try {
    call();
  } catch (err) {
    // A throwing caller handler must not break the protocol for everyone else.
    console.error('parse handler failed:', err);
  }
}

export class ParseWorkerClient {
  readonly #worker: WorkerLike;
  #counter = 0;
  readonly #pending = new Map<number, Pending>();
  // Parses in the order sent; the worker runs them one after the other.
  readonly #parses: ParseEntry[] = [];
  #dead: string | null = null;

  constructor(worker: WorkerLike = createParseWorker()) {
    this.#worker = worker;
    worker.onmessage = (e) => this.#receive(e.data);
    // A worker that failed to load or crashed answers nothing more: release everyone.
    worker.onerror = (e) => {
      e.preventDefault?.();
      this.#die(`parse worker failed: ${e.message || 'script error'}`);
    };
    worker.onmessageerror = () => this.#die('parse worker sent a message that could not be read');
  }

  /** True once the worker can answer nothing more (it failed to load, crashed or was ended). */
  get dead(): boolean {
    return this.#dead !== null;
  }

  parse(payload: ParsePayload, handlers: ParseHandlers = {}): Promise<ParseSummary> {
    if (this.#dead) return Promise.reject(new ParseWorkerError(this.#dead));
    return new Promise<ParseSummary>((resolve, reject) => {
      const entry: ParseEntry = { handlers, resolve, reject };
      this.#parses.push(entry);
      try {
        const transfer = payload instanceof ArrayBuffer ? [payload] : Array.isArray(payload) ? payload : payload instanceof Blob ? [] : [payload.gzip];
        this.#worker.postMessage({ type: 'parse', payload }, transfer);
      } catch (err) {
        this.#parses.splice(this.#parses.indexOf(entry), 1);
        reject(err instanceof Error ? err : new ParseWorkerError(String(err)));
      }
    });
  }

  /**
   * Tells the worker a log of about `bytes` is coming, so it lays out its parser memory meanwhile; `sample`,
   * the log's start gzip-compressed, is copied.
   */
  prepare(bytes: number, sample?: Uint8Array): void {
    if (this.#dead) return;
    try {
      this.#worker.postMessage(sample ? { type: 'prepare', bytes, sample: sample.slice().buffer } : { type: 'prepare', bytes });
    } catch {
      // Only a hint: the parse works without it.
    }
  }

  async query(startMs: number, endMs: number): Promise<IndexRange> {
    const m = await this.#request({ type: 'query', id: 0, startMs, endMs });
    return (m as Extract<AnswerMessage, { type: 'queryResult' }>).range;
  }

  async getEvent(index: number): Promise<DecodedEvent | null> {
    const m = await this.#request({ type: 'getEvent', id: 0, index });
    return (m as Extract<AnswerMessage, { type: 'event' }>).event;
  }

  async getEvents(startMs: number, endMs: number, limit = 500): Promise<{ range: IndexRange; events: DecodedEvent[]; truncated: boolean }> {
    const m = (await this.#request({ type: 'getEvents', id: 0, startMs, endMs, limit })) as Extract<AnswerMessage, { type: 'events' }>;
    return { range: m.range, events: m.events, truncated: m.truncated };
  }

  async search(query: string, limit = 200): Promise<{ matches: SearchMatch[]; truncated: boolean }> {
    const m = (await this.#request({ type: 'search', id: 0, query, limit })) as Extract<AnswerMessage, { type: 'searchResult' }>;
    return { matches: m.matches, truncated: m.truncated };
  }

  /** A structured-clone copy of the run's replay model (maps, sets and +∞ intact). */
  async getReplayModel(runIndex: number): Promise<ReplayModel> {
    const m = await this.#request({ type: 'getReplayModel', id: 0, runIndex });
    return (m as Extract<AnswerMessage, { type: 'replayModel' }>).data as ReplayModel;
  }

  async evaluateMetrics(rules: unknown[], runIndex: number): Promise<MetricsReport> {
    const m = await this.#request({ type: 'evaluateMetrics', id: 0, rules, runIndex });
    return (m as Extract<AnswerMessage, { type: 'metricsResult' }>).report as MetricsReport;
  }

  /** Ends the worker; every waiting parse and request is rejected. */
  terminate(): void {
    this.#die(TERMINATED);
  }

  #request(req: IdRequest): Promise<AnswerMessage> {
    if (this.#dead) return Promise.reject(new ParseWorkerError(this.#dead));
    const id = ++this.#counter;
    return new Promise<AnswerMessage>((resolve, reject) => {
      this.#pending.set(id, { type: ANSWER_TYPE[req.type], resolve, reject });
      try {
        this.#worker.postMessage({ ...req, id });
      } catch (err) {
        this.#pending.delete(id);
        reject(err instanceof Error ? err : new ParseWorkerError(String(err)));
      }
    });
  }

  #receive(data: unknown): void {
    if (typeof data !== 'object' || data === null) return;
    const msg = data as FromWorker;
    const head = this.#parses[0];
    switch (msg.type) {
      case 'progress':
        if (head && !head.reading && msg.phase === 'read') {
          head.reading = true;
          mark('parse-reading');
        }
        if (head) safely(() => head.handlers.onProgress?.(msg.phase, msg.ratio));
        return;
      case 'summary':
        mark('summary-received');
        if (head?.resolve) {
          const resolve = head.resolve;
          head.resolve = head.reject = null;
          resolve(msg.summary);
        }
        return;
      case 'report':
        mark('report-received');
        if (head) safely(() => head.handlers.onReport?.(msg.report));
        return;
      case 'discovery':
        if (head) safely(() => head.handlers.onDiscovery?.(msg.discoveries));
        return;
      case 'ready':
        if (head) {
          this.#parses.shift();
          // A ready without a summary cannot happen in order; never leave the promise open.
          head.reject?.(new ParseWorkerError('parse ended without a summary'));
          safely(() => head.handlers.onReady?.(msg.totalEvents));
        }
        return;
      case 'error':
        if (typeof msg.id === 'number' && this.#pending.has(msg.id)) {
          const p = this.#pending.get(msg.id)!;
          this.#pending.delete(msg.id);
          p.reject(new ParseWorkerError(msg.message));
          return;
        }
        if (typeof msg.id === 'number') return;
        if (head) this.#parses.shift();
        if (head) this.#failParse(head, String(msg.message));
        this.#rejectPending(String(msg.message));
        return;
      default:
        if (ANSWER_TYPES.has(msg.type)) this.#answer(msg as AnswerMessage);
    }
  }

  #answer(msg: AnswerMessage): void {
    const p = this.#pending.get(msg.id);
    if (!p || p.type !== msg.type) return;
    this.#pending.delete(msg.id);
    p.resolve(msg);
  }

  #failParse(entry: ParseEntry, message: string): void {
    if (entry.reject) {
      const reject = entry.reject;
      entry.resolve = entry.reject = null;
      reject(new ParseWorkerError(message));
    }
    safely(() => entry.handlers.onError?.(message));
  }

  #rejectPending(message: string): void {
    const waiting = [...this.#pending.values()];
    this.#pending.clear();
    for (const p of waiting) p.reject(new ParseWorkerError(message));
  }

  #die(message: string): void {
    if (this.#dead) return;
    this.#dead = message;
    try {
      this.#worker.terminate();
    } catch {
      // Already gone.
    }
    const parses = this.#parses.splice(0);
    for (const entry of parses) this.#failParse(entry, message);
    this.#rejectPending(message);
  }
}
