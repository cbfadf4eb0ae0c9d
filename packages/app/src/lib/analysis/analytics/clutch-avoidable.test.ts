// Clutch plays, avoidable damage and the clutch ability list, on small logs run through the real parser.
import { describe, expect, it } from 'vitest';
import { SpellTable } from '../mechanics';
import { measureAvoidableDamage } from './avoidable-damage';
import { auraApplied, castSuccess, feignDeath, withoutYear } from './cast-lines';
import { CLUTCH_ABILITIES, loadClutchAbilities } from './clutch-abilities';
import { measureClutch, type ClutchValue } from './clutch';
import { died, enemy, heal, lines, pet, player, spellDamage, swingPairWithAmounts } from './fixture-lines';
import type { AnalyticsContext, IndexRange } from './types';
import { storeOf } from './test-store';

const priest = player(1, 'Priest-Realm');
const evoker = player(2, 'Evoker-Realm');
const ally = player(3, 'Ally-Realm');
const other = player(4, 'Other-Realm');
const druid = player(5, 'Druid-Realm');
const mob = enemy(1);
const LEAP = 73325;
const PAIN_SUPPRESSION = 33206;
const LAY_ON_HANDS = 633;
const IRONBARK = 102342;
const RESCUE = 370665;

function clutch(text: string, range?: IndexRange): ClutchValue {
  const ctx: AnalyticsContext = { store: storeOf(text), segments: [] };
  if (range) ctx.range = range;
  return measureClutch(ctx);
}

/** A hit that leaves the ally at `hp` of 1000. */
const hitTo = (ms: number, unit = ally, hp: number, amount = 10) => spellDamage(ms, mob, unit, 1, amount, { hp, maxHp: 1000 });

