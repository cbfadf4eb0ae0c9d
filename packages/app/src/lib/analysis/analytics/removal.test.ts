import { describe, expect, it } from 'vitest';
import { aura, dispelOf, hit, undated } from './aura-lines';
import { measureDispelPriority } from './dispel-priority';
import { combatant, enemy, header, lines, pet, player } from './fixture-lines';
import { pairKey } from './aura-events';
import { measureRemoval, type RemovalValue } from './removal';
import { CLEANSE, CURSE, FREEDOM, HEX, HOLY_PALADIN, SIPHON, SNARE, SPARK, UNCURATED, removalTable } from './removal-table';
import { storeOf } from './test-store';
import type { AnalyticsContext, IndexRange } from './types';

const p1 = player(1, 'Alpha-Realm');
const p2 = player(2, 'Beta-Realm');
const healer = player(3, 'Mender-Realm');
const e1 = enemy(1);
const cat = pet(1);

const ctxOf = (text: string, range?: IndexRange): AnalyticsContext => {
  const ctx: AnalyticsContext = { store: storeOf(text), segments: [], spellTable: removalTable };
  if (range) ctx.range = range;
  return ctx;
};
const on = (ms: number, spell: number, dst = p1, src = e1) => aura(ms, 'SPELL_AURA_APPLIED', src, dst, spell);
const off = (ms: number, spell: number, dst = p1, src = e1) => aura(ms, 'SPELL_AURA_REMOVED', src, dst, spell);
/** The group: a Holy Paladin, whose kit brings Cleanse and Blessing of Freedom. */
const group = [header(), combatant(0, healer, { specId: HOLY_PALADIN })];
const removal = (ls: string[], range?: IndexRange) => measureRemoval(ctxOf(lines(...group, ...ls), range));

describe('removal.cleanse', () => {
  it('credits a dispel 3 s after the application', () => {
    const v = removal([on(1000, HEX), dispelOf(4000, healer, p1, CLEANSE, HEX), off(4000, HEX), hit(9000, e1, p2, 900)]);
    expect(v.overall).toMatchObject({ applied: 1, removed: 1, missed: 0, activeSeconds: 3 });
    expect(v.byDebuff.map((d) => [d.name, d.applied, d.removed, d.latency.percentiles.p50])).toEqual([['Hex Bolt', 1, 1, 3000]]);
    expect(v.byRemover).toEqual([{ spellId: CLEANSE, name: `Dispel ${CLEANSE}`, count: 1 }]);
  });

  it.each([
    ['fell off while the healer\'s Cleanse was never used: fixable', [], { missedFixable: 1, missedCooldownBlocked: 0, removableSeconds: 2 }, [CLEANSE]],
    ['Cleanse used 251 ms after the application: free at the application, fixable', [dispelOf(1251, healer, p2, CLEANSE, 9999)],
      { missedFixable: 1, missedCooldownBlocked: 0, removableSeconds: 2 }, [CLEANSE]],
    ['Cleanse used 250 ms after the application: busy from the application on, cooldown-blocked', [dispelOf(1250, healer, p2, CLEANSE, 9999)],
      { missedFixable: 0, missedCooldownBlocked: 1, missedCooldownBlockedSeconds: 2, removableSeconds: 0 }, []],
    ['Cleanse used 7 s before: free again at 1,000 + 8,000 − 7,000 ms', [dispelOf(-7000 + 1000, healer, p2, CLEANSE, 9999)],
      { missedFixable: 1, removableSeconds: 1 }, [CLEANSE]],
  ])('%s', (_name, uses, overall, unused) => {
    const v = removal([...uses, on(1000, HEX), off(3000, HEX)]);
    expect(v.overall).toMatchObject({ applied: 1, removed: 0, missed: 1, missedRemovable: 1, missedSeconds: 2, ...overall });
    expect(v.unusedRemovers.map((r) => r.spellId)).toEqual(unused);
    expect(v.byDebuff[0]!.removerCandidates.map((c) => c.spellId)).toEqual([CLEANSE]);
  });

  it('counts a dispel that came after the aura had already gone as a miss', () => {
    const v = removal([on(1000, HEX), off(2000, HEX), dispelOf(2500, healer, p1, CLEANSE, HEX)]);
    expect(v.overall).toMatchObject({ applied: 1, removed: 0, missed: 1 });
    expect(v.byRemover).toEqual([]);
  });

  it('credits a remover buff landing within 150 ms of the removal, and only one that can remove it', () => {
    const freed = removal([on(1000, SNARE), aura(1900, 'SPELL_AURA_APPLIED', healer, p1, FREEDOM, 'BUFF'), off(2000, SNARE)]);
    expect(freed.byRemover.map((r) => [r.spellId, r.count])).toEqual([[FREEDOM, 1]]);
    expect(freed.byDebuff[0]!.latency.percentiles.p50).toBe(1000);
    const late = removal([on(1000, SNARE), aura(1849, 'SPELL_AURA_APPLIED', healer, p1, FREEDOM, 'BUFF'), off(2000, SNARE)]);
    expect(late.overall.removed).toBe(0);
    const wrong = removal([on(1000, HEX), aura(1990, 'SPELL_AURA_APPLIED', healer, p1, FREEDOM, 'BUFF'), off(2000, HEX)]);
    expect(wrong.overall.removed).toBe(0);
  });

  it('scores only enemy debuffs on players', () => {
    const v = removal([on(1000, HEX, p1, p2), on(1000, HEX, cat), on(1000, UNCURATED)]);
    expect(v.overall.applied).toBe(0);
  });

  it('counts heal-through debuffs apart, with early clears strictly inside the duration less 250 ms', () => {
    const v = removal([on(1000, SIPHON), off(6749, SIPHON), on(10000, SIPHON, p2), off(15750, SIPHON, p2)]);
    expect(v.byDebuff).toEqual([]);
    expect(v.overall).toMatchObject({ applied: 0, healThrough: 2 });
    expect(v.healThrough).toEqual([{ spellId: SIPHON, name: 'Siphon', applied: 2, clearedEarly: 1 }]);
  });

  it('ends a debuff never removed and without a duration at the store\'s last record when the window reaches the end', () => {
    const ls = [on(1000, CURSE), hit(6000, e1, p2, 900)];
    for (const range of [undefined, { start: 1, end: 4 }]) {
      const v = removal(ls, range);
      expect(v.overall).toMatchObject({ applied: 1, missed: 1, activeSeconds: 5, missedSeconds: 5, removableSeconds: 5 });
      expect([v.byDebuff[0]!.activeSeconds, v.byDebuff[0]!.removableSeconds]).toEqual([5, 5]);
    }
    // A window that ends earlier caps it there.
    expect(removal([...ls, hit(9000, e1, p2, 900)], { start: 1, end: 3 }).overall.activeSeconds).toBe(5);
  });

  it('has no candidates without a remover in the group', () => {
    const v = measureRemoval(ctxOf(lines(header(), on(1000, HEX), off(3000, HEX))));
    expect(v.overall).toMatchObject({ missed: 1, missedRemovable: 1, missedFixable: 0, missedCooldownBlocked: 0 });
    expect(v.byDebuff[0]!.removerCandidates).toEqual([]);
  });

  it('goes by record order on a log without times: counts exact, seconds and the fixable split null', () => {
    const v: RemovalValue = removal([on(1000, HEX), dispelOf(4000, healer, p1, CLEANSE, HEX), off(4000, HEX), on(5000, HEX, p2), off(6000, HEX, p2), hit(6200, e1, p1, 900),
      dispelOf(6500, healer, p2, CLEANSE, HEX)].map(undated));
    expect(v.overall).toEqual({
      applied: 2, removed: 1, missed: 1, missedRemovable: 1, missedFixable: null, missedCooldownBlocked: null, healThrough: 0,
      activeSeconds: null, missedSeconds: null, missedCooldownBlockedSeconds: null, removableSeconds: null,
    });
    expect(v.byRemover.map((r) => r.count)).toEqual([1]);
    expect(v.byDebuff[0]!.latency.count).toBe(0);
  });
});

