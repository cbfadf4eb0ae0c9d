// The report is posted as a structured clone, which writes an object reached twice only once. A pull's
// results repeat much of its run's (each death of the pull is also one of the run's, with the same recap)
// and often the pull before's: where a pull's value equals the run's or the pull before's, or a death in
// it (or its recap) equals one of the run's, the pull takes that object itself. What the clone gives (and so the page,
// the history and any JSON of it) stays the same; only the copies go.

const OBJECT = Object.prototype;
const ARRAY = Array.prototype;

const isObject = (x: unknown): x is object => typeof x === 'object' && x !== null;
const plainObject = (x: object): x is Record<string, unknown> => Object.getPrototypeOf(x) === OBJECT;
const plainArray = (x: object): x is unknown[] => Array.isArray(x) && Object.getPrototypeOf(x) === ARRAY;

/** A hole and an undefined element read alike but clone differently. */
const holeAt = (list: unknown[], k: number): boolean => list[k] === undefined && !(k in list);

/**
 * Whether `a` clones exactly as `b` does: the same keys in the same order and the same primitives, by
 * Object.is (−0 and NaN as they are). Only plain objects and plain lists are looked into; anything else
 * equals only itself. Stops at the first difference.
 */
export function cloneEqual(a: unknown, b: unknown): boolean {
  if (!isObject(a) || !isObject(b)) return Object.is(a, b);
  if (a === b) return true;
  if (plainArray(a)) {
    if (!plainArray(b) || a.length !== b.length) return false;
    for (let k = 0; k < a.length; k++) {
      if (!cloneEqual(a[k], b[k]) || holeAt(a, k) !== holeAt(b, k)) return false;
    }
    return true;
  }
  if (!plainObject(a) || !plainObject(b) || plainArray(b)) return false;
  const keys = Object.keys(a);
  // The other's keys are walked in place: most calls are on small objects, where a second list costs most.
  let n = 0;
  for (const key in b) {
    if (keys[n] !== key) return false;
    n++;
  }
  if (n !== keys.length) return false;
  for (let k = 0; k < keys.length; k++) {
    const key = keys[k]!;
    if (!cloneEqual(a[key], b[key])) return false;
  }
  return true;
}

/** Whether a list element holds lists or objects of its own: one worth writing once (a death's recap). */
function nested(x: unknown): boolean {
  if (!isObject(x) || !plainObject(x)) return false;
  for (const key of Object.keys(x)) if (isObject(x[key])) return true;
  return false;
}

/** Whether two list elements start alike: the same first keys holding the same primitives (a death's unit and time). */
function sameHead(x: Record<string, unknown>, y: unknown): boolean {
  if (!isObject(y) || !plainObject(y)) return false;
  const keys = Object.keys(x);
  const other = Object.keys(y);
  const head = Math.min(HEAD_KEYS, keys.length);
  if (head === 0 || other.length < head) return false;
  for (let k = 0; k < head; k++) {
    const key = keys[k]!;
    const v = x[key];
    if (other[k] !== key || isObject(v) || !Object.is(v, y[key])) return false;
  }
  return true;
}

const HEAD_KEYS = 3;

/**
 * Each element of a list directly under `a` takes the equal element of the list under the same key of
 * `b`, in order (each later than the one matched before). One that only starts alike (a death whose window
 * the pull cuts short) takes that element's equal objects instead: its recap's events, say. Only lists of
 * elements that hold objects of their own are searched: copies of flat rows cost the clone little.
 */
export function shareListElements(a: unknown, b: unknown): void {
  if (!isObject(a) || !isObject(b) || !plainObject(a) || !plainObject(b) || plainArray(a) || plainArray(b)) return;
  for (const key of Object.keys(a)) {
    const mine = a[key];
    const theirs = Object.hasOwn(b, key) ? b[key] : undefined;
    if (!isObject(mine) || !isObject(theirs) || mine === theirs || !plainArray(mine) || !plainArray(theirs)) continue;
    if (mine.length === 0 || !nested(mine[0])) continue;
    let from = 0;
    for (let k = 0; k < mine.length && from < theirs.length; k++) {
      const x = mine[k];
      if (!isObject(x) || !plainObject(x)) continue;
      let j = from;
      while (j < theirs.length && !cloneEqual(x, theirs[j])) j++;
      if (j < theirs.length) {
        mine[k] = theirs[j];
        from = j + 1;
        continue;
      }
      for (j = from; j < theirs.length; j++) {
        if (!sameHead(x, theirs[j])) continue;
        const y = theirs[j] as Record<string, unknown>;
        for (const field of Object.keys(x)) {
          const part = x[field];
          if (isObject(part) && Object.hasOwn(y, field) && part !== y[field] && cloneEqual(part, y[field])) x[field] = y[field];
        }
        from = j + 1;
        break;
      }
    }
  }
}

interface Result {
  id: string;
  value: unknown;
}

/**
 * Each pull's result values share what equals the run's value of the same analytic, or the pull before's;
 * a result whose value became the run's (or the pull before's) becomes that whole result where it is equal.
 */
export function shareWithRun(overall: readonly Result[], pulls: readonly Result[][]): void {
  const runResult = new Map<string, Result>();
  for (const r of overall) if (!runResult.has(r.id)) runResult.set(r.id, r);
  const before = new Map<string, Result>();
  for (const results of pulls) {
    for (let k = 0; k < results.length; k++) {
      const r = results[k]!;
      const runR = runResult.get(r.id);
      const lastR = before.get(r.id);
      const run = runR?.value;
      const last = lastR?.value;
      if (isObject(r.value)) {
        if (cloneEqual(r.value, run)) r.value = run;
        else if (cloneEqual(r.value, last)) r.value = last;
        else shareListElements(r.value, run);
      }
      if (runR && r.value === run && isObject(run) && cloneEqual(r, runR)) results[k] = runR;
      else if (lastR && r.value === last && isObject(last) && cloneEqual(r, lastR)) results[k] = lastR;
      before.set(r.id, results[k]!);
    }
  }
}
