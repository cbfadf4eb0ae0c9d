// The desktop history: one folder per run hash under the history folder the native side allows.
import * as shellFs from '../native/shell/fs';
import { defaultHistoryDir } from '../native/bridge';
import type { RunReport } from '../analysis/report';
import { mark } from '../diagnostics/trace';
import { gunzipJson } from './gzip';
import { asRunReport, capOr, historyStart, newestFirst, readListEntry } from './meta';
import { isRunHash } from './run-hash';
import type { HistoryEntry, HistoryListEntry, RunHistoryStore, SaveFailure, UnreadableEntry } from './types';

export type HistoryFs = Pick<
  typeof shellFs,
  'exists' | 'mkdir' | 'readDir' | 'readFile' | 'readTextFile' | 'writeFile' | 'writeTextFile' | 'remove'
>;

export interface FolderStoreOptions {
  fs?: HistoryFs;
  /** The history folder, or null when the native side has none. */
  historyDir?: () => Promise<string | null>;
  /** Cap used when `saveRun` gets none. */
  defaultCap?: () => number;
}


/** The text of a file command's rejection (the shell rejects with a plain string). */
function errorText(err: unknown): string {
  if (typeof err === 'string' && err !== '') return err;
  if (err instanceof Error && err.message !== '') return err.message;
  return 'unknown error';
}

const LOG = 'log.gz';
const REPORT = 'report.gz';
const META = 'meta.json';

interface MetaFile {
  hash: string;
  savedAt: number;
  startedAtMs: number;
  gzSize: number;
  hasReport: boolean;
  meta: HistoryListEntry['meta'];
}

function metaJson(m: MetaFile): string {
  return JSON.stringify({
    hash: m.hash,
    savedAt: m.savedAt,
    startedAtMs: m.startedAtMs,
    gzSize: m.gzSize,
    hasReport: m.hasReport,
    meta: m.meta,
  });
}

export class FolderHistoryStore implements RunHistoryStore {
  readonly #fs: HistoryFs;
  readonly #askDir: () => Promise<string | null>;
  readonly #defaultCap: () => number;
  #dir: string | null = null;
  // What the folder holds, as last listed and changed since by this store's own writes; saves prune from it.
  #known: Map<string, MetaFile> | null = null;
  #unreadable: UnreadableEntry[] = [];

  constructor(options: FolderStoreOptions = {}) {
    this.#fs = options.fs ?? shellFs;
    this.#askDir = options.historyDir ?? defaultHistoryDir;
    this.#defaultCap = options.defaultCap ?? (() => 100);
  }

