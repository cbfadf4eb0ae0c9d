import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { TourState } from './tour.svelte';

function setup(seen = false) {
  const store = $state({ tourSeen: seen, marks: 0 });
  const api = {
    get tourSeen() {
      return store.tourSeen;
    },
    markTourSeen() {
      store.tourSeen = true;
      store.marks += 1;
    },
  };
  const cond = $state({ ready: false });
  const tour = new TourState(api);
  const stop = $effect.root(() => tour.watchStart(() => cond.ready));
  flushSync();
  return { store, cond, tour, stop };
}

describe('the start rule', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test('opens 700 ms after a report is ready', () => {
    const t = setup();
    t.cond.ready = true;
    flushSync();
    vi.advanceTimersByTime(699);
    expect(t.tour.showing).toBe(false);
    vi.advanceTimersByTime(1);
    expect(t.tour.showing).toBe(true);
    t.stop();
  });

  test('a change before the wait ends cancels it', () => {
    const t = setup();
    t.cond.ready = true;
    flushSync();
    vi.advanceTimersByTime(500);
    t.cond.ready = false;
    flushSync();
    vi.advanceTimersByTime(1000);
    expect(t.tour.showing).toBe(false);
    // Ready again: a fresh full wait.
    t.cond.ready = true;
    flushSync();
    vi.advanceTimersByTime(600);
    expect(t.tour.showing).toBe(false);
    vi.advanceTimersByTime(100);
    expect(t.tour.showing).toBe(true);
    t.stop();
  });

  test('a seen tour never opens; finishing marks it seen and it stays closed', () => {
    const seen = setup(true);
    seen.cond.ready = true;
    flushSync();
    vi.advanceTimersByTime(5000);
    expect(seen.tour.showing).toBe(false);
    seen.stop();

    const t = setup();
    t.cond.ready = true;
    flushSync();
    vi.advanceTimersByTime(700);
    t.tour.finish();
    flushSync();
    expect(t.store).toEqual({ tourSeen: true, marks: 1 });
    vi.advanceTimersByTime(5000);
    expect(t.tour.showing).toBe(false);
    t.stop();
  });

  test('resetting the seen mark starts it again on the loaded run', () => {
    const t = setup(true);
    t.cond.ready = true;
    flushSync();
    t.store.tourSeen = false;
    flushSync();
    vi.advanceTimersByTime(700);
    expect(t.tour.showing).toBe(true);
    t.stop();
  });
});
