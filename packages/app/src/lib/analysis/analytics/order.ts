// "Later than" by time where both records have one, else by record order: a log written before the
// game added the year to its time stamps has no times at all.

export function isLater(bMs: number, bIndex: number, aMs: number, aIndex: number): boolean {
  return Number.isFinite(aMs) && Number.isFinite(bMs) ? bMs > aMs : bIndex > aIndex;
}

/** Whether a comes no later than b. */
export function notAfter(aMs: number, aIndex: number, bMs: number, bIndex: number): boolean {
  return !isLater(aMs, aIndex, bMs, bIndex);
}

/**
 * First position of a store-ordered list whose item comes after (ms, index), or the list's length.
 * Store order is time order on a log with times and index order on one without, so the search is binary.
 */
export function firstLater(length: number, msAt: (k: number) => number, indexAt: (k: number) => number, ms: number, index: number): number {
  let lo = 0;
  let hi = length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (isLater(msAt(mid), indexAt(mid), ms, index)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** firstLater over a list of marks that carry their time and record index. */
export function firstMarkLater(list: readonly { ms: number; index: number }[], ms: number, index: number): number {
  return firstLater(list.length, (k) => list[k]!.ms, (k) => list[k]!.index, ms, index);
}
