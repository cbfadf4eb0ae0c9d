// The melee rule, damage done and avoidable damage on lines cut from the real logs, each where the game
// writes a form the rule must read right.
import { describe, expect, it } from 'vitest';
import { SpellTable } from '../mechanics';
import { AnalysisCache } from './analysis-cache';
import { measureAvoidableDamage } from './avoidable-damage';
import type { DamageDoneValue } from './damage-done';
import type { DamageTakenValue } from './damage-taken';
import { damageSplit, enemy, header, lines, spellDamage, type Unit } from './fixture-lines';
import { createRegistry } from './list';
import type { TankMeleeValue } from './tank-melee';
import { storeOf, usingRealParser } from './test-store';
import type { AnalyticsContext, EventStore, IndexRange } from './types';

const FREEHOLD_HEADER = '5/9/2023 21:32:30.0340  COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,10.1.0,PROJECT_ID,1';
const HALLS_HEADER = '5/11/2023 17:26:23.2690  COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,10.1.0,PROJECT_ID,1';

// Fractillus on his tank: the attacker line says 130,257 with 21,810 absorbed, the landed line 130,527 with
// 21,540; a heal just before shows the tank at 174,216, the landed line at 43,689: 130,527 lost.
const FRACTILLUS = [
  '2/16/2026 23:15:03.3980  SWING_DAMAGE,Creature-0-3061-2810-120284-237861-000013A08B,"Fractillus",0x10a48,0x80000000,Player-1604-06F1FF96,"Висмарк-СвежевательДуш-EU",0x514,0x80000000,Creature-0-3061-2810-120284-237861-000013A08B,0000000000000000,17305842,24789240,0,0,377,0,0,0,3,52,100,0,2220.53,4142.51,2465,2.8938,83,130257,68621,-1,1,0,0,21810,nil,nil,nil',
  '2/16/2026 23:15:03.3980  SPELL_HEAL,Player-3686-0A87EC22,"Fentix-Antonidas-EU",0x514,0x80000000,Player-1604-06F1FF96,"Висмарк-СвежевательДуш-EU",0x514,0x80000000,388024,"Ancient Teachings",0x8,Player-1604-06F1FF96,0000000000000000,174216,209140,902,86,1494,846,370,7333,6,537,1250,0,2193.31,4146.40,2465,5.6615,151,770,770,0,0,nil',
  '2/16/2026 23:15:03.3980  SWING_DAMAGE_LANDED,Creature-0-3061-2810-120284-237861-000013A08B,"Fractillus",0x10a48,0x80000000,Player-1604-06F1FF96,"Висмарк-СвежевательДуш-EU",0x514,0x80000000,Player-1604-06F1FF96,0000000000000000,43689,209140,902,86,1494,846,370,0,6,537,1250,0,2193.31,4146.40,2465,5.6615,151,130527,68621,-1,1,0,0,21540,nil,nil,nil',
];

// Two Irontide Corsairs on one tank at once: the first hit's lines agree (2,047, 2,690 absorbed), the
// second's do not (92 with 2,690 absorbed, then 2,782 with none); the HP goes 505,378 → 502,596.
const CORSAIRS = [
  FREEHOLD_HEADER,
  '5/9/2023 21:35:26.8020  SWING_DAMAGE,Creature-0-3878-1754-5338-126928-0003DB1EF3,"Irontide Corsair",0xa48,0x0,Player-3684-0DE448BF,"Bunten-Mal\'Ganis",0x511,0x8,Creature-0-3878-1754-5338-126928-0003DB1EF3,0000000000000000,535297,1452367,0,0,5043,0,1,0,0,0,-1636.27,-986.17,936,2.3579,70,2047,29542,-1,1,0,0,2690,nil,nil,nil',
  '5/9/2023 21:35:26.8020  SWING_DAMAGE,Creature-0-3878-1754-5338-126928-00045B1EF3,"Irontide Corsair",0xa48,0x0,Player-3684-0DE448BF,"Bunten-Mal\'Ganis",0x511,0x8,Creature-0-3878-1754-5338-126928-00045B1EF3,0000000000000000,572788,1452367,0,0,5043,0,1,0,0,0,-1635.81,-984.03,936,2.9669,70,92,27649,-1,1,0,1650,2690,nil,nil,nil',
  '5/9/2023 21:35:26.8020  SWING_DAMAGE_LANDED,Creature-0-3878-1754-5338-126928-0003DB1EF3,"Irontide Corsair",0xa48,0x0,Player-3684-0DE448BF,"Bunten-Mal\'Ganis",0x511,0x8,Player-3684-0DE448BF,0000000000000000,505378,747845,11518,2174,28527,0,0,49384,50000,0,-1640.58,-982.58,936,5.8131,421,2047,29542,-1,1,0,0,2690,nil,nil,nil',
  '5/9/2023 21:35:26.8020  SWING_DAMAGE_LANDED,Creature-0-3878-1754-5338-126928-00045B1EF3,"Irontide Corsair",0xa48,0x0,Player-3684-0DE448BF,"Bunten-Mal\'Ganis",0x511,0x8,Player-3684-0DE448BF,0000000000000000,502596,747845,11518,2174,28527,0,0,49384,50000,0,-1640.58,-982.58,936,5.8131,421,2782,27649,-1,1,0,1650,0,nil,nil,nil',
];

