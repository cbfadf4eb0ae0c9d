import { describe, expect, it } from 'vitest';
import { buildCombatants, buildRoster, findLogOwner } from './index';
import {
  PET_FLAGS, PLAYER_FLAGS, combatant, enemy, header, lines, pet, player, spellDamage,
} from '../analytics/fixture-lines';
import { storeOf } from '../analytics/test-store';

const me = player(1, 'Me-Realm', PLAYER_FLAGS);
const p2 = player(2, 'Two-Realm');
const p3 = player(3, 'Three-Realm');
const e1 = enemy(1);

describe('log owner', () => {
  it.each([
    ['the first mine player, as source', [spellDamage(0, me, e1, 1, 1)], 'Me-Realm'],
    ['the first mine player, as target', [spellDamage(0, e1, me, 1, 1)], 'Me-Realm'],
    ['a mine pet is skipped', [spellDamage(0, { ...pet(1), flags: PET_FLAGS }, e1, 1, 1), spellDamage(10, p2, me, 1, 1)], 'Me-Realm'],
    ['nobody is mine', [spellDamage(0, p2, e1, 1, 1)], null],
  ])('%s', (_name, ls, name) => {
    const owner = findLogOwner(storeOf(lines(header(), ...ls)));
    if (name === null) expect(owner).toBeNull();
    else expect(owner).toEqual({ unitId: expect.any(Number), guid: me.guid, name });
  });
});

describe('roster', () => {
  // p3 fights but has no combatant line; p2 has two lines, the second with another spec.
  const text = lines(
    header(0),
    spellDamage(100, p3, e1, 1, 1),
    combatant(1000, me, { specId: 256 }),
    combatant(1000, p2, { specId: 73 }),
    spellDamage(2000, me, e1, 1, 1),
    spellDamage(2000, p2, e1, 1, 1),
    combatant(3000, p2, { specId: 70 }),
  );
  const store = storeOf(text);

  it('lists every named player of the log without a range', () => {
    expect(buildRoster(store)).toEqual([
      { guid: p3.guid, name: 'Three-Realm' },
      { guid: me.guid, name: 'Me-Realm', role: 'healer', specId: 256 },
      { guid: p2.guid, name: 'Two-Realm', role: 'dps', specId: 70 },
    ]);
  });

  it.each([
    ['a range with combatant lines keeps only those players', { start: 2, end: 4 }, [me.guid, p2.guid]],
    ['a range without them takes every player', { start: 4, end: 6 }, [p3.guid, me.guid, p2.guid]],
    ['a range past the end is clamped', { start: 6, end: 100 }, [p2.guid]],
  ])('%s', (_name, range, guids) => {
    expect(buildRoster(store, range).map((r) => r.guid)).toEqual(guids);
  });

  it('leaves the role out for a spec the table lacks', () => {
    const s = storeOf(lines(header(0), combatant(0, me, { specId: 4242 }), spellDamage(1, me, e1, 1, 1)));
    expect(buildRoster(s)).toEqual([{ guid: me.guid, name: 'Me-Realm', specId: 4242 }]);
  });
});

