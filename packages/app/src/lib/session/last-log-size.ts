// The size of the last log the screen loaded, kept across sessions: the spare parse worker lays its memory
// out for a log like it while the page idles, so the next load writes its store on pages already there
// (fresh pages cost the parse about as much as its own work). Before any, the sample's size.

/** Under this key in the page's local storage, as a decimal count of bytes. */
export const LAST_LOG_SIZE_KEY = 'quellmir.lastLogBytes';
/** The most an idle spare lays out for: memory it holds before any log comes. */
export const SPARE_LAYOUT_MAX_BYTES = 128 * 1024 * 1024;

export interface LastLogSize {
  /** The size to lay out for: the last log's, else the fallback, at most `SPARE_LAYOUT_MAX_BYTES`; 0 when none is known. */
  read(): number;
  write(bytes: number): void;
}

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem'>;

const valid = (n: number) => Number.isSafeInteger(n) && n > 0;

/**
 * `fallback` is the size for a first-ever session: the sample the start page offers is a new user's likely
 * first log.
 */
export function lastLogSize(storage: Storage | null, fallback = 0): LastLogSize {
  const otherwise = valid(fallback) ? Math.min(fallback, SPARE_LAYOUT_MAX_BYTES) : 0;
  return {
    read() {
      let text: string | null = null;
      try {
        text = storage?.getItem(LAST_LOG_SIZE_KEY) ?? null;
      } catch {
        return otherwise;
      }
      if (text === null || !/^[1-9][0-9]{0,15}$/.test(text)) return otherwise;
      return Math.min(Number(text), SPARE_LAYOUT_MAX_BYTES);
    },
    write(bytes) {
      if (!valid(bytes)) return;
      try {
        storage?.setItem(LAST_LOG_SIZE_KEY, String(bytes));
      } catch {
        // Only a hint (storage full or disabled).
      }
    },
  };
}

/** The page's local storage, or null where there is none or it cannot be read. */
export function pageStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
