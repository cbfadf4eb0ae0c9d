// Records a whole-store pass picked out once, so each run and pull only selects its window of them.
import { inRecordWindow, type RecordWindow } from './helpers';

export class WindowedList<T> {
  readonly items: T[] = [];
  readonly #index: number[] = [];
  readonly #ms: number[] = [];
  #timeOrdered = true;

  push(i: number, ms: number, item: T): void {
    const n = this.#ms.length;
    // NaN or a step back in time: the window test must then look at every item.
    if (!(ms === ms) || (n > 0 && !(ms >= this.#ms[n - 1]!))) this.#timeOrdered = false;
    this.#index.push(i);
    this.#ms.push(ms);
    this.items.push(item);
  }

  get length(): number {
    return this.items.length;
  }

  /** The items whose record lies in the window, in store order. */
  select(w: RecordWindow): T[] {
    if (w.byIndex) return this.items.slice(firstAtLeast(this.#index, w.start), firstAtLeast(this.#index, w.end));
    if (this.#timeOrdered) {
      const lo = firstAtLeast(this.#ms, w.startMs);
      return this.items.slice(lo, Math.max(lo, firstAtLeast(this.#ms, w.endMs)));
    }
    const out: T[] = [];
    for (let k = 0; k < this.items.length; k++) if (inRecordWindow(w, this.#index[k]!, this.#ms[k]!)) out.push(this.items[k]!);
    return out;
  }
}

/** First position whose value is ≥ x (values ascending); the length when none. */
export function firstAtLeast(values: ArrayLike<number>, x: number, lo = 0, hi = values.length): number {
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (values[mid]! < x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Sum of the amounts whose time lies in [from, to]; times ascending unless `ordered` is false. */
export function sumBetween(ms: readonly number[], amounts: readonly number[], from: number, to: number, ordered: boolean): number {
  let sum = 0;
  if (ordered) {
    for (let k = firstAtLeast(ms, from); k < ms.length && ms[k]! <= to; k++) sum += amounts[k]!;
  } else {
    for (let k = 0; k < ms.length; k++) if (ms[k]! >= from && ms[k]! <= to) sum += amounts[k]!;
  }
  return sum;
}

/** Times and amounts in store order, for sums over a span of time. */
export class TimedAmounts {
  readonly ms: number[] = [];
  readonly amounts: number[] = [];
  /** While the times never step back, sums search them instead of reading them all. */
  ordered = true;

  add(ms: number, amount = 0): void {
    const n = this.ms.length;
    if (!(ms === ms) || (n > 0 && !(ms >= this.ms[n - 1]!))) this.ordered = false;
    this.ms.push(ms);
    this.amounts.push(amount);
  }

  /** Sum of the amounts whose time lies in [from, to]. */
  sumBetween(from: number, to: number): number {
    return sumBetween(this.ms, this.amounts, from, to, this.ordered);
  }
}

const lists = new WeakMap<readonly unknown[], WindowIndex>();

/**
 * Window selection over a fixed list in any order (grouped by unit, say): the list is sorted once by
 * record index and by time, so each run and pull finds its items by search instead of testing them all.
 */
export class WindowIndex {
  readonly #byIndex: Int32Array;
  readonly #indexKeys: Float64Array;
  /** Items with a time (NaN fails every time window), by time. */
  readonly #byMs: Int32Array;
  readonly #msKeys: Float64Array;

  constructor(length: number, indexAt: (k: number) => number, msAt: (k: number) => number) {
    const indexKeys = new Float64Array(length);
    const msKeys = new Float64Array(length);
    let timed = 0;
    for (let k = 0; k < length; k++) {
      indexKeys[k] = indexAt(k);
      msKeys[k] = msAt(k);
      if (!Number.isNaN(msKeys[k]!)) timed++;
    }
    const all = new Int32Array(length);
    for (let k = 0; k < length; k++) all[k] = k;
    const withTime = timed === length ? all.slice() : new Int32Array(timed);
    if (timed !== length) for (let k = 0, n = 0; k < length; k++) if (!Number.isNaN(msKeys[k]!)) withTime[n++] = k;
    [this.#byIndex, this.#indexKeys] = byKey(all, indexKeys);
    [this.#byMs, this.#msKeys] = byKey(withTime, msKeys);
  }

  /** The index of a list that never changes, made once per list. */
  static of<T>(list: readonly T[], indexOf: (item: T) => number, msOf: (item: T) => number): WindowIndex {
    let index = lists.get(list);
    if (!index) {
      index = new WindowIndex(list.length, (k) => indexOf(list[k]!), (k) => msOf(list[k]!));
      lists.set(list, index);
    }
    return index;
  }

  /** Positions of the items whose record lies in the window (as `inRecordWindow` tests it), in list order. */
  select(w: RecordWindow): Int32Array {
    const [positions, keys, from, to] = w.byIndex
      ? [this.#byIndex, this.#indexKeys, w.start, w.end]
      : [this.#byMs, this.#msKeys, w.startMs, w.endMs];
    const lo = firstAtLeast(keys, from);
    return positions.slice(lo, Math.max(lo, firstAtLeast(keys, to))).sort();
  }
}

/** The positions sorted by their keys (no NaN among them), and the keys in that order; sorted already, no sort. */
function byKey(positions: Int32Array, keys: Float64Array): [Int32Array, Float64Array] {
  let ascending = true;
  for (let n = 1; n < positions.length && ascending; n++) if (keys[positions[n]!]! < keys[positions[n - 1]!]!) ascending = false;
  if (!ascending) positions.sort((a, b) => (keys[a]! < keys[b]! ? -1 : keys[a]! > keys[b]! ? 1 : 0));
  const sorted = new Float64Array(positions.length);
  for (let n = 0; n < positions.length; n++) sorted[n] = keys[positions[n]!]!;
  return [positions, sorted];
}
