import { describe, expect, it } from 'vitest';
import { SpellTable } from '../mechanics';
import type { DeathRecapValue } from './death-recap';
import { TIMING_UNKNOWN_VERDICT, gapsOf, measureDeathRecap, mergeIntervals } from './death-recap';
import {
  aura, castSuccess, combatant, died, enemy, environmental, header, heal, lines, player, spellDamage, swing, withoutYear,
} from './fixture-lines';
import { createRegistry } from './list';
import { storeOf, usingRealParser } from './test-store';
import type { AnalyticsContext, EventStore } from './types';

// A small table of its own: defensives of every kind the recap tells apart, one avoidable, one
// interruptible and one merely known enemy spell, and one dangerous magic debuff.
const paladin = (name: string, spec: string, type: string, cooldownSeconds: number, durationSeconds: number | null) => ({
  defensive: { name, class: 'Paladin', spec, type, cooldownSeconds, durationSeconds, description: '' },
});
const TABLE = SpellTable.fromData(
  { spells: [{ spellId: 5001 }, { spellId: 5002, interruptible: true }, { spellId: 5003 }] },
  {
    spells: {
      '901': paladin('Shield A', 'All', 'personal', 60, 8),
      '902': paladin('Guard', 'Protection', 'tank', 90, 10),
      '903': paladin('Holy List', 'Retribution, Holy', 'personal', 120, null),
      '904': paladin('Instant Zero', 'All', 'personal', 0, 2),
      '905': paladin('Aura Thing', 'All', 'aura', 30, 6),
      '906': { defensive: { name: 'Wall', class: 'Warrior', spec: 'All', type: 'personal', cooldownSeconds: 90, durationSeconds: 8, description: '' } },
      '5001': { avoidable: true },
    },
  },
  { debuffs: { D: { '6001': { priority: 'dangerous', removableBy: ['magic'] } } } },
);
const NO_DEFENSIVES = SpellTable.fromData({ spells: [{ spellId: 5001 }] }, { spells: { '5001': { avoidable: true } } });

const p1 = player(1, 'Alpha-Realm');
const p2 = player(2, 'Beta-Realm');
const e1 = enemy(1);

function recap(text: string, table: SpellTable | null = TABLE, range?: { start: number; end: number }) {
  const store = storeOf(text);
  const ctx: AnalyticsContext = { store, segments: [] };
  if (table) ctx.spellTable = table;
  if (range) ctx.range = range;
  return { store, value: measureDeathRecap(ctx), t0: store.ts[0]! };
}

// A Holy Paladin dies at 30 s to a melee hit after an avoidable hit and a dangerous debuff; a heal
// lands after the killing blow but before the death line.
const MAIN = lines(
  header(0),
  combatant(0, p1, { specId: 65 }),
  castSuccess(1000, p1, 901),
  spellDamage(5000, e1, p1, 111, 100, { hp: 950 }),
  heal(12000, p2, p1, 301, 200, 50, false, { hp: 900 }),
  aura(15000, 'SPELL_AURA_APPLIED', e1, p1, 6001, 'DEBUFF'),
  aura(23000, 'SPELL_AURA_REMOVED', e1, p1, 6001, 'DEBUFF'),
  castSuccess(25000, p1, 904),
  castSuccess(26000, p1, 904),
  spellDamage(27500, e1, p1, 5001, 300, { hp: 500 }),
  aura(28000, 'SPELL_AURA_APPLIED', e1, p1, 6001, 'DEBUFF'),
  aura(28500, 'SPELL_AURA_REFRESH', e1, p1, 6001, 'DEBUFF'),
  spellDamage(29000, e1, p1, 5003, 400, { hp: 100 }),
  heal(29500, p2, p1, 302, 50, 0, false, { hp: 150 }),
  swing(29800, e1, p1, 200, { hp: 0 }),
  heal(29900, p2, p1, 303, 100, 0, false, { hp: 100 }),
  died(30000, p1),
);

