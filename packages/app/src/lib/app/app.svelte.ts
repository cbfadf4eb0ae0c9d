// The root state of the front end: what is loaded, how far the load is, and the run history around it.
import type { Run } from '../analysis/runs/types';
import { historyStart } from '../history/meta';
import type { HistoryListEntry, HistoryMeta, RunHistoryStore } from '../history/types';
import type { ParseHandlers } from '../workers/ParseWorkerClient';
import type { RemovalDiscovery, RunReport, RunResult } from '../analysis/report';
import {
  DOWNLOADING_STATUS,
  IMPORTING_STATUS,
  REPLAY_MISMATCH_STATUS,
  SAMPLE_LOG_NAME,
  SAMPLE_URL,
} from './constants';
import { downloadWithProgress } from './download';
import { advancePhases, progressStatus, type PhaseProgress } from './progress';

export type LoadState = 'idle' | 'loading' | 'ready' | 'error';
export type Section = 'review' | 'learn' | 'groups' | 'capture';
export type ReviewTab = 'history' | 'overview' | 'pulls' | 'role' | 'mechanics' | 'deaths' | 'insights';

export interface OpenLogOptions {
  silent?: boolean;
  background?: boolean;
  skipHistory?: boolean;
  preferredHash?: string;
  backfillHash?: string;
  onParsed?: (report: RunReport) => void;
}

/** The part of the parse-worker client the load flow drives. */
export interface ParseClientPort {
  parse(payload: Blob | ArrayBuffer, handlers: ParseHandlers): Promise<unknown>;
  terminate(): void;
}

export interface AppDeps {
  createClient(): ParseClientPort;
  /** The run history; null outside the desktop shell, where nothing is written or listed. */
  history: RunHistoryStore | null;
  settings: { readonly historyCap: number; readonly verifiedCredit: boolean };
  runHash(result: RunResult): string;
  historyMeta(result: RunResult, fileName: string): HistoryMeta;
  reportForRun(report: RunReport, result: RunResult): RunReport;
  /** Reads the file once and answers the run's sub-log (header line plus its lines). */
  lineIndex(file: Blob): Promise<{ subLog(run: Run): Promise<Uint8Array> }>;
  gzip(bytes: Uint8Array): Promise<Uint8Array>;
  /** The unpacked log; a Blob spares joining a large log in page memory. */
  gunzip(bytes: Uint8Array): Promise<Uint8Array | Blob>;
  /** Local record and upload of removal discoveries under a load's id. */
  discoveries?(runId: string, discoveries: RemovalDiscovery[]): void;
  /** Signed in, opted in on the server side and configured; the setting is checked here. */
  verifiedCredit?: { ready(): boolean; upload(hash: string, gzLog: Uint8Array): Promise<unknown> };
  fetch?: (url: string) => Promise<Response>;
  randomUUID(): string;
  now(): number;
  /** Whether the page runs inside the desktop shell (the History tab exists only there). */
  desktop: boolean;
}

export interface DragEventLike {
  preventDefault(): void;
  dataTransfer?: { types?: ArrayLike<string> | Iterable<string>; files?: ArrayLike<File> | null } | null;
}

const messageOf = (err: unknown): string => (err instanceof Error ? err.message : String(err));
const utf8 = new TextEncoder();

function hasFiles(e: DragEventLike): boolean {
  const types = e.dataTransfer?.types;
  return types ? Array.from(types as Iterable<string>).includes('Files') : false;
}

export class App {
  loadState = $state<LoadState>('idle');
  report = $state.raw<RunReport | null>(null);
  selectedRunIndex = $state(0);
  errorText = $state<string | null>(null);
  statusText = $state('');
  phaseProgress = $state.raw<PhaseProgress>({});
  downloadProgress = $state<number | null>(null);
  sampleBusy = $state(false);
  replayPending = $state(false);
  currentFile = $state.raw<File | null>(null);
  parseClient = $state.raw<ParseClientPort | null>(null);
  historyEntries = $state.raw<HistoryListEntry[]>([]);
  historyBusyHash = $state<string | null>(null);
  dragging = $state(false);
  section = $state<Section>('review');
  tab = $state<ReviewTab>('overview');
  panelOpen = $state(true);

