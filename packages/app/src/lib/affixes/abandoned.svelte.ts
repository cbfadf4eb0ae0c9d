// Runs the player declared abandoned (a key that never reached its end line), by run hash.

export const ABANDONED_KEY = 'wow.runStatus.abandoned.v1';

export interface MarksStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function browserStorage(): MarksStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function readMarks(storage: MarksStorage | null): Set<string> {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(ABANDONED_KEY) ?? '[]');
    return new Set(Array.isArray(parsed) ? parsed.filter((h): h is string => typeof h === 'string') : []);
  } catch {
    return new Set();
  }
}

export class AbandonedRunMarks {
  /** Replaced whole on every mark, so whatever derives a result from it runs again. */
  abandoned = $state.raw<ReadonlySet<string>>(new Set());
  #storage: MarksStorage | null;

  constructor(storage?: MarksStorage | null) {
    this.#storage = storage === undefined ? browserStorage() : storage;
    this.abandoned = readMarks(this.#storage);
  }

  isAbandoned(hash: string): boolean {
    return this.abandoned.has(hash);
  }

  /** Marks are never removed; a failed write keeps the mark for this page only. */
  markAbandoned(hash: string): void {
    if (typeof hash !== 'string' || hash === '' || this.abandoned.has(hash)) return;
    const next = new Set(this.abandoned);
    next.add(hash);
    this.abandoned = next;
    try {
      this.#storage?.setItem(ABANDONED_KEY, JSON.stringify([...next]));
    } catch {
      // storage full or disabled
    }
  }
}

export const abandonedRuns = new AbandonedRunMarks();
