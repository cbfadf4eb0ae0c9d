// Owns the parse workers: the long-lived one behind the log on screen, and a throw-away one per silent
// parse (a carved run). Each load is one promise of a report plus its progress.
import type { RemovalDiscovery, RunReport } from '../analysis/report';
import type { ReplayModel } from '../analysis/replay';
import type { MetricsReport } from '../metrics';
import type { ParseHandlers } from '../workers/ParseWorkerClient';
import type { ParsePayload, ProgressPhase } from '../workers/messages';
import { payloadSize } from '../parser';

/** The part of the parse-worker client a load drives. */
export interface ParseClientPort {
  parse(payload: ParsePayload, handlers: ParseHandlers): Promise<unknown>;
  terminate(): void;
  /** True once the worker can answer nothing more (it failed to load, crashed or was ended). */
  readonly dead?: boolean;
  /** A log of about `bytes` is coming to this worker; `sample` is its start, gzip-compressed. */
  prepare?(bytes: number, sample?: Uint8Array): void;
  getReplayModel?(runIndex: number): Promise<ReplayModel>;
  evaluateMetrics?(rules: unknown[], runIndex: number): Promise<MetricsReport>;
}

/** The part of the main client the custom-metrics view asks. */
export interface MetricsClient {
  evaluateMetrics(rules: unknown[], runIndex: number): Promise<MetricsReport>;
}

export interface AnalyzerDeps {
  createClient(): ParseClientPort;
  /** The main worker's client, on the spare worker when one waits; `createClient` where absent. */
  createMainClient?(): ParseClientPort;
  /** A worker started ahead of the first load, for the main client only; `layoutBytes` is the log size to lay its memory out for. */
  spare?: { start(layoutBytes?: number): void; end(): void };
  /** The size of the last log loaded on the main worker, kept for the next session's spare. */
  lastLogSize?: { read(): number; write(bytes: number): void };
  /** Local record and upload of removal discoveries under a load's id. */
  discoveries?(runId: string, discoveries: RemovalDiscovery[]): void;
  randomUUID(): string;
}

export interface LoadOptions {
  onProgress?(phase: ProgressPhase, ratio: number): void;
  /** False once a later load took the screen; such a load's discoveries are dropped. */
  isCurrent?(): boolean;
}

/** A parse begun before its file exists; `claim` names the file whose `load` takes it over. */
export interface AheadParse {
  /** Settles once the worker has read the bytes in (or the parse ended); never rejects. */
  read: Promise<void>;
  /** The log's size in bytes (for gzip, its trailer's word). */
  size: number;
  claim(file: Blob): void;
  /**
   * Loads this parse's log without waiting for its file, `file` (the same bytes) still on its way: the report
   * is this parse's while the main worker still holds it, and the file becomes the worker's log once it comes
   * (a worker without it is never unloaded). A parse superseded meanwhile loads the file once it comes, as
   * `load` does.
   */
  load(file: Promise<Blob>, options?: LoadOptions): Promise<RunReport>;
  /** The file never came: the parse's report, progress and discoveries go nowhere. */
  drop(): void;
}

interface Ahead {
  file: Blob | null;
  size: number;
  /** The main worker's parse count when it was sent: any later parse there supersedes it. */
  sent: number;
  client: ParseClientPort;
  report: Promise<RunReport>;
  attach(options: LoadOptions): void;
}

/** What an unload found: the main worker and its log, and whether it was ended now. */
export interface UnloadOutcome {
  done: boolean;
  client: boolean;
  file: boolean;
}

export class RunAnalyzer {
  #main: ParseClientPort | null = null;
  /** The log the main worker holds (or held before an unload); null also while a held log's file is on its way. */
  #file: Blob | null = null;
  /** The main worker holds the log on screen (its file may still be on its way). */
  #held = false;
  /** Parses sent to the current main worker. */
  #mainParses = 0;
  #ahead: Ahead | null = null;
  #unloaded = false;
  #silent = 0;
  readonly #restorers = new Set<(file: Blob) => void>();
  readonly #unloadListeners = new Set<() => void>();
  readonly #silentListeners = new Set<(running: number) => void>();
  readonly #d: AnalyzerDeps;

  constructor(deps: AnalyzerDeps) {
    this.#d = deps;
  }

  /** Starts the main worker ahead of a load, so its parser core compiles meanwhile. */
  warm(): void {
    this.#mainClient();
  }

