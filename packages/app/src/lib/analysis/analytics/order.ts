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
 * First position of a store-ordered list whose item comes after (ms, index), or the list's length, the
 * list given as columns of times and record indices. Store order is time order on a log with times and
 * index order on one without, so the search is binary. No call per step: these run once per parse,
 * mostly before the engine has optimised them.
 */
export function firstLaterIn(msCol: ArrayLike<number>, indexCol: ArrayLike<number>, length: number, ms: number, index: number): number {
  const timed = Number.isFinite(ms);
  let lo = 0;
  let hi = length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    const at = msCol[mid]!;
    if (timed && Number.isFinite(at) ? at > ms : indexCol[mid]! > index) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** The same over a list of marks that carry their time and record index. */
export function firstMarkLater(list: readonly { ms: number; index: number }[], ms: number, index: number): number {
  const timed = Number.isFinite(ms);
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    const mark = list[mid]!;
    if (timed && Number.isFinite(mark.ms) ? mark.ms > ms : mark.index > index) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}