describe.skipIf(!usingRealParser())('deaths.recap', () => {
  describe('a timed death', () => {
    const { value, t0 } = recap(MAIN);
    const d = value.deaths[0]!;
    const rel = (ms: number | null) => (ms === null ? null : ms - t0);
    const span = (iv: { startMs: number; endMs: number }) => [rel(iv.startMs), rel(iv.endMs)];

    it('names the player, the spec and the melee killing blow', () => {
      expect(value.deaths).toHaveLength(1);
      expect(d).toMatchObject({ name: 'Alpha-Realm', classSpec: 'Holy Paladin', killingBlowName: 'Melee', killingBlowAmount: 200, windowSeconds: 20 });
      expect(rel(d.tsMs)).toBe(30000);
      for (const key of ['killingBlowSpellId', 'killingBlowAvoidable']) expect(key in d).toBe(false);
    });

    it('sums the 20 s window, heals net of overheal, the late heal included', () => {
      expect([d.damageTakenInWindow, d.healingReceivedInWindow]).toEqual([900, 300]);
    });

    it('reads the HP history: entering share, time from healthy (over 90 %), pace', () => {
      // At 10 s the last sample is the 95 % one at 5 s; the 90 % sample at 12 s is not healthy.
      expect([d.hpEnteringWindowPct, d.timeFromHealthyMs, d.deathPace]).toEqual([95, 25000, 'burst']);
    });

    it('judges the candidate defensives: class and spec filter, readiness, order', () => {
      expect(d.defensives.map((x) => [x.spellId, x.usedInWindow, x.lastUsedSecBeforeDeath, x.availableAtDeath, x.activeAtDeath, x.selfSurvival])).toEqual([
        [903, false, null, true, false, true], // never cast: ready and unused, first
        [905, false, null, true, false, false], // not a self-survival type
        [904, true, 4, true, false, true], // cooldown 0: ready again at once
        [901, false, 29, false, false, true], // 29 s into a 60 s cooldown
      ]);
      expect(d.defensives[0]).not.toHaveProperty('durationSeconds');
      expect(d.defensives[3]).toMatchObject({ name: 'Shield A', type: 'personal', cooldownSeconds: 60, durationSeconds: 8 });
      expect([d.pressed, d.availableUnused]).toEqual([1, 1]);
      expect(d.verdict).toBe('pressed 1 of 2 off-cooldown survival cooldown(s) in the last 20s');
    });

    it('traces HP over the 8 s to the killing blow and closes it at 0', () => {
      const a = d.autopsy;
      expect([a.windowMs, rel(a.startMs), rel(a.endMs), a.maxHp]).toEqual([8000, 21800, 29800, 1000]);
      expect(a.hp.map((p) => [rel(p.ms), p.hp])).toEqual([
        [22000, 900], [27500, 500], [29000, 100], [29500, 150], [29800, 150], [29800, 0],
      ]);
    });

    it('lists the events up to the killing blow, leaving out the later heal', () => {
      expect(d.autopsy.events.map((e) => [rel(e.ms), e.kind, e.spellId, e.spellName, e.amount, e.avoidable, e.hpFractionAfter])).toEqual([
        [27500, 'damage', 5001, 'Spell 5001', 300, true, 0.5],
        [29000, 'damage', 5003, 'Spell 5003', 400, false, 0.1],
        [29500, 'heal', 302, 'Spell 302', 50, false, 0.15],
        [29800, 'damage', null, 'Melee', 200, false, 0],
      ]);
      expect(d.autopsy.events[3]!.sourceName).toBe('Enemy 1');
      expect(d.autopsy.markers.map((m) => [rel(m.ms), m.kind, m.spellId])).toEqual([
        [27500, 'avoidable', 5001],
        [29800, 'killing-blow', null],
      ]);
    });

    it('gives each self-survival defensive its ready and active windows in [S, E]', () => {
      expect(d.autopsy.defensives.map((x) => [x.spellId, x.availableIntervals.map(span), x.activeIntervals.map(span)])).toEqual([
        // Each cast of the cooldown-0 spell splits the ready window; its two active spans join.
        [904, [[21800, 25000], [25000, 26000], [26000, 29800]], [[25000, 28000]]],
        [903, [[21800, 29800]], []],
        [901, [], []],
      ]);
    });

    it('clips the dangerous debuff to [S, E], the open one ending with the log', () => {
      expect(d.autopsy.debuffs.map((x) => [x.spellId, x.removable, x.intervals.map(span)])).toEqual([
        [6001, true, [[21800, 23000], [28000, 29800]]],
      ]);
    });

    it('notes the coverage and survives JSON', () => {
      expect(value.coverageNote).toBe('1 death(s); 0 without COMBATANT_INFO class/spec');
      expect(JSON.parse(JSON.stringify(value))).toStrictEqual(value);
    });
  });

  describe('the same death on a log without times', () => {
    const { value } = recap(withoutYear(MAIN));
    const timed = recap(MAIN).value.deaths[0]!;
    const d = value.deaths[0]!;

    it('keeps what goes by record order: the death, the killing blow, the spec and the candidates', () => {
      expect(value.deaths).toHaveLength(1);
      expect([d.name, d.classSpec, d.killingBlowAmount]).toEqual([timed.name, timed.classSpec, timed.killingBlowAmount]);
      expect(d.defensives.map((x) => x.spellId).sort()).toEqual(timed.defensives.map((x) => x.spellId).sort());
    });

    it('leaves every elapsed-time figure null and the autopsy empty', () => {
      expect(d).toMatchObject({
        tsMs: null, hpEnteringWindowPct: null, timeFromHealthyMs: null, deathPace: 'unknown',
        healingReceivedInWindow: null, damageTakenInWindow: null, pressed: null, availableUnused: null,
        verdict: TIMING_UNKNOWN_VERDICT,
      });
      for (const x of d.defensives) expect([x.usedInWindow, x.lastUsedSecBeforeDeath, x.activeAtDeath, x.availableAtDeath]).toEqual([null, null, null, null]);
      expect(d.autopsy).toEqual({ windowMs: 8000, startMs: null, endMs: null, maxHp: 0, hp: [], events: [], defensives: [], debuffs: [], markers: [] });
      expect(JSON.parse(JSON.stringify(value))).toStrictEqual(value);
    });
  });

  it.each([
    ['avoidable', 5001, 'avoidable'],
    ['interruptible', 5002, 'interruptible'],
    ['known to the table', 5003, 'unavoidable'],
    ['unknown', 5004, 'unknown'],
  ])('killing blow: %s', (_name, spellId, expected) => {
    const d = recap(lines(header(0), spellDamage(100, e1, p1, spellId, 70, { hp: 0 }), died(200, p1))).value.deaths[0]!;
    expect(d).toMatchObject({ killingBlowSpellId: spellId, killingBlowName: `Spell ${spellId}`, killingBlowAvoidable: expected, killingBlowAmount: 70 });
  });

  it('without COMBATANT_INFO shows the defensives the player cast anywhere in the log', () => {
    const { value } = recap(lines(
      header(0),
      castSuccess(100, p2, 906),
      died(5000, p2),
      castSuccess(6000, p2, 901),
      died(9000, player(3)),
    ));
    expect(value.deaths.map((d) => [d.classSpec, d.defensives.map((x) => x.spellId).sort(), d.verdict])).toEqual([
      [null, [901, 906], 'class/spec unknown \u2014 showing 2 cast defensive(s)'],
      [null, [], 'class/spec unknown \u2014 showing 0 cast defensive(s)'],
    ]);
    expect(value.coverageNote).toBe('2 death(s); 2 without COMBATANT_INFO class/spec');
  });

  it('a spec with nothing off cooldown says so', () => {
    const d = recap(lines(header(0), combatant(0, p1, { specId: 71 }), castSuccess(1000, p1, 906), died(25000, p1))).value.deaths[0]!;
    expect([d.classSpec, d.pressed, d.availableUnused, d.verdict]).toEqual(['Arms Warrior', 0, 0, 'no survival cooldowns available']);
  });

  it.each([
    ['no table', null],
    ['a table without defensives', NO_DEFENSIVES],
  ])('%s: empty defensives and the note says so', (_name, table) => {
    const { value } = recap(lines(header(0), combatant(0, p1, { specId: 65 }), castSuccess(100, p1, 901), died(5000, p1)), table);
    expect(value.deaths[0]!.defensives).toEqual([]);
    expect(value.coverageNote).toBe('1 death(s); 0 without COMBATANT_INFO class/spec \u2014 no defensives curated, recap is empty');
  });

  it('without HP samples: pace unknown, no entering share, no healthy time; the trace is a zero point', () => {
    const { value, t0 } = recap(lines(header(0), castSuccess(100, p1, 901), died(5000, p1)));
    const d = value.deaths[0]!;
    expect([d.deathPace, d.hpEnteringWindowPct, d.timeFromHealthyMs]).toEqual(['unknown', null, null]);
    expect(d.autopsy.hp.map((p) => [p.ms - t0, p.hp, p.maxHp])).toEqual([[5000, 0, 0]]);
  });

  it('a heal of 0 is no event, though its HP sample is in the trace; no hit, so the trace ends at the death', () => {
    const { value, t0 } = recap(lines(header(0), heal(100, p2, p1, 1, 0), died(5000, p1)));
    const d = value.deaths[0]!;
    expect(d.autopsy.events).toEqual([]);
    expect(d.autopsy.hp.map((p) => [p.ms - t0, p.hp])).toEqual([[100, 1000], [5000, 0]]);
  });

  it.each([
    // Samples at 60 %: never healthy; the hold-last one is 2.5 s old, within 3 s.
    ['never above 90 %: no healthy time; 60 % in the last 3 s is burst', [spellDamage(2500, e1, p1, 1, 1, { hp: 600 })], null, 'burst'],
    ['80 % a second before: one-shot', [spellDamage(4200, e1, p1, 1, 1, { hp: 800 })], null, 'one-shot'],
    ['30 % over the last 3 s: gradual', [spellDamage(1000, e1, p1, 1, 1, { hp: 300 })], null, 'gradual'],
    ['holds the last sample: 95 % from 0.5 s on is healthy 4.5 s before, and one-shot', [spellDamage(500, e1, p1, 1, 1, { hp: 950 })], 4500, 'one-shot'],
  ])('pace: %s', (_name, ls, healthy, pace) => {
    const d = recap(lines(header(0), ...ls, died(5000, p1))).value.deaths[0]!;
    expect([d.timeFromHealthyMs, d.deathPace]).toEqual([healthy, pace]);
  });

  it('a trace already at 0 when the death comes without a hit gets no second zero point', () => {
    const { value, t0 } = recap(lines(header(0), heal(4000, p2, p1, 1, 5, 0, false, { hp: 0 }), died(5000, p1)));
    // A zero sample at 4 s, then E = 5 s, so the closing point is added.
    expect(value.deaths[0]!.autopsy.hp.map((p) => [p.ms - t0, p.hp])).toEqual([[4000, 0], [5000, 0]]);
    const again = recap(lines(header(0), heal(5000, p2, p1, 1, 5, 0, false, { hp: 0 }), died(5000, p1))).value.deaths[0]!;
    expect(again.autopsy.hp.map((p) => p.hp)).toEqual([0]);
  });

  it.each([
    ['a melee swing', swing(100, e1, p1, 40, { hp: 0 }), 'Melee'],
    ['a fall', environmental(100, p1, 'Falling', 40, { hp: 0 }), 'Falling'],
    ['lava written in capitals', environmental(100, p1, 'LAVA', 40, { hp: 0 }), 'Lava'],
    ['an environmental kind that is no plain word', environmental(100, p1, '"<b>Lava</b>"', 40, { hp: 0 }), 'Environment'],
  ])('names a killing blow without a spell: %s', (_name, hit, name) => {
    const d = recap(lines(header(0), hit, died(200, p1))).value.deaths[0]!;
    expect(d).toMatchObject({ killingBlowName: name, killingBlowAmount: 40 });
    expect('killingBlowSpellId' in d).toBe(false);
    expect(d.autopsy.markers.find((m) => m.kind === 'killing-blow')).toMatchObject({ spellId: null, name });
  });

  it('selects the range\'s deaths, leaves out Feign Death, and looks for the killing blow before the range', () => {
    const text = lines(
      header(0),
      spellDamage(100, e1, p1, 5001, 40, { hp: 0 }),
      died(200, p1),
      died(300, p2, { unconscious: 1 }),
      died(400, p2),
    );
    const { value } = recap(text, TABLE, { start: 2, end: 5 });
    expect(value.deaths.map((d) => [d.name, d.killingBlowSpellId ?? null])).toEqual([['Alpha-Realm', 5001], ['Beta-Realm', null]]);
    // The window sums do not leave the range.
    expect(value.deaths[0]!.damageTakenInWindow).toBe(0);
    expect(recap(text, TABLE, { start: 4, end: 5 }).value.deaths).toHaveLength(1);
    expect(recap(text, TABLE, { start: 5, end: 5 }).value).toMatchObject({ deaths: [], coverageNote: 'no player deaths in range' });
  });

  it('lines without a time inside a timed log give no NaN anywhere', () => {
    // The middle lines lose their stamp's year: their times are NaN, the death's is not.
    const text = lines(
      header(0),
      combatant(0, p1, { specId: 65 }),
      withoutYear(castSuccess(1000, p1, 901)).trimEnd(),
      withoutYear(spellDamage(2000, e1, p1, 5001, 50, { hp: 950 })).trimEnd(),
      withoutYear(aura(2500, 'SPELL_AURA_APPLIED', e1, p1, 6001, 'DEBUFF')).trimEnd(),
      spellDamage(4000, e1, p1, 5003, 80, { hp: 0 }),
      died(5000, p1),
    );
    const { value } = recap(text);
    const d = value.deaths[0]!;
    expect(d.tsMs).not.toBeNull();
    expect(JSON.parse(JSON.stringify(value))).toStrictEqual(value);
    const numbers: number[] = [];
    JSON.stringify(value, (_k, v) => (typeof v === 'number' && numbers.push(v), v));
    expect(numbers.every(Number.isFinite)).toBe(true);
    expect(d.timeFromHealthyMs).toBeNull();
    expect(d.autopsy.events.map((e) => e.spellId)).toEqual([5003]);
  });

  it('a log without UNIT_DIED gives the empty value', () => {
    expect(recap(lines(header(0), spellDamage(100, e1, p1, 1, 1))).value).toEqual({ params: { windowSeconds: 20 }, deaths: [], coverageNote: '' });
  });

  it('makes its whole-store passes once per store, whatever the number of calls', () => {
    const store: EventStore = storeOf(MAIN);
    const registry = createRegistry();
    const calls = [undefined, { start: 0, end: 10 }, { start: 10, end: 19 }, { start: 0, end: 19 }];
    const first = calls.map((range) => registry.get('deaths.recap')!.run({ store, segments: [], spellTable: TABLE, ...(range ? { range } : {}) }) as DeathRecapValue);
    const count = (v: DeathRecapValue) => v.deaths.length;
    expect(first.map(count)).toEqual([1, 0, 1, 1]);
    // Same answers from a fresh store: the cached passes hold nothing range-specific.
    const fresh = storeOf(MAIN);
    expect(registry.get('deaths.recap')!.run({ store: fresh, segments: [], spellTable: TABLE, range: { start: 10, end: 19 } })).toEqual(first[2]);
    expect(registry.all().map((d) => d.id).slice(0, 2)).toEqual(['deaths', 'deaths.recap']);
  });

  it('ends the autopsy where its walk back meets a line written out of time order; the window’s sums go on past it', () => {
    const { value, t0 } = recap(
      lines(
        header(0),
        spellDamage(12000, e1, p1, 111, 1, { hp: 990 }),
        spellDamage(25000, e1, p1, 112, 10, { hp: 980 }),
        spellDamage(21000, e1, p1, 113, 100, { hp: 880 }),
        spellDamage(28000, e1, p1, 114, 1000, { hp: 0 }),
        died(30000, p1),
      ),
    );
    const d = value.deaths[0]!;
    expect(d.damageTakenInWindow).toBe(1111);
    expect(d.autopsy.events.map((e) => [e.ms - t0, e.spellId])).toEqual([[28000, 114]]);
  });

  it.each([
    // a heal written after the killing blow in the same millisecond came in time: it stays
    ['a heal in the killing blow\'s millisecond, written after it', [spellDamage(28000, e1, p1, 114, 1000, { hp: 0 }), heal(28000, p2, p1, 301, 40, 0, false, { hp: 0 })],
      [[28000, 'damage', 114], [28000, 'heal', 301]]],
    ['a heal one millisecond later', [spellDamage(28000, e1, p1, 114, 1000, { hp: 0 }), heal(28001, p2, p1, 301, 40, 0, false, { hp: 40 })],
      [[28000, 'damage', 114]]],
    // the killing blow is the last hit in time, not the last line written
    ['a hit written after a later one', [spellDamage(28500, e1, p1, 115, 500, { hp: 0 }), spellDamage(28400, e1, p1, 114, 10, { hp: 500 }),
      heal(28450, p2, p1, 301, 40, 0, false, { hp: 540 })],
      [[28400, 'damage', 114], [28450, 'heal', 301], [28500, 'damage', 115]]],
  ])('puts the autopsy in time order and ends it at the killing blow by time: %s', (_name, body, events) => {
    const { value, t0 } = recap(lines(header(0), ...(body as string[]), died(30000, p1)));
    const d = value.deaths[0]!;
    expect(d.autopsy.events.map((e) => [e.ms - t0, e.kind, e.spellId])).toEqual(events);
    const kill = (events as [number, string, number][]).filter((e) => e[1] === 'damage').at(-1)!;
    expect(d.autopsy.endMs! - t0).toBe(kill[0]);
  });

  it('answers every range as a fresh store does, whatever ranges came before, and never hands out one record twice', () => {
    const run = (store: EventStore, range?: { start: number; end: number }) =>
      measureDeathRecap({ store, segments: [], spellTable: TABLE, ...(range ? { range } : {}) });
    // The 20 s window reaches back to record 4 (12 s): a range from 4 holds all of it, one from 5 or 10 cuts it.
    const ranges = [undefined, { start: 4, end: 19 }, { start: 5, end: 19 }, { start: 10, end: 19 }, { start: 2, end: 19 }];
    const alone = ranges.map((range) => run(storeOf(MAIN), range));
    const sums = alone.map((v) => [v.deaths[0]!.healingReceivedInWindow, v.deaths[0]!.damageTakenInWindow]);
    expect(sums[1]).toEqual(sums[0]);
    expect(sums[2]).not.toEqual(sums[0]);
    expect(sums[3]).not.toEqual(sums[2]);
    expect(sums[4]).toEqual(sums[0]);
    for (const order of [[0, 1, 2, 3, 4], [3, 2, 4, 1, 0], [2, 0, 3, 1, 4]]) {
      const store = storeOf(MAIN);
      for (const k of order) {
        const value = run(store, ranges[k]);
        expect(value).toEqual(alone[k]);
        // Fields in the same order too: the report is posted and stored as it is.
        expect(JSON.stringify(value)).toBe(JSON.stringify(alone[k]));
        // A caller may change what it got, at any depth; later answers must not see it.
        const { autopsy } = value.deaths[0]!;
        autopsy.events[0]!.amount = -1;
        autopsy.events.pop();
        autopsy.hp[0]!.hp = -1;
        autopsy.markers[0]!.name = 'changed';
        autopsy.defensives[0]!.availableIntervals[0]!.startMs = -1;
        autopsy.debuffs[0]!.intervals[0]!.endMs = -1;
        value.deaths[0]!.defensives[0]!.name = 'changed';
      }
    }
  });
});

describe('intervals', () => {
  const iv = (s: number, e: number) => ({ startMs: s, endMs: e });
  it.each([
    ['touching and overlapping join', [iv(5, 8), iv(0, 2), iv(2, 4), iv(7, 9)], [iv(0, 4), iv(5, 9)]],
    ['zero-length ones stay', [iv(3, 3), iv(1, 1)], [iv(1, 1), iv(3, 3)]],
  ])('merge: %s', (_name, list, expected) => {
    expect(mergeIntervals(list)).toEqual(expected);
  });
  it.each([
    ['nothing covered', [], [iv(0, 10)]],
    ['a cover from before the start', [iv(-5, 3)], [iv(3, 10)]],
    ['covered to the end', [iv(4, 20)], [iv(0, 4)]],
    ['a zero-length cover splits', [iv(4, 4)], [iv(0, 4), iv(4, 10)]],
    ['wholly covered', [iv(-1, 11)], []],
  ])('gaps of [0, 10]: %s', (_name, merged, expected) => {
    expect(gapsOf(0, 10, merged)).toEqual(expected);
  });
});

