import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { ABANDONED_KEY, AbandonedRunMarks, type MarksStorage } from './abandoned.svelte';
import { affixName } from './affix-names';

it.each([
  [9, 'Tyrannical'],
  [10, 'Fortified'],
  [148, "Xal'atath's Bargain: Ascendant"],
  [165, "Lindormi's Guidance"],
  [999, undefined],
  [0, undefined],
])('affix %i is %j', (id, name) => {
  expect(affixName(id)).toBe(name);
});

function memory(initial?: string, failWrites = false) {
  const data = new Map<string, string>(initial === undefined ? [] : [[ABANDONED_KEY, initial]]);
  const storage: MarksStorage = {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => {
      if (failWrites) throw new Error('QuotaExceededError');
      data.set(k, v);
    },
  };
  return { storage, data };
}

describe('abandoned-run marks', () => {
  it.each([
    ['nothing stored', undefined, []],
    ['a stored list', '["aaaa0001","aaaa0002"]', ['aaaa0001', 'aaaa0002']],
    ['garbage', '{not json', []],
    ['an object', '{"a":1}', []],
    ['mixed entries', '["aaaa0001",5,null]', ['aaaa0001']],
  ])('reads %s', (_n, stored, expected) => {
    expect([...new AbandonedRunMarks(memory(stored).storage).abandoned]).toEqual(expected);
  });

  it('stores a hash once and replaces the set so derived views update', () => {
    const { storage, data } = memory();
    const marks = new AbandonedRunMarks(storage);
    const seen: boolean[] = [];
    const stop = $effect.root(() => {
      $effect(() => {
        seen.push(marks.isAbandoned('5431bf2d'));
      });
    });
    flushSync();
    marks.markAbandoned('5431bf2d');
    flushSync();
    const first = marks.abandoned;
    marks.markAbandoned('5431bf2d');
    flushSync();
    expect(marks.abandoned).toBe(first);
    expect(seen).toEqual([false, true]);
    expect(JSON.parse(data.get(ABANDONED_KEY)!)).toEqual(['5431bf2d']);
    expect(new AbandonedRunMarks(storage).isAbandoned('5431bf2d')).toBe(true);
    stop();
  });

  it('keeps a mark for the page when storage refuses the write', () => {
    const marks = new AbandonedRunMarks(memory(undefined, true).storage);
    expect(() => marks.markAbandoned('5431bf2d')).not.toThrow();
    expect(marks.isAbandoned('5431bf2d')).toBe(true);
  });
});
