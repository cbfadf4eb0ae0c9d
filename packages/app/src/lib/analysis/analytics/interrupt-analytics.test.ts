// Interrupt priority and accountability on small logs run through the real parser.
import { describe, expect, it } from 'vitest';
import { SpellTable } from '../mechanics';
import { auraApplied, castStart, castSuccess, feignDeath, interruptWithoutSpell, withoutYear } from './cast-lines';
import { combatant, died, enemy, interrupt, lines, pet, player, spellDamage, summon } from './fixture-lines';
import type { AccountabilityValue } from './interrupts-accountability';
import { measureAccountability } from './interrupts-accountability';
import { measureInterruptPriority } from './interrupts-priority';
import type { AnalyticsContext, IndexRange } from './types';
import { storeOf } from './test-store';

const DANGEROUS = 500;
const REGULAR = 501;
const LISTED_NOT_INTERRUPTIBLE = 502;
const UNLISTED = 503;
const OTHER_DANGEROUS = 504;

const table = SpellTable.fromData(
  {
    spells: [
      { spellId: DANGEROUS, interruptible: true },
      { spellId: REGULAR, interruptible: true },
      { spellId: LISTED_NOT_INTERRUPTIBLE },
      { spellId: OTHER_DANGEROUS, interruptible: true },
    ],
  },
  {
    spells: {
      [DANGEROUS]: { interruptPriority: 'dangerous' },
      [LISTED_NOT_INTERRUPTIBLE]: { interruptPriority: 'dangerous' },
      [OTHER_DANGEROUS]: { interruptPriority: 'dangerous' },
    },
  },
);

function ctxOf(text: string, range?: IndexRange): AnalyticsContext {
  const ctx: AnalyticsContext = { store: storeOf(text), segments: [], spellTable: table };
  if (range) ctx.range = range;
  return ctx;
}

// Arms warrior (Pummel, 15 s), fire mage (Counterspell, 24 s), holy paladin, protection warrior.
const rogue = player(1, 'Rogue-Realm');
const mage = player(2, 'Mage-Realm');
const healer = player(3, 'Healer-Realm');
const tank = player(4, 'Tank-Realm');
const stranger = player(5, 'Stranger-Realm');
const mob = enemy(1);
const roster = [combatant(0, rogue, { specId: 71 }), combatant(0, mage, { specId: 63 }), combatant(0, healer, { specId: 65 }), combatant(0, tank, { specId: 73 })];
const tick = (...a: Parameters<typeof spellDamage>) => spellDamage(...a).replace('SPELL_DAMAGE,', 'SPELL_PERIODIC_DAMAGE,');
// Every player shows up in an event, so each is an actor of the store.
const presence = [rogue, mage, healer, tank, stranger].map((p, k) => castSuccess(1 + k, p, mob, 9000 + k));

