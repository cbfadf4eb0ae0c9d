import { describe, expect, it } from 'vitest';
import { log, units } from '../testing';
import { healed, hit, undated } from './aura-lines';
import { enemy, header, lines, player } from './fixture-lines';
import { measureHealResponse, measureRecovery } from './healer';
import { measureHpCoverage } from './hp-coverage';
import { distribution } from './stats';
import { storeOf } from './test-store';
import type { AnalyticsContext, IndexRange } from './types';

const p1 = player(1, 'Alpha-Realm');
const p2 = player(2, 'Beta-Realm');
const healer = player(3, 'Mender-Realm');
const e1 = enemy(1);

/** UNIT_DIED with its unconscious flag (1 for Feign Death and the like). */
const died = (ms: number, dst: typeof p1, unconscious = 0) => {
  const b = log();
  b.unitEvent(ms, 'UNIT_DIED', units.none, dst, undefined, String(unconscious));
  return b.lines[0]!;
};

const ctxOf = (text: string, range?: IndexRange): AnalyticsContext => {
  const ctx: AnalyticsContext = { store: storeOf(text), segments: [] };
  if (range) ctx.range = range;
  return ctx;
};

describe('distribution', () => {
  it.each([
    ['no values', [], { count: 0, mean: null, percentiles: { p50: null, p95: null } }],
    ['100, 200, 900 (ranks 2 and 3)', [900, 100, 200], { count: 3, mean: 400, percentiles: { p50: 200, p95: 900 } }],
    ['one value', [7], { count: 1, mean: 7, percentiles: { p50: 7, p95: 7 } }],
    ['four values: p50 is rank 2', [1, 2, 3, 4], { count: 4, mean: 2.5, percentiles: { p50: 2, p95: 4 } }],
  ])('%s', (_name, values, expected) => {
    expect(distribution(values, [50, 95])).toEqual(expected);
  });
});

