import { describe, expect, it } from 'vitest';
import {
  capacityBands, capacityTone, chartPaths, GROUP_COLORS, placeCard, readToggle, segmentsLabel, Strip, tipAlign, windowGroups, writeToggle,
  markStep, scrubKey,
} from './timeline';

describe('strip positions', () => {
  it('a one-event run (span 1 ms) draws without dividing by zero', () => {
    const s = new Strip(500, 500);
    expect([s.span, s.pct(500), s.pct(501)]).toEqual([1, 0, 100]);
    expect(s.band(500, 500, 0.4)).toEqual({ left: 0, width: 0.4 });
    const p = chartPaths({ bucketMs: 1000, startMs: 500, dmgDone: [5], dmgTaken: [], healDone: [3], healTaken: [0] }, 500, 500);
    expect(p.dmgDone).toBe('M500000,50 L500000,3 L500000,50 Z');
    expect(p.dmgTaken).toBe('');
    expect(`${p.dmgDone}${p.healDone}${p.healTaken}`).not.toMatch(/NaN|Infinity/);
  });

  it.each([
    ['left of the chart', 50, 0],
    ['the left edge', 100, 0],
    ['a quarter in', 150, 25_000],
    ['right of the chart', 900, 100_000],
  ])('a click %s scrubs to the clamped fraction', (_n, x, offset) => {
    expect(new Strip(0, 100_000).timeAt(x, 100, 200)).toBe(offset);
  });

  it.each([[7.9, 'start'], [8, 'center'], [92, 'center'], [92.1, 'end']] as const)('tooltip at %s%% aligns %s', (pct, align) => {
    expect(tipAlign(pct)).toBe(align);
  });
});

describe('chart paths', () => {
  it('a 3-bucket run: areas from the mid line, lines for healing, one decimal, healing on a shared maximum', () => {
    // span 3,000 ms, buckets of 1,000 ms centred at 500, 1,500 and 2,500 → x 166.7, 500, 833.3
    const p = chartPaths({ bucketMs: 1000, startMs: 0, dmgDone: [0, 10, 5], dmgTaken: [3, 0, 0], healDone: [2, 4, 0], healTaken: [0, 0, 8] }, 0, 3000);
    expect(p.dmgDone).toBe('M166.7,50 L166.7,50 L500,3 L833.3,26.5 L833.3,50 Z');
    expect(p.dmgTaken).toBe('M166.7,50 L166.7,97 L500,50 L833.3,50 L833.3,50 Z');
    expect(p.healDone).toBe('166.7,38.3 500,26.5 833.3,50');
    expect(p.healTaken).toBe('166.7,50 500,50 833.3,97');
  });

  it('an all-zero series is drawn flat at the mid line (its maximum counts as 1)', () => {
    const p = chartPaths({ bucketMs: 1000, startMs: 0, dmgDone: [0, 0], dmgTaken: [], healDone: [], healTaken: [] }, 0, 2000);
    expect(p.dmgDone).toBe('M250,50 L250,50 L750,50 L750,50 Z');
    expect(p.healDone).toBe('');
  });
});

describe('window groups', () => {
  const w = (label: string, startMs: number, extra = {}) => ({ label, startMs, endMs: startMs + 1000, ...extra });

  it('two windows with one label and no id form group "A"; another label forms "B"', () => {
    const groups = windowGroups([w('Spike', 0), w('Spike', 5000), w('Pool', 1000)]);
    expect(groups.map((g) => [g.id, g.label, g.windows.length, g.color])).toEqual([
      ['A', 'Spike', 2, GROUP_COLORS[0]],
      ['B', 'Pool', 1, GROUP_COLORS[1]],
    ]);
  });

  it('an id groups apart from labels; the first window gives colour and spell', () => {
    const groups = windowGroups([w('x', 0, { id: 'r1', color: '#123456', spellId: 9 }), w('y', 1, { id: 'r1', color: '#999999' }), w('x', 2)]);
    expect(groups.map((g) => [g.id, g.label, g.color, g.spellId, g.windows.length])).toEqual([
      ['r1', 'x', '#123456', 9, 2],
      ['B', 'x', GROUP_COLORS[1], undefined, 1],
    ]);
  });

  it('palette wraps after six groups', () => {
    const groups = windowGroups(Array.from({ length: 8 }, (_, k) => w(`g${k}`, k)));
    expect(groups.map((g) => g.id).join('')).toBe('ABCDEFGH');
    expect(groups[6]!.color).toBe(GROUP_COLORS[0]);
  });

  it.each([[1, '1 segment'], [3, '3 segments'], [0, '0 segments']])('%i window(s) → %s', (n, text) => {
    expect(segmentsLabel(n)).toBe(text);
  });
});