describe('interrupts.priority', () => {
  const log = lines(
    ...roster,
    interrupt(1000, rogue, mob, 6552, DANGEROUS),
    interrupt(2000, mage, mob, 2139, REGULAR),
    interrupt(3000, rogue, mob, 6552, UNLISTED),
    interruptWithoutSpell(4000, mage, mob, 2139),
    castSuccess(5000, mob, rogue, DANGEROUS),
    castSuccess(5100, mob, rogue, DANGEROUS),
    castSuccess(6000, mob, rogue, REGULAR),
    castSuccess(7000, mob, rogue, LISTED_NOT_INTERRUPTIBLE),
    castSuccess(8000, mob, rogue, UNLISTED),
    // A player's cast of an interruptible spell is no enemy cast getting through.
    castSuccess(9000, rogue, mob, DANGEROUS),
    castStart(9500, mob, DANGEROUS),
  );

  it('splits successes and misses by the table priority', () => {
    const v = measureInterruptPriority(ctxOf(log));
    expect(v.total).toBe(4);
    expect(v.byPriority).toEqual({
      dangerous: { success: 1, missed: 2 },
      regular: { success: 1, missed: 1 },
      // The unlisted spell and the interrupt that names no spell.
      unknown: { success: 2, missed: 0 },
    });
    expect(v.successRateByPriority).toEqual({ dangerous: 1 / 3, regular: 0.5, unknown: 1 });
    expect(v.bySource.map((e) => [e.name, e.value])).toEqual([['Rogue-Realm', 2], ['Mage-Realm', 2]]);
    expect(v.bySourceDangerous.map((e) => [e.name, e.value])).toEqual([['Rogue-Realm', 1]]);
    expect(v.coverageNote).toBe('Priority split is bounded by curated spell-table coverage; spells absent from the table fall into "unknown".');
  });

  it('gives null rates and unknown successes without a table', () => {
    const ctx = ctxOf(log);
    delete ctx.spellTable;
    const v = measureInterruptPriority(ctx);
    expect(v.byPriority.unknown).toEqual({ success: 4, missed: 0 });
    expect(v.successRateByPriority).toEqual({ dangerous: null, regular: null, unknown: 1 });
  });

  // Records 0–3 are the combatant lines. The range [5, 8) starts at 2000 ms and ends before the first
  // record at 4000 ms: by time it takes record 4 too and leaves out record 7, which shares 4000 ms.
  it.each([
    ['with times: records before the range sharing its first millisecond count', (t: string) => t, { start: 5, end: 8 }, 3, 0],
    ['without times: the index range', withoutYear, { start: 5, end: 8 }, 2, 1],
  ])('%s', (_name, form, range, total, missed) => {
    // A second interrupt in the first interrupt's millisecond, just before the range.
    const text = lines(...roster, interrupt(2000, rogue, mob, 6552, DANGEROUS), interrupt(2000, mage, mob, 2139, REGULAR),
      interrupt(3000, rogue, mob, 6552, REGULAR), castSuccess(4000, mob, rogue, DANGEROUS), interrupt(4000, mage, mob, 2139, DANGEROUS),
      castSuccess(4000, mob, rogue, REGULAR));
    const v = measureInterruptPriority(ctxOf(form(text), range));
    expect(v.total).toBe(total);
    expect(v.byPriority.dangerous.missed + v.byPriority.regular.missed).toBe(missed);
  });

  it('takes records by time also where the log steps back in time', () => {
    // Records 4–7 at 1000, 3000, 1500 and 2500 ms. The range [5, 7) runs from 3000 ms to the 2500 ms
    // of record 7: an empty window. The range [4, 7) runs from 1000 ms to 2500 ms: records 4 and 6,
    // not record 5 at 3000 ms, though it lies between them.
    const text = lines(...roster, interrupt(1000, rogue, mob, 6552, DANGEROUS), interrupt(3000, mage, mob, 2139, DANGEROUS),
      interrupt(1500, rogue, mob, 6552, DANGEROUS), interrupt(2500, mage, mob, 2139, DANGEROUS));
    expect(measureInterruptPriority(ctxOf(text, { start: 5, end: 7 })).total).toBe(0);
    expect(measureInterruptPriority(ctxOf(text, { start: 4, end: 7 })).bySource.map((e) => [e.name, e.value]))
      .toEqual([['Rogue-Realm', 2]]);
  });
});