describe('healer.healResponse', () => {
  // Alpha at 60 %, then 45 % at 1,000 ms: one crossing below half.
  const low = [header(), hit(0, e1, p1, 600), hit(1000, e1, p1, 450)];

  it.each([
    ['a heal of effective 0 does not answer; the later real heal does', [healed(1500, healer, p1, 100, { hp: 450, overheal: 100 }), healed(3000, healer, p1, 5000, { hp: 950 })],
      { latencies: [2000], byType: { direct: 1, hot: 0 }, diedWhileLow: 0, unresolved: 0 }],
    ['a periodic heal answers as hot', [healed(1200, healer, p1, 300, { hp: 750, periodic: true })],
      { latencies: [200], byType: { direct: 0, hot: 1 }, diedWhileLow: 0, unresolved: 0 }],
    ['heals of both kinds answer in the order written: the overhealed direct one, then the periodic one',
      [healed(1100, healer, p1, 100, { hp: 450, overheal: 100 }), healed(1200, healer, p1, 300, { hp: 750, periodic: true }), healed(1300, healer, p1, 300, { hp: 950 })],
      { latencies: [200], byType: { direct: 0, hot: 1 }, diedWhileLow: 0, unresolved: 0 }],
    ['death before any heal', [died(2000, p1), healed(3000, healer, p1, 5000)],
      { latencies: [], byType: { direct: 0, hot: 0 }, diedWhileLow: 1, unresolved: 0 }],
    ['a heal before the death is an episode', [healed(1800, healer, p1, 50, { hp: 500 }), died(2000, p1)],
      { latencies: [800], byType: { direct: 1, hot: 0 }, diedWhileLow: 0, unresolved: 0 }],
    ['Feign Death is no death', [died(1500, p1, 1), healed(3000, healer, p1, 5000)],
      { latencies: [2000], byType: { direct: 1, hot: 0 }, diedWhileLow: 0, unresolved: 0 }],
    ['neither heal nor death', [hit(2000, e1, p2, 100)],
      { latencies: [], byType: { direct: 0, hot: 0 }, diedWhileLow: 0, unresolved: 1 }],
    ['a heal to someone else does not answer', [healed(1500, healer, p2, 5000)],
      { latencies: [], byType: { direct: 0, hot: 0 }, diedWhileLow: 0, unresolved: 1 }],
  ])('%s', (_name, after, expected) => {
    const v = measureHealResponse(ctxOf(lines(...low, ...after)));
    expect(v.latenciesMs).toEqual(expected.latencies);
    expect(v.byType).toEqual(expected.byType);
    expect([v.diedWhileLow, v.unresolved]).toEqual([expected.diedWhileLow, expected.unresolved]);
    expect(v.episodes.map((e) => [e.name, e.latencyMs])).toEqual(expected.latencies.map((l) => ['Alpha-Realm', l]));
    expect(v.stats.count).toBe(expected.latencies.length);
  });

  it('takes a crossing only when its sample lies in the window', () => {
    const text = lines(...low, healed(3000, healer, p1, 5000, { hp: 950 }));
    // Records: header 0, 60 % 1, 45 % 2, heal 3.
    expect(measureHealResponse(ctxOf(text, { start: 0, end: 2 })).episodes).toEqual([]);
    expect(measureHealResponse(ctxOf(text, { start: 2, end: 3 })).latenciesMs).toEqual([2000]);
  });

  it('goes by record order on a log without times, with null latencies kept out of the stats', () => {
    const text = undated(lines(...low, healed(1500, healer, p1, 100, { hp: 450, overheal: 100 }), healed(3000, healer, p1, 5000, { hp: 950 }),
      hit(4000, e1, p2, 600), hit(5000, e1, p2, 300), died(6000, p2)));
    const v = measureHealResponse(ctxOf(text, { start: 0, end: 8 }));
    expect(v.episodes).toEqual([{ unitId: expect.any(Number), name: 'Alpha-Realm', crossingMs: null, latencyMs: null, respType: 'direct' }]);
    expect([v.latenciesMs, v.stats.count, v.stats.mean, v.diedWhileLow]).toEqual([[], 0, null, 1]);
    expect(JSON.stringify(v)).not.toMatch(/NaN|Infinity/);
  });
});

