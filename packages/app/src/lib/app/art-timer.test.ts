import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ART_PERIOD_MS, ArtTimer, advanceArt, initialArt, shownArt } from './art-timer';

describe('advanceArt', () => {
  test('the next picture goes into the hidden layer, the layers swap and the index wraps after the last', () => {
    let s = initialArt();
    expect(s).toEqual({ index: 0, layers: [0, null], front: 0 });
    s = advanceArt(s, 3);
    expect(s).toEqual({ index: 1, layers: [0, 1], front: 1 });
    s = advanceArt(s, 3);
    expect(s).toEqual({ index: 2, layers: [2, 1], front: 0 });
    s = advanceArt(s, 3);
    expect(s).toEqual({ index: 0, layers: [2, 0], front: 1 });
  });

  test('fewer than two pictures never change', () => {
    expect(advanceArt(initialArt(), 1)).toEqual(initialArt());
  });
});

describe('shownArt', () => {
  test.each([
    [3, 9, 3],
    [11, 9, 2],
    [-1, 9, 8],
    [Number.NaN, 9, 0],
    [4, 0, 0],
  ])('picture %s of %i is shown at once as %i', (index, count, shown) => {
    expect(shownArt(index, count)).toEqual({ index: shown, layers: [shown, null], front: 0 });
  });
});

describe('ArtTimer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const clock = {
    now: () => Date.now(),
    setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
    clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };

  test('ticks once per five minutes until stopped', () => {
    const tick = vi.fn();
    const timer = new ArtTimer(9, tick, clock);
    timer.start();
    vi.advanceTimersByTime(ART_PERIOD_MS - 1);
    expect(tick).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(tick).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(ART_PERIOD_MS * 2);
    expect(tick).toHaveBeenCalledTimes(3);
    timer.stop();
    vi.advanceTimersByTime(ART_PERIOD_MS * 3);
    expect(tick).toHaveBeenCalledTimes(3);
  });

  test.each([
    ['the rest of the period', 120_000, 120_000],
    ['at once when overdue', -5_000, 0],
    ['never later than a period', ART_PERIOD_MS * 3, ART_PERIOD_MS],
  ])('started again where an earlier timer left off: %s', (_case, dueIn, firstTick) => {
    const tick = vi.fn();
    const timer = new ArtTimer(9, tick, clock);
    timer.start(Date.now() + dueIn);
    if (firstTick > 0) {
      vi.advanceTimersByTime(firstTick - 1);
      expect(tick).not.toHaveBeenCalled();
    }
    vi.advanceTimersByTime(firstTick > 0 ? 1 : 0);
    expect(tick).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(ART_PERIOD_MS);
    expect(tick).toHaveBeenCalledTimes(2);
    timer.stop();
  });

  test('visible again: the rest of the period, or at once when overdue', () => {
    const tick = vi.fn();
    // A clock that runs ahead of the timers, as a hidden page's throttled timers do.
    let skew = 0;
    const timer = new ArtTimer(9, tick, { ...clock, now: () => Date.now() + skew });
    timer.start();
    vi.advanceTimersByTime(100_000);
    timer.visible();
    vi.advanceTimersByTime(ART_PERIOD_MS - 100_001);
    expect(tick).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(tick).toHaveBeenCalledTimes(1);

    skew = ART_PERIOD_MS * 2;
    timer.visible();
    vi.advanceTimersByTime(0);
    expect(tick).toHaveBeenCalledTimes(2);
  });

  test('one picture: no timer at all', () => {
    const tick = vi.fn();
    new ArtTimer(1, tick, clock).start();
    vi.advanceTimersByTime(ART_PERIOD_MS * 5);
    expect(tick).not.toHaveBeenCalled();
  });
});