describe('interrupts.accountability', () => {
  const account = (text: string, range?: IndexRange) => measureAccountability(ctxOf(text, range));
  const row = (v: AccountabilityValue, name: string) => v.players.find((p) => p.name === name);

  it('lists the damage dealers with a combatant line only, in actor order, with their interrupt', () => {
    const v = account(lines(...presence, ...roster));
    expect(v.players).toEqual([
      { id: expect.any(Number), name: 'Rogue-Realm', interruptSpellId: 6552, interruptName: 'Pummel', interrupted: 0, missed: 0, damageAllowed: 0 },
      { id: expect.any(Number), name: 'Mage-Realm', interruptSpellId: 2139, interruptName: 'Counterspell', interrupted: 0, missed: 0, damageAllowed: 0 },
    ]);
    expect(v.damageWindowMs).toBe(8000);
  });

  // Each case: the lines after the roster, then per player [missed, damageAllowed] and the totals.
  it.each([
    [
      'a completed cast charges every ready damage dealer with the miss and its damage within 8 s',
      [castSuccess(20_000, mob, null, DANGEROUS), spellDamage(21_000, mob, healer, DANGEROUS, 300), spellDamage(28_000, mob, tank, DANGEROUS, 200),
        spellDamage(28_001, mob, tank, DANGEROUS, 999), spellDamage(22_000, mob, mob, DANGEROUS, 999)],
      { Rogue: [1, 500], Mage: [1, 500] }, 1, 0,
    ],
    [
      'periodic ticks of the cast spell count beside its direct hits',
      [castSuccess(20_000, mob, null, DANGEROUS), tick(21_000, mob, healer, DANGEROUS, 100), spellDamage(21_500, mob, tank, DANGEROUS, 200),
        tick(27_000, mob, tank, DANGEROUS, 50), tick(28_500, mob, tank, DANGEROUS, 999), tick(22_000, mob, healer, REGULAR, 999)],
      { Rogue: [1, 350], Mage: [1, 350] }, 1, 0,
    ],
    [
      'damage under another spell id adds nothing',
      [castSuccess(20_000, mob, null, DANGEROUS), spellDamage(21_000, mob, healer, OTHER_DANGEROUS, 300), spellDamage(21_000, mob, healer, REGULAR, 300)],
      { Rogue: [1, 0], Mage: [1, 0] }, 1, 0,
    ],
    [
      'a dead player is not charged until its next cast',
      [died(10_000, rogue), castSuccess(20_000, mob, null, DANGEROUS), castStart(30_000, rogue, 1234), castSuccess(40_000, mob, null, DANGEROUS)],
      { Rogue: [1, 0], Mage: [2, 0] }, 2, 0,
    ],
    [
      'Feign Death is no death',
      [feignDeath(10_000, rogue), castSuccess(20_000, mob, null, DANGEROUS)],
      { Rogue: [1, 0], Mage: [1, 0] }, 1, 0,
    ],
    [
      'a regular interrupt 2 s before excuses nothing; a dangerous one does within the cooldown',
      [interrupt(18_000, rogue, mob, 6552, REGULAR), interrupt(18_000, mage, mob, 2139, OTHER_DANGEROUS), castSuccess(20_000, mob, null, DANGEROUS)],
      { Rogue: [1, 0], Mage: [0, 0] }, 1, 1,
    ],
    [
      'a dangerous interrupt a full cooldown before excuses nothing',
      [interrupt(5_000, rogue, mob, 6552, OTHER_DANGEROUS), interrupt(5_000, mage, mob, 2139, OTHER_DANGEROUS), castSuccess(20_000, mob, null, DANGEROUS)],
      { Rogue: [1, 0], Mage: [0, 0] }, 1, 2,
    ],
    [
      'a cast in the table but not interruptible, a regular cast and a player cast are no misses',
      [castSuccess(20_000, mob, null, LISTED_NOT_INTERRUPTIBLE), castSuccess(21_000, mob, null, REGULAR), castSuccess(22_000, rogue, mob, DANGEROUS)],
      { Rogue: [0, 0], Mage: [0, 0] }, 0, 0,
    ],
  ])('%s', (_name, ls, expected, completed, stopped) => {
    const v = account(lines(...presence, ...roster, ...ls));
    for (const [name, [missed, damage]] of Object.entries(expected)) {
      expect(row(v, `${name}-Realm`), name).toMatchObject({ missed, damageAllowed: damage });
    }
    expect(v.dangerousCompleted).toBe(completed);
    expect(v.dangerousInterrupted).toBe(stopped);
  });

  it('counts interrupts of dangerous casts in the window and collects damage past its end', () => {
    const text = lines(...presence, ...roster,
      interrupt(10_000, rogue, mob, 6552, DANGEROUS), interrupt(11_000, healer, mob, 96231, DANGEROUS),
      castSuccess(40_000, mob, null, DANGEROUS), castSuccess(41_000, mob, null, 77), spellDamage(48_000, mob, healer, DANGEROUS, 400));
    const first = 9; // the rogue's interrupt
    const whole = account(text);
    expect(row(whole, 'Rogue-Realm')!.interrupted).toBe(1);
    expect(whole.dangerousInterrupted).toBe(2);
    // The window ends before the damage lands; the damage still counts.
    const v = account(text, { start: first, end: first + 4 });
    expect(v.dangerousCompleted).toBe(1);
    expect(row(v, 'Rogue-Realm')).toMatchObject({ interrupted: 1, missed: 1, damageAllowed: 400 });
    const before = account(text, { start: 0, end: first });
    expect(before).toMatchObject({ dangerousCompleted: 0, dangerousInterrupted: 0 });
  });

  it("credits a pet's kick to its owner in every per-player figure", () => {
    const warlock = player(6, 'Warlock-Realm');
    const felhunter = pet(1);
    const text = lines(...presence, ...roster, combatant(0, warlock, { specId: 265 }), summon(1, warlock, felhunter),
      castSuccess(2, warlock, mob, 686),
      interrupt(10_000, felhunter, mob, 19647, DANGEROUS), castSuccess(20_000, mob, null, DANGEROUS));
    const priority = measureInterruptPriority(ctxOf(text));
    expect(priority.bySource.map((e) => [e.name, e.value])).toEqual([['Warlock-Realm', 1]]);
    expect(priority.bySourceDangerous.map((e) => [e.name, e.value])).toEqual([['Warlock-Realm', 1]]);
    // Spell Lock's 24 s cooldown still runs at the cast 10 s later: no miss for the warlock.
    expect(row(account(text), 'Warlock-Realm')).toMatchObject({ interruptSpellId: 19647, interrupted: 1, missed: 0 });
  });

  it('without times keeps the order questions exact and leaves readiness and damage open', () => {
    const text = withoutYear(lines(...presence, ...roster, died(1000, mage), interrupt(10_000, rogue, mob, 6552, DANGEROUS),
      castSuccess(20_000, mob, null, DANGEROUS), spellDamage(21_000, mob, healer, DANGEROUS, 300)));
    const v = account(text);
    expect(v.dangerousCompleted).toBe(1);
    expect(v.dangerousInterrupted).toBe(1);
    expect(row(v, 'Rogue-Realm')).toMatchObject({ interrupted: 1, missed: null, damageAllowed: null });
    // Dead, so not charged: that needs no time.
    expect(row(v, 'Mage-Realm')).toMatchObject({ missed: 0, damageAllowed: 0 });
  });

  it('an aura of a dangerous spell is no completed cast', () => {
    const v = account(lines(...presence, ...roster, auraApplied(20_000, mob, rogue, DANGEROUS)));
    expect(v.dangerousCompleted).toBe(0);
  });
});
