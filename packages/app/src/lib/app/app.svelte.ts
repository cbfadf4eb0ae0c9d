// The screen: what is loaded, how far the load is, selection, tab, status and error text, drag and
// the sample download. Parsing and the history are the services' (RunAnalyzer, HistoryArchive).
import type { RunReport, RunResult } from '../analysis/report';
import type { ReplayModel } from '../analysis/replay';
import { SavedLogMissing, type HistoryArchive, type Reopened } from '../history/archive.svelte';
import type { HistoryListEntry, UnreadableEntry } from '../history/types';
import type { AheadParse, MetricsClient, RunAnalyzer } from '../session/analyzer';
import type { MetricTimelineWindow } from '../metrics';
import { ReplayModelView } from '../replay';
import { CelebrationState } from '../celebration/celebration.svelte';
import type { CelebrationEvent } from '../celebration/celebration';
import {
  DOWNLOADING_STATUS,
  IMPORTING_STATUS,
  REPLAY_MISMATCH_STATUS,
  REPLAY_UNAVAILABLE_PREFIX,
  SAMPLE_LOG_NAME,
  SAMPLE_SIZE,
  SAMPLE_URL,
} from './constants';
import { downloadWithProgress } from '../workers/unpack/download-body';
import { mark, span } from '../diagnostics/trace';
import { MAX_LOG_BYTES, tooLargeMessage } from '../parser';
import { ReplayDockState } from '../views/replay/replay-dock.svelte';
import { advancePhases, progressStatus, type PhaseProgress } from './progress';

import {
  railClick,
  selectTab,
  showTab,
  type GroupsItem,
  type LearnScope,
  type NavContext,
  type NavState,
  type ReviewTab,
  type Section,
} from './navigation';

export type { LearnScope, ReviewTab, Section } from './navigation';
export type LoadState = 'idle' | 'loading' | 'ready' | 'error';

/** A saved run's log: its parse already begun on the main worker, its File on the way. */
interface SavedLog {
  name: string;
  size: number;
  ahead: AheadParse;
  file: Promise<File>;
  /** Starts making `file`, where it waits until needed. */
  make?: () => void;
}

export interface ReplayModelClient {
  getReplayModel(runIndex: number): Promise<ReplayModel>;
}

export interface OpenLogOptions {
  silent?: boolean;
  background?: boolean;
  skipHistory?: boolean;
  preferredHash?: string;
  backfillHash?: string;
  onParsed?: (report: RunReport) => void;
}

/**
 * The sample unpacked: its bytes in pieces when the unpack has them in hand (null otherwise), and its
 * contents in order, asked for once the pieces are on their way to the parse.
 */
export interface UnpackedSample {
  pieces: ArrayBuffer[] | null;
  parts(): Promise<BlobPart[]>;
  /** Where present, the File of the contents by that name and type, made off the page's thread. */
  file?(name: string, type: string): Promise<File>;
  /** Ends the unpack's workers where `parts` was never called. */
  release(): void;
}

export interface AppServices {
  analyzer: RunAnalyzer;
  archive: HistoryArchive;
  runHash(result: RunResult): string;
  /** The unpacked sample log; a Blob spares joining a large log in page memory. */
  gunzip(bytes: Uint8Array): Promise<Uint8Array | Blob>;
  /**
   * The sample's unpack, started before its bytes have arrived; `chunks` hands it each chunk as it comes.
   * `gunzip` serves where it is absent.
   */
  unpackSample?(
    bytes: Promise<Uint8Array>,
    chunks: (take: (chunk: Uint8Array, total?: number) => void) => void,
    onGuess?: (bytes: number, first?: Uint8Array) => void,
  ): Promise<UnpackedSample>;
  /**
   * The sample's download (`downloadWithProgress`, each fraction to `onProgress`) and unpack together, the
   * members found and shared out off the page's thread; `onGuess` as for `unpackSample`. Where it is absent,
   * the download feeds `unpackSample`.
   */
  downloadSample?(
    url: string,
    onProgress: (fraction: number) => void,
    onGuess?: (bytes: number, first?: Uint8Array) => void,
  ): { downloaded: Promise<void>; unpacked: Promise<UnpackedSample> };
  fetch?: (url: string) => Promise<Response>;
  /** The sample's unpacked size known ahead (the build's `SAMPLE_SIZE` where absent; 0 unknown). */
  sampleSize?: number;
  /** Whether the page runs inside the desktop shell (the History tab exists only there). */
  desktop: boolean;
  /** Resolves once the next frame is painted (tests resolve at once). */
  nextFrame?: () => Promise<void>;
}

