import { describe, expect, it } from 'vitest';
import { accumulateBusy, estimateGcdMs, gcdFromHaste, hasteWindows } from './gcd';
import type { AuraInterval, CastRecord } from './types';

const cast = (startMs: number, instant = true, spellId = 1): CastRecord => ({
  spellId, targetUnit: 0, startMs, endMs: startMs, result: 'success', instant,
});
/** Instants whose gaps to the next cast are the given ones. */
const casts = (gaps: number[], from = 0) => {
  const out = [cast(from)];
  for (const g of gaps) out.push(cast(out.at(-1)!.startMs + g));
  return out;
};
const auraOf = (spellId: number, startMs: number, endMs: number): AuraInterval => ({
  spellId, auraType: 'BUFF', sourceUnit: 0, appliedMs: startMs, startMs, endMs, stacks: 1,
});

describe('gcdFromHaste', () => {
  it.each([
    ['no rating', undefined, false, 1500],
    ['rating 0', 0, false, 1500],
    ['a negative rating', -500, false, 1500],
    ['6,600 rating', 6600, false, 1250],
    ['6,600 rating with a haste buff', 6600, true, 1500 / 1.56],
    ['a huge rating with a haste buff: the floor', 100_000, true, 750],
    ['no rating with a haste buff', 0, true, 1500 / 1.3],
  ])('%s', (_name, rating, lust, expected) => {
    expect(gcdFromHaste(rating, { lust })).toBeCloseTo(expected, 6);
  });
});

describe('estimateGcdMs', () => {
  it.each([
    ['no list', undefined, undefined],
    ['one cast', [cast(0)], undefined],
    ['7 qualifying gaps', casts([1000, 1100, 1200, 1300, 1400, 1500, 1600]), undefined],
    // Sorted: 900 1000 … 1600; the lowest max(1, ceil(8 × 0.25)) = 2 stay; the 95th of 2 is the second.
    ['8 gaps: the larger of the lowest two', casts([1600, 900, 1000, 1200, 1300, 1400, 1500, 1100]), 1000],
    ['gaps outside 700 … 1,650 do not count', casts([699, 1651, 1000, 1100, 1200, 1300, 1400, 1500, 1600]), undefined],
    ['the bounds 700 and 1,650 count', casts([700, 1650, 700, 1650, 700, 1650, 700, 1650]), 700],
    // 12 gaps: the lowest 3 are kept, rank min(ceil(2.85), 3) = 3.
    ['12 gaps: third lowest', casts([800, 810, 820, 830, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000]), 820],
  ])('%s', (_name, list, expected) => {
    expect(estimateGcdMs(list)).toBe(expected);
  });

  it('measures to the first cast strictly later, past one in the same millisecond', () => {
    const list = [0, 1000, 2000, 3000, 4000, 5000, 6000, 7000].flatMap((t) => [cast(t), cast(t, false, 2)]);
    list.push(cast(8000));
    // Every instant's follower at the same millisecond is skipped: 8 gaps of 1,000.
    expect(estimateGcdMs(list)).toBe(1000);
  });

  it('skips instants inside haste windows, yet a cast inside one still ends a gap', () => {
    const list = casts([900, 900, 900, 900, 900, 900, 900, 900]);
    expect(estimateGcdMs(list)).toBe(900);
    // The window holds the last cast's start only: the gap ending there still counts.
    const tail = [{ startMs: list.at(-1)!.startMs, endMs: Infinity }];
    expect(estimateGcdMs(list, tail)).toBe(900);
    // Covering the first instant leaves 7 gaps.
    expect(estimateGcdMs(list, [{ startMs: 0, endMs: 1 }])).toBeUndefined();
  });

  it('measures only after instants, not after cast-time spells', () => {
    const list = casts([1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000]);
    list[3] = { ...list[3]!, instant: false };
    expect(estimateGcdMs(list)).toBeUndefined();
  });
});

describe('hasteWindows', () => {
  it('keeps the haste-buff stretches in list order', () => {
    const list = [auraOf(2825, 10, 20), auraOf(1, 0, 100), auraOf(80353, 5, Infinity)];
    expect(hasteWindows(list)).toEqual([{ startMs: 10, endMs: 20 }, { startMs: 5, endMs: Infinity }]);
    expect(hasteWindows(undefined)).toEqual([]);
  });
});

describe('accumulateBusy', () => {
  const run = (start: number, end: number) => {
    const buckets = [0, 0, 0, 0];
    accumulateBusy(buckets, start, end, 1000, 100, 4);
    return buckets;
  };
  it.each([
    ['inside one bucket', 1010, 1060, [0.5, 0, 0, 0]],
    ['across buckets', 1050, 1250, [0.5, 1, 0.5, 0]],
    ['starting before the first bucket', 900, 1050, [0.5, 0, 0, 0]],
    ['running past the last bucket', 1350, 2000, [0, 0, 0, 0.5]],
    ['wholly before', 0, 999, [0, 0, 0, 0]],
    ['empty', 1100, 1100, [0, 0, 0, 0]],
    ['reversed', 1200, 1100, [0, 0, 0, 0]],
    ['without times', NaN, NaN, [0, 0, 0, 0]],
  ])('%s', (_name, start, end, expected) => {
    const got = run(start, end);
    got.forEach((v, k) => expect(v).toBeCloseTo(expected[k]!, 9));
  });

  it('adds onto what is there, beyond 1 where stretches overlap, and ignores a bucket width of 0', () => {
    const buckets = [0.75, 0];
    accumulateBusy(buckets, 0, 100, 0, 100, 2);
    expect(buckets).toEqual([1.75, 0]);
    accumulateBusy(buckets, 0, 100, 0, 0, 2);
    expect(buckets).toEqual([1.75, 0]);
  });
});
