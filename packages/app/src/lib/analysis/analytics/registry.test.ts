import { describe, expect, it } from 'vitest';
import { AnalysisCache } from './analysis-cache';
import { addTo, rangeOf, rangeSecondsOrNull, timeWindowOf, topList } from './helpers';
import { buildHpTimeline } from './hp-timeline';
import { ANALYTICS, createRegistry } from './list';
import { AnalyticsRegistry } from './registry';
import { buildSummary } from './summary';
import { UnitEventIndex } from './unit-event-index';
import type { AnalyticDefinition, AnalyticsContext } from './types';
import { died, enemy, header, heal, interrupt, keyStart, lines, player, spellDamage, swing, withoutYear } from './fixture-lines';
import { storeOf } from './test-store';

/** A line as the game may write it with no stamp before the event name. */
const noStamp = (line: string) => line.replace(/^\S+ \S+\s+/, '');

const p1 = player(1, 'Alpha-Realm');
const p2 = player(2, 'Beta-Realm');
const e1 = enemy(1);

describe('registry', () => {
  const def = (id: string, summary = false): AnalyticDefinition => ({
    id, title: id, role: 'all', columns: [], summary, run: (ctx) => ctx.range ?? null,
  });

  it('refuses a second definition with the same id', () => {
    const r = new AnalyticsRegistry().register(def('a'));
    expect(() => r.register(def('a'))).toThrow('duplicate analytic id: a');
    expect(r.all().map((d) => d.id)).toEqual(['a']);
  });

  it('runs a list in list order with one context, copying id, title and role', () => {
    const r = new AnalyticsRegistry().registerAll([def('a'), def('b', true)]);
    const ctx = { store: storeOf(lines(header())), segments: [], range: { start: 0, end: 1 } };
    expect(r.run(ctx, [r.get('b')!, r.get('a')!])).toEqual([
      { id: 'b', title: 'b', role: 'all', value: { start: 0, end: 1 } },
      { id: 'a', title: 'a', role: 'all', value: { start: 0, end: 1 } },
    ]);
    expect(r.summaryAnalytics().map((d) => d.id)).toEqual(['b']);
  });

  it('lets a throwing analytic fail the whole run', () => {
    const r = new AnalyticsRegistry().register({ ...def('boom'), run: () => { throw new Error('bad'); } });
    expect(() => r.run({ store: storeOf(lines(header())), segments: [] })).toThrow('bad');
  });

  it('holds the analytics in their fixed order with the summary set and placeholders', () => {
    const r = createRegistry();
    expect(r.summaryAnalytics().map((d) => d.id)).toEqual([
      'deaths', 'damageTaken', 'interrupts', 'dps.overall', 'hps.overall', 'dispels',
    ]);
    expect(r.byRole('tank').map((d) => d.id)).toEqual(['tank.unmitigatedMelee', 'tank.mitigation', 'tank.smoothing', 'tank.kiting']);
    expect(r.byRole('healer').map((d) => d.id).slice(-3)).toEqual(['healer.healResponse', 'healer.recovery', 'dispels.priority']);
    expect(r.all().at(-1)!.id).toBe('hp.timeline');
    const store = storeOf(lines(header()));
    expect(r.run({ store, segments: [] }, [r.get('tank.kiting')!])).toEqual([
      { id: 'tank.kiting', title: 'Kiting', role: 'tank', value: { todo: 'needs position/threat data (ADVANCED params + UNIT positions)' } },
    ]);
    expect(new Set(ANALYTICS.map((d) => d.id)).size).toBe(ANALYTICS.length);
  });
});