  /**
   * The page is idle and shown: a spare worker starts for the next load unless the main worker is there
   * already (silent parses never take it, so the screen's own load finds it).
   */
  startSpare(): void {
    if (this.#main && !this.#main.dead) return;
    try {
      this.#d.spare?.start(this.#d.lastLogSize?.read() ?? 0);
    } catch {
      // The load starts its own worker.
    }
  }

  /** Ends a spare no load has taken (the window went to the tray). */
  endSpare(): void {
    try {
      this.#d.spare?.end();
    } catch {
      // Already gone.
    }
  }

  /**
   * Tells the main worker a log of about `bytes` is coming, so its parser memory is laid out while the
   * log is still being fetched or unpacked; with `sample`, the log's start gzip-compressed, it also runs its
   * parse once on those first lines meanwhile.
   */
  prepare(bytes: number, sample?: Uint8Array): void {
    try {
      this.#mainClient().prepare?.(bytes, sample);
    } catch {
      // Only a hint.
    }
  }

  /**
   * Starts parsing a log's bytes (handed over, in pieces, or gzip-compressed) on the main worker before the
   * file that holds them exists, so the parse runs while that file is made. The next `load` of the claimed
   * file takes the parse over, with the progress so far, unless another parse went to the main worker in
   * between: then that load reads the file as any other.
   */
  parseAhead(pieces: ArrayBuffer[] | { gzip: ArrayBuffer }): AheadParse {
    const client = this.#mainClient();
    // The worker's log is about to change; until the file is claimed it holds none the screen knows.
    this.#file = null;
    this.#held = false;
    const seen = new Map<ProgressPhase, number>();
    let target: LoadOptions | null = null;
    let dropped = false;
    let readDone!: () => void;
    const read = new Promise<void>((resolve) => (readDone = resolve));
    const options: LoadOptions = {
      onProgress: (phase, ratio) => {
        if (phase !== 'read') readDone();
        if (target) target.onProgress?.(phase, ratio);
        else seen.set(phase, ratio);
      },
      isCurrent: () => (target ? (target.isCurrent?.() ?? true) : !dropped),
    };
    // For gzip the trailer's size: a file of another size is not these bytes, and reads as any other.
    const size = payloadSize(pieces);
    const report = this.#parse(client, pieces, options);
    report.then(() => readDone(), () => readDone());
    const ahead: Ahead = {
      file: null,
      size,
      sent: this.#mainParses,
      client,
      report,
      attach: (o) => {
        target = o;
        if (o.isCurrent?.() ?? true) for (const [phase, ratio] of seen) o.onProgress?.(phase, ratio);
        seen.clear();
      },
    };
    this.#ahead = ahead;
    const stillHeld = () => ahead.client === this.#main && !ahead.client.dead && ahead.sent === this.#mainParses;
    return {
      read,
      size,
      claim: (file) => {
        if (this.#ahead === ahead && file.size === size) ahead.file = file;
      },
      load: (file, o = {}) => {
        if (this.#ahead !== ahead || !stillHeld()) return file.then((f) => this.load(f, o));
        this.#ahead = null;
        this.#held = true;
        ahead.attach(o);
        file.then(
          (f) => {
            if (stillHeld() && this.#held && !this.#unloaded) this.#file = f;
          },
          () => {},
        );
        return ahead.report;
      },
      drop: () => {
        dropped = true;
        if (this.#ahead === ahead) this.#ahead = null;
      },
    };
  }

  /** Parses on the main worker; resolves with the report, rejects with the failure. */
  load(file: Blob, options: LoadOptions = {}): Promise<RunReport> {
    this.#file = file;
    this.#held = true;
    const ahead = this.#ahead;
    if (ahead?.file === file) {
      this.#ahead = null;
      if (ahead.client === this.#main && !ahead.client.dead && ahead.sent === this.#mainParses) {
        ahead.attach(options);
        return ahead.report;
      }
    }
    return this.#parse(this.#mainClient(), file, options);
  }

  /**
   * A silent parse in a worker of its own, ended afterwards. The file may still be on its way: the worker
   * starts (and compiles its parser core) at once, and counts as running once the file is there.
   */
  async parseOnce(file: Blob | ArrayBuffer | Promise<Blob | ArrayBuffer>): Promise<RunReport> {
    let client: ParseClientPort | null = null;
    let counted = false;
    try {
      client = this.#d.createClient();
      const bytes = file instanceof Blob || file instanceof ArrayBuffer ? file : await file;
      this.#silentChanged(+1);
      counted = true;
      return await this.#parse(client, bytes, {});
    } finally {
      try {
        client?.terminate();
      } catch {
        // Already ended.
      }
      if (counted) this.#silentChanged(-1);
    }
  }

  /** The replay model of a run of the log the main worker holds; null while it holds none. */
  async replayModel(runIndex: number): Promise<ReplayModel | null> {
    const client = this.#main;
    if (!client?.getReplayModel || client.dead || this.#unloaded || !this.#held) return null;
    return client.getReplayModel(runIndex);
  }

  /** The main worker while it holds a log and can answer; null otherwise. */
  heldClient(): MetricsClient | null {
    const client = this.#main;
    if (!client?.evaluateMetrics || client.dead || this.#unloaded || !this.#held) return null;
    return client as MetricsClient;
  }

  get unloaded(): boolean {
    return this.#unloaded;
  }

  /** Ends the main worker to give its memory back; a later load starts a fresh one. */
  unload(): UnloadOutcome {
    const client = this.#main;
    const found = { client: client !== null, file: this.#file !== null };
    if (this.#unloaded || !client || !this.#file) return { done: false, ...found };
    this.#unloaded = true;
    // Dropped first, so a queued load starts a fresh worker instead of the dead one.
    this.#main = null;
    try {
      // Ending the worker also releases a load still waiting on it.
      client.terminate();
    } catch {
      // Already ended.
    }
    for (const cb of this.#unloadListeners) cb();
    return { done: true, ...found };
  }

  /** After an unload: asks the screen to load its log again. */
  restore(): boolean {
    if (!this.#unloaded) return false;
    this.#unloaded = false;
    const file = this.#file;
    if (file) for (const cb of this.#restorers) cb(file);
    return true;
  }

  onRestore(cb: (file: Blob) => void): () => void {
    this.#restorers.add(cb);
    return () => this.#restorers.delete(cb);
  }

  onUnload(cb: () => void): () => void {
    this.#unloadListeners.add(cb);
    return () => this.#unloadListeners.delete(cb);
  }

  /** Told the number of silent parses running, whenever it changes. */
  onSilentChange(cb: (running: number) => void): () => void {
    this.#silentListeners.add(cb);
    return () => this.#silentListeners.delete(cb);
  }

  #silentChanged(by: number): void {
    this.#silent += by;
    for (const cb of this.#silentListeners) cb(this.#silent);
  }

  #mainClient(): ParseClientPort {
    // A worker that died answers every later parse with its old failure: start a fresh one.
    if (!this.#main || this.#main.dead) {
      this.#main = (this.#d.createMainClient ?? this.#d.createClient).call(this.#d);
      this.#mainParses = 0;
    }
    return this.#main;
  }

  async #parse(client: ParseClientPort, file: ParsePayload, options: LoadOptions): Promise<RunReport> {
    const main = client === this.#main;
    if (main) this.#mainParses += 1;
    const runId = this.#d.randomUUID();
    const isCurrent = options.isCurrent ?? (() => true);
    let report: RunReport | null = null;
    let arrived!: (report: RunReport) => void;
    let failed!: (err: Error) => void;
    const reportWait = new Promise<RunReport>((resolve, reject) => {
      arrived = resolve;
      failed = reject;
    });
    // The parse may fail before the wait for the report begins.
    reportWait.catch(() => {});
    const handlers: ParseHandlers = {
      onProgress: (phase, ratio) => {
        if (isCurrent()) options.onProgress?.(phase, ratio);
      },
      onReport: (r) => {
        if (report) return;
        report = r;
        if (main) this.#remember(file);
        arrived(r);
      },
      onDiscovery: (discoveries) => {
        if (!isCurrent()) return;
        try {
          this.#d.discoveries?.(runId, discoveries);
        } catch {
          // Discoveries never affect the load.
        }
      },
      onReady: () => {
        if (!report) failed(new Error('the parse ended without a report'));
      },
      onError: (message) => {
        if (!report) failed(new Error(message));
      },
    };
    await client.parse(file, handlers);
    return reportWait;
  }

  #remember(file: ParsePayload): void {
    try {
      this.#d.lastLogSize?.write(payloadSize(file));
    } catch {
      // Only a hint for the next session.
    }
  }
}
