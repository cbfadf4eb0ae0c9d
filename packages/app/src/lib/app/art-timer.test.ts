import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ART_PERIOD_MS, ArtTimer, advanceArt, initialArt } from './art-timer';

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