describe('context helpers', () => {
  // Records at 0, 1000, 1000, 3000 ms.
  const store = storeOf(lines(header(0), spellDamage(1000, p1, e1, 1, 1), spellDamage(1000, p1, e1, 1, 1), spellDamage(3000, p1, e1, 1, 1)));
  const t0 = store.ts[0]!;
  const ctx = (range?: { start: number; end: number }): AnalyticsContext => (range ? { store, segments: [], range } : { store, segments: [] });

  it.each([
    ['no range', undefined, [0, 4], [-Infinity, Infinity], 3],
    ['inner range', { start: 1, end: 3 }, [1, 3], [1000, 3000], 0],
    ['range to the end', { start: 1, end: 4 }, [1, 4], [1000, Infinity], 2],
    ['range past the end is clamped', { start: 2, end: 99 }, [2, 4], [1000, Infinity], 2],
    ['empty range', { start: 4, end: 4 }, [4, 4], [Infinity, Infinity], 0],
  ] as const)('%s', (_name, range, idx, window, seconds) => {
    expect(rangeOf(ctx(range))).toEqual({ start: idx[0], end: idx[1] });
    const w = timeWindowOf(ctx(range));
    const rel = (ms: number) => (Number.isFinite(ms) ? ms - t0 : ms);
    expect([rel(w.startMs), rel(w.endMs)]).toEqual(window);
    expect(rangeSecondsOrNull(ctx(range))).toBe(seconds);
  });

  it.each([
    // A first or last line without a stamp: the span runs between the timed lines inside.
    ['untimed ends', lines(noStamp(spellDamage(0, p1, e1, 1, 1)), spellDamage(1000, p1, e1, 1, 1), spellDamage(4000, p1, e1, 1, 1), noStamp(spellDamage(9000, p1, e1, 1, 1))), 3],
    ['no year anywhere', withoutYear(lines(header(0), spellDamage(1000, p1, e1, 1, 1), spellDamage(3000, p1, e1, 1, 1))), null],
  ] as const)('elapsed seconds with %s', (_name, text, seconds) => {
    expect(rangeSecondsOrNull({ store: storeOf(text), segments: [] })).toBe(seconds);
  });

  it('ranks stably, highest first, at most 50 entries', () => {
    const m = new Map<number, number>();
    for (let id = 1; id <= 51; id++) addTo(m, id, id === 7 ? 5 : 1);
    addTo(m, 3, 0);
    const top = topList(m, (id) => `u${id}`);
    expect(top).toHaveLength(50);
    expect(top[0]).toEqual({ id: 7, name: 'u7', value: 5 });
    expect(top.slice(1, 4).map((e) => e.id)).toEqual([1, 2, 3]);
    expect(top.at(-1)!.id).toBe(50);
  });

  it('keeps the units it is told to keep past the limit, after the others, highest first', () => {
    // As a legacy raid solo: fifty enemies outrank the one player, and so may a pet.
    const m = new Map<number, number>();
    addTo(m, 100, 14390);
    for (let id = 1; id <= 50; id++) addTo(m, id, 20000 + id);
    addTo(m, 101, 9);
    addTo(m, 102, 30);
    const top = topList(m, (id) => `u${id}`, 50, (id) => id >= 100);
    expect(top).toHaveLength(53);
    expect(top.slice(0, 50).map((e) => e.id)).toEqual(Array.from({ length: 50 }, (_, k) => 50 - k));
    expect(top.slice(50)).toEqual([{ id: 100, name: 'u100', value: 14390 }, { id: 102, name: 'u102', value: 30 }, { id: 101, name: 'u101', value: 9 }]);
    // Within the limit nothing changes.
    expect(topList(new Map([[1, 1], [100, 2]]), String, 50, () => true)).toEqual(topList(new Map([[1, 1], [100, 2]]), String));
  });

  // The ranking as a full stable sort gives it, whatever shortcut topList takes.
  const ranked = (m: Map<number, number>, limit: number) =>
    [...m].map(([id, value]) => ({ id, name: `u${id}`, value })).sort((a, b) => b.value - a.value).slice(0, Math.max(0, limit));
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
  const random = (n: number, distinct: number) => new Map(Array.from({ length: n }, (_, k) => [k * 3 + 1, Math.floor(next() * distinct) * 10 - 50]));
  it.each([
    ['ties across the cut', new Map([[1, 5], [2, 9], [3, 5], [4, 5], [5, 1]]), 3],
    ['negative values and zeros of both signs', new Map([[1, -1], [2, -0], [3, 0], [4, -5], [5, 0], [6, 2]]), 4],
    ['a value that is not a number', new Map([[1, 3], [2, Number.NaN], [3, 7], [4, 1]]), 2],
    ['infinite values', new Map([[1, Infinity], [2, 4], [3, -Infinity], [4, Infinity], [5, 0]]), 3],
    ['no room', new Map([[1, 1]]), 0],
    ['more room than entries', new Map([[1, 1], [2, 2]]), 5],
    ['many entries, few values', random(400, 6), 50],
    ['many entries, many values', random(2000, 100000), 50],
  ])('ranks as a stable sort does: %s', (_name, m, limit) => {
    expect(topList(m, (id) => `u${id}`, limit)).toEqual(ranked(m, limit));
  });
});