  loadGeneration = 0;
  #dragDepth = 0;
  #loadChain: Promise<void> = Promise.resolve();
  readonly #creditUploaded = new Set<string>();
  // Line indexes started while their file is still being parsed, so a history save need not wait for one.
  readonly #lineIndexes = new WeakMap<Blob, ReturnType<AppDeps['lineIndex']>>();
  readonly #deps: AppDeps;

  constructor(deps: AppDeps) {
    this.#deps = deps;
    this.tab = deps.desktop ? 'history' : 'overview';
  }

  get selectedRun(): RunResult | null {
    return this.report?.runs[this.selectedRunIndex] ?? null;
  }

  /** At start: list the history (desktop only). */
  start(): Promise<void> {
    return this.refreshHistory();
  }

  openLog(file: File, options: OpenLogOptions = {}): Promise<void> {
    const silent = options.silent === true;
    const generation = silent ? 0 : ++this.loadGeneration;
    const isCurrent = () => silent || generation === this.loadGeneration;
    if (!silent) this.errorText = null;
    if (!silent && !options.background) {
      this.report = null;
      this.loadState = 'loading';
      this.section = 'review';
      this.replayPending = false;
      this.phaseProgress = {};
    }
    this.statusText = silent ? IMPORTING_STATUS : `Loading ${file.name} (${Math.round(file.size / 1_000_000)} MB)…`;
    if (!silent) this.currentFile = file;
    if (silent) return this.#runLoad(file, options, isCurrent);
    // Each queued load waits for the one before it, however that one ended (#runLoad never rejects).
    const run = this.#loadChain.then(() => this.#runLoad(file, options, isCurrent));
    this.#loadChain = run;
    return run;
  }

  /** Starts indexing the lines of a file that is about to be saved to the history. */
  primeLineIndex(file: File): void {
    if (!this.#deps.history || this.#lineIndexes.has(file)) return;
    const index = this.#deps.lineIndex(file);
    index.catch(() => {}); // A failure surfaces where the index is used.
    this.#lineIndexes.set(file, index);
  }

  async #runLoad(file: File, options: OpenLogOptions, isCurrent: () => boolean): Promise<void> {
    if (!options.skipHistory) this.primeLineIndex(file);
    const silent = options.silent === true;
    const background = options.background === true;
    let client: ParseClientPort | null = null;
    try {
      const runId = this.#deps.randomUUID();
      client = silent ? this.#deps.createClient() : (this.parseClient ??= this.#deps.createClient());
      let reportSeen = false;
      let reportArrived!: () => void;
      let reportFailed!: (err: Error) => void;
      const reportWait = new Promise<void>((resolve, reject) => {
        reportArrived = resolve;
        reportFailed = reject;
      });
      // The parse may fail before the wait for the report begins.
      reportWait.catch(() => {});
      const handlers: ParseHandlers = {
        onProgress: (phase, ratio) => {
          if (silent || !isCurrent()) return;
          this.phaseProgress = advancePhases(this.phaseProgress, phase, ratio);
          this.statusText = progressStatus(phase, ratio);
        },
        onReport: (report) => {
          if (reportSeen) return;
          reportSeen = true;
          try {
            this.#takeReport(file, report, options, isCurrent);
          } finally {
            reportArrived();
          }
        },
        onDiscovery: (discoveries) => {
          if (!isCurrent()) return;
          try {
            this.#deps.discoveries?.(runId, discoveries);
          } catch {
            // Discoveries never affect the load.
          }
        },
        onReady: () => {
          if (!reportSeen) reportFailed(new Error('the parse ended without a report'));
        },
        onError: (message) => {
          if (!reportSeen) reportFailed(new Error(message));
        },
      };
      await client.parse(file, handlers);
      await reportWait;
    } catch (err) {
      if (!silent && isCurrent()) {
        const message = messageOf(err);
        if (background) {
          // The worker does not hold the run behind the report on screen, so the replay stays off.
          this.statusText = `replay unavailable: ${message}`;
        } else {
          this.loadState = 'error';
          this.errorText = message;
          this.statusText = '';
        }
      }
    } finally {
      if (silent) {
        try {
          client?.terminate();
        } catch {
          // Already ended.
        }
        if (this.statusText === IMPORTING_STATUS) this.statusText = '';
      }
    }
  }