// A mastiff's bite the tank's shield took whole: the landed line shows 0 (17,152 absorbed), the attacker
// line 5,431 (11,721 absorbed).
const MASTIFF = [
  FREEHOLD_HEADER,
  '5/9/2023 21:51:35.1920  SWING_DAMAGE,Creature-0-3878-1754-5338-128551-0000DB1EF3,"Irontide Mastiff",0xa48,0x0,Player-3684-0DE448BF,"Bunten-Mal\'Ganis",0x511,0x8,Creature-0-3878-1754-5338-128551-0000DB1EF3,0000000000000000,579726,1161894,0,0,5043,0,1,0,0,0,-1577.53,-598.73,936,2.1933,70,5431,61590,-1,1,0,10174,11721,nil,nil,nil',
  '5/9/2023 21:51:35.1920  SWING_DAMAGE_LANDED,Creature-0-3878-1754-5338-128551-0000DB1EF3,"Irontide Mastiff",0xa48,0x0,Player-3684-0DE448BF,"Bunten-Mal\'Ganis",0x511,0x8,Player-3684-0DE448BF,0000000000000000,439887,637560,11330,2174,13473,203,0,49282,50000,0,-1579.66,-595.77,936,5.6835,421,0,61590,-1,1,0,10174,17152,nil,nil,nil',
];

// A defender that cannot be hurt: its landed line shows nothing, its HP stays where it was.
const DEFENDER = [
  HALLS_HEADER,
  '5/11/2023 17:27:29.6740  SWING_DAMAGE,Creature-0-3023-2527-20194-190345-00015D5DA3,"Primalist Geomancer",0xa28,0x0,Creature-0-3023-2527-20194-190340-00025D5DA3,"Refti Defender",0xa28,0x0,Creature-0-3023-2527-20194-190345-00015D5DA3,0000000000000000,1881161,0,0,0,5043,0,1,0,0,0,0.00,0.00,2082,0.0000,0,139867,187711,-1,1,0,0,0,nil,nil,nil',
  '5/11/2023 17:27:29.6740  SWING_DAMAGE_LANDED,Creature-0-3023-2527-20194-190345-00015D5DA3,"Primalist Geomancer",0xa28,0x0,Creature-0-3023-2527-20194-190340-00025D5DA3,"Refti Defender",0xa28,0x0,Creature-0-3023-2527-20194-190340-00025D5DA3,0000000000000000,2069278,0,0,0,5043,0,1,0,0,0,0.00,0.00,2082,0.0000,0,0,0,-1,1,0,0,0,nil,nil,nil',
];