describe('HP timeline', () => {
  const text = lines(
    header(0),
    spellDamage(1000, e1, p1, 1, 100, { hp: 900, maxHp: 1000 }),
    spellDamage(1000, e1, p1, 1, 100, { hp: 800, maxHp: 1000 }),
    spellDamage(3000, e1, p1, 1, 100, { hp: 500, maxHp: 1000 }),
    spellDamage(5000, p1, e1, 1, 100, { hp: 0, maxHp: 0 }),
    spellDamage(6000, p1, p2, 1, 100, { hp: 50, maxHp: 100 }),
    interrupt(7000, p1, e1),
  );
  const store = storeOf(text);
  const t0 = store.ts[0]!;
  const tl = buildHpTimeline(store);

  it('keeps usable snapshots per unit, in store order', () => {
    const u = tl.unit(store.targetGuid[1]!)!;
    expect(u.name).toBe('Alpha-Realm');
    expect(u.samples.map((s) => [s.ms - t0, s.currentHp])).toEqual([[1000, 900], [1000, 800], [3000, 500]]);
    expect(u.sampleDensity).toBeCloseTo(3 / 2);
    expect(tl.byUnit.size).toBe(2); // the enemy's snapshot has maxHp 0 and is skipped
  });

  it.each([
    ['before the first sample', 999, undefined],
    ['at the first millisecond: the last sample there', 1000, { currentHp: 800, maxHp: 1000, fraction: 0.8 }],
    ['between samples: hold the last', 2999, { currentHp: 800, maxHp: 1000, fraction: 0.8 }],
    ['after the last', 99_000, { currentHp: 500, maxHp: 1000, fraction: 0.5 }],
  ])('hpAt %s', (_name, ms, expected) => {
    expect(tl.hpAt(store.targetGuid[1]!, t0 + ms)).toEqual(expected);
  });

  it('gives density 0 to a unit whose samples share one millisecond, and honours a range', () => {
    const p2Id = store.targetGuid[5]!;
    expect(tl.unit(p2Id)!.sampleDensity).toBe(0);
    expect(buildHpTimeline(store, { start: 2, end: 4 }).unit(store.targetGuid[1]!)!.samples).toHaveLength(2);
    expect(tl.hpAt(12345, t0)).toBeUndefined();
  });
});

describe('unit event index', () => {
  const text = lines(
    header(0),
    heal(1000, p2, p1, 1, 100, 150),
    heal(2000, p2, p1, 1, 100, 20, true),
    heal(2000, p2, p1, 1, 500, 0),
    died(3000, p1),
    died(9000, p1),
  );
  const store = storeOf(text);
  const t0 = store.ts[0]!;
  const index = UnitEventIndex.build(store);
  const p1Id = store.targetGuid[1]!;

  it('keeps effective amounts, negative ones too, and the kind of heal', () => {
    expect(index.healsByUnit.get(p1Id)!.map((h) => [h.eventIndex, h.effective, h.type])).toEqual([
      [1, -50, 'direct'],
      [2, 80, 'hot'],
      [3, 500, 'direct'],
    ]);
  });

  it.each([
    ['a later heal of at least the minimum', 0, 1, 2],
    ['an overheal never meets a positive minimum', 0, 100, 3],
    ['strictly later than the time', 1000, 1, 2],
    ['none left', 2000, 1, undefined],
  ])('firstHealAfter: %s', (_name, after, min, eventIndex) => {
    expect(index.firstHealAfter(p1Id, t0 + after, min)?.eventIndex).toBe(eventIndex);
  });

  it('finds the next death and answers nothing for unknown units or stores without deaths', () => {
    expect(index.firstDeathAfter(p1Id, t0 + 3000)! - t0).toBe(9000);
    expect(index.firstDeathAfter(p1Id, t0 + 9000)).toBeUndefined();
    expect(index.firstHealAfter(999, t0, 0)).toBeUndefined();
    expect(UnitEventIndex.build(storeOf(lines(header(0), heal(1, p1, p1, 1, 1)))).deathsByUnit.size).toBe(0);
  });
});

