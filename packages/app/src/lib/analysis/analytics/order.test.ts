import { describe, expect, it } from 'vitest';
import { firstLaterIn, firstMarkLater, isLater } from './order';

// The first position whose item is later than the query, found by walking the whole list.
function walked(ms: number[], index: number[], qMs: number, qIndex: number): number {
  for (let k = 0; k < ms.length; k++) if (isLater(ms[k]!, index[k]!, qMs, qIndex)) return k;
  return ms.length;
}

describe('the first item later than a record, by time where both have one, else by record order', () => {
  // Lists in store order: time order on a log with times, record order on one without.
  const lists: { name: string; ms: number[]; index: number[] }[] = [
    { name: 'timed, with equal times', ms: [100, 200, 200, 200, 350, 900], index: [3, 8, 9, 12, 20, 41] },
    { name: 'without times', ms: [NaN, NaN, NaN, NaN], index: [2, 5, 6, 30] },
    { name: 'one item', ms: [500], index: [7] },
    { name: 'empty', ms: [], index: [] },
  ];
  const queries: [number, number][] = [
    [50, 1], [100, 3], [200, 8], [200, 10], [201, 0], [900, 41], [1000, 99],
    // A record without a time goes by record order, whatever the list's times.
    [NaN, 0], [NaN, 5], [NaN, 9], [NaN, 29], [NaN, 100],
  ];
  for (const list of lists) {
    it(`${list.name}: columns and marks agree with a walk over the list`, () => {
      const marks = list.ms.map((ms, k) => ({ ms, index: list.index[k]! }));
      for (const [qMs, qIndex] of queries) {
        const want = walked(list.ms, list.index, qMs, qIndex);
        expect([firstLaterIn(list.ms, list.index, list.ms.length, qMs, qIndex), firstMarkLater(marks, qMs, qIndex)], `${qMs}/${qIndex}`).toEqual([want, want]);
      }
    });
  }

  it('reads only the first `length` items of the columns', () => {
    expect(firstLaterIn([10, 20, 30, 40], [1, 2, 3, 4], 2, 25, 9)).toBe(2);
  });
});