function nextFrame(): Promise<void> {
  if (typeof requestAnimationFrame !== 'function') return Promise.resolve();
  return new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
}

export interface DragEventLike {
  preventDefault(): void;
  dataTransfer?: { types?: ArrayLike<string> | Iterable<string>; files?: ArrayLike<File> | null } | null;
}

const noop = (): void => {};
const messageOf = (err: unknown): string => (err instanceof Error ? err.message : String(err));

/** An event's time on the page's clock: engines that still give epoch milliseconds are moved onto it. */
function pageTime(eventTime: number): number {
  return eventTime > performance.now() + 86_400_000 ? eventTime - performance.timeOrigin : eventTime;
}
/** Why a saved log did not unpack, without the unpack's own prefix (the row already says it). */
const unpackedWhy = (err: unknown): string => messageOf(err).replace(/^log could not be unpacked: /, '');

function dragTypes(e: DragEventLike): string[] {
  const types = e.dataTransfer?.types;
  return types ? Array.from(types as Iterable<string>) : [];
}

/**
 * What a drag brings: files the page can read from the drop ('files'), files the desktop program's web view
 * hands only to a file input ('catch': it names them as a URI list and keeps them from the page's drop
 * event), or nothing to open.
 */
function dragKind(e: DragEventLike, desktop: boolean): 'files' | 'catch' | null {
  const types = dragTypes(e);
  if (types.includes('Files')) return 'files';
  return desktop && types.includes('text/uri-list') ? 'catch' : null;
}

/** Of several files, the first that is named like a log (as "Choose log file" offers them), else the first. */
export function firstLog(files: ArrayLike<File> | null | undefined): File | null {
  const list = Array.from(files ?? []);
  return list.find((f) => /\.(txt|log)$/i.test(f.name)) ?? list[0] ?? null;
}