describe('healer.recovery', () => {
  it.each([
    ['below 40 % and back above 90 %', [hit(0, e1, p1, 800), hit(1000, e1, p1, 350), healed(2500, healer, p1, 600, { hp: 950 })],
      { durations: [1500], censored: 0 }],
    ['a player at 35 % who dies without reaching 90 % is censored', [hit(0, e1, p1, 800), hit(1000, e1, p1, 350), died(2000, p1)],
      { durations: [], censored: 1 }],
    ['after a death the next episode needs a sample at or above 40 % first',
      [hit(0, e1, p1, 800), hit(1000, e1, p1, 350), died(2000, p1), hit(3000, e1, p1, 300), healed(3500, healer, p1, 900, { hp: 950 }),
        hit(4000, e1, p1, 500), hit(4500, e1, p1, 300), healed(6000, healer, p1, 900, { hp: 920 })],
      { durations: [1500], censored: 1 }],
    ['90 % is healthy enough; 89.9 % is not', [hit(0, e1, p1, 800), hit(1000, e1, p1, 300), healed(1500, healer, p1, 1, { hp: 899 }), healed(2000, healer, p1, 1, { hp: 900 })],
      { durations: [1000], censored: 0 }],
    ['a death outside an episode changes nothing', [hit(0, e1, p1, 800), died(500, p1), hit(1000, e1, p1, 300), healed(2000, healer, p1, 1, { hp: 950 })],
      { durations: [1000], censored: 0 }],
    // Marks go by time, samples before deaths at equal times, whatever order the lines were written in.
    ['a heal back to 90 % at the time of a death written before it ends the episode first',
      [hit(0, e1, p1, 800), hit(1000, e1, p1, 350), died(2000, p1), healed(2000, healer, p1, 600, { hp: 950 })],
      { durations: [1000], censored: 0 }],
    ['a line written after a later one still counts at its own time',
      [hit(0, e1, p1, 800), healed(3000, healer, p1, 600, { hp: 950 }), hit(1000, e1, p1, 350)],
      { durations: [2000], censored: 0 }],
    // Stretches joined out of time order (pulls cut from a day's log, say): each is walked at its own times.
    ['three stretches written out of time order, one with a death and a heal at the same time',
      [hit(5000, e1, p1, 300), died(7000, p1), healed(7000, healer, p1, 650, { hp: 950 }),
        hit(0, e1, p1, 800), hit(1000, e1, p1, 350), healed(2000, healer, p1, 600, { hp: 950 }),
        hit(3000, e1, p1, 350), healed(4500, healer, p1, 600, { hp: 950 })],
      { durations: [1000, 1500, 2000], censored: 0 }],
    ['a death written in a later stretch at the time of the heal that ended an episode comes after that heal',
      [hit(4000, e1, p1, 800), hit(5000, e1, p1, 300), healed(7000, healer, p1, 650, { hp: 950 }), hit(1000, e1, p1, 900), died(7000, p1)],
      { durations: [2000], censored: 0 }],
    ['a log written backwards in time, every line a stretch of its own',
      Array.from({ length: 300 }, (_, c) => [hit(c * 3000, e1, p1, 800), hit(c * 3000 + 1000, e1, p1, 300), healed(c * 3000 + 2000, healer, p1, 650, { hp: 950 })])
        .flat()
        .reverse(),
      { durations: Array<number>(300).fill(1000), censored: 0 }],
    ['samples of two stretches at the same time keep the order they were written in',
      [hit(4000, e1, p1, 800), hit(5000, e1, p1, 300), healed(7000, healer, p1, 650, { hp: 950 }), hit(1000, e1, p1, 900), hit(7000, e1, p1, 300),
        healed(9000, healer, p1, 650, { hp: 950 })],
      { durations: [2000, 2000], censored: 0 }],
  ])('%s', (_name, ls, expected) => {
    const v = measureRecovery(ctxOf(lines(header(), ...ls)));
    expect(v.durationsMs).toEqual(expected.durations);
    expect([v.censoredByDeath, v.stats.censoredByDeath, v.stats.completed.count]).toEqual([expected.censored, expected.censored, expected.durations.length]);
  });

  it('counts episodes by their start on a log without times, with null times', () => {
    const text = undated(lines(header(), hit(0, e1, p1, 800), hit(1000, e1, p1, 350), healed(2500, healer, p1, 600, { hp: 950 })));
    const v = measureRecovery(ctxOf(text, { start: 2, end: 3 }));
    expect(v.episodes).toEqual([{ unitId: expect.any(Number), name: 'Alpha-Realm', startMs: null, endMs: null, durationMs: null }]);
    expect(measureRecovery(ctxOf(text, { start: 3, end: 4 })).episodes).toEqual([]);
  });
});

describe('hp.timeline', () => {
  it('describes the whole log whatever the range, players only, most samples first', () => {
    const text = lines(header(), hit(0, e1, p1, 500), hit(10, p1, e1, 10), hit(20, e1, p2, 900), hit(1020, e1, p2, 200), hit(2020, e1, p2, 800));
    const whole = measureHpCoverage(ctxOf(text));
    expect(whole.players.map((p) => [p.name, p.samples, p.sampleDensity, p.minFraction])).toEqual([
      ['Beta-Realm', 3, 1.5, 0.2],
      ['Alpha-Realm', 1, 0, 0.5],
    ]);
    expect(whole.totalUnitsTracked).toBe(3);
    const ctx = ctxOf(text, { start: 1, end: 2 });
    expect(measureHpCoverage(ctx)).toEqual(measureHpCoverage({ ...ctx, range: { start: 4, end: 6 } }));
  });
});