describe('healer capacity bands', () => {
  it.each([[0.8, 'red'], [0.79, 'amber'], [0.55, 'amber'], [0.5499, 'green'], [0, 'green']] as const)('%s is %s', (v, tone) => {
    expect(capacityTone(v)).toBe(tone);
  });

  it('consecutive buckets of one tone form one band with their mean', () => {
    const bands = capacityBands([0.9, 0.85, 0.6, 0.1, 0.2, 0.95], 10_000, 1000);
    expect(bands.map((b) => [b.tone, b.startMs, b.endMs, Math.round(b.mean * 1000) / 1000])).toEqual([
      ['red', 10_000, 12_000, 0.875],
      ['amber', 12_000, 13_000, 0.6],
      ['green', 13_000, 15_000, 0.15],
      ['red', 15_000, 16_000, 0.95],
    ]);
    expect(capacityBands([], 0, 1000)).toEqual([]);
  });
});

describe('lane toggles', () => {
  const memory = () => {
    const m = new Map<string, string>();
    return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), m };
  };

  it('default on; turning one off survives a reload and is stored as "0"', () => {
    const s = memory();
    expect(readToggle('interrupts', s)).toBe(true);
    writeToggle('interrupts', false, s);
    expect(s.m.get('rt.showInterrupts')).toBe('0');
    expect([readToggle('interrupts', s), readToggle('avoidable', s), readToggle('capacity', s)]).toEqual([false, true, true]);
    writeToggle('interrupts', true, s);
    expect(s.m.get('rt.showInterrupts')).toBe('1');
  });

  it('a storage that throws counts as the default and a failed write is ignored', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); } };
    expect(readToggle('avoidable', broken)).toBe(true);
    expect(() => writeToggle('avoidable', false, broken)).not.toThrow();
    expect(readToggle('capacity', null)).toBe(true);
  });
});

describe('hover card placement', () => {
  const rect = (top: number, left = 500, width = 20, height = 10) => ({ top, bottom: top + height, left, width });

  it('a band near the bottom opens the card above it', () => {
    expect(placeCard(rect(700), 1200, 800)).toEqual({ centerX: 510, below: false, bottom: 108, maxHeight: 692 });
  });

  it('a band near the top opens below; equal room opens below', () => {
    expect(placeCard(rect(100), 1200, 800)).toEqual({ centerX: 510, below: true, top: 118, maxHeight: 682 });
    expect(placeCard(rect(395), 1200, 800).below).toBe(true);
  });

  it.each([
    ['near the left edge', 0, 120],
    ['near the right edge', 1190, 1080],
  ])('%s the centre stays 120 px inside', (_n, left, centre) => {
    expect(placeCard(rect(100, left, 10), 1200, 800).centerX).toBe(centre);
  });

  it('no room either way still leaves 90 px', () => {
    expect(placeCard(rect(20, 500, 20, 10), 400, 40).maxHeight).toBe(90);
  });
});

describe('timeline keys', () => {
  it.each([
    ['ArrowRight', false, 60_000, 65_000],
    ['ArrowLeft', false, 60_000, 55_000],
    ['ArrowRight', true, 60_000, 90_000],
    ['PageDown', false, 90_000, 30_000],
    ['ArrowLeft', true, 12_000, 10_000],
    ['PageUp', false, 100_000, 120_000],
    ['Home', false, 60_000, 10_000],
    ['End', false, 60_000, 120_000],
    ['a', false, 60_000, null],
    ['Enter', false, 60_000, null],
  ])('%s (shift %s) at %i → %s, inside 10 s … 120 s', (key, shift, t, to) => {
    expect(scrubKey(key, shift, t, 10_000, 120_000)).toBe(to);
  });
});

describe('moving among the marks', () => {
  // Deaths at 10 s and 60 s; an empty lane; kicks at 5, 40 and 70 s; a window lane with its badge first.
  const lanes = [[10, 60], [], [5, 40, 70], [Number.NEGATIVE_INFINITY, 30]];
  it.each([
    ['right along the lane', { lane: 2, item: 0 }, 'ArrowRight', { lane: 2, item: 1 }],
    ['right at the end stays', { lane: 2, item: 2 }, 'ArrowRight', { lane: 2, item: 2 }],
    ['left at the start stays', { lane: 0, item: 0 }, 'ArrowLeft', { lane: 0, item: 0 }],
    ['Home and End: the lane\'s ends', { lane: 2, item: 1 }, 'End', { lane: 2, item: 2 }],
    ['down passes the empty lane, onto the nearest in time', { lane: 0, item: 1 }, 'ArrowDown', { lane: 2, item: 2 }],
    ['up from the kicks, onto the death nearest 40 s', { lane: 2, item: 1 }, 'ArrowUp', { lane: 0, item: 1 }],
    ['up from the top lane stays', { lane: 0, item: 0 }, 'ArrowUp', { lane: 0, item: 0 }],
    ['down onto a window lane lands on a band, not its badge', { lane: 2, item: 0 }, 'ArrowDown', { lane: 3, item: 1 }],
    ['up from a badge', { lane: 3, item: 0 }, 'ArrowUp', { lane: 2, item: 0 }],
  ])('%s', (_case, at, key, to) => {
    expect(markStep(lanes, at, key)).toEqual(to);
  });

  it('takes no other key', () => {
    expect(['Enter', ' ', 'Tab', 'a'].map((k) => markStep(lanes, { lane: 0, item: 0 }, k))).toEqual([null, null, null, null]);
  });
});
