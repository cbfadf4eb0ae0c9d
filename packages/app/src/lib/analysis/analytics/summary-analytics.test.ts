import { describe, expect, it } from 'vitest';
import { createRegistry } from './list';
import type { AnalyticsContext } from './types';
import type { DeathsValue } from './deaths';
import type { DamageTakenValue } from './damage-taken';
import type { DamageDoneValue } from './damage-done';
import type { HealingDoneValue } from './healing-done';
import type { DamageBreakdownValue } from './damage-breakdown';
import type { InterruptsValue } from './interrupts';
import type { DispelsValue } from './dispels';
import {
  absorbed, died, dispel, enemy, header, heal, interrupt, keyStart, lines, pet, player, spellDamage, summon, swing, swingPair,
} from './fixture-lines';
import { storeOf } from './test-store';

const registry = createRegistry();
function run<V>(id: string, text: string, range?: { start: number; end: number }): V {
  const ctx: AnalyticsContext = { store: storeOf(text), segments: [] };
  if (range) ctx.range = range;
  return registry.get(id)!.run(ctx) as V;
}

const p1 = player(1, 'Alpha-Realm');
const p2 = player(2, 'Beta-Realm');
const e1 = enemy(1);
const e2 = enemy(2);
const cat = pet(1);

describe('deaths', () => {
  const deaths = (text: string, range?: { start: number; end: number }) => run<DeathsValue>('deaths', text, range);
  const filler = (n: number) => Array.from({ length: n }, (_, k) => spellDamage(100 + k, p2, e1, 5, 1));

  it.each([
    ['the nearest damage to that player names the spell', [spellDamage(0, e1, p1, 111, 50), spellDamage(10, e1, p2, 222, 50), died(20, p1)], 111],
    ['a swing after a spell hit ends the search', [spellDamage(0, e1, p1, 111, 50), swing(10, e1, p1, 50), died(20, p1)], undefined],
    ['a hit 64 records back is found', [spellDamage(0, e1, p1, 111, 50), ...filler(63), died(9000, p1)], 111],
    ['a hit 65 records back is not', [spellDamage(0, e1, p1, 111, 50), ...filler(64), died(9000, p1)], undefined],
    ['heals do not count as the last hit', [spellDamage(0, e1, p1, 111, 50), heal(10, p2, p1, 333, 20), died(20, p1)], 111],
  ])('%s', (_name, ls, spell) => {
    const v = deaths(lines(...ls));
    expect(v.count).toBe(1);
    expect(v.deaths[0]!.lastHitSpellId).toBe(spell);
    expect('lastHitSpellId' in v.deaths[0]!).toBe(spell !== undefined);
  });

  it('never looks back past the start of the range', () => {
    const text = lines(spellDamage(0, e1, p1, 111, 50), died(20, p1));
    expect(deaths(text, { start: 1, end: 2 }).deaths).toEqual([
      { actorId: expect.any(Number), name: 'Alpha-Realm', tsMs: expect.any(Number) },
    ]);
  });

  it('lists players only, in record order, with name and time', () => {
    const text = lines(header(), died(1000, e1), died(2000, cat), died(3000, p2), died(4000, p1));
    const store = storeOf(text);
    const v = registry.get('deaths')!.run({ store, segments: [] }) as DeathsValue;
    expect(v.deaths.map((d) => [store.str(d.actorId), d.name, d.tsMs! - store.ts[0]!])).toEqual([
      [p2.guid, 'Beta-Realm', 3000],
      [p1.guid, 'Alpha-Realm', 4000],
    ]);
  });

  it.each([
    ['death penalty affix, three deaths', [147, 9], 3, { deathPenaltyActive: true, perDeathPenaltySeconds: 15, timerPenaltySeconds: 45 }],
    ['no death penalty affix', [9, 124], 2, { deathPenaltyActive: false, perDeathPenaltySeconds: 0, timerPenaltySeconds: 0 }],
  ])('%s', (_name, affixes, n, expected) => {
    const text = lines(keyStart(0, affixes), ...[p1, p2, player(3)].slice(0, n).map((p, k) => died(1000 * (k + 1), p)));
    const v = deaths(text);
    expect(v).toMatchObject({ count: n, affixes, ...expected });
  });

  it('reads the affixes from the first key start of the whole log, whatever the range', () => {
    const text = lines(keyStart(0, [147]), keyStart(10, [10]), spellDamage(20, e1, p1, 1, 1), died(30, p1));
    expect(deaths(text, { start: 2, end: 4 })).toMatchObject({ affixes: [147], count: 1, timerPenaltySeconds: 15 });
  });

  it('gives every range of one log its own affix list', () => {
    const store = storeOf(lines(keyStart(0, [147, 9]), died(1000, p1)));
    const run = (range: { start: number; end: number }) => registry.get('deaths')!.run({ store, segments: [], range }) as DeathsValue;
    const first = run({ start: 0, end: 2 });
    first.affixes.push(999);
    expect(run({ start: 1, end: 2 }).affixes).toEqual([147, 9]);
  });

  it('gives an empty value for a log without deaths', () => {
    expect(deaths(lines(keyStart(0, [147]), spellDamage(10, e1, p1, 1, 1)))).toEqual({
      deaths: [], count: 0, affixes: [147], deathPenaltyActive: true, perDeathPenaltySeconds: 15, timerPenaltySeconds: 0,
    });
  });
});