describe('utility.clutch', () => {
  it.each([
    ['a pull on an ally at 30 % counts', [hitTo(0, ally, 300), castSuccess(1000, priest, ally, LEAP)], 1],
    ['a pull on an ally at 80 % who then takes little does not', [hitTo(0, ally, 800), castSuccess(1000, priest, ally, LEAP), hitTo(2000, ally, 400, 400)], 0],
    ['an ally at 80 % who takes half their maximum within 6 s counts', [hitTo(0, ally, 800), castSuccess(1000, priest, ally, LEAP), hitTo(7000, ally, 300, 500)], 1],
    ['damage 6.001 s after the cast does not count', [hitTo(0, ally, 800), castSuccess(1000, priest, ally, LEAP), hitTo(7001, ally, 300, 500)], 0],
    // Counted twice, the 300 of this hit would reach half the ally's maximum HP.
    ['a melee hit logged twice counts once', [hitTo(0, ally, 800), castSuccess(1000, priest, ally, LEAP), swingPairWithAmounts(2000, mob, ally, 250, { hp: 550, maxHp: 1000 })], 0],
    ['two melee hits count', [hitTo(0, ally, 800), castSuccess(1000, priest, ally, LEAP), swingPairWithAmounts(2000, mob, ally, 250, { hp: 550, maxHp: 1000 }),
      swingPairWithAmounts(3000, mob, ally, 250, { hp: 300, maxHp: 1000 })], 1],
    ['a self-cast never counts', [hitTo(0, priest, 100), auraApplied(1000, priest, priest, PAIN_SUPPRESSION)], 0],
    ['on an enemy it does not count', [auraApplied(1000, priest, mob, PAIN_SUPPRESSION)], 0],
    ['an aura ability is detected from its aura', [hitTo(0, ally, 100), auraApplied(1000, priest, ally, PAIN_SUPPRESSION)], 1],
    ['an aura ability cast without its aura is no candidate', [hitTo(0, ally, 100), castSuccess(1000, priest, ally, PAIN_SUPPRESSION)], 0],
    ['a cast ability is not detected from its aura', [hitTo(0, ally, 100), auraApplied(1000, priest, ally, LAY_ON_HANDS)], 0],
    ['a target without an HP sample before the cast never qualifies', [castSuccess(1000, priest, ally, LEAP), hitTo(2000, ally, 100, 900)], 0],
    ['an ability off the list is no candidate', [hitTo(0, ally, 100), auraApplied(1000, priest, ally, 1022_000)], 0],
  ])('%s', (_name, ls, count) => {
    expect(clutch(lines(...ls)).plays).toHaveLength(count);
  });

  it.each([
    ['dying 7 s after', 8000, false, false],
    ['dying 9 s after', 10_000, true, true],
  ])('an ally at 15 %% %s: survived %s, life saved %s', (_name, deathMs, survived, lifeSaved) => {
    const v = clutch(lines(hitTo(0, ally, 150), auraApplied(1000, priest, ally, PAIN_SUPPRESSION), died(deathMs, ally)));
    expect(v.plays[0]).toMatchObject({ targetHpFraction: 0.15, survived, lifeSaved });
  });

  it('an ally who feigns death 2 s after still survived', () => {
    const v = clutch(lines(hitTo(0, ally, 150), auraApplied(1000, priest, ally, PAIN_SUPPRESSION), feignDeath(3000, ally)));
    expect(v.plays[0]).toMatchObject({ survived: true, lifeSaved: true });
  });

  it('takes the HP fraction at the cast, from the last sample at or before its time', () => {
    // The second sample shares the cast's millisecond and comes after it in the log.
    const v = clutch(lines(hitTo(0, ally, 900), castSuccess(1000, priest, ally, LEAP), hitTo(1000, ally, 400)));
    expect(v.plays.map((p) => p.targetHpFraction)).toEqual([0.4]);
  });

  it('sorts life-saving plays first, then by HP, then by damage weathered; casters by lives saved, then plays', () => {
    const v = clutch(lines(
      hitTo(0, ally, 400), hitTo(0, other, 400),
      castSuccess(1000, priest, ally, LEAP), hitTo(1500, ally, 390, 10),
      auraApplied(20_000, priest, other, PAIN_SUPPRESSION), hitTo(21_000, other, 100, 300),
      hitTo(29_000, ally, 100), auraApplied(30_000, druid, ally, IRONBARK),
      castSuccess(40_000, evoker, other, RESCUE), hitTo(41_000, other, 10, 90),
      // Dies within 8 s of the rescue: no life saved.
      died(45_000, other),
    ));
    expect(v.plays.map((p) => [p.casterName, p.spellName, p.targetHpFraction, p.damageWeathered, p.survived, p.lifeSaved])).toEqual([
      ['Druid-Realm', 'Ironbark', 0.1, 0, true, true],
      ['Evoker-Realm', 'Rescue', 0.1, 90, false, false],
      ['Priest-Realm', 'Pain Suppression', 0.4, 300, true, false],
      ['Priest-Realm', 'Leap of Faith', 0.4, 10, true, false],
    ]);
    expect(v.plays[0]).toMatchObject({ kind: 'damage-reduction', ms: Date.UTC(2026, 0, 1) + 30_000 });
    expect(v.byCaster.map((c) => [c.name, c.plays, c.lifeSaved])).toEqual([['Druid-Realm', 1, 1], ['Priest-Realm', 2, 0], ['Evoker-Realm', 1, 0]]);
  });

  it('only takes casts in the window but looks past its end', () => {
    const text = lines(hitTo(0, ally, 150), auraApplied(1000, priest, ally, PAIN_SUPPRESSION), hitTo(2000, ally, 900), died(5000, ally));
    expect(clutch(text, { start: 1, end: 2 }).plays[0]).toMatchObject({ survived: false });
    expect(clutch(text, { start: 2, end: 4 }).plays).toEqual([]);
  });

  it('without times qualifies by the last HP sample before the cast in line order and leaves the rest open', () => {
    const text = withoutYear(lines(hitTo(5000, ally, 900), hitTo(0, ally, 300), auraApplied(1000, priest, ally, PAIN_SUPPRESSION),
      hitTo(1000, ally, 950), castSuccess(2000, priest, ally, LEAP), died(3000, ally)));
    const v = clutch(text);
    expect(v.plays).toEqual([{
      ms: null, casterId: expect.any(Number), casterName: 'Priest-Realm', targetId: expect.any(Number), targetName: 'Ally-Realm',
      spellId: PAIN_SUPPRESSION, spellName: 'Pain Suppression', kind: 'damage-reduction',
      targetHpFraction: 0.3, damageWeathered: null, survived: null, lifeSaved: null,
    }]);
    expect(v.byCaster).toEqual([{ id: expect.any(Number), name: 'Priest-Realm', plays: 1, lifeSaved: null }]);
    // Only the index range selects.
    expect(clutch(text, { start: 3, end: 6 }).plays).toEqual([]);
  });

  it('answers a second call from its cache with a fresh list', () => {
    const store = storeOf(lines(hitTo(0, ally, 150), auraApplied(1000, priest, ally, PAIN_SUPPRESSION)));
    const first = measureClutch({ store, segments: [] });
    first.plays[0]!.targetName = 'changed';
    expect(measureClutch({ store, segments: [] }).plays[0]!.targetName).toBe('Ally-Realm');
  });
});

