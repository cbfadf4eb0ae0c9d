// The rules every analytic shares: which records a range selects, which UNIT_DIED is a death, which
// melee line counts, and order questions answered by record index where a log has no times.
import { describe, expect, it } from 'vitest';
import { AnalysisCache } from './analysis-cache';
import type { DamageBreakdownValue } from './damage-breakdown';
import type { DamageDoneValue } from './damage-done';
import type { DamageTakenValue } from './damage-taken';
import type { DeathsValue } from './deaths';
import {
  died, enemy, header, heal, keyStart, lines, player, spellDamage, swing, swingPair, swingPairWithAmounts, withoutYear,
} from './fixture-lines';
import { finiteOrNull, inRecordWindow, isPlayerDeath, recordWindowOf } from './helpers';
import { createRegistry } from './list';
import { storeOf, usingRealParser } from './test-store';
import type { AnalyticsContext, EventStore } from './types';

const registry = createRegistry();
const p1 = player(1, 'Alpha-Realm');
const p2 = player(2, 'Beta-Realm');
const e1 = enemy(1);

function run<V>(id: string, store: EventStore, range?: { start: number; end: number }): V {
  const ctx: AnalyticsContext = { store, segments: [] };
  if (range) ctx.range = range;
  return registry.get(id)!.run(ctx) as V;
}