describe('damage and healing', () => {
  // p1 owns the cat through a summon; the cat's damage is p1's in damage done.
  const text = lines(
    header(0),
    summon(0, p1, cat),
    spellDamage(1000, p1, e1, 100, 300),
    spellDamage(2000, cat, e1, 200, 150),
    swing(3000, e1, p1, 40),
    spellDamage(4000, p2, e2, 100, 300),
    heal(5000, p2, p1, 300, 50, 20),
    heal(6000, p2, p2, 301, 30, 0, true),
    spellDamage(11000, e2, p2, 400, 10),
  );

  it("counts the group's damage to units that are no player, pets credited to their owners", () => {
    const store = storeOf(text);
    const v = registry.get('dps.overall')!.run({ store, segments: [] }) as DamageDoneValue;
    expect(v.totalDamage).toBe(750);
    expect(v.durationSeconds).toBe(11);
    expect(v.raidDps).toBeCloseTo(750 / 11);
    expect(v.bySource.map((e) => [e.name, e.value, e.dps])).toEqual([
      ['Alpha-Realm', 450, 450 / 11],
      ['Beta-Realm', 300, 300 / 11],
    ]);
  });

  it("leaves enemies' damage and a player's damage to players out of the total", () => {
    const v = run<DamageDoneValue>('dps.overall', lines(
      header(0),
      spellDamage(0, p1, e1, 100, 300),
      spellDamage(500, e1, p1, 400, 5000),
      spellDamage(600, e1, cat, 400, 700),
      spellDamage(700, p1, p1, 124255, 90),
      spellDamage(800, p2, p1, 100, 60),
      spellDamage(1000, p2, e1, 100, 200),
    ));
    expect(v.totalDamage).toBe(500);
    expect(v.bySource.reduce((sum, e) => sum + e.value, 0)).toBe(v.totalDamage);
  });

  it("counts effective healing: heals less overheal, plus the absorbs of a player's shields", () => {
    const v = run<HealingDoneValue>('hps.overall', lines(
      text,
      absorbed(11000, e2, p2, p1, 17, 25),
      absorbed(11000, e2, p1, cat, 17, 15),
      absorbed(11000, p1, e1, e1, 99, 1000),
      heal(11000, e1, e1, 500, 4000),
      heal(11000, p1, p2, 300, 10, 60),
    ));
    // p2: 50 - 20 and 30; p1: 25 and 15 absorbed by its cat's shield, and a heal all overheal.
    expect(v).toMatchObject({ totalHealing: 100, rawHealing: 90, durationSeconds: 11, overhealPctAvailable: true });
    expect(v.bySource.map((e) => [e.name, e.value, e.hps])).toEqual([['Beta-Realm', 60, 60 / 11], ['Alpha-Realm', 40, 40 / 11]]);
  });

  it('breaks damage down by target and spell without owner mapping, swings as Melee', () => {
    const v = run<DamageBreakdownValue>('dps.breakdown', text);
    expect(v.byTarget.map((e) => [e.name, e.value])).toEqual([
      ['Enemy 1', 450],
      ['Enemy 2', 300],
      ['Alpha-Realm', 40],
      ['Beta-Realm', 10],
    ]);
    expect(v.bySpell.map((e) => [e.id, e.name, e.value])).toEqual([
      [100, 'Spell 100', 600],
      [200, 'Spell 200', 150],
      [0, 'Melee', 40],
      [400, 'Spell 400', 10],
    ]);
  });

  it('sums damage taken by any target', () => {
    const v = run<DamageTakenValue>('damageTaken', text);
    expect(v).toMatchObject({ totalTaken: 800, avoidable: null, unavoidable: null });
    expect(v.byActor.map((e) => e.value)).toEqual([450, 300, 40, 10]);
  });

  it('counts a melee hit logged as a swing and its landed twin once', () => {
    const melee = lines(header(0), swingPair(1000, e1, p1, 40));
    expect(run<DamageTakenValue>('damageTaken', melee).totalTaken).toBe(40);
    expect(run<DamageBreakdownValue>('dps.breakdown', melee).bySpell).toEqual([{ id: 0, name: 'Melee', value: 40 }]);
  });

  it.each([
    ['one record', { start: 2, end: 3 }],
    ['records in one millisecond', { start: 0, end: 2 }],
    ['an empty range', { start: 3, end: 3 }],
  ])('a range of %s has no duration and no rates', (_name, range) => {
    const v = run<DamageDoneValue>('dps.overall', text, range);
    expect(v.durationSeconds).toBe(0);
    expect(v.raidDps).toBe(0);
    expect(v.bySource.every((e) => e.dps === 0)).toBe(true);
  });

  it('limits the totals to the range', () => {
    expect(run<DamageDoneValue>('dps.overall', text, { start: 2, end: 5 }).totalDamage).toBe(450);
  });
});

describe('interrupts and dispels', () => {
  const text = lines(
    summon(0, p2, cat),
    interrupt(0, p1, e1),
    interrupt(100, cat, e1, 19647),
    interrupt(200, p1, e2),
    dispel(300, p2, p1),
    dispel(400, p2, p2),
  );

  it("counts per source, a pet's interrupt for its owner", () => {
    const i = run<InterruptsValue>('interrupts', text);
    expect(i.total).toBe(3);
    expect(i.successRateAvailable).toBe(false);
    expect(i.bySource.map((e) => [e.name, e.value])).toEqual([['Alpha-Realm', 2], ['Beta-Realm', 1]]);
    const d = run<DispelsValue>('dispels', text);
    expect(d).toEqual({ total: 2, bySource: [{ id: expect.any(Number), name: 'Beta-Realm', value: 2 }] });
  });

  it('answers zero for a log without them', () => {
    const quiet = lines(spellDamage(0, p1, e1, 1, 1));
    expect(run('interrupts', quiet)).toEqual({ total: 0, bySource: [], successRateAvailable: false });
    expect(run('dispels', quiet)).toEqual({ total: 0, bySource: [] });
  });
});