describe('analysis cache and summary', () => {
  it('shares one timeline and one index per store and builds new ones for a new store', () => {
    const text = lines(header(0), spellDamage(1000, e1, p1, 1, 100));
    const a = storeOf(text);
    const b = storeOf(text);
    expect(AnalysisCache.for(a)).toBe(AnalysisCache.for(a));
    expect(AnalysisCache.for(a).hpTimeline()).toBe(AnalysisCache.for(a).hpTimeline());
    expect(AnalysisCache.for(a).unitEvents()).toBe(AnalysisCache.for(a).unitEvents());
    expect(AnalysisCache.for(b).hpTimeline()).not.toBe(AnalysisCache.for(a).hpTimeline());
  });

  it('runs the summary set over the whole log and every segment', () => {
    const store = storeOf(lines(header(0), spellDamage(1000, e1, p1, 1, 100), swing(2000, e1, p1, 50), died(10_000, p1)));
    const segments = [{ startIdx: 1, endIdx: 3 }, { startIdx: 3, endIdx: 4 }];
    const seen: unknown[] = [];
    const registry = createRegistry().register({
      id: 'probe', title: 'probe', role: 'all', columns: [], summary: true,
      run: (ctx) => { seen.push(ctx.spellTable); return ctx.range ?? 'whole'; },
    });
    const summary = buildSummary({ store, segments }, registry);
    expect(summary).toMatchObject({ totalEvents: 4, durationSeconds: 10, segmentCount: 2 });
    expect(summary.overall.map((r) => r.id)).toEqual(['deaths', 'damageTaken', 'interrupts', 'dps.overall', 'hps.overall', 'dispels', 'probe']);
    expect(summary.segments.map((s) => s.results.at(-1)!.value)).toEqual([{ start: 1, end: 3 }, { start: 3, end: 4 }]);
    expect(summary.segments[0]!.results[1]!.value).toMatchObject({ totalTaken: 150 });
    expect(seen).toEqual([undefined, undefined, undefined]);
    buildSummary({ store, segments: [] }, registry, { spellTable: 'table' });
    expect(seen.at(-1)).toBe('table');
  });

  it('summarises an empty log', () => {
    const summary = buildSummary({ store: storeOf(''), segments: [] }, createRegistry());
    expect(summary).toMatchObject({ totalEvents: 0, durationSeconds: 0, segmentCount: 0, segments: [] });
    expect(summary.overall).toHaveLength(6);
  });

  it('gives a log without years no duration, and its damage all the same', () => {
    const text = withoutYear(lines(header(0), spellDamage(1000, p1, e1, 1, 100), spellDamage(9000, p1, e1, 1, 20)));
    const summary = buildSummary({ store: storeOf(text), segments: [] }, createRegistry());
    expect(summary.durationSeconds).toBeNull();
    expect(summary.overall.find((r) => r.id === 'dps.overall')!.value).toMatchObject({ totalDamage: 120, durationSeconds: null, raidDps: null });
  });
});

describe('JSON', () => {
  it('carries every analytic value unchanged, over the log and over a range', () => {
    const store = storeOf(lines(
      header(0), keyStart(0, [9, 147]), spellDamage(1000, e1, p1, 1, 100), swing(2000, e1, p1, 50),
      heal(2500, p2, p1, 7, 80, 10), interrupt(2600, p2, e1), died(3000, p1), spellDamage(4000, p2, e1, 9, 10),
    ));
    const registry = createRegistry();
    for (const ctx of [{ store, segments: [] }, { store, segments: [], range: { start: 3, end: 6 } }]) {
      for (const result of registry.run(ctx)) {
        expect(JSON.parse(JSON.stringify(result)), result.id).toStrictEqual(result);
      }
    }
  });
});