// The last boss of the key: the ghoul's killing swing is written inside the fight, its landed line after
// ENCOUNTER_END.
const KILLING_SWING = [
  HALLS_HEADER,
  '5/11/2023 17:42:18.2470  ENCOUNTER_START,2618,"Primal Tsunami",8,5,2527',
  '5/11/2023 17:44:16.3000  SWING_DAMAGE,Pet-0-3023-2527-20194-26125-0504726712,"Gravelkeeper",0x1111,0x0,Creature-0-3023-2527-20194-189729-00005D5DA3,"Primal Tsunami",0x10a48,0x0,Pet-0-3023-2527-20194-26125-0504726712,Player-3684-0D90C5CC,250538,253080,12956,7696,7115,14809,3,6,100,0,5.27,-5.73,2083,2.1261,421,13580,17588,-1,1,0,0,0,nil,nil,nil',
  '5/11/2023 17:44:16.3490  ENCOUNTER_END,2618,"Primal Tsunami",8,5,1,118090',
  '5/11/2023 17:44:16.3490  SWING_DAMAGE_LANDED,Pet-0-3023-2527-20194-26125-0504726712,"Gravelkeeper",0x1111,0x0,Creature-0-3023-2527-20194-189729-00005D5DA3,"Primal Tsunami",0x10a48,0x0,Creature-0-3023-2527-20194-189729-00005D5DA3,0000000000000000,0,21290322,0,0,5043,0,3,100,100,0,1.57,0.22,2083,1.5219,72,13580,17588,9452,1,0,0,0,nil,nil,nil',
  '5/11/2023 17:44:16.3490  UNIT_DIED,0000000000000000,nil,0x80000000,0x80000000,Creature-0-3023-2527-20194-189729-00005D5DA3,"Primal Tsunami",0x10a48,0x0,0',
];

// A breath that hit a player and a hunter's beast, and a hailstorm on a death knight's army.
const AVOIDABLE = [
  HALLS_HEADER,
  '5/11/2023 17:37:41.4650  SPELL_DAMAGE,Creature-0-3023-2527-20194-190403-00005D5DA3,"Glacial Proto-Dragon",0xa48,0x0,Player-3684-0DFD6BFF,"Rattle-Mal\'Ganis",0x512,0x2,375353,"Oceanic Breath",0x8,Player-3684-0DFD6BFF,0000000000000000,648486,699798,14461,1419,21080,142816,1,317,1000,0,-381.39,100.84,2083,4.2782,423,41050,116662,-1,8,0,0,41050,nil,nil,nil',
  '5/11/2023 17:37:41.4650  SPELL_DAMAGE,Creature-0-3023-2527-20194-190403-00005D5DA3,"Glacial Proto-Dragon",0xa48,0x0,Creature-0-3023-2527-20194-62005-00005D6025,"Beast",0x2112,0x0,375353,"Oceanic Breath",0x8,Creature-0-3023-2527-20194-62005-00005D6025,Player-3684-0DA14AAE,88623,94007,9998,9998,6098,0,1,0,0,0,-384.49,93.69,2083,1.1376,425,5384,124109,-1,8,0,0,0,nil,nil,nil',
  '5/11/2023 17:38:41.5860  SPELL_DAMAGE,Creature-0-3023-2527-20194-189727-00005D5DA3,"Khajin the Unyielding",0x10a48,0x0,Creature-0-3023-2527-20194-24207-0000DD604E,"Army of the Dead",0x2111,0x0,386757,"Hailstorm",0x10,Creature-0-3023-2527-20194-24207-0000DD604E,Player-3684-0D90C5CC,219549,253080,5624,5624,8894,0,3,38,100,0,-311.18,188.47,2083,3.3089,421,33531,761197,-1,16,0,0,0,nil,nil,nil',
];

const registry = createRegistry();
const run = <V>(id: string, store: EventStore, range?: IndexRange): V => {
  const ctx: AnalyticsContext = { store, segments: [] };
  if (range) ctx.range = range;
  return registry.get(id)!.run(ctx) as V;
};
const byName = (entries: { name: string; value: number }[]) => entries.map((e) => [e.name, e.value]);

