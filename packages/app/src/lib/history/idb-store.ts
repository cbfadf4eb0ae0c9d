// The browser history: IndexedDB database "quellmir", object store "runs" keyed by hash.
import type { RunReport } from '../analysis/report';
import { gunzipJson } from './gzip';
import { asRunReport, capOr, historyStart, newestFirst, readListEntry } from './meta';
import type { HistoryEntry, HistoryListEntry, RunHistoryStore } from './types';

export const DB_NAME = 'quellmir';
export const DB_VERSION = 1;
export const RUNS_STORE = 'runs';
const BROWSER_MIN_CAP = 3;

export interface IdbStoreOptions {
  /** The IndexedDB factory; the page's by default. */
  indexedDB?: IDBFactory | null;
}

function done<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((ok, fail) => {
    req.onsuccess = () => ok(req.result);
    req.onerror = () => fail(req.error);
  });
}

function committed(tx: IDBTransaction): Promise<void> {
  return new Promise((ok, fail) => {
    tx.oncomplete = () => ok();
    tx.onerror = () => fail(tx.error);
    tx.onabort = () => fail(tx.error);
  });
}

function bytesOf(v: unknown): Uint8Array | null {
  if (v instanceof Uint8Array) return v;
  if (v instanceof ArrayBuffer) return new Uint8Array(v);
  return null;
}

export class IdbHistoryStore implements RunHistoryStore {
  readonly #factory: () => IDBFactory | null;

  constructor(options: IdbStoreOptions = {}) {
    this.#factory = () =>
      options.indexedDB !== undefined ? options.indexedDB : typeof indexedDB === 'undefined' ? null : indexedDB;
  }

  /** Opened per operation and closed after it; null when there is no usable database. */
  #open(): Promise<IDBDatabase | null> {
    return new Promise((ok) => {
      try {
        const factory = this.#factory();
        if (!factory) return ok(null);
        const req = factory.open(DB_NAME, DB_VERSION);
        req.onupgradeneeded = () => {
          const db = req.result;
          if (!db.objectStoreNames.contains(RUNS_STORE)) db.createObjectStore(RUNS_STORE, { keyPath: 'hash' });
        };
        req.onsuccess = () => {
          const db = req.result;
          if (!db.objectStoreNames.contains(RUNS_STORE)) {
            db.close();
            ok(null);
          } else ok(db);
        };
        req.onerror = () => ok(null);
        req.onblocked = () => ok(null);
      } catch {
        ok(null);
      }
    });
  }

  async #with<T>(empty: T, body: (db: IDBDatabase) => Promise<T>): Promise<T> {
    let db: IDBDatabase | null = null;
    try {
      db = await this.#open();
      if (db === null) return empty;
      return await body(db);
    } catch {
      return empty;
    } finally {
      db?.close();
    }
  }

  async #get(db: IDBDatabase, hash: string): Promise<Record<string, unknown> | null> {
    const rec: unknown = await done(db.transaction(RUNS_STORE, 'readonly').objectStore(RUNS_STORE).get(hash));
    return typeof rec === 'object' && rec !== null ? (rec as Record<string, unknown>) : null;
  }

  async #all(db: IDBDatabase): Promise<unknown[]> {
    return done(db.transaction(RUNS_STORE, 'readonly').objectStore(RUNS_STORE).getAll());
  }

  listRuns(): Promise<HistoryListEntry[]> {
    return this.#with([], async (db) => {
      const list: HistoryListEntry[] = [];
      for (const rec of await this.#all(db)) {
        const present = typeof rec === 'object' && rec !== null && bytesOf((rec as { report?: unknown }).report) !== null;
        const entry = readListEntry(rec, present);
        if (entry) list.push(entry);
      }
      return newestFirst(list);
    });
  }

  saveRun(entry: HistoryEntry, cap?: number): Promise<void> {
    return this.#with(undefined, async (db) => {
      if (typeof entry?.hash !== 'string' || entry.hash === '' || !(entry.gz instanceof Uint8Array)) return;
      const record: HistoryEntry = {
        hash: entry.hash,
        savedAt: entry.savedAt,
        startedAtMs: historyStart(entry.startedAtMs),
        gzSize: entry.gzSize,
        meta: entry.meta,
        gz: entry.gz,
      };
      if (entry.report instanceof Uint8Array) record.report = entry.report;
      const tx = db.transaction(RUNS_STORE, 'readwrite');
      tx.objectStore(RUNS_STORE).put(record);
      await committed(tx);
      await this.#prune(db, Math.max(capOr(cap, BROWSER_MIN_CAP), BROWSER_MIN_CAP));
    });
  }

  async #prune(db: IDBDatabase, keep: number): Promise<void> {
    const all = (await this.#all(db))
      .map((r) => readListEntry(r))
      .filter((e): e is HistoryListEntry => e !== null);
    for (const e of newestFirst(all).slice(keep)) {
      const tx = db.transaction(RUNS_STORE, 'readwrite');
      tx.objectStore(RUNS_STORE).delete(e.hash);
      await committed(tx);
    }
  }

  setRunReport(hash: string, report: Uint8Array): Promise<void> {
    return this.#with(undefined, async (db) => {
      if (!(report instanceof Uint8Array)) return;
      const tx = db.transaction(RUNS_STORE, 'readwrite');
      const store = tx.objectStore(RUNS_STORE);
      // Read and write in one transaction so a delete in between cannot be undone.
      const rec: unknown = await done(store.get(hash));
      if (typeof rec === 'object' && rec !== null) store.put({ ...(rec as object), report });
      await committed(tx);
    });
  }

  #field(hash: string, key: 'gz' | 'report'): Promise<Uint8Array | null> {
    return this.#with(null, async (db) => bytesOf((await this.#get(db, hash))?.[key]));
  }

  loadRunLog(hash: string): Promise<Uint8Array | null> {
    return this.#field(hash, 'gz');
  }

  loadRunReportGz(hash: string): Promise<Uint8Array | null> {
    return this.#field(hash, 'report');
  }

  async loadRunReport(hash: string): Promise<RunReport | null> {
    const gz = await this.#field(hash, 'report');
    return gz === null ? null : asRunReport(await gunzipJson(gz));
  }

  deleteRun(hash: string): Promise<void> {
    return this.#with(undefined, async (db) => {
      const tx = db.transaction(RUNS_STORE, 'readwrite');
      tx.objectStore(RUNS_STORE).delete(hash);
      await committed(tx);
    });
  }
}
