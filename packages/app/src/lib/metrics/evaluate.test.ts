import { describe, expect, it } from 'vitest';
import { storeOf, usingRealParser } from '../analysis/analytics/test-store';
import { findLogOwner } from '../analysis/roster';
import { BASE_MS, log, units, type LogBuilder, type Unit } from '../analysis/testing';
import { NOTES, evaluateCustomMetrics, normalizeRequestRules, type MetricsReport } from './evaluate';
import { ruleFromObject } from './rules';

const S = 1000;
const me = units.player('Me', 1);
const ally = units.player('Ally', 2);
const boar = units.npc(100, 'Boar', 1);
const wolf = units.npc(101, 'Wolf', 2);
const pet = units.pet(200, 'Spot', 1);
const stranger = { ...units.player('Stranger', 3), flags: 0x512 };

const RUNIC_POWER = 6;

/** An advanced cast line carrying the caster's power snapshot. */
function castWithPower(b: LogBuilder, t: number, who: Unit, powerType: number | string, current: number | string): LogBuilder {
  const block = [`${who.guid}`, '0000000000000000', '100', '100', '0', '0', '0', '0', '0', '0', String(powerType), String(current), '100', '0', '1.0', '2.0', '0', '0.5', '100'];
  return b.unitEvent(t, 'SPELL_CAST_SUCCESS', who, units.none, [49998, 'Death Strike', 1], ...block);
}

const aura = (b: LogBuilder, t: number, event: string, dst: Unit, spellId = 77, type = 'BUFF') =>
  b.unitEvent(t, event, me, dst, [spellId, 'Shield', 1], type);
const cast = (b: LogBuilder, t: number, src: Unit, spellId: number) => b.unitEvent(t, 'SPELL_CAST_SUCCESS', src, units.none, [spellId, 'Blast', 4]);

/** A log running from 0 to `endMs`: a header first, a marker line last. */
function runLog(endMs: number, fill: (b: LogBuilder) => void): LogBuilder {
  const b = log().header(0);
  fill(b);
  return b.unitEvent(endMs, 'SPELL_CAST_SUCCESS', ally, units.none, [1, 'Marker', 1]);
}

function evaluate(b: LogBuilder, rules: unknown[]): MetricsReport {
  const store = storeOf(b.text());
  return evaluateCustomMetrics({ store, rules: normalizeRequestRules(rules), range: { start: 0, end: store.count }, owner: findLogOwner(store) });
}

/** Windows as [start s, end s, unit name, detail] relative to the log's base time. */
const spans = (report: MetricsReport, k = 0) =>
  report.results[k]!.windows.map((w) => [(w.startMs - BASE_MS) / S, (w.endMs - BASE_MS) / S, w.unitName, w.detail ?? null]);

function everyNumber(x: unknown, out: number[] = []): number[] {
  if (typeof x === 'number') out.push(x);
  else if (Array.isArray(x)) x.forEach((v) => everyNumber(v, out));
  else if (x && typeof x === 'object') Object.values(x).forEach((v) => everyNumber(v, out));
  return out;
}