export class App {
  loadState = $state<LoadState>('idle');
  report = $state.raw<RunReport | null>(null);
  /** The report on screen came from "Try a Sample Log": its characters are not the user's. */
  reportIsSample = $state(false);
  selectedRunIndex = $state(0);
  errorText = $state<string | null>(null);
  statusText = $state('');
  phaseProgress = $state.raw<PhaseProgress>({});
  downloadProgress = $state<number | null>(null);
  sampleBusy = $state(false);
  replayPending = $state(false);
  currentFile = $state.raw<File | null>(null);
  historyBusyHash = $state<string | null>(null);
  dragging = $state(false);
  /** An invisible file input over the whole window catches the drop (see `dragKind`). */
  dropCatcher = $state(false);
  section = $state<Section>('review');
  tab = $state<ReviewTab>('overview');
  panelOpen = $state(true);
  /** The window has room for the side panel beside the stage (`setPanelFits`). */
  #panelFits = true;
  learnScope = $state<LearnScope>('dungeon');
  groupsItem = $state<GroupsItem>('pilot');
  /** The Group Finder switch; off until the Group Finder exists. */
  groupFinder = $state(false);
  settingsOpen = $state(false);
  /** The side panel's resize handle is being dragged. */
  resizing = $state(false);
  /** The one seek controller of the embedded replay; the review views get its `seek`. */
  readonly replayDock = new ReplayDockState();
  /** The celebration shown over the whole window, one at a time. */
  readonly celebration = new CelebrationState();
  /**
   * The main worker while it holds the log behind the report on screen; null while a saved run shows
   * from its stored report, during a load and after an unload.
   */
  metricsClient = $state.raw<MetricsClient | null>(null);
  #metricWindows = $state.raw<{ report: RunReport | null; index: number; list: MetricTimelineWindow[] }>({
    report: null,
    index: -1,
    list: [],
  });

  /** From a report's arrival on screen until its first frame is painted. */
  #reportUnpainted = $state(false);
  #paintWaits = 0;

  /** Saved runs' Files not made yet or being made, each only once something needs it (`#savedLog`). */
  readonly #savedFiles = new Set<{ make(): void; made: Promise<void>; loading: boolean }>();

  loadGeneration = 0;
  #dragDepth = 0;
  #innerDrag = false;
  #loadChain: Promise<void> = Promise.resolve();
  readonly #s: AppServices;
  #sampleFile: File | null = null;

  celebrate(event: CelebrationEvent): void {
    this.celebration.celebrate(event);
  }

  constructor(services: AppServices) {
    this.#s = services;
    this.tab = services.desktop ? 'history' : 'overview';
    services.analyzer.onRestore(() => this.#reloadAfterUnload());
    services.analyzer.onUnload(() => (this.metricsClient = null));
    services.analyzer.onSilentChange((running) => {
      if (running > 0) this.statusText = IMPORTING_STATUS;
      else if (this.statusText === IMPORTING_STATUS) this.statusText = '';
    });
  }

  /** The Insights view's windows for the replay timeline; empty once another run is selected. */
  get metricWindows(): MetricTimelineWindow[] {
    const w = this.#metricWindows;
    return w.report === this.report && w.index === this.selectedRunIndex ? w.list : [];
  }

  /** The callback the Insights view hands its windows to; they belong to the run selected now. */
  readonly setMetricWindows = (list: MetricTimelineWindow[]): void => {
    this.#metricWindows = { report: this.report, index: this.selectedRunIndex, list };
  };

  get desktop(): boolean {
    return this.#s.desktop;
  }

  get nav(): NavState {
    return {
      section: this.section,
      tab: this.tab,
      panelOpen: this.panelOpen,
      learnScope: this.learnScope,
      groupsItem: this.groupsItem,
    };
  }

  set nav(next: NavState) {
    this.section = next.section;
    this.tab = next.tab;
    this.panelOpen = next.panelOpen;
    this.learnScope = next.learnScope;
    this.groupsItem = next.groupsItem;
  }

  get #navContext(): NavContext {
    return { shell: this.#s.desktop, groupFinder: this.groupFinder };
  }

  /** A review tab from the rail: a second click on the open tab collapses the panel. */
  selectTab(tab: ReviewTab): void {
    this.nav = selectTab(this.nav, tab, this.#s.desktop);
  }

  /** A link to a tab (notification center, Overview): shows it with the panel open. */
  showTab(tab: ReviewTab): void {
    this.nav = showTab(this.nav, tab, this.#s.desktop);
  }

  /**
   * A rail item. `clickedAt` is the click's event time: a click on the open tab made before that tab was first
   * painted is the same request again (the user clicked twice while a large tab was drawn), not a collapse.
   */
  railClick(section: Section, item: string, clickedAt?: number): void {
    const before = this.nav;
    const next = railClick(before, section, item, this.#navContext);
    if (before.panelOpen && !next.panelOpen && clickedAt !== undefined && pageTime(clickedAt) < this.#tabPaintedAt) return;
    this.nav = next;
    if (next.panelOpen && (!before.panelOpen || before.tab !== next.tab || before.section !== next.section)) this.#awaitTabPaint();
  }

  // When the review tab on screen was first painted (+∞ while it is being drawn); a collapse waits for it.
  #tabPaintedAt = 0;
  #tabOpened = 0;

  #awaitTabPaint(): void {
    const opened = ++this.#tabOpened;
    this.#tabPaintedAt = Number.POSITIVE_INFINITY;
    void (this.#s.nextFrame ?? nextFrame)().then(() => {
      if (opened === this.#tabOpened) this.#tabPaintedAt = performance.now();
    });
  }

  /** A section header on the rail. */
  openSection(section: Section): void {
    if (section === 'groups' && !this.groupFinder) return;
    this.section = section;
  }

  /** The main worker as the embedded replay's client: set exactly while it holds the log on screen. */
  get replayClient(): ReplayModelClient | null {
    const c = this.metricsClient as (MetricsClient & Partial<ReplayModelClient>) | null;
    return c && typeof c.getReplayModel === 'function' ? (c as ReplayModelClient) : null;
  }

  /**
   * The embedded replay holds a model only while no saved report waits for its log and the worker holds it,
   * and asks for it once the report's first frame is painted.
   */
  get replayEnabled(): boolean {
    return !this.replayPending && !this.#reportUnpainted && this.replayClient !== null;
  }

  get selectedRun(): RunResult | null {
    return this.report?.runs[this.selectedRunIndex] ?? null;
  }

  /**
   * The replay model of the run on screen, from the worker that parsed its log; null while no worker
   * holds that log (a run opened from the history before its log is parsed again).
   */
  async replayModelView(): Promise<ReplayModelView | null> {
    const run = this.selectedRun?.run;
    if (!run || this.replayPending) return null;
    const model = await this.#s.analyzer.replayModel(run.index);
    // A run without times has nothing to replay.
    return model && model.firstMs !== null && model.lastMs !== null ? new ReplayModelView(model) : null;
  }

  /** The history list (desktop only). */
  get historyEntries(): HistoryListEntry[] {
    return this.#s.archive.entries;
  }

  /** The history has not been listed yet: an empty list means nothing so far. */
  get historyReading(): boolean {
    return this.#s.archive.reading;
  }

  /** History folders that hold no readable entry (desktop only). */
  get historyUnreadable(): UnreadableEntry[] {
    return this.#s.archive.unreadable;
  }

  /** Why runs could not be saved to the history, while any wait to be saved again. */
  get historySaveError(): string | null {
    return this.#s.archive.saveError;
  }

  retryHistorySaves(): Promise<void> {
    return this.#s.archive.retrySaves();
  }

  /** At start: list the history (desktop only). */
  start(): Promise<void> {
    return this.refreshHistory();
  }

  openLog(file: File, options: OpenLogOptions = {}): Promise<void> {
    if (options.silent === true) return this.#silentLoad(file, options);
    return this.#load(file, options);
  }

  #load(source: File | SavedLog, options: OpenLogOptions): Promise<void> {
    const generation = ++this.loadGeneration;
    const isCurrent = () => generation === this.loadGeneration;
    this.errorText = null;
    if (!options.background) {
      this.report = null;
      this.metricsClient = null;
      // The next log's replay starts at its beginning: no seek, mark or moment of this one.
      this.replayDock.reset();
      this.loadState = 'loading';
      this.section = 'review';
      this.replayPending = false;
      this.phaseProgress = {};
    }
    const file = source instanceof File ? source : null;
    if (file) this.#beforeMainParse();
    const name = file ? file.name : (source as SavedLog).name;
    const size = file ? file.size : (source as SavedLog).size;
    this.statusText = `Loading ${name} (${Math.round(size / 1_000_000)} MB)…`;
    this.currentFile = file;
    if (!file) {
      (source as SavedLog).file.then(
        (f) => {
          if (isCurrent()) this.currentFile = f;
        },
        () => {},
      );
    }
    // Each queued load waits for the one before it, however that one ended (#runLoad never rejects).
    const run = this.#loadChain.then(() => this.#runLoad(source, options, isCurrent));
    this.#loadChain = run;
    return run;
  }

  async #silentLoad(file: File, options: OpenLogOptions): Promise<void> {
    try {
      const report = await this.#s.analyzer.parseOnce(file);
      this.#afterReport(file, report, options, () => true);
    } catch {
      // A silent load changes nothing on screen.
    }
  }

  async #runLoad(source: File | SavedLog, options: OpenLogOptions, isCurrent: () => boolean): Promise<void> {
    const file = source instanceof File ? source : null;
    // Refused before a byte is read: neither the line index nor the worker would get far with it.
    const tooLarge = file !== null && file.size > MAX_LOG_BYTES;
    if (file && !options.skipHistory && !tooLarge) this.#s.archive.primeLineIndex(file);
    const onProgress = (phase: Parameters<typeof progressStatus>[0], ratio: number) => {
      this.phaseProgress = advancePhases(this.phaseProgress, phase, ratio);
      this.statusText = progressStatus(phase, ratio);
    };
    let report: RunReport;
    try {
      if (tooLarge) throw new Error(tooLargeMessage(file.size));
      const load = { onProgress, isCurrent };
      report = await (file ? this.#s.analyzer.load(file, load) : (source as SavedLog).ahead.load((source as SavedLog).file, load));
    } catch (err) {
      if (file) this.#s.archive.dropLineIndex(file);
      if (!isCurrent()) return;
      const message = messageOf(err);
      if (options.background) {
        this.metricsClient = null;
        // The worker does not hold the run behind the report on screen, so the replay stays off.
        this.statusText = `${REPLAY_UNAVAILABLE_PREFIX}${message}`;
      } else {
        this.loadState = 'error';
        this.errorText = message;
        this.statusText = '';
      }
      return;
    }
    mark('report-arrived');
    for (const p of Array.isArray(report.phases) ? report.phases : []) span(`parse: ${p.name}`, p.ms);
    // A background re-parse that lacks the run on screen ends here.
    if (isCurrent() && !this.#show(report, options, file)) return;
    mark('report-shown');
    this.#afterReport(file, report, options, isCurrent);
  }

  /** Puts the report on screen; false when a background load lacks the preferred run. */
  #show(report: RunReport, options: OpenLogOptions, file: File | null): boolean {
    const background = options.background === true;
    const runs = Array.isArray(report.runs) ? report.runs : [];
    const preferred = options.preferredHash ? runs.findIndex((r) => this.#hashOf(r) === options.preferredHash) : -1;
    if (background && options.preferredHash && preferred === -1) {
      this.replayPending = true;
      this.metricsClient = null;
      this.statusText = REPLAY_MISMATCH_STATUS;
      return false;
    }
    let index = Math.max(0, runs.length - 1);
    if (preferred >= 0) index = preferred;
    else if (background && this.selectedRunIndex < runs.length) index = this.selectedRunIndex;
    this.report = report;
    this.reportIsSample = file !== null && file === this.#sampleFile;
    this.selectedRunIndex = index;
    this.loadState = 'ready';
    this.replayPending = false;
    this.metricsClient = this.#s.analyzer.heldClient();
    if (!background) {
      this.tab = 'overview';
      this.panelOpen = this.#panelFits;
      this.#replayAfterPaint();
    }
    this.statusText = '';
    return true;
  }

  // The worker builds the replay model as soon as it is asked, compiling code no parse ran, and its copy
  // lands on the page's thread: asked in the report's first frame, both crowd that frame's render.
  #replayAfterPaint(): void {
    const mine = ++this.#paintWaits;
    this.#reportUnpainted = true;
    void (this.#s.nextFrame ?? nextFrame)().then(() => {
      if (mine === this.#paintWaits) this.#reportUnpainted = false;
    });
  }

  #afterReport(file: File | null, report: RunReport, options: OpenLogOptions, isCurrent: () => boolean): void {
    if (!options.skipHistory && file) void this.saveRunsToHistory(file, report);
    if (options.backfillHash && isCurrent()) void this.#s.archive.setReport(options.backfillHash, report);
    try {
      options.onParsed?.(report);
    } catch {
      // A caller's callback cannot undo the load.
    }
  }

  #hashOf(result: RunResult): string | null {
    try {
      return this.#s.runHash(result);
    } catch {
      return null;
    }
  }

  /** After the worker was unloaded for the tray: load the file on screen again. */
  #reloadAfterUnload(): void {
    const file = this.currentFile;
    if (!file) return;
    if (this.report === null) {
      // The unload cut the load short before its report: load the file again in full view.
      void this.openLog(file);
      return;
    }
    const options: OpenLogOptions = { skipHistory: true, background: true };
    const selected = this.selectedRun;
    if (selected) {
      const hash = this.#hashOf(selected);
      // Without a hash the current selection index is kept.
      if (hash !== null) options.preferredHash = hash;
    }
    void this.openLog(file, options);
  }

  saveRunsToHistory(file: File, report: RunReport): Promise<void> {
    return this.#s.archive.save(file, report);
  }

  async openFromHistory(hash: string): Promise<void> {
    if (!this.#s.archive.enabled || this.historyBusyHash !== null) return;
    this.historyBusyHash = hash;
    try {
      const saved = await this.#s.archive.reopen(hash);
      mark('history-read');
      if (!saved) {
        this.#s.archive.markUnreadable(hash, 'its log.gz cannot be read');
        return;
      }
      if (saved.report) {
        this.metricsClient = null;
        this.replayDock.reset();
        this.report = saved.report;
        this.reportIsSample = false;
        this.selectedRunIndex = Math.max(0, saved.report.runs.length - 1);
        this.loadState = 'ready';
        this.#showOverview();
        this.replayPending = true;
        let log: SavedLog | null;
        try {
          // The report is painted before the log's read takes the thread's turns.
          const painted = (this.#s.nextFrame ?? nextFrame)().then(() => mark('history-painted'));
          // Left for the start (or another log) meanwhile: this run is no longer on screen.
          log = await this.#savedLog(saved, () => this.report === saved.report, painted, true);
        } catch (err) {
          // The report stays on screen; the replay stays off, as no worker holds this run.
          if (err instanceof SavedLogMissing) this.#s.archive.markUnreadable(hash, err.message);
          this.statusText = `${REPLAY_UNAVAILABLE_PREFIX}${messageOf(err)}`;
          return;
        }
        if (log) this.#fileWhenNeeded(log, this.#load(log, { skipHistory: true, background: true, preferredHash: hash }));
      } else {
        let log: SavedLog | null;
        try {
          log = await this.#savedLog(saved, () => true);
        } catch {
          this.#s.archive.markUnreadable(hash, 'its log.gz cannot be read');
          return;
        }
        // Without a report the log is all there is: a log that does not unpack leaves nothing to open.
        log?.file.catch((err: unknown) => this.#s.archive.markUnreadable(hash, `its log.gz cannot be unpacked (${unpackedWhy(err)})`));
        if (log) await this.#load(log, { skipHistory: true, backfillHash: hash });
        this.#showOverview();
      }
    } catch {
      // A damaged entry simply does not open.
    } finally {
      this.historyBusyHash = null;
    }
  }

  /**
   * A saved run's log, read once `painted` settles and its parse begun on its gzip bytes: the worker unpacks
   * them as it parses, so the parse waits for no unpack and never reads a File back (much slower in some
   * engines). The File of the same bytes, which only a later re-parse reads, is unpacked off the page's
   * thread; with `lazy`, only once something needs it (`makeSavedFiles`), as most runs are never parsed
   * again and the unpack would take the cores from the parse and the replay's model meanwhile. Null when
   * `wanted` says the run left the screen meanwhile.
   */
  async #savedLog(saved: Reopened, wanted: () => boolean, painted: Promise<unknown> = Promise.resolve(), lazy = false): Promise<SavedLog | null> {
    await painted;
    if (!wanted()) return null;
    const gz = await saved.gz();
    if (!wanted()) return null;
    this.#beforeMainParse();
    const ahead = this.#s.analyzer.parseAhead({ gzip: gz.slice().buffer });
    mark('history-parse-sent');
    let make!: () => void;
    const needed = lazy ? new Promise<void>((go) => (make = go)) : Promise.resolve();
    const file = Promise.all([painted, needed])
      .then(() => saved.unpack(gz))
      .then((parts) => {
        mark('history-unpacked');
        return new File(parts, saved.name, { type: 'text/plain' });
      });
    file.catch(() => {});
    return { name: saved.name, size: ahead.size, ahead, file, ...(lazy ? { make } : {}) };
  }

  /** Keeps a saved run's File that waits until needed; `loading` is its load, which never rejects. */
  #fileWhenNeeded(log: SavedLog, loading: Promise<void>): void {
    if (!log.make) return;
    const entry = { make: log.make, made: log.file.then(noop, noop), loading: true };
    this.#savedFiles.add(entry);
    void entry.made.then(() => this.#savedFiles.delete(entry));
    void loading.then(() => (entry.loading = false));
  }

  /**
   * Another parse is going to the main worker. A saved run's load still under way may then read its File
   * (the worker no longer holds its parse), so that File is made; one loaded already needs it no more, as
   * the worker will not hold its log.
   */
  #beforeMainParse(): void {
    for (const entry of [...this.#savedFiles]) {
      if (entry.loading) entry.make();
      else this.#savedFiles.delete(entry);
    }
  }

  /**
   * Makes the Files of saved runs that wait until needed: the worker is given back for the tray only once
   * it has its log's File to parse again. Settles once they are made or failed; null when none waits.
   */
  makeSavedFiles(): Promise<void> | null {
    if (this.#savedFiles.size === 0) return null;
    const waiting = [...this.#savedFiles];
    for (const w of waiting) w.make();
    return Promise.all(waiting.map((w) => w.made)).then(noop);
  }

  /** A learn entry (`learn-dungeon`, `learn-raid`): the library in the stage with that scope. */
  openLearn(item: string): void {
    this.railClick('learn', item);
  }

  #showOverview(): void {
    this.section = 'review';
    this.tab = 'overview';
    this.panelOpen = this.#panelFits;
  }

  deleteFromHistory(hash: string): Promise<void> {
    return this.#s.archive.delete(hash);
  }

  refreshHistory(): Promise<void> {
    return this.#s.archive.refresh();
  }

  async loadSample(): Promise<void> {
    if (this.sampleBusy || this.loadState === 'loading') return;
    this.sampleBusy = true;
    this.errorText = null;
    this.report = null;
    this.metricsClient = null;
    this.loadState = 'loading';
    this.section = 'review';
    this.replayPending = false;
    this.phaseProgress = {};
    this.downloadProgress = 0;
    this.statusText = DOWNLOADING_STATUS;
    // Whichever way the load ends, the unpack's workers and the pieces they keep go with it.
    let unpack: Promise<UnpackedSample> | undefined;
    try {
      const onProgress = (f: number) => (this.downloadProgress = f);
      // The size known when the app was built lets the worker lay out its memory from the click on. The
      // file's first header (else its first part) still tells the log's likely size: only a size other
      // than that goes on to the worker, which then lays out that one instead.
      const known = this.#s.sampleSize ?? SAMPLE_SIZE;
      let guessed = false;
      const onGuess = (n: number, first?: Uint8Array) => {
        guessed = true;
        if (n !== known) this.#s.analyzer.prepare(n, first);
      };
      // The request goes out first: everything else in this click's task would only hold it back.
      const off = this.#s.downloadSample?.(SAMPLE_URL, onProgress, onGuess);
      if (known > 0 && !guessed) this.#s.analyzer.prepare(known);
      let unpacked: UnpackedSample;
      if (off) {
        unpack = off.unpacked;
        off.unpacked.catch(() => {});
        // Boots the worker and its parser core while the download runs.
        this.#s.analyzer.warm();
        await off.downloaded;
        mark('sample-downloaded');
        this.downloadProgress = null;
        unpacked = await off.unpacked;
      } else {
        this.#s.analyzer.warm();
        let take: ((chunk: Uint8Array, total?: number) => void) | null = null;
        const download = downloadWithProgress(SAMPLE_URL, onProgress, this.#s.fetch, (c, n) => take?.(c, n));
        // The unpack starts during the download, on each part as it arrives; a failed download fails it too
        // (reported below).
        const unpacking = this.#s.unpackSample?.(download, (t) => (take = t), onGuess);
        unpack = unpacking;
        unpacking?.catch(() => {});
        const gz = await download;
        mark('sample-downloaded');
        this.downloadProgress = null;
        unpacked = unpacking ? await unpacking : { pieces: null, parts: async () => [(await this.#s.gunzip(gz)) as BlobPart], release: () => {} };
      }
      mark('sample-unpacked');
      // The parse starts on the pieces; the file of the same bytes is made while it runs, once its read
      // is done (filling the Blob store beside that read slows it).
      this.#beforeMainParse();
      const ahead = unpacked.pieces ? this.#s.analyzer.parseAhead(unpacked.pieces) : null;
      let file: File;
      try {
        if (ahead) await ahead.read;
        file = unpacked.file ? await unpacked.file(SAMPLE_LOG_NAME, 'text/plain') : new File(await unpacked.parts(), SAMPLE_LOG_NAME, { type: 'text/plain' });
      } catch (err) {
        ahead?.drop();
        throw err;
      }
      this.#sampleFile = file;
      ahead?.claim(file);
      await this.openLog(file, { skipHistory: true });
    } catch (err) {
      this.loadState = 'error';
      this.errorText = messageOf(err);
      if (this.statusText === DOWNLOADING_STATUS) this.statusText = '';
    } finally {
      unpack?.then(
        (u) => u.release(),
        () => {},
      );
      this.downloadProgress = null;
      this.sampleBusy = false;
    }
  }
  /** A line in the top bar from elsewhere on the page (log watching, sign-in). */
  showStatus(text: string): void {
    this.statusText = text;
  }

  /** Takes a line put up by `showStatus` down again, unless something else has replaced it since. */
  clearStatus(text: string): void {
    if (this.statusText === text) this.statusText = '';
  }

  /**
   * "Open another log": back to the drop screen with nothing of the last log left behind — no report,
   * selection, seek or replay, and no load still running that could put it back.
   */
  returnToStart(): void {
    // A background re-parse still on its way is stale from here on.
    this.loadGeneration += 1;
    this.report = null;
    this.reportIsSample = false;
    this.selectedRunIndex = 0;
    this.metricsClient = null;
    this.#metricWindows = { report: null, index: -1, list: [] };
    this.replayPending = false;
    this.#paintWaits += 1;
    this.#reportUnpainted = false;
    this.replayDock.reset();
    // Without a file on screen a worker restored after the tray has nothing to load again.
    this.currentFile = null;
    this.errorText = null;
    this.phaseProgress = {};
    this.loadState = 'idle';
    // Lines about the old log go with it; an import running meanwhile keeps its line.
    if (this.statusText.startsWith(REPLAY_UNAVAILABLE_PREFIX)) this.statusText = '';
    this.section = 'review';
    this.tab = this.#s.desktop ? 'history' : 'overview';
  }

  /** The top bar's run selector; an index outside the report is ignored. */
  selectRun(index: number): void {
    const runs = this.report?.runs.length ?? 0;
    if (Number.isInteger(index) && index >= 0 && index < runs) this.selectedRunIndex = index;
  }

  setSettingsOpen(open: boolean): void {
    this.settingsOpen = open;
  }

  collapsePanel(): void {
    this.panelOpen = false;
  }

  /**
   * Whether the window has room for the side panel beside the stage's least width. Without it the panel
   * closes and a new report leaves it closed, so the stage is never squeezed; the user may still open it.
   */
  setPanelFits(fits: boolean): void {
    if (this.#panelFits === fits) return;
    this.#panelFits = fits;
    if (!fits) this.panelOpen = false;
  }

  /** While the side panel's handle is dragged its width follows the pointer without easing. */
  setResizing(on: boolean): void {
    this.resizing = on;
  }

  setGroupFinder(on: boolean): void {
    this.groupFinder = on;
  }

  /** The drop screen's file input. */
  chooseFile(files: ArrayLike<File> | null | undefined): void {
    const file = files?.[0];
    if (file) void this.openLog(file);
  }

  /** A drag that began inside the page (a link, a picture) brings nothing to open. */
  dragStart(): void {
    this.#innerDrag = true;
  }

  dragEnd(): void {
    this.#innerDrag = false;
  }

  dragEnter(e: DragEventLike): void {
    const kind = this.#dragKind(e);
    if (!kind) return;
    // The catcher only gets the files when the page leaves the drag to the web view.
    if (kind === 'files') e.preventDefault();
    this.#dragDepth += 1;
    this.dragging = true;
    if (kind === 'catch') this.dropCatcher = true;
  }

  dragOver(e: DragEventLike): void {
    if (this.#dragKind(e) === 'files') e.preventDefault();
  }

  dragLeave(e: DragEventLike): void {
    if (!this.#dragKind(e)) return;
    this.#dragDepth = Math.max(0, this.#dragDepth - 1);
    if (this.#dragDepth === 0) {
      this.dragging = false;
      this.dropCatcher = false;
    }
  }

  drop(e: DragEventLike): void {
    const kind = this.#dragKind(e);
    if (!kind) return;
    this.dragging = false;
    this.#dragDepth = 0;
    if (kind === 'catch') {
      // The web view fills the catcher right after this event; it goes once that is done.
      setTimeout(() => (this.dropCatcher = false), 0);
      return;
    }
    e.preventDefault();
    const file = firstLog(e.dataTransfer?.files);
    if (file) void this.openLog(file);
  }

  #dragKind(e: DragEventLike): 'files' | 'catch' | null {
    const kind = dragKind(e, this.desktop);
    return kind === 'catch' && this.#innerDrag ? null : kind;
  }

  /** The files the drop catcher was given. */
  dropCaught(files: ArrayLike<File> | null | undefined): void {
    this.dropCatcher = false;
    const file = firstLog(files);
    if (file) void this.openLog(file);
  }
}