describe('dispels.priority', () => {
  it('splits successes and misses by priority and credits dangerous dispels to the dispeller', () => {
    const v = measureDispelPriority(ctxOf(lines(
      header(),
      on(1000, HEX), dispelOf(1400, healer, p1, CLEANSE, HEX), off(1400, HEX),
      on(2000, HEX, p2), dispelOf(2100, healer, p2, CLEANSE, HEX), off(2100, HEX, p2),
      on(3000, SPARK), off(3500, SPARK), dispelOf(3600, healer, p1, CLEANSE, SPARK),
      on(4000, SPARK, cat), dispelOf(4100, healer, cat, CLEANSE, SPARK),
      on(5000, UNCURATED), dispelOf(5100, healer, p1, CLEANSE, UNCURATED),
    )));
    expect(v.byPriority.dangerous).toEqual({ success: 2, miss: 0, latency: { count: 2, mean: 250, percentiles: { p50: 100, p95: 400 } } });
    expect([v.byPriority.regular.success, v.byPriority.regular.miss]).toEqual([0, 1]);
    expect(v.bySourceDangerous.map((e) => [e.name, e.value])).toEqual([['Mender-Realm', 2]]);
  });

  it.each([
    ['the dispel before the removal', [dispelOf(1400, healer, p1, CLEANSE, HEX), off(1400, HEX)], 1],
    ['the removal written just before its dispel, as the game does', [off(1400, HEX), dispelOf(1400, healer, p1, CLEANSE, HEX)], 1],
    ['two stacks: both removals, then both dispels', [on(1100, HEX, p1, enemy(2)), off(1400, HEX), off(1400, HEX, p1, enemy(2)),
      dispelOf(1400, healer, p1, CLEANSE, HEX), dispelOf(1400, healer, p1, CLEANSE, HEX)], 2],
    ['another record between the removal and the dispel', [off(1400, HEX), hit(1500, e1, p2, 900), dispelOf(1600, healer, p1, CLEANSE, HEX)], 0],
  ])('on a log without times decides by record order: %s', (_name, ls, success) => {
    const text = undated(lines(header(), on(1000, HEX), ...ls));
    const v = measureDispelPriority(ctxOf(text));
    expect([v.byPriority.dangerous.success, v.byPriority.dangerous.latency.count]).toEqual([success, 0]);
    expect(measureRemoval(ctxOf(text)).overall.removed).toBe(success);
  });
});

describe('aura pair keys', () => {
  // Dispels are keyed by the removed aura's id as the log wrote it, which may be any number.
  const pairs: [number, number][] = [
    [1, 0], [0, 1], [1, 1], [2, 0x1_0000_0000 - 1], [3, 0x1_0000_0000], [1, 0x1_0000_0000 + 1], [2, 1],
    [1, -1], [1, 1.5], [0xfffff, 7], [0x100000, 7], [1, 2 ** 53], [1, Number.NaN], [1, Number.POSITIVE_INFINITY],
  ];
  it('gives every pair its own key and the same pair the same key', () => {
    const keys = pairs.map(([p, s]) => pairKey(p, s));
    expect(new Set(keys).size).toBe(pairs.length);
    expect(pairs.map(([p, s]) => pairKey(p, s))).toEqual(keys);
  });
});
