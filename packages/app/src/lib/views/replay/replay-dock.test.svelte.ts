import { describe, expect, it } from 'vitest';
import { ReplayDockState } from './replay-dock.svelte';

describe('ReplayDockState.seekTo', () => {
  it.each([
    { case: 'default lead-in', setup: {}, ms: 65_000, opts: undefined, seekMs: 55_000, highlight: { startMs: 55_000, endMs: 65_000 } },
    {
      case: 'a given window is kept, the lead-in still applies',
      setup: {},
      ms: 65_000,
      opts: { window: { startMs: 60_000, endMs: 70_000 }, label: 'death: A' },
      seekMs: 55_000,
      highlight: { startMs: 60_000, endMs: 70_000, label: 'death: A' },
    },
    { case: 'negative lead-in counts as 0', setup: { leadInSeconds: -5 }, ms: 65_000, opts: undefined, seekMs: 65_000, highlight: { startMs: 65_000, endMs: 65_000 } },
    { case: 'lead-in before the start goes negative', setup: { leadInSeconds: 10 }, ms: 3_000, opts: { label: 'x' }, seekMs: -7_000, highlight: { startMs: -7_000, endMs: 3_000, label: 'x' } },
  ])('$case', ({ setup, ms, opts, seekMs, highlight }) => {
    const dock = Object.assign(new ReplayDockState(), setup);
    dock.seekTo(ms, opts);
    expect(dock.seekMs).toBe(seekMs);
    expect(dock.highlight).toEqual(highlight);
    expect(dock.open).toBe(true);
  });

  it.each([
    ['500 is the most, 60', 500, 60],
    ['a negative is 0', -5, 0],
    ['a fraction rounds', 12.6, 13],
    ['60 stays', 60, 60],
    ['an emptied field keeps the last value', Number.NaN, 10],
    ['infinity keeps the last value', Number.POSITIVE_INFINITY, 10],
  ])('lead-in: %s', (_case, typed, kept) => {
    const dock = new ReplayDockState();
    dock.leadInSeconds = typed;
    expect(dock.leadInSeconds).toBe(kept);
    dock.seekTo(100_000);
    expect(dock.seekMs).toBe(100_000 - kept * 1000);
  });

  it('raises seq on every seek, also to the same moment', () => {
    const dock = new ReplayDockState();
    dock.seek(10_000);
    dock.seek(10_000);
    expect(dock.seq).toBe(2);
  });

  it.each([
    [120, 380],
    [219, 380],
    [220, 220],
    [500, 500],
  ])('a dock of %i px is %i px after a seek', (height, after) => {
    const dock = new ReplayDockState();
    dock.height = height;
    dock.seekTo(1);
    expect(dock.height).toBe(after);
  });

  it('toggle flips open', () => {
    const dock = new ReplayDockState();
    dock.toggle();
    expect(dock.open).toBe(true);
    dock.toggle();
    expect(dock.open).toBe(false);
  });
});