describe.skipIf(!usingRealParser())('evaluateCustomMetrics', () => {
  const combat = (b: LogBuilder, from: number, to: number, step: number) => {
    for (let t = from; t <= to; t += step) b.damage(t, boar, me, { spellId: 9, spellName: 'Gore' });
  };

  it.each([
    {
      name: 'resource: a window from the first satisfying sample to the first failing one, with its peak',
      rule: { kind: 'resource', powerType: RUNIC_POWER, cmp: '>=', value: 90 },
      fill: (b: LogBuilder) => [80, 95, 99, 85].forEach((v, k) => castWithPower(b, (k + 1) * S, me, RUNIC_POWER, v)),
      end: 10 * S,
      windows: [[2, 4, 'Me-Realm', 'peak 99']],
    },
    {
      name: 'resource: still above at the last sample, the window runs to the range end',
      rule: { kind: 'resource', powerType: RUNIC_POWER, cmp: '>=', value: 90 },
      fill: (b: LogBuilder) => [80, 95, 99, 92].forEach((v, k) => castWithPower(b, (k + 1) * S, me, RUNIC_POWER, v)),
      end: 10 * S,
      windows: [[2, 10, 'Me-Realm', 'peak 99']],
    },
    // a unit with two resources writes "3|4" (energy, combo points) and both values
    {
      name: 'resource: combo points from the second value of a two-resource line',
      rule: { kind: 'resource', powerType: 4, cmp: '>=', value: 5 },
      fill: (b: LogBuilder) => ['120|3', '90|5', '60|6', '100|2'].forEach((v, k) => castWithPower(b, (k + 1) * S, me, '3|4', v)),
      end: 10 * S,
      windows: [[2, 4, 'Me-Realm', 'peak 6']],
    },
    {
      name: 'resource: energy from the first value of the same lines',
      rule: { kind: 'resource', powerType: 3, cmp: '<=', value: 90 },
      fill: (b: LogBuilder) => ['120|3', '90|5', '60|6', '100|2'].forEach((v, k) => castWithPower(b, (k + 1) * S, me, '3|4', v)),
      end: 10 * S,
      windows: [[2, 4, 'Me-Realm', 'peak 90']],
    },
    {
      name: 'aura: applied at 10 s, removed at 20 s',
      rule: { kind: 'aura', spellId: 77, minStacks: 1, target: 'players' },
      fill: (b: LogBuilder) => (aura(b, 10 * S, 'SPELL_AURA_APPLIED', me), aura(b, 20 * S, 'SPELL_AURA_REMOVED', me)),
      end: 60 * S,
      windows: [[10, 20, 'Me-Realm', null]],
    },
    {
      name: 'aura: stacks counted through doses; a refresh keeps them',
      rule: { kind: 'aura', spellId: 77, minStacks: 3 },
      fill: (b: LogBuilder) => {
        aura(b, 1 * S, 'SPELL_AURA_APPLIED', me);
        aura(b, 2 * S, 'SPELL_AURA_APPLIED_DOSE', me);
        aura(b, 3 * S, 'SPELL_AURA_APPLIED_DOSE', me);
        aura(b, 4 * S, 'SPELL_AURA_REFRESH', me);
        aura(b, 5 * S, 'SPELL_AURA_REMOVED_DOSE', me);
        aura(b, 6 * S, 'SPELL_AURA_APPLIED_DOSE', me);
      },
      end: 9 * S,
      windows: [[3, 5, 'Me-Realm', '≥3 stacks'], [6, 9, 'Me-Realm', '≥3 stacks']],
    },
    {
      name: 'aura: an aura type restricts the events',
      rule: { kind: 'aura', spellId: 77, minStacks: 1, auraType: 'DEBUFF', target: 'all' },
      fill: (b: LogBuilder) => {
        aura(b, 1 * S, 'SPELL_AURA_APPLIED', me, 77, 'BUFF');
        aura(b, 2 * S, 'SPELL_AURA_APPLIED', boar, 77, 'DEBUFF');
        aura(b, 4 * S, 'SPELL_AURA_REMOVED', boar, 77, 'DEBUFF');
      },
      end: 9 * S,
      windows: [[2, 4, 'Boar', null]],
    },
    {
      name: 'aura-missing without combat: the gaps around the buff',
      rule: { kind: 'aura-missing', spellId: 77, inCombatOnly: false },
      fill: (b: LogBuilder) => (aura(b, 10 * S, 'SPELL_AURA_APPLIED', me), aura(b, 20 * S, 'SPELL_AURA_REMOVED', me)),
      end: 60 * S,
      windows: [[0, 10, 'Me-Realm', 'missing'], [20, 60, 'Me-Realm', 'missing']],
    },
    {
      name: 'aura-missing in combat: the gaps cut to the damage stretch 5–30 s',
      rule: { kind: 'aura-missing', spellId: 77 },
      fill: (b: LogBuilder) => {
        combat(b, 5 * S, 30 * S, 5 * S);
        aura(b, 10 * S, 'SPELL_AURA_APPLIED', me);
        aura(b, 20 * S, 'SPELL_AURA_REMOVED', me);
      },
      end: 60 * S,
      windows: [[5, 10, 'Me-Realm', 'missing (in combat)'], [20, 30, 'Me-Realm', 'missing (in combat)']],
    },
    {
      name: 'aura-missing in combat: a pause above 5 s cuts the stretch',
      rule: { kind: 'aura-missing', spellId: 77 },
      fill: (b: LogBuilder) => {
        aura(b, 1 * S, 'SPELL_AURA_APPLIED', me);
        aura(b, 2 * S, 'SPELL_AURA_REMOVED', me);
        combat(b, 10 * S, 14 * S, 2 * S);
        combat(b, 19.5 * S, 22 * S, 2.5 * S);
      },
      end: 60 * S,
      windows: [[10, 14, 'Me-Realm', 'missing (in combat)'], [19.5, 22, 'Me-Realm', 'missing (in combat)']],
    },
    {
      name: 'cooldown: idle below the minimum before the first cast, 123–200 s after it, nothing past the range',
      rule: { kind: 'cooldown', spellId: 5, cooldownSeconds: 120, minIdleSeconds: 5 },
      fill: (b: LogBuilder) => (cast(b, 3 * S, me, 5), cast(b, 200 * S, me, 5)),
      end: 300 * S,
      windows: [[123, 200, 'Me-Realm', 'available, unused']],
    },
    {
      name: 'cooldown: a cast before the computed time still restarts the cooldown; the tail counts',
      rule: { kind: 'cooldown', spellId: 5, cooldownSeconds: 10, minIdleSeconds: 5 },
      fill: (b: LogBuilder) => (cast(b, 20 * S, me, 5), cast(b, 25 * S, me, 5), cast(b, 50 * S, me, 5)),
      end: 70 * S,
      windows: [[0, 20, 'Me-Realm', 'available, unused'], [35, 50, 'Me-Realm', 'available, unused'], [60, 70, 'Me-Realm', 'available, unused']],
    },
    {
      name: 'charges 2 × 20 s: full from the start, full again at 50 s and at 80 s',
      rule: { kind: 'charges', spellId: 5, maxCharges: 2, rechargeSeconds: 20 },
      fill: (b: LogBuilder) => (cast(b, 10 * S, me, 5), cast(b, 11 * S, me, 5), cast(b, 60 * S, me, 5)),
      end: 100 * S,
      windows: [[0, 10, 'Me-Realm', 'charges capped'], [50, 60, 'Me-Realm', 'charges capped'], [80, 100, 'Me-Realm', 'charges capped']],
    },
    {
      name: 'targets hit: a cast reaching one enemy in 1 s falls short; pet hits count, hits on players never',
      rule: { kind: 'targets-hit', spellId: 5, minTargets: 2 },
      fill: (b: LogBuilder) => {
        b.summon(1 * S, me, pet);
        cast(b, 5 * S, me, 5);
        b.damage(5.2 * S, me, boar, { spellId: 5 });
        b.damage(5.4 * S, me, ally, { spellId: 5 });
        b.damage(5.5 * S, pet, boar, { spellId: 5 });
        b.damage(6.5 * S, me, wolf, { spellId: 5 });
        cast(b, 8 * S, me, 5);
        b.damage(8.1 * S, me, boar, { spellId: 5 });
        b.damage(8.9 * S, pet, wolf, { spellId: 5 });
      },
      end: 20 * S,
      windows: [[5, 6, 'Me-Realm', 'hit 1 (<2)']],
    },
    {
      name: 'targets hit: a window is cut at the range end',
      rule: { kind: 'targets-hit', spellId: 5, minTargets: 1, windowMs: 3000 },
      fill: (b: LogBuilder) => cast(b, 9 * S, me, 5),
      end: 10 * S,
      windows: [[9, 10, 'Me-Realm', 'hit 0 (<1)']],
    },
  ])('$name', ({ rule, fill, end, windows }) => {
    const report = evaluate(runLog(end, fill), [rule]);
    expect(spans(report).map((w) => [Math.round((w[0] as number) * 1000) / 1000, Math.round((w[1] as number) * 1000) / 1000, w[2], w[3]])).toEqual(windows);
    expect(report.results[0]!.note).toBeUndefined();
  });

  it('gives the totals: overlaps count twice in the total, once in the share of the range', () => {
    const report = evaluate(
      runLog(100 * S, (b) => {
        aura(b, 0, 'SPELL_AURA_APPLIED', me);
        aura(b, 5 * S, 'SPELL_AURA_APPLIED', ally);
        aura(b, 10 * S, 'SPELL_AURA_REMOVED', me);
        aura(b, 15 * S, 'SPELL_AURA_REMOVED', ally);
      }),
      [{ id: 'r1', label: 'shield', target: 'players', subject: { kind: 'aura', spellId: 77 } }],
    );
    expect(report.results[0]).toMatchObject({ ruleId: 'r1', label: 'shield', windowCount: 2, totalDurationMs: 20_000, longestMs: 10_000, pctOfRange: 15 });
    expect(report.owner).toMatchObject({ guid: me.guid, name: 'Me-Realm' });
  });

  it('sorts windows by start, then by unit', () => {
    const report = evaluate(
      runLog(30 * S, (b) => {
        aura(b, 9 * S, 'SPELL_AURA_APPLIED', wolf);
        aura(b, 2 * S, 'SPELL_AURA_APPLIED', boar);
        aura(b, 9 * S, 'SPELL_AURA_APPLIED', me);
        aura(b, 4 * S, 'SPELL_AURA_REMOVED', boar);
      }),
      [{ kind: 'aura', spellId: 77, target: 'all' }],
    );
    const w = report.results[0]!.windows;
    expect(w.map((x) => x.unitName).sort()).toEqual(['Boar', 'Me-Realm', 'Wolf']);
    for (let k = 1; k < w.length; k++) {
      expect(w[k - 1]!.startMs < w[k]!.startMs || (w[k - 1]!.startMs === w[k]!.startMs && w[k - 1]!.unitId < w[k]!.unitId)).toBe(true);
    }
    expect(w[0]!.unitName).toBe('Boar');
  });

  it.each([
    { target: 'self', names: ['Me-Realm'] },
    { target: 'players', names: ['Ally-Realm', 'Me-Realm'] },
    { target: 'enemies', names: ['Boar', 'Spot'] },
    { target: 'all', names: ['Ally-Realm', 'Boar', 'Me-Realm', 'Spot'] },
    { target: { guid: boar.guid }, names: ['Boar'] },
    { target: { guid: 'Creature-0-0-0-0-1-0' }, names: [] },
  ])('target $target picks the units it names', ({ target, names }) => {
    const report = evaluate(
      runLog(10 * S, (b) => [me, ally, boar, pet].forEach((u, k) => aura(b, k * S, 'SPELL_AURA_APPLIED', u))),
      [{ kind: 'aura', spellId: 77, target }],
    );
    expect(report.results[0]!.windows.map((w) => w.unitName).sort()).toEqual(names);
  });

  it.each([
    { rule: { kind: 'resource', powerType: 3 }, note: NOTES.noSamples },
    { rule: { kind: 'aura-missing', spellId: 404 }, note: NOTES.neverApplied },
    { rule: { kind: 'cooldown', spellId: 404, cooldownSeconds: 60 }, note: NOTES.noCastsCooldown },
    // Without a cooldown each pause after a cast would read as time sitting on it.
    { rule: { kind: 'cooldown', spellId: 5 }, note: NOTES.noCooldown },
    { rule: { kind: 'charges', spellId: 404 }, note: NOTES.noCastsCharges },
    { rule: { kind: 'targets-hit', spellId: 404 }, note: NOTES.noCastsTargets },
    // Both mended faults: a recharge of 0 or below cannot be simulated.
    { rule: { kind: 'charges', spellId: 5, rechargeSeconds: 0 }, note: NOTES.noRecharge },
    { rule: { kind: 'charges', spellId: 5, rechargeSeconds: -10 }, note: NOTES.badRecharge },
  ])('$rule.kind finding nothing says why: $note', ({ rule, note }) => {
    const report = evaluate(
      runLog(50 * S, (b) => (castWithPower(b, S, me, RUNIC_POWER, 50), cast(b, 10 * S, me, 5), cast(b, 20 * S, me, 5))),
      [rule],
    );
    expect(report.results[0]).toMatchObject({ windows: [], windowCount: 0, totalDurationMs: 0, longestMs: 0, pctOfRange: 0, note });
  });

  it('targets hit in a log without any cast line says so', () => {
    const report = evaluate(log().header(0).damage(S, me, boar, { spellId: 5 }), [{ kind: 'targets-hit', spellId: 5 }]);
    expect(report.results[0]!.note).toBe(NOTES.noCastEvents);
  });

  it('"self" in a log without an owner finds nothing', () => {
    const b = runLog(10 * S, (x) => {
      castWithPower(x, S, stranger, RUNIC_POWER, 99);
      aura(x, 2 * S, 'SPELL_AURA_APPLIED', stranger);
    });
    const store = storeOf(b.text().replaceAll('0x511', '0x512'));
    expect(findLogOwner(store)).toBeNull();
    const report = evaluateCustomMetrics({
      store,
      rules: normalizeRequestRules([{ kind: 'resource', powerType: RUNIC_POWER, value: 90 }, { kind: 'aura', spellId: 77 }]),
      range: { start: 0, end: store.count },
      owner: null,
    });
    expect(report.owner).toBeNull();
    expect(report.results.map((r) => [r.windowCount, r.note ?? null])).toEqual([[0, NOTES.noSamples], [0, null]]);
  });

  it('evaluates a record range: times run from its first to its last record', () => {
    const b = runLog(60 * S, (x) => (cast(x, 10 * S, me, 5), cast(x, 40 * S, me, 5)));
    const store = storeOf(b.text());
    const all = store.count;
    const rules = normalizeRequestRules([{ kind: 'cooldown', spellId: 5, cooldownSeconds: 1, minIdleSeconds: 1 }]);
    const report = evaluateCustomMetrics({ store, rules, range: { start: 1, end: all - 1 }, owner: findLogOwner(store) });
    // Range 10–40 s: the casts sit on its edges, so only the gap between them, after the cooldown, is idle.
    expect(report.results[0]!.windows.map((w) => [(w.startMs - BASE_MS) / S, (w.endMs - BASE_MS) / S])).toEqual([[11, 40]]);
    expect(report.results[0]!.pctOfRange).toBeCloseTo((29 / 30) * 100);
    const empty = evaluateCustomMetrics({ store, rules, range: { start: 3, end: 3 }, owner: null });
    expect(empty.results[0]).toMatchObject({ windowCount: 0, pctOfRange: 0, note: NOTES.noCastsCooldown });
  });

  it('a log without times places no window and gives no NaN', () => {
    // The old game wrote no year: such stamps are read without a time.
    const text = runLog(60 * S, (b) => {
      combat(b, 5 * S, 30 * S, 5 * S);
      aura(b, 10 * S, 'SPELL_AURA_APPLIED', me);
      aura(b, 20 * S, 'SPELL_AURA_REMOVED', me);
      castWithPower(b, 21 * S, me, RUNIC_POWER, 95);
      cast(b, 25 * S, me, 5);
      b.damage(25.5 * S, me, boar, { spellId: 5 });
    })
      .text()
      .replace(/^(\d+\/\d+)\/\d{4} /gm, '$1 ');
    const store = storeOf(text);
    expect(Number.isNaN(store.ts[1]!)).toBe(true);
    const report = evaluateCustomMetrics({
      store,
      rules: normalizeRequestRules([
        { kind: 'resource', powerType: RUNIC_POWER, value: 90 },
        { kind: 'aura', spellId: 77 },
        { kind: 'aura-missing', spellId: 77 },
        { kind: 'aura-missing', spellId: 77, inCombatOnly: false },
        { kind: 'cooldown', spellId: 5, cooldownSeconds: 10 },
        { kind: 'charges', spellId: 5 },
        { kind: 'targets-hit', spellId: 5, minTargets: 3 },
      ]),
      range: { start: 0, end: store.count },
      owner: findLogOwner(store),
    });
    expect(report.results.map((r) => r.windowCount)).toEqual([0, 0, 0, 0, 0, 0, 0]);
    expect(report.results.map((r) => r.note ?? null)).toEqual([null, null, null, null, null, null, null]);
    expect(everyNumber(report).filter((n) => !Number.isFinite(n))).toEqual([]);
  });
});

describe('rules sent to the worker', () => {
  it('pass unchanged when the view built them, and are normalised otherwise', () => {
    const built = ruleFromObject({ subject: { kind: 'cooldown', spellId: 871, cooldownSeconds: 180 }, label: 'Use Shield Wall' });
    const [a, b] = normalizeRequestRules([built, { id: 'x', subject: { kind: 'charges', maxCharges: 'two' }, target: 'allies' }]);
    expect(a).toEqual(built);
    expect(b).toEqual({ id: 'x', label: 'players 0 charges capped (2×30s)', target: 'players', subject: { kind: 'charges', spellId: 0, maxCharges: 2, rechargeSeconds: 30 } });
  });

  it.each([
    [[{ kind: 'aura' }, 'oops'], 'evaluateMetrics: rule 2: not an object'],
    [[{ subject: { kind: 'nope' } }], 'evaluateMetrics: rule 1: unknown subject kind "nope"'],
    [[{ id: 'a' }], 'evaluateMetrics: rule 1: unrecognized metric object'],
  ])('a rule that cannot be normalised fails the request: %j', (rules, message) => {
    expect(() => normalizeRequestRules(rules)).toThrow(message);
  });
});
