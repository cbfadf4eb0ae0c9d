import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { BuiltCount, type IdleScheduler } from './built-count.svelte';

/** An idle queue the test runs by hand. */
function manualIdle() {
  const queue = new Map<number, () => void>();
  let next = 0;
  const idle: IdleScheduler = {
    request: (fn) => (queue.set(++next, fn), next),
    cancel: (h) => void queue.delete(h as number),
  };
  const runAll = () => {
    const fns = [...queue.values()];
    queue.clear();
    fns.forEach((fn) => fn());
  };
  return { idle, queue, runAll };
}

/** A list whose built count follows it the way the board's effect does. */
function follow(first: number, step: number, initial: number) {
  const m = manualIdle();
  const built = new BuiltCount(first, step, m.idle);
  const list = $state({ length: initial });
  const counts = $derived(built.count(list.length));
  const stop = $effect.root(() => {
    $effect(() => built.follow(list.length));
  });
  flushSync();
  const idleUntilSettled = () => {
    const seen = [counts];
    while (m.queue.size > 0) {
      m.runAll();
      flushSync();
      seen.push(counts);
    }
    return seen;
  };
  return { m, built, list, count: () => counts, idleUntilSettled, stop };
}

describe('BuiltCount: the first slice at once, the rest in idle slices', () => {
  it.each([
    ['300 cards in slices of 24', 24, 24, 300, [24, 48, 72, 96, 120, 144, 168, 192, 216, 240, 264, 288, 300]],
    ['a list shorter than the first slice is whole at once', 24, 24, 10, [10]],
    ['exactly the first slice', 24, 24, 24, [24]],
    ['one past the first slice', 24, 24, 25, [24, 25]],
    ['an empty list builds nothing and schedules nothing', 24, 24, 0, [0]],
  ])('%s', (_name, first, step, length, expected) => {
    const f = follow(first, step, length);
    expect(f.idleUntilSettled()).toEqual(expected);
    f.stop();
  });

  it('builds a list that arrives after the page opened empty, then later changes at once', () => {
    const f = follow(24, 24, 0);
    f.list.length = 300;
    flushSync();
    expect(f.count()).toBe(24);
    expect(f.idleUntilSettled().at(-1)).toBe(300);
    // Whole once: a reload with more cards, or a filter that narrows and widens it again, builds at once.
    f.list.length = 20;
    flushSync();
    expect(f.count()).toBe(20);
    f.list.length = 500;
    flushSync();
    expect(f.count()).toBe(500);
    expect(f.m.queue.size).toBe(0);
    f.stop();
  });

  it('a list that shrinks while slices are pending stops at its new length', () => {
    const f = follow(24, 24, 300);
    f.m.runAll();
    flushSync();
    expect(f.count()).toBe(48);
    f.list.length = 30;
    flushSync();
    expect(f.count()).toBe(30);
    expect(f.idleUntilSettled().at(-1)).toBe(30);
    f.stop();
  });

  it('a restart after the list was whole builds the new list in slices again', () => {
    const f = follow(24, 24, 60);
    expect(f.idleUntilSettled()).toEqual([24, 48, 60]);
    f.built.restart();
    f.list.length = 61; // the view's follow effect runs again with the new list
    flushSync();
    expect(f.idleUntilSettled()).toEqual([24, 48, 61]);
    f.stop();
  });

  it('leaves no slice pending once torn down', () => {
    const f = follow(24, 24, 300);
    expect(f.m.queue.size).toBe(1);
    f.stop();
    expect(f.m.queue.size).toBe(0);
  });
});

describe('BuiltCount.firstInView: a list below the fold builds nothing with the page', () => {
  /** A board-like list: nothing built first, a screenful in the coming frame when on screen, then idle slices. */
  function board(length: number, inView: boolean) {
    const idle = manualIdle();
    const frame = manualIdle();
    const built = new BuiltCount(0, 24, idle.idle);
    const list = $state({ length });
    const counts = $derived(built.count(list.length));
    const stop = $effect.root(() => {
      $effect(() => built.follow(list.length));
      $effect(() => built.firstInView(list.length, 12, () => inView, frame.idle));
    });
    flushSync();
    return { idle, frame, list, count: () => counts, stop };
  }

  it.each([
    // [name, length, on screen, built with the page, after the frame, after each idle slice]
    ['on screen: a screenful in the frame, the rest in idle slices', 60, true, 0, 12, [36, 60]],
    ['below the fold: nothing in the frame, all in idle slices', 60, false, 0, 0, [24, 48, 60]],
    ['on screen and shorter than a screenful: whole in the frame', 5, true, 0, 5, []],
  ])('%s', (_name, length, inView, withPage, afterFrame, slices) => {
    const b = board(length, inView);
    expect(b.count()).toBe(withPage);
    b.frame.runAll();
    flushSync();
    expect(b.count()).toBe(afterFrame);
    const seen: number[] = [];
    while (b.idle.queue.size > 0) {
      b.idle.runAll();
      flushSync();
      seen.push(b.count());
    }
    expect(seen).toEqual(slices);
    expect(b.frame.queue.size).toBe(0);
    b.stop();
  });

  it('a list that arrives after the page opened empty is looked at in the frame after it arrives', () => {
    const b = board(0, true);
    expect(b.frame.queue.size).toBe(0);
    b.list.length = 40;
    flushSync();
    expect(b.count()).toBe(0);
    b.frame.runAll();
    flushSync();
    expect(b.count()).toBe(12);
    b.stop();
  });

  it('leaves no frame pending once torn down', () => {
    const b = board(60, true);
    expect(b.frame.queue.size).toBe(1);
    b.stop();
    expect(b.frame.queue.size).toBe(0);
    expect(b.idle.queue.size).toBe(0);
  });
});