describe.skipIf(!usingRealParser())('the analytics on lines cut from the real logs', () => {
  it.each([
    ['the two lines split the absorb differently', FRACTILLUS, [['Висмарк-СвежевательДуш-EU', 130527]], 1, 0],
    ['one hit agrees, the next splits with no absorb on the landed line', CORSAIRS, [["Bunten-Mal'Ganis", 4829]], 2, 0],
    ['the landed line shows 0, its shield took it whole', MASTIFF, [["Bunten-Mal'Ganis", 0]], 1, 0],
    ['the landed line shows nothing', DEFENDER, [['Refti Defender', 0]], 0, 0],
  ] as const)('each melee hit once, from its landed line: %s', (_name, cut, taken, swings, literal) => {
    const store = storeOf(lines(...cut));
    const value = run<DamageTakenValue>('damageTaken', store);
    expect(byName(value.byActor)).toEqual(taken);
    expect(value.totalTaken).toBe(taken[0]![1]);
    const melee = run<TankMeleeValue>('tank.unmitigatedMelee', store);
    expect(melee.perUnit.map((u) => [u.swings, u.totalDamage, u.literalUnmitigated.count])).toEqual(
      swings === 0 ? [] : [[swings, taken[0]![1], literal]]);
  });

  it('reads the hit the victim\'s HP shows', () => {
    const store = storeOf(lines(...FRACTILLUS));
    const tank = store.targetGuid[0]!;
    const samples = AnalysisCache.for(store).hpTimeline().unit(tank)!.samples.map((s) => s.currentHp);
    expect(samples).toEqual([174216, 43689]);
    expect(run<DamageTakenValue>('damageTaken', store).totalTaken).toBe(samples[0]! - samples[1]!);
  });

  it('counts a swing in the fight its attacker line lies in, though its landed line follows ENCOUNTER_END', () => {
    const store = storeOf(lines(...KILLING_SWING));
    const fight = { start: 1, end: 4 };
    const after = { start: 4, end: store.count };
    const taken = (range?: IndexRange) => run<DamageTakenValue>('damageTaken', store, range).totalTaken;
    const done = (range?: IndexRange) => run<DamageDoneValue>('dps.overall', store, range).bySource.map((e) => [store.str(e.id), e.value]);
    // The ghoul's hit is its death knight's, named in the attacker line's block.
    expect([taken(fight), done(fight)]).toEqual([13580, [['Player-3684-0D90C5CC', 13580]]]);
    expect([taken(after), done(after)]).toEqual([0, []]);
    // The whole key, summed from the fight's part and the rest, holds it once.
    expect([taken({ start: 0, end: store.count }), taken()]).toEqual([13580, 13580]);
  });

  it('leaves a warlock\'s Soul Link onto his own demon out of his damage done', () => {
    // The warlock and his demon of the Halls key; the demon never acts, so only the split's block names its owner.
    const warlock: Unit = { guid: 'Player-3684-0DC6155D', name: "Arcusjr-Mal'Ganis", flags: 0x512 };
    const demon: Unit = { guid: 'Pet-0-3019-2527-1323-17252-07048BEBCC', name: 'Akraraksha', flags: 0x1118 };
    const boss = enemy(1);
    const store = storeOf(lines(header(0), spellDamage(1000, warlock, boss, 686, 5000), damageSplit(1100, warlock, demon, 108446, 2000, { owner: warlock.guid }),
      spellDamage(1200, boss, warlock, 77, 4000)));
    expect(store.ownerOf(store.targetGuid[2]!)).toBe(store.sourceGuid[1]);
    const done = run<DamageDoneValue>('dps.overall', store);
    expect([done.totalDamage, byName(done.bySource)]).toEqual([5000, [["Arcusjr-Mal'Ganis", 5000]]]);
    // The demon did take it.
    expect(byName(run<DamageTakenValue>('damageTaken', store).byActor)).toEqual([['Enemy 1', 5000], ["Arcusjr-Mal'Ganis", 4000], ['Akraraksha', 2000]]);
  });

  it('counts the avoidable damage players took; a beast and an army in it stay out', () => {
    const table = SpellTable.fromData({ spells: [{ spellId: 375353 }, { spellId: 386757 }] }, {
      spells: { 375353: { avoidable: true }, 386757: { avoidable: true } },
    });
    const v = measureAvoidableDamage({ store: storeOf(lines(...AVOIDABLE)), segments: [], spellTable: table });
    expect(v.totalAvoidable).toBe(41050);
    expect(byName(v.byUnit)).toEqual([["Rattle-Mal'Ganis", 41050]]);
    expect(v.bySpell.map((e) => [e.name, e.value, byName(e.byUnit)])).toEqual([['Oceanic Breath', 41050, [["Rattle-Mal'Ganis", 41050]]]]);
  });
});