  #takeReport(file: File, report: RunReport, options: OpenLogOptions, isCurrent: () => boolean): void {
    const silent = options.silent === true;
    const background = options.background === true;
    if (!silent && isCurrent()) {
      const runs = Array.isArray(report.runs) ? report.runs : [];
      const preferred = options.preferredHash ? runs.findIndex((r) => this.#hashOf(r) === options.preferredHash) : -1;
      if (background && options.preferredHash && preferred === -1) {
        this.replayPending = true;
        this.statusText = REPLAY_MISMATCH_STATUS;
        return;
      }
      let index = Math.max(0, runs.length - 1);
      if (preferred >= 0) index = preferred;
      else if (background && this.selectedRunIndex < runs.length) index = this.selectedRunIndex;
      this.report = report;
      this.selectedRunIndex = index;
      this.loadState = 'ready';
      this.replayPending = false;
      if (!background) {
        this.tab = 'overview';
        this.panelOpen = true;
      }
      this.statusText = '';
    }
    if (!options.skipHistory) void this.saveRunsToHistory(file, report);
    if (options.backfillHash && isCurrent()) void this.#backfill(options.backfillHash, report);
    try {
      options.onParsed?.(report);
    } catch {
      // A caller's callback cannot undo the load.
    }
  }

  #hashOf(result: RunResult): string | null {
    try {
      return this.#deps.runHash(result);
    } catch {
      return null;
    }
  }

  async #backfill(hash: string, report: RunReport): Promise<void> {
    const history = this.#deps.history;
    if (!history) return;
    try {
      const gz = await this.#deps.gzip(utf8.encode(JSON.stringify(report)));
      await history.setRunReport(hash, gz);
    } catch {
      // The entry simply keeps no report.
    }
    await this.refreshHistory();
  }

  async saveRunsToHistory(file: File, report: RunReport): Promise<void> {
    const history = this.#deps.history;
    if (!history) return;
    try {
      const candidates = (Array.isArray(report.runs) ? report.runs : []).filter((r) => !r.run?.synthetic);
      if (candidates.length === 0) return;
      const existing = await history.listRuns();
      const cap = Math.max(candidates.length, this.#deps.settings.historyCap);
      const known = new Map(existing.map((e) => [e.hash, e]));
      const hashes = candidates.map((r) => this.#deps.runHash(r));
      // The start time a new run must reach to survive the pruning that follows the save.
      const starts = existing.map((e) => e.startedAtMs);
      candidates.forEach((r, i) => {
        if (!known.has(hashes[i])) starts.push(historyStart(r.firstMs));
      });
      starts.sort((a, b) => b - a);
      const threshold = starts.length >= cap ? starts[cap - 1] : -Infinity;
      const chosen = candidates
        .map((result, i) => ({ result, hash: hashes[i] }))
        .filter(({ result, hash }) => {
          const entry = known.get(hash);
          return entry ? !entry.hasReport : historyStart(result.firstMs) >= threshold;
        });
      if (chosen.length === 0) return;
      this.primeLineIndex(file);
      const index = await (this.#lineIndexes.get(file) ?? this.#deps.lineIndex(file));
      for (const { result, hash } of chosen) {
        try {
          const gz = await this.#deps.gzip(await index.subLog(result.run));
          this.#maybeUploadCredit(result, hash, gz);
          const reduced = this.#deps.reportForRun(report, result);
          const reportGz = await this.#deps.gzip(utf8.encode(JSON.stringify(reduced)));
          await history.saveRun(
            {
              hash,
              savedAt: this.#deps.now(),
              startedAtMs: historyStart(result.firstMs),
              gzSize: gz.length,
              meta: this.#deps.historyMeta(result, file.name),
              gz,
              report: reportGz,
            },
            cap,
          );
        } catch {
          // One run that cannot be saved does not stop the others.
        }
      }
    } catch {
      // History failures are silent.
    } finally {
      await this.refreshHistory();
    }
  }

  #maybeUploadCredit(result: RunResult, hash: string, gz: Uint8Array): void {
    const credit = this.#deps.verifiedCredit;
    if (!credit || !this.#deps.settings.verifiedCredit) return;
    if (result.run.completed !== true || result.run.synthetic || this.#creditUploaded.has(hash)) return;
    try {
      if (!credit.ready()) return;
      this.#creditUploaded.add(hash);
      void credit.upload(hash, gz).catch(() => {});
    } catch {
      // The upload never affects the save.
    }
  }

  async openFromHistory(hash: string): Promise<void> {
    const history = this.#deps.history;
    if (!history || this.historyBusyHash !== null) return;
    this.historyBusyHash = hash;
    try {
      const gz = await history.loadRunLog(hash);
      if (!gz) return;
      const unpacked = await this.#deps.gunzip(gz);
      const name = this.historyEntries.find((e) => e.hash === hash)?.meta?.fileName || 'run.txt';
      const file = new File([unpacked as BlobPart], name, { type: 'text/plain' });
      const stored = await history.loadRunReport(hash);
      if (stored && Array.isArray(stored.runs)) {
        this.report = stored;
        this.selectedRunIndex = Math.max(0, stored.runs.length - 1);
        this.loadState = 'ready';
        this.#showOverview();
        this.replayPending = true;
        void this.openLog(file, { skipHistory: true, background: true, preferredHash: hash });
      } else {
        await this.openLog(file, { skipHistory: true, backfillHash: hash });
        this.#showOverview();
      }
    } catch {
      // A damaged entry simply does not open.
    } finally {
      this.historyBusyHash = null;
    }
  }

  #showOverview(): void {
    this.section = 'review';
    this.tab = 'overview';
    this.panelOpen = true;
  }

  async deleteFromHistory(hash: string): Promise<void> {
    const history = this.#deps.history;
    if (!history) return;
    try {
      await history.deleteRun(hash);
    } catch {
      // Silent like every history failure.
    }
    await this.refreshHistory();
  }

  async refreshHistory(): Promise<void> {
    const history = this.#deps.history;
    if (!history) {
      this.historyEntries = [];
      return;
    }
    try {
      const list = await history.listRuns();
      this.historyEntries = Array.isArray(list) ? list : [];
    } catch {
      this.historyEntries = [];
    }
  }

  async loadSample(): Promise<void> {
    if (this.sampleBusy || this.loadState === 'loading') return;
    this.sampleBusy = true;
    this.errorText = null;
    this.report = null;
    this.loadState = 'loading';
    this.section = 'review';
    this.replayPending = false;
    this.phaseProgress = {};
    this.downloadProgress = 0;
    this.statusText = DOWNLOADING_STATUS;
    try {
      // Boots the worker and its parser core while the download runs.
      this.parseClient ??= this.#deps.createClient();
      const gz = await downloadWithProgress(SAMPLE_URL, (f) => (this.downloadProgress = f), this.#deps.fetch);
      this.downloadProgress = null;
      const unpacked = await this.#deps.gunzip(gz);
      const file = new File([unpacked as BlobPart], SAMPLE_LOG_NAME, { type: 'text/plain' });
      await this.openLog(file, { skipHistory: true });
    } catch (err) {
      this.loadState = 'error';
      this.errorText = messageOf(err);
      if (this.statusText === DOWNLOADING_STATUS) this.statusText = '';
    } finally {
      this.downloadProgress = null;
      this.sampleBusy = false;
    }
  }

  /** The drop screen's file input. */
  chooseFile(files: ArrayLike<File> | null | undefined): void {
    const file = files?.[0];
    if (file) void this.openLog(file);
  }

  dragEnter(e: DragEventLike): void {
    if (!hasFiles(e)) return;
    e.preventDefault();
    this.#dragDepth += 1;
    this.dragging = true;
  }

  dragOver(e: DragEventLike): void {
    if (hasFiles(e)) e.preventDefault();
  }

  dragLeave(e: DragEventLike): void {
    if (!hasFiles(e)) return;
    this.#dragDepth = Math.max(0, this.#dragDepth - 1);
    if (this.#dragDepth === 0) this.dragging = false;
  }

  drop(e: DragEventLike): void {
    if (!hasFiles(e)) return;
    e.preventDefault();
    this.dragging = false;
    this.#dragDepth = 0;
    const file = e.dataTransfer?.files?.[0];
    if (file) void this.openLog(file);
  }
}
