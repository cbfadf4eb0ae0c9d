import { describe, expect, it } from 'vitest';
import { createRegistry } from './list';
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

  it('gives the same damage total to damage done and damage taken, pets credited to owners', () => {
    const store = storeOf(text);
    const [dps, taken] = ['dps.overall', 'damageTaken'].map((id) => registry.get(id)!.run({ store, segments: [] })) as [
      { totalDamage: number; bySource: { name: string; value: number }[] },
      { totalTaken: number },
    ];
    expect(dps.totalDamage).toBe(240);
    expect(taken.totalTaken).toBe(240);
    // Equal sums keep the order their units first appeared in.
    expect(dps.bySource.map((e) => [e.name, e.value])).toEqual([
      ['Alpha-Realm', 85],
      ['Enemy 1', 85],
      ['Beta-Realm', 70],
    ]);
  });
});
