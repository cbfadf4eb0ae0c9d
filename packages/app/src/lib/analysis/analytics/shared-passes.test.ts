import { describe, expect, it } from 'vitest';
import { AnalysisCache } from './analysis-cache';
import { createRegistry } from './list';
import { gatherRangeTotals, joinRangeTotals, type RangeTotals } from './range-totals';
import type { AnalyticResult, IndexRange } from './types';
import { died, dispel, enemy, header, heal, interrupt, lines, pet, player, spellDamage, summon, swing } from './fixture-lines';
import { storeOf, usingRealParser } from './test-store';

const registry = createRegistry();
const p1 = player(1, 'Alpha-Realm');
const p2 = player(2, 'Beta-Realm');
const e1 = enemy(1);
const e2 = enemy(2);
const cat = pet(1);

// Damage, heals, a pet credited to its owner, counted events and a death spread over the log.
const text = lines(
  header(),
  summon(0, p1, cat),
  spellDamage(10, p1, e1, 100, 50),
  spellDamage(20, cat, e1, 200, 30),
  heal(30, p2, p1, 300, 40, 10),
  swing(40, e1, p2, 25),
  interrupt(50, p2, e1),
  spellDamage(60, p2, e2, 100, 70),
  heal(70, p2, p2, 301, 15, 0, true),
  dispel(80, p1, p2),
  spellDamage(90, cat, e2, 200, 5),
  died(100, e2),
  spellDamage(110, e1, p1, 400, 60),
  died(120, p1),
);

const values = (results: AnalyticResult[]) => results.map((r) => [r.id, r.value]);

describe.skipIf(!usingRealParser())('analytics sharing passes over one store', () => {
  const ranges: IndexRange[] = [
    { start: 2, end: 7 },
    { start: 2, end: 12 },
    { start: 5, end: 12 },
    { start: 0, end: 14 },
    { start: 7, end: 7 },
    { start: 12, end: 14 },
  ];

  it('answers every range as a fresh store would, whatever ran before on the shared one', () => {
    const shared = storeOf(text);
    // Overlapping ranges, repeated and in both orders: leftovers from an earlier range would show.
    for (const range of [...ranges, ...[...ranges].reverse()]) {
      const fresh = storeOf(text);
      expect(values(registry.run({ store: shared, segments: [], range })), `${range.start}-${range.end}`).toEqual(
        values(registry.run({ store: fresh, segments: [], range })),
      );
    }
  });

  it("gives damage taken every hit and damage done the group's, pets credited to owners", () => {
    const store = storeOf(text);
    const [dps, taken] = ['dps.overall', 'damageTaken'].map((id) => registry.get(id)!.run({ store, segments: [] })) as [
      { totalDamage: number; bySource: { name: string; value: number }[] },
      { totalTaken: number },
    ];
    expect(dps.totalDamage).toBe(155);
    expect(taken.totalTaken).toBe(240);
    expect(dps.bySource.map((e) => [e.name, e.value])).toEqual([
      ['Alpha-Realm', 85],
      ['Beta-Realm', 70],
    ]);
  });
});

describe.skipIf(!usingRealParser())('range sums joined from the pulls inside a range', () => {
  const asRows = (t: RangeTotals) => ({
    damageTotal: t.damageTotal,
    dealtTotal: t.dealtTotal,
    healTotal: t.healTotal,
    healRawTotal: t.healRawTotal,
    // Entry order too: ties in ranked lists keep it.
    maps: [t.damageByOwner, t.damageByTarget, t.damageBySpell, t.healByOwner].map((m) => [...m]),
  });

  it.each([
    ['pulls covering it with gaps between', [[2, 5], [6, 9], [10, 12]], [0, 14]],
    ['a pull at each end', [[0, 4], [9, 14]], [0, 14]],
    ['nested pulls: the widest taken', [[2, 12], [3, 5], [6, 9]], [0, 14]],
    ['a key first seen in a gap and then in a pull', [[4, 14]], [1, 14]],
    ['pulls covering under half: one pass', [[2, 4]], [0, 14]],
  ])('%s: the same sums, in the same key order, as one pass', (_name, pulls, [start, end]) => {
    const store = storeOf(text);
    const cache = AnalysisCache.for(store);
    for (const [s, e] of pulls) cache.rangeTotals(s!, e!);
    expect(asRows(cache.rangeTotals(start!, end!))).toEqual(asRows(gatherRangeTotals(storeOf(text), start!, end!)));
  });

  it('joins only sums that are exact in any order', () => {
    const store = storeOf(text);
    const [a, b] = [gatherRangeTotals(store, 0, 7), gatherRangeTotals(store, 7, 14)];
    expect(joinRangeTotals(store, [a, b])).not.toBeNull();
    expect(joinRangeTotals(store, [a, { ...b, integral: false }])).toBeNull();
    expect(joinRangeTotals(store, [a, { ...b, absSum: 2 ** 53 }])).toBeNull();
  });
});
