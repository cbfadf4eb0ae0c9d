import { describe, expect, it } from 'vitest';
import { gatherRangeTotals, NO_SPELL } from './range-totals';
import { absorbed, enemy, header, heal, lines, pet, player, spellDamage, summon, swing, swingPair } from './fixture-lines';
import { storeOf, usingRealParser } from './test-store';

const p1 = player(1);
const p2 = player(2);
const e1 = enemy(1);
const e2 = enemy(2);
const cat = pet(1);
// Never summoned and no owner in its blocks: its amounts are nobody's in the group.
const stray = pet(2);

const text = lines(
  header(), // 0
  summon(0, p1, cat), // 1
  spellDamage(10, p1, e1, 100, 50), // 2
  spellDamage(20, cat, e1, 200, 30), // 3: the pet's, credited to p1
  spellDamage(30, stray, e1, 200, 7), // 4
  swing(40, e1, p2, 25), // 5
  spellDamage(50, p1, p2, 300, 11), // 6: a player hitting a player is no damage done
  heal(60, p2, p1, 301, 40, 10), // 7
  heal(70, stray, p1, 302, 20), // 8
  spellDamage(80, p2, e2, 100, 70), // 9
  absorbed(90, e1, p1, p2, 17, 9), // 10: the shield's caster heals
  spellDamage(100, e1, p1, 400, 60), // 11
);

describe.skipIf(!usingRealParser())('damage and healing sums of a record range', () => {
  const store = storeOf(text);
  const named = (m: Map<number, number>) => [...m].map(([k, v]) => [store.str(k), v]);

  // One store for all rows, in this order: sums and key orders left from an earlier range would show.
  it.each([
    {
      name: 'the whole store',
      range: [0, 12],
      damageTotal: 253,
      dealtTotal: 150,
      bySpell: [[100, 120], [200, 37], [NO_SPELL, 25], [300, 11], [400, 60]],
      byOwner: [[p1, 80], [p2, 70]],
      byTarget: [[e1, 87], [p2, 36], [e2, 70], [p1, 60]],
      heal: [[p2, 39]],
    },
    {
      name: 'from a pet hit on, spells in their order here',
      range: [3, 12],
      damageTotal: 203,
      dealtTotal: 100,
      bySpell: [[200, 37], [NO_SPELL, 25], [300, 11], [100, 70], [400, 60]],
      byOwner: [[p1, 30], [p2, 70]],
      byTarget: [[e1, 37], [p2, 36], [e2, 70], [p1, 60]],
      heal: [[p2, 39]],
    },
    {
      name: 'the last record',
      range: [11, 12],
      damageTotal: 60,
      dealtTotal: 0,
      bySpell: [[400, 60]],
      byOwner: [],
      byTarget: [[p1, 60]],
      heal: [],
    },
    { name: 'empty', range: [6, 6], damageTotal: 0, dealtTotal: 0, bySpell: [], byOwner: [], byTarget: [], heal: [] },
    {
      name: 'heals only',
      range: [7, 9],
      damageTotal: 0,
      dealtTotal: 0,
      bySpell: [],
      byOwner: [],
      byTarget: [],
      heal: [[p2, 30]],
    },
  ])('$name', ({ range: [start, end], damageTotal, dealtTotal, bySpell, byOwner, byTarget, heal: byHealer }) => {
    const t = gatherRangeTotals(store, start!, end!);
    expect([t.damageTotal, t.dealtTotal]).toEqual([damageTotal, dealtTotal]);
    expect([...t.damageBySpell]).toEqual(bySpell);
    expect(named(t.damageByOwner)).toEqual(byOwner.map(([u, v]) => [(u as { guid: string }).guid, v]));
    expect(named(t.damageByTarget)).toEqual(byTarget.map(([u, v]) => [(u as { guid: string }).guid, v]));
    expect(named(t.healByOwner)).toEqual(byHealer.map(([u, v]) => [(u as { guid: string }).guid, v]));
    expect(t.healTotal).toBe(byHealer.reduce((s, [, v]) => s + (v as number), 0));
  });
});

describe.skipIf(!usingRealParser())('a melee hit whose two lines a range bound splits', () => {
  // 0 header, 1 a spell hit, 2 SWING_DAMAGE and 3 its landed twin, 4 a spell hit.
  const store = storeOf(lines(header(0), spellDamage(10, p1, e1, 100, 5), swingPair(20, e1, p1, 40), spellDamage(30, p1, e1, 100, 7)));

  // Several pulls of one store in a row, as a key's are: what one range took in or left out must not carry over.
  it.each([
    ['counts where its SWING_DAMAGE line is: in the range that ends before its landed line', 0, 3, 45, [[e1, 5], [p1, 40]]],
    ['not in the range holding only its landed line', 3, 5, 7, [[e1, 7]]],
    ['once in a range with both', 0, 5, 52, [[e1, 12], [p1, 40]]],
    ['again in the range that ends before its landed line', 1, 3, 45, [[e1, 5], [p1, 40]]],
  ] as const)('%s', (_name, start, end, damageTotal, byTarget) => {
    const t = gatherRangeTotals(store, start, end);
    expect(t.damageTotal).toBe(damageTotal);
    expect([...t.damageByTarget].map(([k, v]) => [store.str(k), v])).toEqual(byTarget.map(([u, v]) => [u.guid, v]));
  });
});
