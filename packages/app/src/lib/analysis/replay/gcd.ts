// The global cooldown: from a haste rating, or estimated from the cadence of a player's instant casts.
import type { AuraInterval, CastRecord, TimeSpan } from './types';

export const HASTE_RATING_PER_PERCENT = 330;
export const GCD_BASE_MS = 1500;
export const GCD_FLOOR_MS = 750;
export const HASTE_BUFF_MULTIPLIER = 1.3;
/** Bloodlust and the other group-wide haste buffs. */
export const HASTE_BUFF_SPELLS: ReadonlySet<number> = new Set([2825, 32182, 80353, 390386, 264667, 309658, 90355]);

const GAP_MIN_MS = 700;
const GAP_MAX_MS = 1650;
const MIN_GAPS = 8;
const LOW_SHARE = 0.25;
const PERCENTILE = 0.95;

export function gcdFromHaste(rating: number | null | undefined, options: { lust?: boolean } = {}): number {
  const haste = typeof rating === 'number' && rating > 0 ? rating / HASTE_RATING_PER_PERCENT / 100 : 0;
  const divisor = (1 + haste) * (options.lust ? HASTE_BUFF_MULTIPLIER : 1);
  return Math.min(GCD_BASE_MS, Math.max(GCD_FLOOR_MS, GCD_BASE_MS / divisor));
}

/** The stretches of one unit's auras that are haste buffs, in list order. */
export function hasteWindows(auras: readonly AuraInterval[] | null | undefined): TimeSpan[] {
  if (!auras) return [];
  return auras.filter((a) => HASTE_BUFF_SPELLS.has(a.spellId)).map((a) => ({ startMs: a.startMs, endMs: a.endMs }));
}

/**
 * The GCD from the gaps after instant casts outside haste buffs: of the gaps of 700 … 1,650 ms the
 * lowest quarter is kept (longer gaps are pauses, not the GCD) and its 95th percentile taken.
 */
export function estimateGcdMs(
  casts: readonly CastRecord[] | null | undefined,
  windows: readonly TimeSpan[] = [],
): number | undefined {
  if (!casts || casts.length < 2) return undefined;
  const gaps: number[] = [];
  let next = 0;
  for (let k = 0; k < casts.length; k++) {
    const cast = casts[k]!;
    if (!cast.instant) continue;
    const t = cast.startMs;
    if (windows.some((w) => w.startMs <= t && t < w.endMs)) continue;
    // Sorted list: the first strictly later start never lies before the last one found.
    if (next <= k) next = k + 1;
    while (next < casts.length && !(casts[next]!.startMs > t)) next++;
    if (next >= casts.length) continue;
    const gap = casts[next]!.startMs - t;
    if (gap >= GAP_MIN_MS && gap <= GAP_MAX_MS) gaps.push(gap);
  }
  if (gaps.length < MIN_GAPS) return undefined;
  gaps.sort((a, b) => a - b);
  const kept = Math.max(1, Math.ceil(gaps.length * LOW_SHARE));
  const rank = Math.min(Math.max(Math.ceil(PERCENTILE * kept), 1), kept);
  return gaps[rank - 1];
}

/** Spreads the busy stretch [startMs, endMs) over buckets of `bucketMs` from `bucketStartMs`, in place. */
export function accumulateBusy(
  buckets: number[] | Float64Array,
  startMs: number,
  endMs: number,
  bucketStartMs: number,
  bucketMs: number,
  bucketCount: number,
): void {
  if (!(bucketMs > 0)) return;
  let cursor = Math.max(startMs, bucketStartMs);
  if (!(endMs > cursor)) return;
  let i = Math.floor((cursor - bucketStartMs) / bucketMs);
  while (i < bucketCount && cursor < endMs) {
    const pieceEnd = Math.min(endMs, bucketStartMs + (i + 1) * bucketMs);
    buckets[i] = (buckets[i] ?? 0) + (pieceEnd - cursor) / bucketMs;
    cursor = pieceEnd;
    i += 1;
  }
}
