// The run history as the rest of the page sees it: saving (prune rule, line index, gzip, credit hook),
// the listing kept up to date by its own writes, delete and reopen.
import type { RunReport, RunResult } from '../analysis/report';
import type { Run } from '../analysis/runs/types';
import { HeldLog } from './held-log';
import { historyStart, newestFirst } from './meta';
import type { HistoryEntry, HistoryListEntry, HistoryMeta, RunHistoryStore, SaveFailure, UnreadableEntry } from './types';

export interface ArchiveDeps {
  /** The run history; null outside the desktop shell, where nothing is written or listed. */
  store: RunHistoryStore | null;
  settings: { readonly historyCap: number; readonly verifiedCredit: boolean };
  runHash(result: RunResult): string;
  historyMeta(result: RunResult, fileName: string): HistoryMeta;
  reportForRun(report: RunReport, result: RunResult): RunReport;
  /** Reads the file once and answers the run's sub-log (header line plus its lines) and the line count. */
  lineIndex(file: Blob, signal?: AbortSignal): Promise<{ subLog(run: Run): Promise<Uint8Array>; count?: number }>;
  gzip(bytes: Uint8Array): Promise<Uint8Array>;
  /**
   * Cuts and gzips the sub-log of a log that holds one carved run (the header line and every line after
   * it) away from the page's thread, from its bytes (handed over) or its Blob; answers the log's line count
   * too, and rejects when the log cannot be read. Without it the page does the work.
   */
  packCarvedRunLog?(log: Blob | Uint8Array): Promise<{ count: number; gz: Uint8Array | null }>;
  /** The unpacked log; a Blob spares joining a large log in page memory. */
  gunzip(bytes: Uint8Array): Promise<Uint8Array | Blob>;
  /** Signed in, opted in on the server side and configured; the setting is checked here. */
  verifiedCredit?: { ready(): boolean; upload(hash: string, gzLog: Uint8Array): Promise<unknown> };
  now(): number;
}

const META_NAME = 'meta.json';
/** The file name a rebuilt record gives its run: the cut-off save's name went with its record. */
export const RESTORED_FILE_NAME = 'run.txt';

/** Runs whose save failed, kept (gzipped) to be saved again; beyond this many the oldest go first. */
export const MAX_PENDING_SAVES = 20;

const runWord = (n: number) => (n === 1 ? 'run' : `${n} runs`);

function failureOf(outcome: unknown): string | null {
  if (typeof outcome !== 'object' || outcome === null) return null;
  const error = (outcome as SaveFailure).error;
  return typeof error === 'string' ? error || 'unknown error' : null;
}

/** Two listings of one entry that say the same. */
function sameEntry(a: HistoryListEntry | undefined, b: HistoryListEntry): boolean {
  return a !== undefined && a.savedAt === b.savedAt && a.startedAtMs === b.startedAtMs && a.gzSize === b.gzSize && a.hasReport === b.hasReport;
}

/** Whether a listed entry can be this run: the same kind, and the same start wherever both have one. */
function sameRun(entry: HistoryListEntry, result: RunResult): boolean {
  if (entry.meta?.contentType !== result.run?.contentType) return false;
  const start = historyStart(result.firstMs);
  return !(entry.startedAtMs > 0 && start > 0 && entry.startedAtMs !== start);
}

/** A saved run's `log.gz` that cannot be read, found after its report went on screen. */
export class SavedLogMissing extends Error {
  constructor() {
    super('its log.gz cannot be read');
  }
}

/** A saved run opened again: its stored report when that reads back whole, and its log, unpacked on demand. */
export interface Reopened {
  report: RunReport | null;
  /** The log's file name. */
  name: string;
  /** The log's gzip bytes as stored; rejects with `SavedLogMissing` when they cannot be read. */
  gz(): Promise<Uint8Array>;
  /** The log unpacked into Blobs, off the page's thread; a broken log.gz rejects. */
  unpack(gz: Uint8Array): Promise<Blob[]>;
}

const utf8 = new TextEncoder();
type LineIndex = Awaited<ReturnType<ArchiveDeps['lineIndex']>>;
type RunLines = Pick<Run, 'startIdx' | 'endIdx' | 'contentType' | 'instanceName'>;