describe('avoidableDamage', () => {
  const SWIRL = 600;
  const BEAM = 601;
  const table = SpellTable.fromData({ spells: [{ spellId: SWIRL }, { spellId: BEAM }, { spellId: 602 }] }, {
    spells: { [SWIRL]: { avoidable: true }, [BEAM]: { avoidable: true } },
  });
  const wolf = pet(1);
  const text = lines(
    spellDamage(0, mob, ally, SWIRL, 100),
    spellDamage(10, mob, wolf, SWIRL, 40),
    spellDamage(20, mob, priest, BEAM, 300),
    spellDamage(30, mob, ally, 602, 999),
    spellDamage(40, mob, ally, BEAM, 50),
    heal(50, priest, ally, SWIRL, 70),
  );

  it('sums what players took by player and by spell with its players; a pet in it is left out', () => {
    const v = measureAvoidableDamage({ store: storeOf(text), segments: [], spellTable: table });
    expect(v.totalAvoidable).toBe(450);
    expect(v.byUnit.map((e) => [e.name, e.value])).toEqual([['Priest-Realm', 300], ['Ally-Realm', 150]]);
    expect(v.bySpell.map((e) => [e.name, e.value, e.byUnit.map((u) => [u.name, u.value])])).toEqual([
      ['Spell 601', 350, [['Priest-Realm', 300], ['Ally-Realm', 50]]],
      ['Spell 600', 100, [['Ally-Realm', 100]]],
    ]);
    expect(v.knownAvoidableSpells).toBe(2);
  });

  it('takes the index range, also without times', () => {
    for (const form of [(t: string) => t, withoutYear]) {
      const v = measureAvoidableDamage({ store: storeOf(form(text)), segments: [], spellTable: table, range: { start: 1, end: 4 } });
      expect(v.totalAvoidable).toBe(300);
    }
  });

  it('finds nothing without a table', () => {
    expect(measureAvoidableDamage({ store: storeOf(text), segments: [] })).toMatchObject({ totalAvoidable: 0, byUnit: [], bySpell: [], knownAvoidableSpells: 0 });
  });
});

describe('clutch ability list', () => {
  it('holds the thirteen curated rows', () => {
    expect(CLUTCH_ABILITIES.size).toBe(13);
    expect(CLUTCH_ABILITIES.get(145629)).toEqual({ name: 'Anti-Magic Zone', kind: 'damage-reduction', detect: 'aura', class: 'Death Knight' });
    expect(CLUTCH_ABILITIES.get(LEAP)).toEqual({ name: 'Leap of Faith', kind: 'pull', detect: 'cast', class: 'Priest' });
  });

  it.each([
    ['a key that is no integer', { abc: { name: 'x', kind: 'pull', detect: 'cast' } }],
    ['a fractional key', { '1.5': { name: 'x', kind: 'pull', detect: 'cast' } }],
    ['an unknown kind', { 1: { name: 'x', kind: 'heal', detect: 'cast' } }],
    ['a missing kind', { 1: { name: 'x', detect: 'cast' } }],
    ['an unknown detection', { 1: { name: 'x', kind: 'pull', detect: 'both' } }],
    ['a row that is no object', { 1: 'pull' }],
  ])('drops %s', (_name, abilities) => {
    expect(loadClutchAbilities({ abilities: { ...abilities, 2: { name: 'Kept', kind: 'immunity', detect: 'aura' } } }))
      .toEqual(new Map([[2, { name: 'Kept', kind: 'immunity', detect: 'aura' }]]));
  });

  it('reads nothing from a file without abilities', () => {
    for (const data of [null, [], { abilities: [] }, 'text']) expect(loadClutchAbilities(data).size).toBe(0);
  });
});