  /** Asked once; a failed answer is asked again next time. */
  async #root(): Promise<string | null> {
    if (this.#dir === null) {
      const dir = await this.#askDir();
      if (typeof dir === 'string' && dir !== '') this.#dir = dir;
    }
    return this.#dir;
  }

  #join(root: string, ...parts: string[]): string {
    const sep = root.includes('\\') && !root.includes('/') ? '\\' : '/';
    const base = root.length > 1 ? root.replace(/[\\/]+$/, '') : root;
    return [base, ...parts].join(sep);
  }

  /** The entry's folder, or null for anything but a run hash (it never becomes a path). */
  async #entryDir(hash: string): Promise<string | null> {
    if (!isRunHash(hash)) return null;
    const root = await this.#root();
    return root === null ? null : this.#join(root, hash);
  }

  /** The entry's record, or why there is none. */
  async #readMeta(dir: string, hash: string): Promise<MetaFile | { reason: string; rebuildable?: boolean }> {
    let text: string;
    try {
      text = await this.#fs.readTextFile(this.#join(dir, META));
    } catch (err) {
      // A save cut off after its two files (a killed program, a lost disk) left no record, but all it needs.
      if (await this.#cutOffSave(dir)) return { reason: `its ${META} is missing (its save was cut off)`, rebuildable: true };
      return { reason: `its ${META} cannot be read (${errorText(err)})` };
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return { reason: text.trim() === '' ? `its ${META} is empty` : `its ${META} is not valid JSON` };
    }
    const entry = readListEntry(parsed);
    if (entry === null) return { reason: `its ${META} is not a history record` };
    // A record naming another run would send later reads to the wrong folder.
    if (entry.hash !== hash) return { reason: `its ${META} names another run (${String(entry.hash).slice(0, 16)})` };
    return entry;
  }

  /** The folder holds log.gz and report.gz and no meta.json. */
  async #cutOffSave(dir: string): Promise<boolean> {
    try {
      const names = new Set((await this.#fs.readDir(dir)).filter((e) => e.isFile).map((e) => e.name));
      return names.has(LOG) && names.has(REPORT) && !names.has(META);
    } catch {
      return false;
    }
  }

  async listRuns(): Promise<HistoryListEntry[]> {
    try {
      const root = await this.#root();
      if (root === null) return [];
      const folders = (await this.#listFolder(root)).filter((e) => e.isDirectory && isRunHash(e.name));
      const metas = await Promise.all(folders.map((f) => this.#readMeta(this.#join(root, f.name), f.name)));
      const readable: MetaFile[] = [];
      const unreadable: UnreadableEntry[] = [];
      metas.forEach((m, i) => {
        if ('reason' in m) unreadable.push({ hash: folders[i].name, reason: m.reason, ...(m.rebuildable ? { rebuildable: true } : {}) });
        else readable.push(m);
      });
      const listed = newestFirst(readable);
      this.#known = new Map(listed.map((m) => [m.hash, m]));
      this.#unreadable = unreadable;
      return listed.map((m) => ({ ...m }));
    } catch {
      return [];
    }
  }

  async listKnown(): Promise<HistoryListEntry[]> {
    if (this.#known === null) return this.listRuns();
    return newestFirst([...this.#known.values()]).map((m) => ({ ...m }));
  }

  /** The folder's entries; a folder not there yet is made, and holds nothing. */
  async #listFolder(root: string): ReturnType<HistoryFs['readDir']> {
    try {
      return await this.#fs.readDir(root);
    } catch (err) {
      if (await this.#fs.exists(root).catch(() => true)) throw err;
      await this.#fs.mkdir(root, { recursive: true });
      return [];
    }
  }

  unreadable(): UnreadableEntry[] {
    return this.#unreadable.map((u) => ({ ...u }));
  }

  async saveRun(entry: HistoryEntry, cap?: number): Promise<SaveFailure | void> {
    let dir: string | null = null;
    let isNew = false;
    try {
      dir = await this.#entryDir(entry?.hash);
      if (dir === null || !(entry.gz instanceof Uint8Array)) return;
      if (this.#known === null) await this.listRuns();
      // Only a folder this save makes is taken away again when the save fails: an older entry stays readable.
      isNew = !this.#known?.has(entry.hash);
      mark('store-start');
      await this.#fs.mkdir(dir, { recursive: true });
      await this.#fs.writeFile(this.#join(dir, LOG), entry.gz);
      mark('store-log');
      const hasReport = entry.report instanceof Uint8Array;
      if (hasReport) {
        await this.#fs.writeFile(this.#join(dir, REPORT), entry.report!);
      } else {
        // An older report would contradict the meta record written next.
        await this.#fs.remove(this.#join(dir, REPORT)).catch(() => {});
      }
      const written: MetaFile = {
        hash: entry.hash,
        savedAt: entry.savedAt,
        startedAtMs: historyStart(entry.startedAtMs),
        gzSize: entry.gzSize,
        hasReport,
        meta: entry.meta,
      };
      // Written last: without it the folder is not listed.
      await this.#fs.writeTextFile(this.#join(dir, META), metaJson(written));
      mark('store-meta');
      this.#known?.set(written.hash, written);
      this.#unreadable = this.#unreadable.filter((u) => u.hash !== written.hash);
    } catch (err) {
      if (isNew && dir !== null) await this.#fs.remove(dir, { recursive: true }).catch(() => {});
      return { error: errorText(err) };
    }
    try {
      await this.#prune(capOr(cap, capOr(this.#defaultCap(), 100)));
    } catch {
      // The run is saved; an entry left over by a failed prune goes at the next save.
    }
  }

  async #prune(cap: number): Promise<void> {
    const root = await this.#root();
    if (root === null) return;
    const doomed = newestFirst([...(this.#known?.values() ?? [])]).slice(Math.max(1, cap));
    for (const e of doomed) {
      this.#known?.delete(e.hash);
      await this.#fs.remove(this.#join(root, e.hash), { recursive: true }).catch(() => {});
    }
  }

  async restoreMeta(entry: HistoryListEntry): Promise<SaveFailure | void> {
    try {
      const dir = await this.#entryDir(entry?.hash);
      if (dir === null) return { error: 'not a run hash' };
      const written: MetaFile = { ...entry, startedAtMs: historyStart(entry.startedAtMs), hasReport: true };
      await this.#fs.writeTextFile(this.#join(dir, META), metaJson(written));
      this.#known?.set(written.hash, written);
      this.#unreadable = this.#unreadable.filter((u) => u.hash !== written.hash);
    } catch (err) {
      return { error: errorText(err) };
    }
  }

  async setRunReport(hash: string, report: Uint8Array): Promise<void> {
    try {
      const dir = await this.#entryDir(hash);
      if (dir === null || !(report instanceof Uint8Array)) return;
      const meta = await this.#readMeta(dir, hash);
      if ('reason' in meta) return;
      await this.#fs.writeFile(this.#join(dir, REPORT), report);
      await this.#fs.writeTextFile(this.#join(dir, META), metaJson({ ...meta, hasReport: true }));
      if (this.#known?.has(hash)) this.#known.set(hash, { ...meta, hasReport: true });
    } catch {
      // silent
    }
  }

  async #bytes(hash: string, name: string): Promise<Uint8Array | null> {
    try {
      const dir = await this.#entryDir(hash);
      if (dir === null) return null;
      return await this.#fs.readFile(this.#join(dir, name));
    } catch {
      return null;
    }
  }

  async loadRunLog(hash: string): Promise<Uint8Array | null> {
    const gz = await this.#bytes(hash, LOG);
    mark('history-log-gz');
    return gz;
  }

  loadRunReportGz(hash: string): Promise<Uint8Array | null> {
    return this.#bytes(hash, REPORT);
  }

  async loadRunReport(hash: string): Promise<RunReport | null> {
    const gz = await this.#bytes(hash, REPORT);
    mark('history-report-gz');
    const report = gz === null ? null : asRunReport(await gunzipJson(gz));
    mark('history-report-parsed');
    return report;
  }

  async deleteRun(hash: string): Promise<void> {
    try {
      const dir = await this.#entryDir(hash);
      if (dir === null) return;
      await this.#fs.remove(dir, { recursive: true });
      this.#known?.delete(hash);
      this.#unreadable = this.#unreadable.filter((u) => u.hash !== hash);
    } catch {
      // silent
    }
  }
}
