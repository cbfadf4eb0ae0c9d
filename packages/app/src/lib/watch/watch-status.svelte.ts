// The page's view of log watching: whether it runs, whether the first scan is still going, the chosen
// folder and the notices of new Mythic+ runs.
import type { OutcomeKind } from '../format/run';
import { isDesktop } from '../native/bridge';

export const WATCH_DIR_KEY = 'quellmir.watch.dir';
export const RUN_NOTICE_MAX = 12;

export interface RunNotice {
  hash: string;
  dungeon: string | null;
  level: number | null;
  result: OutcomeKind;
  stars: number;
  durationMs: number | null;
  at: number;
  seen: boolean;
}

export type NewRunNotice = Omit<RunNotice, 'at' | 'seen'>;

/** The part of Storage the store needs. */
export interface DirStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface WatchStatusOptions {
  available?: boolean;
  /** Local storage by default; null remembers nothing. */
  storage?: DirStorage | null;
  now?: () => number;
}

function browserStorage(): DirStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export class WatchStatus {
  readonly available: boolean;
  watching = $state(false);
  scanning = $state(false);
  /** The folder is gone (or cannot be read): a start said so, or the watcher could no longer list it. */
  missing = $state(false);
  dir = $state<string | null>(null);
  // Replaced whole on every change.
  runNotifications = $state.raw<readonly RunNotice[]>([]);

  readonly #storage: DirStorage | null;
  readonly #now: () => number;

  constructor(options: WatchStatusOptions = {}) {
    this.available = options.available ?? isDesktop();
    this.#storage = options.storage === undefined ? browserStorage() : options.storage;
    this.#now = options.now ?? Date.now;
    try {
      const stored = this.#storage?.getItem(WATCH_DIR_KEY);
      this.dir = typeof stored === 'string' && stored !== '' ? stored : null;
    } catch {
      this.dir = null;
    }
  }

  get unseenRunCount(): number {
    return this.runNotifications.reduce((n, r) => n + (r.seen ? 0 : 1), 0);
  }

  addRun(notice: NewRunNotice): void {
    const fresh: RunNotice = { ...notice, at: this.#now(), seen: false };
    this.runNotifications = [fresh, ...this.runNotifications.filter((r) => r.hash !== notice.hash)].slice(0, RUN_NOTICE_MAX);
  }

  dismissRun(hash: string): void {
    this.runNotifications = this.runNotifications.filter((r) => r.hash !== hash);
  }

  markRunsSeen(): void {
    // No new list when nothing changes, so nothing that reads it updates.
    if (this.runNotifications.every((r) => r.seen)) return;
    this.runNotifications = this.runNotifications.map((r) => (r.seen ? r : { ...r, seen: true }));
  }

  setDir(dir: string | null): void {
    this.dir = dir === '' ? null : dir;
    try {
      if (this.dir === null) this.#storage?.removeItem(WATCH_DIR_KEY);
      else this.#storage?.setItem(WATCH_DIR_KEY, this.dir);
    } catch {
      // The folder is then simply not remembered.
    }
  }
}

/**
 * The folder as shown: its last two parts, "none" without a folder. They are joined by the separator of
 * the system the path comes from: a backslash for a drive-letter or backslashed path, else a slash.
 */
export function shortFolder(dir: string | null): string {
  const text = dir ?? '';
  // On a Unix system a backslash is an ordinary character of a name.
  const windows = /^[A-Za-z]:/.test(text) || (text.includes('\\') && !text.startsWith('/'));
  const parts = text.split(windows ? /[\\/]/ : '/').filter((p) => p !== '');
  if (parts.length === 0) return 'none';
  return parts.slice(-2).join(windows ? '\\' : '/');
}

export const watchStatus = new WatchStatus();