describe.skipIf(!usingRealParser())('shared analytics rules', () => {
  // Records 0 … 5 at 0, 1000, … ms; record 3 is the only one at 3000.
  const text = lines(
    header(0),
    spellDamage(1000, e1, p1, 1, 10),
    spellDamage(2000, e1, p1, 2, 20),
    spellDamage(3000, e1, p1, 3, 30),
    spellDamage(4000, e1, p1, 4, 40),
    spellDamage(5000, e1, p1, 5, 50),
  );
  const dated = storeOf(text);
  const undated = storeOf(withoutYear(text));
  const selected = (store: EventStore, range?: { start: number; end: number }) => {
    const ctx: AnalyticsContext = { store, segments: [] };
    if (range) ctx.range = range;
    const w = recordWindowOf(ctx);
    const out: number[] = [];
    for (let i = 0; i < store.count; i++) if (inRecordWindow(w, i, store.ts[i]!)) out.push(i);
    return { byIndex: w.byIndex, out };
  };

  it.each([
    ['no range: the whole store, by index', dated, undefined, { byIndex: true, out: [0, 1, 2, 3, 4, 5] }],
    ['a range on a dated log: by time', dated, { start: 2, end: 4 }, { byIndex: false, out: [2, 3] }],
    ['a range reaching the end: open end', dated, { start: 4, end: 6 }, { byIndex: false, out: [4, 5] }],
    ['a range on a log without a year: by index', undated, { start: 2, end: 4 }, { byIndex: true, out: [2, 3] }],
    ['an empty range on a log without a year', undated, { start: 3, end: 3 }, { byIndex: true, out: [] }],
  ])('record window: %s', (_name, store, range, expected) => {
    expect(selected(store, range)).toEqual(expected);
  });

  it('the records of an undated range are those of the dated one', () => {
    for (const range of [{ start: 1, end: 3 }, { start: 0, end: 6 }, { start: 5, end: 6 }]) {
      expect(selected(undated, range).out).toEqual(selected(dated, range).out);
    }
  });

  it.each([
    ['a plain death (flag 0)', died(0, p1), true],
    ['Feign Death (flag 1)', died(0, p1, { unconscious: 1 }), false],
    ['the longer form, flag 0 after a recap id of 1', died(0, p1, { recapId: 1, unconscious: 0 }), true],
    ['the longer form, flag 1', died(0, p1, { recapId: 77, unconscious: 1 }), false],
    ['an enemy', died(0, e1), false],
    ['not a UNIT_DIED', spellDamage(0, e1, p1, 1, 1), false],
  ])('isPlayerDeath: %s', (_name, line, expected) => {
    const store = storeOf(lines(line));
    expect(isPlayerDeath(store, 0)).toBe(expected);
    expect(isPlayerDeath(store, 1)).toBe(false);
    expect(isPlayerDeath(store, -1)).toBe(false);
  });

  it('leaves Feign Death out of the deaths, their last hits and the timer penalty', () => {
    const store = storeOf(lines(
      keyStart(0, [147]),
      spellDamage(100, e1, p1, 111, 50),
      died(200, p1, { unconscious: 1 }),
      spellDamage(300, e1, p2, 222, 60),
      died(400, p2),
      died(500, p1, { unconscious: 1 }),
    ));
    const v = run<DeathsValue>('deaths', store);
    expect(v).toMatchObject({ count: 1, timerPenaltySeconds: 15 });
    expect(v.deaths.map((d) => [d.name, d.lastHitSpellId])).toEqual([['Beta-Realm', 222]]);
    const index = AnalysisCache.for(store).unitEvents();
    expect(index.deathsByUnit.get(store.targetGuid[2]!)).toBeUndefined();
    expect(index.firstDeathIndexAfter(store.targetGuid[4]!, 0)).toBe(4);
  });

  it.each([
    ['the usual pair, its attacker line 38 fields long', swingPair],
    ['a pair whose swing line carries the block and the amount', swingPairWithAmounts],
  ])('counts a melee hit once: %s', (_name, pair) => {
    const store = storeOf(lines(header(0), pair(1000, e1, p1, 40, { hp: 60, maxHp: 100 }), pair(2000, p1, e1, 25)));
    expect(run<DamageTakenValue>('damageTaken', store).totalTaken).toBe(65);
    expect(run<DamageDoneValue>('dps.overall', store).bySource.map((e) => [e.name, e.value])).toEqual([['Alpha-Realm', 25]]);
    expect(run<DamageBreakdownValue>('dps.breakdown', store).bySpell).toEqual([{ id: 0, name: 'Melee', value: 65 }]);
    // The landed line still gives the target's HP.
    expect(AnalysisCache.for(store).hpTimeline().hpAt(store.targetGuid[2]!, store.ts[2]!)?.currentHp).toBe(60);
  });

  it('finds a death\'s last hit past the swing line of the killing melee hit', () => {
    const store = storeOf(lines(spellDamage(0, e1, p1, 111, 50), swingPairWithAmounts(10, e1, p1, 50), died(20, p1)));
    expect(run<DeathsValue>('deaths', store).deaths[0]!.lastHitSpellId).toBeUndefined();
  });

  it.each([
    [1234.5, 1234.5],
    [0, 0],
    [-3, -3],
    [NaN, null],
    [Infinity, null],
    [-Infinity, null],
  ])('finiteOrNull(%s) is %s', (x, expected) => {
    expect(finiteOrNull(x)).toBe(expected);
  });

  describe('order questions on a log without times', () => {
    const store = storeOf(withoutYear(lines(
      header(0),
      spellDamage(1000, e1, p1, 1, 100, { hp: 900 }),
      heal(2000, p2, p1, 5, 50, 0),
      spellDamage(3000, e1, p1, 2, 300, { hp: 650 }),
      heal(4000, p2, p1, 6, 400, 100),
      died(5000, p1),
      heal(6000, p2, p1, 7, 30, 0),
    )));
    const unit = store.targetGuid[1]!;

    it('has no times at all', () => {
      expect([...store.ts.subarray(0, store.count)].every(Number.isNaN)).toBe(true);
    });

    it.each([
      [0, undefined],
      [1, 900],
      [2, 1000],
      [3, 650],
      [5, 1000],
    ])('the HP at or before record %i is %s', (i, hp) => {
      expect(AnalysisCache.for(store).hpTimeline().hpAtIndex(unit, i)?.currentHp).toBe(hp);
    });

    it('finds the next heal and the next death by record', () => {
      const index = AnalysisCache.for(store).unitEvents();
      expect(index.firstHealAfterIndex(unit, 1, 0)?.eventIndex).toBe(2);
      expect(index.firstHealAfterIndex(unit, 2, 100)?.eventIndex).toBe(4);
      expect(index.firstHealAfterIndex(unit, 4, 0)?.eventIndex).toBe(6);
      expect(index.firstHealAfterIndex(unit, 6, 0)).toBeUndefined();
      expect(index.firstDeathIndexAfter(unit, 0)).toBe(5);
      expect(index.firstDeathIndexAfter(unit, 5)).toBeUndefined();
    });
  });
});