/** Runs with the same key have the same sub-log in the same file; a raid's also holds its zone line. */
function subLogKey(run: RunLines): string {
  const zone = run.contentType === 'raid' && run.instanceName !== undefined;
  return `${run.startIdx}:${run.endIdx}:${zone ? `zone ${run.instanceName}` : 'plain'}`;
}

/** A sub-log gzipped ahead, under the key of the run it was cut for. */
interface EarlySubLog {
  key: string;
  gz: Promise<Uint8Array | null>;
}

/** The sub-log made ahead spans every line after the header of a file of `count` lines; none for fewer than two. */
function earlySubLog(count: number, gz: Promise<Uint8Array | null>): EarlySubLog | null {
  if (!Number.isSafeInteger(count) || count < 2) return null;
  return { key: subLogKey({ startIdx: 1, endIdx: count, contentType: 'mplus' }), gz: gz.catch(() => null) };
}

/** Only a run from the first line after the header, without a zone line, can have the sub-log made ahead. */
function mayBeEarly(run: RunLines): boolean {
  return run.startIdx === 1 && subLogKey(run).endsWith(':plain');
}

export class HistoryArchive {
  entries = $state.raw<HistoryListEntry[]>([]);
  /** Folders of the history that hold no readable entry; each can be removed. */
  unreadable = $state.raw<UnreadableEntry[]>([]);
  /** Why the last save did not reach the disk; null once every run is saved. */
  saveError = $state<string | null>(null);
  /** How many runs wait to be saved again. */
  pendingSaves = $state(0);
  /** The history's first listing is still on its way: the list is not known to be empty yet. */
  reading = $state(false);
  /** Settles once the history has been listed for the first time, however that ended. */
  readonly listed: Promise<void>;
  #markListed: () => void = () => {};
  // Entries whose save failed, by hash, oldest first; saved again before the next save and on request.
  readonly #pending = new Map<string, { entry: HistoryEntry; cap: number }>();
  readonly #creditUploaded = new Set<string>();
  // Cut-off saves being made whole, and those that could not be, with why.
  readonly #rebuilding = new Set<string>();
  readonly #rebuildFailed = new Map<string, string>();
  // Line indexes started while their file is still being parsed, so a save need not wait for one.
  readonly #lineIndexes = new WeakMap<Blob, Promise<LineIndex>>();
  readonly #indexStops = new WeakMap<Blob, AbortController>();
  // Sub-logs cut and gzipped while their log is still being parsed, taken by the save that matches them.
  readonly #early = new WeakMap<Blob | HeldLog, Promise<EarlySubLog | null>>();
  readonly #d: ArchiveDeps;

