import { serialize } from 'node:v8';
import { describe, expect, it } from 'vitest';
import { cloneEqual, shareWithRun } from './share';

class Point {
  constructor(readonly x: number) {}
}

describe('cloneEqual', () => {
  const sparse = [1, , 3]; // eslint-disable-line no-sparse-arrays
  const shared = new Point(1);
  it.each<[string, unknown, unknown, boolean]>([
    ['nested plain values', { a: [1, { b: 'x' }], c: null }, { a: [1, { b: 'x' }], c: null }, true],
    ['NaN is NaN', { v: NaN }, { v: NaN }, true],
    ['the same instance', { p: shared }, { p: shared }, true],
    ['a differing leaf', { a: [1, { b: 'x' }] }, { a: [1, { b: 'y' }] }, false],
    ['keys in another order', { a: 1, b: 2 }, { b: 2, a: 1 }, false],
    ['a missing key', { a: 1, b: undefined }, { a: 1 }, false],
    ['a key present as undefined on one side only', { a: 1, b: undefined }, { a: 1, c: undefined }, false],
    ['−0 and 0', { v: -0 }, { v: 0 }, false],
    ['a hole and undefined', sparse, [1, undefined, 3], false],
    ['a list and an object with its indices', [1, 2], { 0: 1, 1: 2 }, false],
    ['lists of other lengths', [1, 2], [1, 2, 3], false],
    ['equal instances of a class', { p: new Point(1) }, { p: new Point(1) }, false],
    ['equal maps', { m: new Map([[1, 2]]) }, { m: new Map([[1, 2]]) }, false],
    ['1 and "1"', [1], ['1'], false],
  ])('%s', (_, a, b, equal) => {
    expect(cloneEqual(a, b)).toBe(equal);
    expect(cloneEqual(b, a)).toBe(equal);
  });
});

const death = (at: number, healing = 100, hit = 5) => ({
  actorId: 1,
  name: 'Tank',
  tsMs: at,
  healing,
  autopsy: { events: [{ ms: at - 10, amount: hit }] },
});
const result = (id: string, value: unknown) => ({ id, title: id, role: 'all', value });
type Recap = { deaths: ReturnType<typeof death>[] };
const deathsOf = (results: { value: unknown }[]) => (results[0]!.value as Recap).deaths;

describe('shareWithRun', () => {
  it("makes a pull's deaths the run's own objects, in order, and keeps every value as it was", () => {
    const run = [result('recap', { deaths: [death(1), death(5), death(9), death(12), death(15)], note: 'n' })];
    const first = [result('recap', { deaths: [death(5), death(9)], note: 'n' })];
    // A death the pull recaps differently (its window cut short) keeps its own record but takes the run's
    // equal recap; one unlike any of the run's keeps all its own; the deaths after them are still found.
    const second = [result('recap', { deaths: [death(9, 40), death(11, 100, 7), death(12), death(15, 40, 6)], note: 'n' })];
    const before = structuredClone([run, first, second]);
    shareWithRun(run, [first, second]);
    expect([run, first, second]).toEqual(before);
    const [, d5, d9, d12, d15] = deathsOf(run);
    expect(deathsOf(first)).toEqual([d5, d9]);
    expect(deathsOf(first)[0]).toBe(d5);
    expect(deathsOf(first)[1]).toBe(d9);
    const [cut, unlike, same, other] = deathsOf(second);
    expect(cut).not.toBe(d9);
    expect(cut!.autopsy).toBe(d9!.autopsy);
    expect(unlike!.autopsy).not.toBe(d12!.autopsy);
    expect(same).toBe(d12);
    expect(other).not.toBe(d15);
    expect(other!.autopsy).not.toBe(d15!.autopsy);
    // The clone writes a shared death once.
    expect(serialize({ run, first }).length).toBeLessThan(serialize({ run, first: structuredClone(first) }).length);
  });

  it("takes the run's value, or the pull before's, where the whole value is equal", () => {
    const note = () => ({ players: [{ id: 1, missed: 0 }], text: 'same everywhere' });
    const run = [result('same', note()), result('rows', { rows: [{ id: 1, v: 9 }] })];
    const pulls = [
      [result('same', note()), result('rows', { rows: [{ id: 1, v: 3 }] })],
      [result('same', note()), result('rows', { rows: [{ id: 1, v: 3 }] })],
      [result('same', { ...note(), text: 'other' }), result('rows', { rows: [{ id: 1, v: 4 }] })],
    ];
    const before = structuredClone([run, pulls]);
    shareWithRun(run, pulls);
    expect([run, pulls]).toEqual(before);
    expect(pulls[0]![0]!.value).toBe(run[0]!.value);
    expect(pulls[1]![0]!.value).toBe(run[0]!.value);
    expect(pulls[2]![0]!.value).not.toBe(run[0]!.value);
    // Equal to the pull before's, not the run's.
    expect(pulls[1]![1]!.value).toBe(pulls[0]![1]!.value);
    expect(pulls[2]![1]!.value).not.toBe(pulls[1]![1]!.value);
    // A result whose value became another's is that whole result.
    expect(pulls[0]![0]).toBe(run[0]);
    expect(pulls[1]![1]).toBe(pulls[0]![1]);
    expect(pulls[2]![0]).not.toBe(run[0]);
  });

  it('keeps a result of its own where only its value is equal', () => {
    const value = () => ({ rows: [{ id: 1 }] });
    const run = [result('a', value())];
    const pull = [{ ...result('a', value()), title: 'other' }];
    shareWithRun(run, [pull]);
    expect(pull[0]!.value).toBe(run[0]!.value);
    expect(pull[0]).not.toBe(run[0]);
    expect(pull[0]!.title).toBe('other');
  });

  it('leaves values it cannot read as plain data alone', () => {
    const map = new Map([[1, 2]]);
    const run = [result('m', { m: map, list: [{ n: { x: 1 } }] }), result('n', 3)];
    const pull = [result('m', { m: new Map([[1, 2]]), list: [{ n: { x: 1 } }] }), result('n', 3)];
    const list = (pull[0]!.value as { list: unknown[] }).list;
    shareWithRun(run, [pull]);
    expect((pull[0]!.value as { m: unknown }).m).not.toBe(map);
    // The list's element is still shared: it is plain.
    expect(list[0]).toBe((run[0]!.value as { list: unknown[] }).list[0]);
    expect(pull[1]!.value).toBe(3);
  });
});