describe('combatants', () => {
  it('keeps one record per player at its first place with the values of its last line', () => {
    const store = storeOf(lines(
      combatant(0, p2, { specId: 73, haste: 100 }),
      combatant(0, me, { specId: 256 }),
      combatant(10, p2, { specId: 71, haste: 6600, talents: '[(1,2,1),(3,4,2),(5,6,3)]' }),
    ));
    const list = buildCombatants(store);
    expect(list.map((c) => [c.guid, c.specId, c.stats.haste, c.talents.length])).toEqual([
      [p2.guid, 71, 6600, 3],
      [me.guid, 256, 1900, 1],
    ]);
  });

  it('reads stats, item level, gear and auras from a line', () => {
    const gear = '[' + Array.from({ length: 18 }, (_, slot) =>
      slot === 16 ? '(0,0,(),(),())' : slot === 15 ? '(300,600,(7000,0,0),(1,2),())' : `(${200 + slot},590,(),(),())`).join(',') + ']';
    const [c] = buildCombatants(storeOf(lines(combatant(0, me, {
      specId: 257, gear, auras: '[Player-1-00000002,1459,1,Player-1-00000003,21562]',
    }))));
    expect(c).toMatchObject({
      guid: me.guid,
      specId: 257,
      stats: { primary: 900, stamina: 18000, crit: 2000, haste: 1900, mastery: 2900, versatility: 1400, speed: 30, leech: 40, avoidance: 50, armor: 7400 },
      // 14 armour pieces at 590 (shirt and tabard ignored) and a two-hander at 600 counted twice.
      itemLevel: 591,
      auras: [{ sourceGuid: 'Player-1-00000002', spellId: 1459 }, { sourceGuid: 'Player-1-00000003', spellId: 21562 }],
    });
    expect(c!.gear.find((g) => g.slot === 15)).toEqual({ slot: 15, itemId: 300, itemLevel: 600, enchantIds: [7000], bonusIds: [1, 2], gemIds: [] });
    expect(c!.gear).toHaveLength(17);
    expect(JSON.parse(JSON.stringify(c))).toStrictEqual(c);
  });

  it('reads each range from its own lines, whether a text repeats an earlier range or not', () => {
    const store = storeOf(lines(
      combatant(0, me, { specId: 257, talents: '[(1,2,1)]', gear: '[(200,590,(6625,0,0),(1,2),())]' }),
      combatant(10, me, { specId: 257, talents: '[(1,2,1)]', gear: '[(200,590,(6625,0,0),(1,2),())]' }),
      combatant(20, me, { specId: 257, talents: '[(1,2,3),(5,6,1)]', gear: '[(200,590,(6625,0,0),(1,2),())]' }),
    ));
    const [a, b, c] = [0, 1, 2].map((k) => buildCombatants(store, { start: k, end: k + 1 })[0]!);
    expect([a, b, c].map((x) => x.talents)).toEqual([
      [{ nodeId: 1, entryId: 2, rank: 1 }],
      [{ nodeId: 1, entryId: 2, rank: 1 }],
      [{ nodeId: 1, entryId: 2, rank: 3 }, { nodeId: 5, entryId: 6, rank: 1 }],
    ]);
    // Equal, never the same lists: a change to one run's record leaves the others as they were.
    expect(b.gear).toEqual(a.gear);
    b.gear[0]!.bonusIds.push(99);
    b.talents.pop();
    expect(a.gear[0]!.bonusIds).toEqual([1, 2]);
    expect(c.gear[0]!.bonusIds).toEqual([1, 2]);
    expect(a.talents).toHaveLength(1);
    expect(buildCombatants(store, { start: 2, end: 3 })[0]!.gear[0]!.bonusIds).toEqual([1, 2]);
  });

  it('gives a record without specId for a line whose spec is not a number, and none for a log without lines', () => {
    const [c] = buildCombatants(storeOf(lines(combatant(0, me, { specId: 'nil' }))));
    expect('specId' in c!).toBe(false);
    expect(buildCombatants(storeOf(lines(spellDamage(0, me, e1, 1, 1))))).toEqual([]);
  });
});

describe('combatant layouts', () => {
  const gear = '[(200,590,(),(),()),(201,580,(6625,0),(1,2),()),(0,0,(),(),())]';
  const stats = { primary: 900, stamina: 18000, crit: 2000, haste: 1900, mastery: 2900, versatility: 1400, leech: 40, speed: 30, avoidance: 50, armor: 7400 };
  const triples = `[${p2.guid},1459,1,${p3.guid},21562,2]`;
  const pairs = `[${p2.guid},1459,${p3.guid},21562]`;
  // The header's version tells the parser where the fields are; the aura list shows its own step.
  it.each([
    ['version 22: specId at 25, aura triples', 22, 'current', triples],
    ['version 21: the same fields, aura pairs', 21, 'current', pairs],
    ['version 20: one stat field fewer, specId at 24, aura pairs', 20, 'older', pairs],
  ] as const)('%s', (_name, version, layout, auras) => {
    const head = header(0).replace('COMBAT_LOG_VERSION,22,', `COMBAT_LOG_VERSION,${version},`);
    const text = lines(head, combatant(0, me, { layout, specId: 257, gear, auras, talents: '[(1,2,1),(3,4,2)]' }), spellDamage(1, me, e1, 1, 1));
    const store = storeOf(text);
    const [c] = buildCombatants(store);
    expect(c).toMatchObject({
      specId: 257,
      stats,
      itemLevel: 585,
      talents: [{ nodeId: 1, entryId: 2, rank: 1 }, { nodeId: 3, entryId: 4, rank: 2 }],
      auras: [{ sourceGuid: p2.guid, spellId: 1459 }, { sourceGuid: p3.guid, spellId: 21562 }],
    });
    expect(c!.gear.map((g) => [g.slot, g.itemId, g.enchantIds])).toEqual([[0, 200, []], [1, 201, [6625]]]);
    expect(buildRoster(store)).toEqual([{ guid: me.guid, name: 'Me-Realm', role: 'healer', specId: 257 }]);
  });
});
