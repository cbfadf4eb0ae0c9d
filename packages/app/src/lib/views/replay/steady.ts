// The replay asks every query again on every frame, and each answer is a fresh object even when nothing
// changed. A steady value hands back the previous answer while it equals the new one, so what the page
// shows from it (and the DOM under it) is left alone until the content really moves.

export type Same<T> = (a: T, b: T) => boolean;

/** A filter that keeps its last value while `same` calls the next one equal. */
export function steady<T>(same: Same<T>): (next: T) => T {
  let held: { value: T } | null = null;
  return (next) => {
    if (held !== null && (held.value === next || same(held.value, next))) return held.value;
    held = { value: next };
    return next;
  };
}

/** Lists of equal length whose items are pairwise the same. */
export function sameList<T>(item: Same<T> = Object.is): Same<readonly T[]> {
  return (a, b) => {
    if (a.length !== b.length) return false;
    for (let k = 0; k < a.length; k++) if (a[k] !== b[k] && !item(a[k]!, b[k]!)) return false;
    return true;
  };
}

/** Objects (or undefined) with the same own fields, each compared with `===`. */
export function sameFields<T extends object>(a: T | undefined | null, b: T | undefined | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) if ((a as Record<string, unknown>)[k] !== (b as Record<string, unknown>)[k]) return false;
  return true;
}

export function sameSet<T>(a: ReadonlySet<T>, b: ReadonlySet<T>): boolean {
  if (a.size !== b.size) return false;
  for (const x of a) if (!b.has(x)) return false;
  return true;
}