  constructor(deps: ArchiveDeps) {
    this.#d = deps;
    this.reading = deps.store !== null;
    this.listed = this.reading ? new Promise<void>((resolve) => (this.#markListed = resolve)) : Promise.resolve();
  }

  #listedNow(): void {
    this.reading = false;
    this.#markListed();
  }

  get enabled(): boolean {
    return this.#d.store !== null;
  }

  /** Lists the history again (at start; after anything this page did not write itself). */
  async refresh(): Promise<void> {
    const store = this.#d.store;
    if (!store) {
      this.entries = [];
      return;
    }
    try {
      const list = await store.listRuns();
      this.entries = Array.isArray(list) ? list : [];
    } catch {
      this.entries = [];
    }
    this.#listedNow();
    this.#readUnreadable();
  }

  #readUnreadable(): void {
    try {
      const found = this.#d.store?.unreadable?.();
      const all = Array.isArray(found) ? found : [];
      // A save cut off before its record is made whole again; it is offered for removal only if that fails.
      const cutOff = all.filter((u) => u.rebuildable === true && !this.#rebuildFailed.has(u.hash));
      const rest = all.filter((u) => !cutOff.includes(u)).map((u) => ({ hash: u.hash, reason: this.#rebuildFailed.get(u.hash) ?? u.reason }));
      // Entries found unreadable on opening stay listed until removed.
      const opened = this.unreadable.filter((u) => !this.entries.some((e) => e.hash === u.hash) && !cutOff.some((c) => c.hash === u.hash));
      const merged = new Map([...opened, ...rest].map((u) => [u.hash, u]));
      this.unreadable = [...merged.values()];
      for (const u of cutOff) void this.#rebuild(u.hash);
    } catch {
      // Nothing more is known than the list.
    }
  }

  /**
   * Makes the record of a save that was cut off after its log.gz and report.gz: only when the report is one
   * run's whose key is the folder's, and the log unpacks whole. Runs after the list is shown.
   */
  async #rebuild(hash: string): Promise<void> {
    const store = this.#d.store;
    if (!store?.restoreMeta || this.#rebuilding.has(hash)) return;
    this.#rebuilding.add(hash);
    let why: string | null = null;
    try {
      const report = await store.loadRunReport(hash).catch(() => null);
      const runs = report && Array.isArray(report.runs) ? report.runs.filter((r) => r && r.run && !r.run.synthetic) : [];
      const result = runs.length === 1 ? runs[0] : null;
      if (!result || this.#d.runHash(result) !== hash) {
        why = `its ${META_NAME} is missing, and its report.gz does not hold this run`;
        return;
      }
      const gz = await store.loadRunLog(hash).catch(() => null);
      if (!gz || !(await this.#d.gunzip(gz).then(() => true, () => false))) {
        why = `its ${META_NAME} is missing, and its log.gz is cut short or damaged`;
        return;
      }
      const entry: HistoryListEntry = {
        hash,
        savedAt: this.#d.now(),
        startedAtMs: historyStart(result.firstMs),
        gzSize: gz.length,
        meta: this.#d.historyMeta(result, RESTORED_FILE_NAME),
        hasReport: true,
      };
      const failed = failureOf(await store.restoreMeta(entry).catch((e: unknown) => ({ error: String(e) })));
      if (failed !== null) {
        why = `its ${META_NAME} is missing and cannot be written again (${failed})`;
        return;
      }
      this.entries = newestFirst([...this.entries.filter((e) => e.hash !== hash), entry]);
      this.unreadable = this.unreadable.filter((u) => u.hash !== hash);
    } catch {
      why = `its ${META_NAME} is missing`;
    } finally {
      this.#rebuilding.delete(hash);
      if (why !== null) {
        this.#rebuildFailed.set(hash, why);
        this.unreadable = [...this.unreadable.filter((u) => u.hash !== hash), { hash, reason: why }];
      }
    }
  }

  /** Saves again every run whose save failed; the list then shows what the folder holds. */
  async retrySaves(): Promise<void> {
    const store = this.#d.store;
    if (!store) return;
    if (this.#pending.size === 0) {
      // Nothing waits: a message about a run that can never be saved has been read.
      this.saveError = null;
      return;
    }
    for (const [hash, { entry, cap }] of [...this.#pending]) {
      const failed = failureOf(await store.saveRun(entry, cap).catch((e: unknown) => ({ error: String(e) })));
      if (failed !== null) {
        this.saveError = this.#saveMessage(failed);
        return;
      }
      this.#pending.delete(hash);
    }
    this.pendingSaves = 0;
    this.saveError = null;
    await this.refresh();
  }

  #keepForLater(entry: HistoryEntry, cap: number, error: string): void {
    this.#pending.delete(entry.hash);
    this.#pending.set(entry.hash, { entry, cap });
    while (this.#pending.size > MAX_PENDING_SAVES) this.#pending.delete(this.#pending.keys().next().value!);
    this.pendingSaves = this.#pending.size;
    this.saveError = this.#saveMessage(error);
  }

  #saveMessage(error: string): string {
    const n = this.#pending.size;
    return `Couldn't save ${runWord(n)} to the history: ${error}. ${n === 1 ? 'It is' : 'They are'} kept and saved again with the next run, or now with "Save again".`;
  }

  /** An entry that turned out unreadable when opened: off the list, offered for removal. */
  markUnreadable(hash: string, reason: string): void {
    this.entries = this.entries.filter((e) => e.hash !== hash);
    this.unreadable = [...this.unreadable.filter((u) => u.hash !== hash), { hash, reason }];
  }

  /** Starts indexing the lines of a file that is about to be saved. */
  primeLineIndex(file: Blob): void {
    if (!this.#d.store || this.#lineIndexes.has(file)) return;
    const stop = new AbortController();
    const index = this.#d.lineIndex(file, stop.signal);
    index.catch(() => {}); // A failure surfaces where the index is used.
    this.#lineIndexes.set(file, index);
    this.#indexStops.set(file, stop);
  }

  /** A file that will not be saved (its parse failed: not a log, say): its line index is not read on. */
  dropLineIndex(file: Blob): void {
    this.#indexStops.get(file)?.abort();
    this.#indexStops.delete(file);
    this.#lineIndexes.delete(file);
  }

  /**
   * For a log that holds one carved run: while it is parsed, cuts and gzips the sub-log of its likeliest
   * run (every line after the header), so a save whose run has exactly those lines writes it at once. Any
   * other run is cut and gzipped by the save as usual. A held log is packed from a copy of its bytes (the
   * `spare` one, holding the same bytes, when given), so its File is never made unless a save must cut
   * another run from it.
   */
  primeCarvedRunLog(log: Blob | HeldLog, spare: Uint8Array | null = null): void {
    if (!this.#d.store || this.#early.has(log)) return;
    const pack = this.#d.packCarvedRunLog;
    if (pack) {
      let packing: Promise<{ count: number; gz: Uint8Array | null }>;
      try {
        packing = pack(log instanceof HeldLog ? (spare ?? log.bytes.slice()) : log);
      } catch (err) {
        packing = Promise.reject(err);
      }
      this.#early.set(
        log,
        packing.then(
          ({ count, gz }) => (gz === null ? null : earlySubLog(count, Promise.resolve(gz))),
          () => null,
        ),
      );
      return;
    }
    const file = log instanceof HeldLog ? log.file : log;
    this.primeLineIndex(file);
    const index = this.#lineIndexes.get(file);
    if (!index) return;
    const early = index.then(
      (ix): EarlySubLog | null => {
        if (typeof ix.count !== 'number' || ix.count < 2) return null;
        return earlySubLog(ix.count, ix.subLog({ startIdx: 1, endIdx: ix.count, contentType: 'mplus' } as Run).then((bytes) => this.#d.gzip(bytes)));
      },
      () => null,
    );
    this.#early.set(log, early);
  }

  /** The gzipped sub-log made ahead for this run of this log, or null; each is used once. */
  async #takeEarly(file: Blob | HeldLog, run: Run): Promise<Uint8Array | null> {
    // A run that cannot match waits for nothing.
    if (!this.#early.has(file) || !mayBeEarly(run)) return null;
    const early = await this.#early.get(file);
    if (!early || early.key !== subLogKey(run)) return null;
    this.#early.delete(file);
    return early.gz;
  }

  /** Saves the report's non-synthetic runs that survive the prune; never rejects. */
  async save(file: File | HeldLog, report: RunReport): Promise<void> {
    const store = this.#d.store;
    if (!store) return;
    try {
      const candidates = (Array.isArray(report.runs) ? report.runs : []).filter((r) => !r.run?.synthetic);
      if (candidates.length === 0) return;
      // Runs that could not be saved before go first, now that the folder may take them.
      await this.retrySaves();
      // The one listing of a save: the prune threshold and the listing after it come from it. A store that has
      // read its folder before answers from what it knows.
      const existing = await (store.listKnown ? store.listKnown() : store.listRuns());
      const cap = Math.max(candidates.length, this.#d.settings.historyCap);
      const known = new Map(existing.map((e) => [e.hash, e]));
      const hashes = candidates.map((r) => this.#d.runHash(r));
      // The start time a new run must reach to survive the pruning that follows the save.
      const starts = existing.map((e) => e.startedAtMs);
      candidates.forEach((r, i) => {
        if (!known.has(hashes[i])) starts.push(historyStart(r.firstMs));
      });
      starts.sort((a, b) => b - a);
      const threshold = starts.length >= cap ? starts[cap - 1] : -Infinity;
      // A key already held by another run (or by an earlier run of this log) is never written over.
      const taken = new Set<string>();
      let clashes = 0;
      const chosen = candidates
        .map((result, i) => ({ result, hash: hashes[i] }))
        .filter(({ result, hash }) => {
          const entry = known.get(hash);
          if (taken.has(hash) || (entry && !sameRun(entry, result))) {
            clashes++;
            return false;
          }
          taken.add(hash);
          return entry ? !entry.hasReport : historyStart(result.firstMs) >= threshold;
        });
      if (clashes > 0) this.saveError = `Couldn't save ${runWord(clashes)} to the history: a saved run already has the same key.`;
      // Entries the list shows already stay the same objects, so their rows are not drawn again.
      const shown = new Map(this.entries.map((e) => [e.hash, e]));
      const listing = new Map([...known].map(([hash, e]) => [hash, sameEntry(shown.get(hash), e) ? shown.get(hash)! : e]));
      try {
        if (chosen.length === 0) return;
        // The file is indexed on the page only for a run the sub-log made ahead does not cover.
        const index = () => {
          const blob = file instanceof HeldLog ? file.file : file;
          this.primeLineIndex(blob);
          return this.#lineIndexes.get(blob) ?? this.#d.lineIndex(blob);
        };
        for (const { result, hash } of chosen) {
          try {
            const gz = (await this.#takeEarly(file, result.run)) ?? (await this.#d.gzip(await (await index()).subLog(result.run)));
            this.#maybeUploadCredit(result, hash, gz);
            const reduced = this.#d.reportForRun(report, result);
            const reportGz = await this.#d.gzip(utf8.encode(JSON.stringify(reduced)));
            const entry = {
              hash,
              savedAt: this.#d.now(),
              startedAtMs: historyStart(result.firstMs),
              gzSize: gz.length,
              meta: this.#d.historyMeta(result, file.name),
            };
            const full = { ...entry, gz, report: reportGz };
            const failed = failureOf(await store.saveRun(full, cap));
            // The list shows only what reached the disk; the run waits to be saved again.
            if (failed !== null) this.#keepForLater(full, cap, failed);
            else listing.set(hash, { ...entry, hasReport: true });
          } catch {
            // One run that cannot be saved does not stop the others.
          }
        }
      } finally {
        this.#early.delete(file);
        // The store keeps the newest `cap` entries; the listing follows without reading the folder again.
        this.entries = [...listing.values()].sort((a, b) => b.startedAtMs - a.startedAtMs).slice(0, Math.max(1, cap));
        this.#listedNow();
      }
    } catch {
      // History failures are silent.
    }
  }

  #maybeUploadCredit(result: RunResult, hash: string, gz: Uint8Array): void {
    const credit = this.#d.verifiedCredit;
    if (!credit || !this.#d.settings.verifiedCredit) return;
    if (result.run.completed !== true || result.run.synthetic || this.#creditUploaded.has(hash)) return;
    try {
      if (!credit.ready()) return;
      this.#creditUploaded.add(hash);
      void credit.upload(hash, gz).catch(() => {});
    } catch {
      // The upload never affects the save.
    }
  }

  /** Stores the report of a run saved without one (reopened and parsed again). */
  async setReport(hash: string, report: RunReport): Promise<void> {
    const store = this.#d.store;
    if (!store) return;
    try {
      const gz = await this.#d.gzip(utf8.encode(JSON.stringify(report)));
      await store.setRunReport(hash, gz);
      this.entries = this.entries.map((e) => (e.hash === hash ? { ...e, hasReport: true } : e));
    } catch {
      // The entry simply keeps no report.
    }
  }

  /**
   * The saved run's report and its log; null when there is neither a readable report nor a readable log.
   * With a report, a log that cannot be read rejects `gz` with `SavedLogMissing`.
   */
  async reopen(hash: string): Promise<Reopened | null> {
    const store = this.#d.store;
    if (!store) return null;
    // The log is read only when first asked for: with a report, once the report is on screen, as the desktop
    // web view paints nothing while the larger file's answer streams in.
    let log: Promise<Uint8Array | null> | null = null;
    const readLog = () => (log ??= store.loadRunLog(hash).catch(() => null));
    const stored = await store.loadRunReport(hash).catch(() => null);
    const report = stored && Array.isArray(stored.runs) ? stored : null;
    // Without a report the log is all there is: an entry whose log cannot be read does not open.
    if (!report && !(await readLog())) return null;
    const name = this.entries.find((e) => e.hash === hash)?.meta?.fileName || 'run.txt';
    const gz = async (): Promise<Uint8Array> => {
      const bytes = await readLog();
      if (!bytes) throw new SavedLogMissing();
      return bytes;
    };
    const unpack = async (bytes: Uint8Array): Promise<Blob[]> => {
      const out = await this.#d.gunzip(bytes);
      return [out instanceof Blob ? out : new Blob([out as BlobPart])];
    };
    return { name, gz, unpack, report };
  }

  async delete(hash: string): Promise<void> {
    const store = this.#d.store;
    if (!store) return;
    try {
      await store.deleteRun(hash);
      this.entries = this.entries.filter((e) => e.hash !== hash);
      this.unreadable = this.unreadable.filter((u) => u.hash !== hash);
    } catch {
      // Silent like every history failure; the folder is listed again to show what is there.
      await this.refresh();
    }
  }
}
