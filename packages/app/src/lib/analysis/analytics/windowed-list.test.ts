import { describe, expect, it } from 'vitest';
import { inRecordWindow, type RecordWindow } from './helpers';
import { WindowIndex } from './windowed-list';

// Marks grouped by unit, as the healer's crossings are: record indices and times out of order, equal
// times, and lines without a time.
const marks = [
  { index: 5, ms: Number.NaN }, { index: 40, ms: 4000 }, { index: 90, ms: 9000 }, { index: 10, ms: 1000 }, { index: 55, ms: Number.NaN },
  { index: 30, ms: 3000 }, { index: 30, ms: 3000 }, { index: 70, ms: 2500 }, { index: 0, ms: 0 }, { index: 99, ms: Number.NaN },
];
const byTime = (startMs: number, endMs: number): RecordWindow => ({ startMs, endMs, start: 0, end: 0, byIndex: false });
const byIndex = (start: number, end: number): RecordWindow => ({ startMs: Number.NaN, endMs: Number.NaN, start, end, byIndex: true });

describe('window index', () => {
  it.each([
    ['a time window', byTime(1000, 4000)],
    ['a time window closed at its end only', byTime(2500, 2500)],
    ['a time window open on both sides', byTime(-Infinity, Infinity)],
    ['a time window after everything', byTime(10_000, Infinity)],
    ['a time window before everything', byTime(-Infinity, 0)],
    ['an index window', byIndex(30, 70)],
    ['an index window holding every record', byIndex(0, 100)],
    ['an empty index window', byIndex(50, 50)],
  ])('picks what the record window test picks, in list order: %s', (_name, w) => {
    const expected = marks.flatMap((m, k) => (inRecordWindow(w, m.index, m.ms) ? [k] : []));
    const index = WindowIndex.of(marks, (m) => m.index, (m) => m.ms);
    expect([...index.select(w)]).toEqual(expected);
  });

  it('answers an empty list', () => {
    expect([...WindowIndex.of([], () => 0, () => 0).select(byTime(-Infinity, Infinity))]).toEqual([]);
  });
});
