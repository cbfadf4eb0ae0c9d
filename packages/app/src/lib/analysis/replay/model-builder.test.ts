import { describe, expect, it } from 'vitest';
import {
  castSuccess, combatant as combatantLine, died, enemy, header, heal, lines, player, spellDamage, withoutYear,
} from '../analytics/fixture-lines';
import { HpTimeline, type UnitHp } from '../analytics/hp-timeline';
import { storeOf, usingRealParser } from '../analytics/test-store';
import { log } from '../testing';
import { fakeStore, type FakeEvent, type FakeWorld } from './fake-store';
import { ReplayModelBuilder, type ReplaySpellTable } from './model-builder';
import type { ModelCast, ReplayModel } from './model';
import { NO_TIMES_MESSAGE, ReplayModelView } from '../../replay/model-view';
import { ReplayTracks } from './tracks';
import type { AuraInterval, CastRecord } from './types';

const T0 = 1_767_225_600_000;
// Unit ids: 1-9 players, 11-19 enemies, 21-29 pets and guardians.
const P1 = 1;
const P2 = 2;
const E1 = 11;
const PET = 21;
const ADD = 22;
const world: FakeWorld = {
  guids: {
    [P1]: 'Player-1-00000001', [P2]: 'Player-1-00000002',
    [E1]: 'Creature-0-1-2-3-100-0000000001',
    [PET]: 'Pet-0-1-2-3-165189-0000000001', [ADD]: 'Creature-0-1-2-3-200-0000000002',
  },
  names: { [P1]: 'Alpha-Realm', [P2]: 'Beta-Realm', [E1]: 'Enemy', [PET]: 'Wolf', [ADD]: 'Add' },
  spellNames: { 100: 'Fireball', 101: 'Fireball', 200: 'Holy Light', 300: 'Smite', 400: 'Flame Wave' },
  owners: { [PET]: P1, [ADD]: E1 },
};

interface TracksInput {
  casts?: Record<number, Partial<CastRecord>[]>;
  auras?: Record<number, Partial<AuraInterval>[]>;
  hp?: Record<number, [number, number, number][]>;
}

function cast(c: Partial<CastRecord>): CastRecord {
  const startMs = T0 + (c.startMs ?? 0);
  const instant = c.instant ?? c.endMs === undefined;
  return { spellId: 1, targetUnit: 0, result: 'success', ...c, startMs, endMs: c.endMs === undefined ? startMs : T0 + c.endMs, instant };
}

function tracksOf(input: TracksInput = {}): ReplayTracks {
  const casts = new Map<number, CastRecord[]>();
  for (const [u, list] of Object.entries(input.casts ?? {})) casts.set(Number(u), list.map(cast));
  const auras = new Map<number, AuraInterval[]>();
  for (const [u, list] of Object.entries(input.auras ?? {})) {
    auras.set(Number(u), list.map((a) => ({
      spellId: 1, auraType: 'BUFF', sourceUnit: 0, stacks: 1, ...a,
      appliedMs: T0 + (a.appliedMs ?? a.startMs ?? 0), startMs: T0 + (a.startMs ?? 0), endMs: T0 + (a.endMs ?? Infinity),
    })));
  }
  const hp = new Map<number, UnitHp>();
  for (const [u, list] of Object.entries(input.hp ?? {})) {
    const samples = list.map(([ms, currentHp, maxHp]) => ({ ms: T0 + ms, currentHp, maxHp }));
    hp.set(Number(u), { unitId: Number(u), name: '', samples, sampleDensity: 0, firstMs: samples[0]!.ms, lastMs: samples.at(-1)!.ms });
  }
  return new ReplayTracks(new HpTimeline(hp), auras, casts);
}

/** Builds over fake events whose times are relative to T0. */
function build(events: FakeEvent[], tracks: ReplayTracks = tracksOf(), table: ReplaySpellTable | null = null): ReplayModel {
  const store = fakeStore(events.map((e) => ({ ...e, t: T0 + e.t })), world);
  return ReplayModelBuilder.build(tracks, store, table, { start: 0, end: events.length });
}

const dmg = (t: number, src: number, dst: number, amount: number, extra: Partial<FakeEvent> = {}): FakeEvent =>
  ({ t, type: 'SPELL_DAMAGE', src, dst, spell: 400, amount, ...extra });
const healEv = (t: number, src: number, dst: number, amount: number, overheal = 0, spell = 200): FakeEvent =>
  ({ t, type: 'SPELL_HEAL', src, dst, spell, amount, side: { overheal } });
const tick = (t: number): FakeEvent => ({ t, type: 'SPELL_AURA_REFRESH' });
const combatant = (unit: number, specId: number, hasteRating?: number): FakeEvent =>
  ({ t: 0, type: 'COMBATANT_INFO', side: { playerGuid: world.guids[unit]!, specId, ...(hasteRating === undefined ? {} : { hasteRating }) } });

const table = (o: { avoidable?: number[]; dangerous?: number[]; regular?: number[]; debuffs?: Record<number, string[]> } = {}): ReplaySpellTable => ({
  interruptPriority: (id) => (o.dangerous?.includes(id) ? 'dangerous' : o.regular?.includes(id) ? 'regular' : null),
  isDangerousDebuff: (id) => o.debuffs?.[id] !== undefined,
  removableCategoriesOf: (id) => o.debuffs?.[id] ?? [],
  isAvoidable: (id) => o.avoidable?.includes(id) ?? false,
  defensive: () => undefined,
});

const sum = (a: readonly number[] | undefined) => (a ?? []).reduce((x, y) => x + y, 0);

describe('ReplayModelBuilder', () => {
  describe('buckets', () => {
    it.each([
      ['one event', [0], 0, 1000, 1],
      ['exactly 1,400,000 ms', [0, 1_400_000], 1_400_000, 1000, 1401],
      ['1,400,001 ms', [0, 1_400_001], 1_400_001, 1001, 1399],
      ['an empty range', [], 0, 1000, 1],
    ])('%s', (_name, times, span, bucketMs, count) => {
      const m = build(times.map(tick));
      expect(m.lastMs! - m.firstMs!).toBe(span);
      expect(m.timeline.bucketMs).toBe(bucketMs);
      expect(m.timeline.dmgDone).toHaveLength(count);
      expect(m.timeline.healTaken).toHaveLength(count);
    });

    it('a range of one event starts and ends at its time', () => {
      const m = build([tick(500)]);
      expect([m.firstMs, m.lastMs, m.timeline.startMs]).toEqual([T0 + 500, T0 + 500, T0 + 500]);
    });

    it('records without a time stay out: bounds from the finite times, nothing NaN', () => {
      const m = build([
        { ...dmg(0, P1, E1, 5), t: NaN - T0 }, tick(1000), dmg(2000, P1, E1, 7), { ...dmg(0, E1, P1, 9), t: NaN - T0 },
      ]);
      expect([m.firstMs, m.lastMs]).toEqual([T0 + 1000, T0 + 2000]);
      expect(m.timeline.dmgDone).toEqual([0, 7]);
      expect(sum(m.timeline.dmgTaken)).toBe(0);
      expect(m.dmgByUnit.size).toBe(0);
    });

    it('a range of records without any time has no bounds (null, not 0) and empty content', () => {
      const m = build([0, 1, 2].map((k) => ({ ...dmg(0, E1, P1, 10 + k), t: NaN - T0 })));
      expect([m.firstMs, m.lastMs, m.timeline.bucketMs, m.timeline.dmgTaken]).toEqual([null, null, 1000, [0]]);
      expect([m.deaths, m.bookmarks, m.encounters]).toEqual([[], [], []]);
      expect(m.dmgByUnit.size + m.incomingByUnit.size + m.powerByUnit.size).toBe(0);
    });
  });

  describe('units and GCD', () => {
    // Nine instants 1,000 ms apart: the cadence estimate is 1,000 ms.
    const steady = Array.from({ length: 9 }, (_, k) => ({ spellId: 300, startMs: k * 1000 }));
    it.each([
      ['a haste rating beats the estimate', [combatant(P1, 256, 3300)], 1500 / 1.1, 3300],
      ['without a rating the casts give the estimate', [combatant(P1, 256)], 1000, undefined],
    ])('%s', (_name, events, gcd, rating) => {
      const m = build([...events, tick(9000)], tracksOf({ casts: { [P1]: steady } }));
      const u = m.units.find((x) => x.unitId === P1)!;
      expect(u.gcdMs).toBeCloseTo(gcd, 6);
      expect(u.hasteRating).toBe(rating);
      expect(u).toMatchObject({ name: 'Alpha-Realm', isPlayer: true, role: 'healer', specId: 256 });
    });

    it('lists aura, cast and HP units in that order; a unit without a name shows its GUID', () => {
      const m = build([tick(0)], tracksOf({ hp: { 9: [[0, 1, 1]], [E1]: [[0, 1, 1]] }, casts: { [E1]: [{}] }, auras: { [P2]: [{}] } }));
      expect(m.units.map((u) => u.unitId)).toEqual([P2, E1, 9]);
      expect(m.units[2]).toEqual({ unitId: 9, name: '', isPlayer: false });
      expect(m.units[1]).toEqual({ unitId: E1, name: 'Enemy', isPlayer: false });
    });
  });

  describe('damage and healing', () => {
    it("a pet's damage counts for its owner; an add's hit on a player lists the add as the source", () => {
      const m = build([dmg(0, PET, E1, 300), dmg(100, ADD, P2, 40)]);
      expect(sum(m.dmgDoneByUnit.get(P1))).toBe(300);
      expect(m.dmgDoneByUnit.has(PET)).toBe(false);
      expect(sum(m.timeline.dmgDone)).toBe(300);
      expect(sum(m.timeline.dmgTaken)).toBe(40);
      expect(m.incomingByUnit.get(P2)).toEqual([{ ms: T0 + 100, spellId: 400, amount: 40, absorbed: 0, src: ADD }]);
      expect(m.targetNames.get(ADD)).toBe('Add');
    });

    it("a player's pet hitting another player: the victim lists it, but it is neither damage done nor taken", () => {
      const m = build([dmg(0, PET, P2, 50), dmg(10, P1, P2, 60)]);
      expect(m.dmgByUnit.get(P2)!.map((d) => d.amount)).toEqual([50, 60]);
      expect(m.incomingByUnit.get(P2)!.map((h) => h.src)).toEqual([PET, P1]);
      expect(sum(m.timeline.dmgTaken) + sum(m.timeline.dmgDone)).toBe(0);
    });

    it.each([
      ['absorbed only', 0, 500, true],
      ['amount only', 20, 0, true],
      ['neither', 0, 0, false],
    ])('a hit with %s', (_name, amount, absorbed, listed) => {
      const m = build([dmg(0, E1, P1, amount, { side: { absorbed } })], tracksOf(), table({ avoidable: [400] }));
      expect(m.dmgByUnit.get(P1)).toEqual(listed ? [{ ms: T0, amount, absorbed }] : undefined);
      expect(m.incomingByUnit.has(P1)).toBe(listed);
      // An avoidable spell counts as a hit even at 0.
      expect(m.avoidableHits).toEqual([{ ms: T0, unitId: P1, spellId: 400, amount }]);
    });

    it('merges hits of one source and spell no more than 500 ms apart', () => {
      const m = build([
        dmg(0, E1, P1, 1), dmg(100, ADD, P1, 1000), dmg(400, E1, P1, 2), dmg(800, E1, P1, 4), dmg(1300, E1, P1, 8), dmg(1900, E1, P1, 16),
      ]);
      expect(m.incomingByUnit.get(P1)!.map((h) => [h.ms - T0, h.src, h.amount])).toEqual([
        [0, E1, 15], [100, ADD, 1000], [1900, E1, 16],
      ]);
      const again = build([dmg(0, E1, P1, 1), dmg(400, E1, P1, 2), dmg(800, E1, P1, 4), dmg(1400, E1, P1, 8)]);
      expect(again.incomingByUnit.get(P1)!.map((h) => [h.ms - T0, h.amount])).toEqual([[0, 7], [1400, 8]]);
    });

    it('names melee, the environment and unknown spells in incoming hits', () => {
      const m = build([
        { t: 0, type: 'SWING_DAMAGE_LANDED', src: E1, dst: P1, amount: 5 },
        { t: 10, type: 'ENVIRONMENTAL_DAMAGE', dst: P1, amount: 6 },
        dmg(20, E1, P1, 7, { spell: 999 }),
      ]);
      expect(m.incomingByUnit.get(P1)!.map((h) => [h.spellId, m.spellNames.get(h.spellId)])).toEqual([
        [6603, 'Melee'], [0, 'Environment'], [999, 'spell:999'],
      ]);
    });

    it('counts a melee hit logged twice (SWING_DAMAGE and SWING_DAMAGE_LANDED) once', () => {
      const m = build([
        { t: 0, type: 'SWING_DAMAGE', src: E1, dst: P1, amount: 500 },
        { t: 0, type: 'SWING_DAMAGE_LANDED', src: E1, dst: P1, amount: 500 },
        { t: 10, type: 'SWING_DAMAGE', src: P1, dst: E1, amount: 70 },
        { t: 10, type: 'SWING_DAMAGE_LANDED', src: P1, dst: E1, amount: 70 },
      ]);
      expect(sum(m.timeline.dmgTaken)).toBe(500);
      expect(m.dmgByUnit.get(P1)).toHaveLength(1);
      expect(sum(m.dmgDoneByUnit.get(P1))).toBe(70);
    });

    it("counts a melee hit in the range of its SWING_DAMAGE line, its landed twin wherever it lies", () => {
      // A pull's range: records 1 … 3. The first hit's landed line comes before its swing line and before the
      // range; the last hit's landed line lies past the range's end (a killing swing after ENCOUNTER_END).
      const events: FakeEvent[] = [
        { t: 0, type: 'SWING_DAMAGE_LANDED', src: E1, dst: P1, amount: 300 },
        { t: 5, type: 'SWING_DAMAGE', src: E1, dst: P1, amount: 300 },
        dmg(10, E1, P1, 20),
        { t: 20, type: 'SWING_DAMAGE', src: E1, dst: P1, amount: 40, side: { absorbed: 60, rawAmount: 100 } },
        { t: 25, type: 'SWING_DAMAGE_LANDED', src: E1, dst: P1, amount: 100, side: { absorbed: 0, rawAmount: 100 } },
      ];
      const inRange = (start: number, end: number) =>
        ReplayModelBuilder.build(tracksOf(), fakeStore(events.map((e) => ({ ...e, t: T0 + e.t })), world), null, { start, end });
      const pull = inRange(1, 4);
      expect(pull.dmgByUnit.get(P1)!.map((h) => [h.ms - T0, h.amount])).toEqual([[5, 300], [10, 20], [20, 100]]);
      expect(sum(pull.timeline.dmgTaken)).toBe(420);
      // After the pull: its landed line counts in the pull, not here.
      expect(inRange(4, 5).dmgByUnit.get(P1)).toBeUndefined();
    });

    it.each([
      ['5,000 with 6,000 overheal', 5000, 6000, 0],
      ['5,000 with 1,000 overheal', 5000, 1000, 4000],
    ])('a heal of %s counts its effective part', (_name, amount, overheal, effective) => {
      const m = build([healEv(0, P1, P2, amount, overheal)]);
      expect(sum(m.timeline.healDone)).toBe(effective);
      expect(sum(m.timeline.healTaken)).toBe(effective);
      expect(sum(m.healDoneByUnit.get(P1))).toBe(effective);
      expect(m.healByUnit.get(P2)).toEqual(effective > 0 ? [{ ms: T0, amount: effective }] : undefined);
    });

    it('reads the overheal under either of its names', () => {
      const m = build([{ ...healEv(0, P1, P2, 900), side: { overhealing: 400 } }]);
      expect(m.healByUnit.get(P2)).toEqual([{ ms: T0, amount: 500 }]);
    });
  });

  describe('crediting damage to casts', () => {
    it.each([
      ['12 s after the cast ends: credited', 13_000, 50],
      ['13 s after: dropped', 14_000, undefined],
      ['during the cast', 500, 50],
    ])('%s', (_name, at, amount) => {
      const tracks = tracksOf({ casts: { [P1]: [{ spellId: 100, startMs: 0, endMs: 1000 }] } });
      const m = build([dmg(at, P1, E1, 50, { spell: 100 })], tracks);
      expect(m.castsByUnit.get(P1)![0]!.amount).toBe(amount);
    });

    it('credits the latest cast before the hit, and a same-named spell the player never cast', () => {
      const tracks = tracksOf({ casts: { [P1]: [{ spellId: 100, startMs: 0 }, { spellId: 100, startMs: 2000 }, { spellId: 100, startMs: 3000, result: 'failed', endMs: 3500 }] } });
      const m = build([dmg(1000, P1, E1, 5, { spell: 100 }), dmg(2500, P1, E1, 7, { spell: 101 }), dmg(3600, P1, E1, 11, { spell: 100 })], tracks);
      expect(m.castsByUnit.get(P1)!.map((c) => c.amount)).toEqual([5, 18, undefined]);
    });

    it('credits effective healing, and nothing for a heal that was all overheal', () => {
      const tracks = tracksOf({ casts: { [P1]: [{ spellId: 200, startMs: 0 }, { spellId: 200, startMs: 5000 }] } });
      const m = build([healEv(100, P1, P2, 900, 100), healEv(5100, P1, P2, 900, 900)], tracks);
      expect(m.castsByUnit.get(P1)!.map((c) => c.amount)).toEqual([800, undefined]);
    });
  });

  describe('deaths, bookmarks and encounters', () => {
    it('lists deaths with a target and marks player deaths; Feign Death is no death', () => {
      const m = build([
        { t: 0, type: 'UNIT_DIED', dst: E1 },
        { t: 100, type: 'UNIT_DIED', dst: P1, side: { unconsciousOnDeath: 1 } },
        { t: 200, type: 'UNIT_DIED', dst: P2, side: { unconsciousOnDeath: 0 } },
        { t: 300, type: 'UNIT_DIED' },
      ]);
      expect(m.deaths).toEqual([
        { ms: T0, unitId: E1, name: 'Enemy', isPlayer: false },
        { ms: T0 + 200, unitId: P2, name: 'Beta-Realm', isPlayer: true },
      ]);
      expect(m.bookmarks).toEqual([{ ms: T0 + 200, kind: 'death', label: 'Beta-Realm' }]);
    });

    it.each([
      [
        'an end without a start begins at the first time',
        [tick(0), { t: 500, type: 'ENCOUNTER_END', side: { encounterName: 'Boss', success: 1 } }, tick(900)],
        [{ startMs: 0, endMs: 500, name: 'Boss', success: true }],
      ],
      [
        'a start without an end ends at the last time, without success',
        [{ t: 0, type: 'ENCOUNTER_START', side: { encounterName: 'Boss' } }, tick(900)],
        [{ startMs: 0, endMs: 900, name: 'Boss' }],
      ],
      [
        'a boolean success and a label for a missing name',
        [{ t: 0, type: 'ENCOUNTER_START', side: { encounterName: '' } }, { t: 400, type: 'ENCOUNTER_END', side: { success: false } }],
        [{ startMs: 0, endMs: 400, name: 'Encounter', success: false }],
      ],
    ])('%s', (_name, events, expected) => {
      const m = build(events as FakeEvent[]);
      expect(m.encounters.map((e) => ({ ...e, startMs: e.startMs - T0, endMs: e.endMs - T0 }))).toEqual(expected);
    });

    it('sorts bookmarks by time', () => {
      const m = build([
        { t: 100, type: 'ENCOUNTER_START', side: { encounterName: 'Boss' } },
        { t: 300, type: 'UNIT_DIED', dst: P1 },
        { t: 200, type: 'ENCOUNTER_END', side: { encounterName: 'Boss', success: 0 } },
      ]);
      expect(m.bookmarks.map((b) => [b.ms - T0, b.kind])).toEqual([[100, 'boss-start'], [200, 'boss-end'], [300, 'death']]);
      expect(m.bookmarks[1]!.success).toBe(false);
    });
  });

  describe('healer capacity', () => {
    it.each([
      ['Discipline counts a damage cast', 256, 300, 1],
      ['Restoration Shaman does not count a spell that never healed', 264, 300, 0],
      ['Restoration Shaman counts a spell that healed', 264, 200, 1],
      ['Holy Priest counts Power Word: Shield', 257, 17, 1],
    ])('%s', (_name, specId, spellId, busy) => {
      const tracks = tracksOf({ casts: { [P1]: [{ spellId, startMs: 0 }] } });
      // With a haste rating of 0 the GCD is 1,500 ms: bucket 0 full, bucket 1 half.
      const m = build([combatant(P1, specId), healEv(2500, P1, P2, 100, 0, 200), tick(3000)], tracks);
      expect(m.capacityByUnit.get(P1)).toEqual([busy, busy / 2, 0, 0]);
    });

    it('a cast under a haste buff is busy for the shorter GCD, and a bucket is capped at 1', () => {
      const tracks = tracksOf({
        casts: { [P1]: [{ spellId: 300, startMs: 0 }, { spellId: 300, startMs: 100, endMs: 1100 }] },
        auras: { [P1]: [{ spellId: 2825, startMs: 0 }] },
      });
      const m = build([combatant(P1, 256), tick(3000)], tracks);
      // Both busy for 1,500 / 1.3 ms (the second cast is shorter than its GCD): bucket 0 over-full.
      const lustGcd = 1500 / 1.3;
      const cap = m.capacityByUnit.get(P1)!;
      expect(cap[0]).toBe(1);
      expect(cap[1]).toBeCloseTo((lustGcd - 1000 + lustGcd + 100 - 1000) / 1000, 5);
      expect(cap.slice(2)).toEqual([0, 0]);
    });
  });

  describe('spell facts', () => {
    it('marks interruptible enemy casts, lists dangerous and dispellable debuffs and important buffs', () => {
      const tracks = tracksOf({
        casts: { [E1]: [{ spellId: 50 }, { spellId: 51 }, { spellId: 52 }], [P1]: [{ spellId: 50 }] },
        auras: { [P1]: [{ spellId: 60, auraType: 'DEBUFF' }, { spellId: 61, auraType: 'DEBUFF' }, { spellId: 2825 }, { spellId: 62 }] },
      });
      const m = build([tick(0)], tracks, table({ dangerous: [50], regular: [51], debuffs: { 60: ['magic'], 61: [] } }));
      expect(m.castsByUnit.get(E1)!.map((c: ModelCast) => [c.interruptible, c.dangerous])).toEqual([[true, true], [true, false], [undefined, undefined]]);
      expect(m.castsByUnit.get(P1)![0]).not.toHaveProperty('interruptible');
      expect([...m.dangerousDebuffs]).toEqual([60, 61]);
      expect([...m.dispellableBySpell]).toEqual([[60, ['magic']]]);
      expect(m.importantBuffIds).toEqual([2825]);
      expect(m.spellNames.get(60)).toBe('spell:60');
    });

    it('without a spell table: no interrupt facts, debuffs or avoidable hits', () => {
      const tracks = tracksOf({ casts: { [E1]: [{ spellId: 50 }] }, auras: { [P1]: [{ spellId: 60, auraType: 'DEBUFF' }] } });
      const m = build([dmg(0, E1, P1, 5, { spell: 50 })], tracks, null);
      expect(m.castsByUnit.get(E1)![0]).not.toHaveProperty('interruptible');
      expect([m.dangerousDebuffs.size, m.dispellableBySpell.size, m.avoidableHits.length]).toEqual([0, 0, 0]);
    });
  });

  it('keeps a power series per player and type, adding a point only when it changes', () => {
    const pw = (t: number, unit: number, type: number, current: number): FakeEvent => ({ t, type: 'SPELL_CAST_SUCCESS', power: { unit, type, current, max: 100 } });
    const tracks = tracksOf({ casts: { [P1]: [{}], [E1]: [{}] } });
    const m = build([pw(0, P1, 0, 50), pw(10, P1, 0, 50), pw(20, P1, 4, 1), pw(30, P1, 0, 40), pw(40, E1, 0, 9), pw(50, P2, 0, 9)], tracks);
    expect([...m.powerByUnit.keys()]).toEqual([P1]);
    expect([...m.powerByUnit.get(P1)!].map(([type, s]) => [type, s.map((p) => [p.ms - T0, p.current])])).toEqual([
      [0, [[0, 50], [30, 40]]],
      [4, [[20, 1]]],
    ]);
  });

  it('lists each kit cooldown with its cast times; extras only when cast', () => {
    // Purify (527) is in the Discipline kit; its failed cast does not count.
    const tracks = tracksOf({ casts: { [P1]: [{ spellId: 527, startMs: 3000 }, { spellId: 527, startMs: 1000 }, { spellId: 527, startMs: 2000, result: 'failed', endMs: 2500 }] } });
    const m = build([combatant(P1, 256), tick(4000)], tracks);
    const list = m.cooldownsByUnit.get(P1)!;
    const purify = list.find((c) => c.spellId === 527)!;
    expect(purify.casts).toEqual([T0 + 1000, T0 + 3000]);
    expect(purify.provides).toEqual(['magic', 'disease']);
    expect(list.every((c) => Array.isArray(c.casts))).toBe(true);
    expect(m.cooldownsByUnit.has(P2)).toBe(false);
  });

  it('survives a structured clone with its maps, sets and +∞', () => {
    const tracks = tracksOf({ auras: { [P1]: [{ spellId: 60, auraType: 'DEBUFF' }] }, casts: { [E1]: [{ spellId: 50 }] } });
    const m = build([dmg(0, E1, P1, 5)], tracks, table({ debuffs: { 60: ['magic'] } }));
    const copy = structuredClone(m);
    expect(copy.aurasByUnit).toBeInstanceOf(Map);
    expect(copy.dangerousDebuffs).toBeInstanceOf(Set);
    expect(copy.aurasByUnit.get(P1)![0]!.endMs).toBe(Infinity);
    expect(copy).toEqual(m);
  });
});

describe.skipIf(!usingRealParser())('ReplayModelBuilder over the wasm parser', () => {
  const a = player(1, 'Alpha-Realm');
  const b = player(2, 'Beta-Realm');
  const e = enemy(1);

  it('reads the side fields by the names the parser gives them', () => {
    const text = lines(
      header(0),
      combatantLine(0, a, { specId: 264, haste: 3300 }),
      log().encounterStart(100, 3130, 'Soulbinder', 14).lines[0]!,
      castSuccess(200, a, 300, b),
      heal(300, a, b, 300, 5000, 1500),
      spellDamage(400, e, b, 400, 700, { hp: 500, maxHp: 1000 }),
      died(500, b, { unconscious: 1 }),
      died(600, a),
      log().encounterEnd(700, 3130, 'Soulbinder', 14, 1, 600).lines[0]!,
    );
    const store = storeOf(text);
    const range = { start: 0, end: store.count };
    const m = ReplayModelBuilder.build(ReplayTracks.build(store, range), store, null, range);
    const t0 = store.ts[0]!;
    const unit = (u: { guid: string }) => store.internIdOf(u.guid);
    expect(m.units.find((u) => u.unitId === unit(a))).toMatchObject({ specId: 264, hasteRating: 3300, role: 'healer', gcdMs: 1500 / 1.1 });
    expect(m.healByUnit.get(unit(b))).toEqual([{ ms: t0 + 300, amount: 3500 }]);
    expect(m.castsByUnit.get(unit(a))![0]!.amount).toBe(3500);
    expect([...m.hpByUnit.get(unit(b))!.currentHp]).toContain(500);
    expect(m.deaths.map((d) => d.name)).toEqual(['Alpha-Realm']);
    expect(m.encounters).toEqual([{ startMs: t0 + 100, endMs: t0 + 700, name: 'Soulbinder', success: true }]);
    expect(m.bookmarks.map((x) => x.kind)).toEqual(['boss-start', 'death', 'boss-end']);
    // The same log without years: nothing time-keyed, nothing NaN, and no time line (not one at 0) to replay.
    const undated = storeOf(withoutYear(text));
    const n = ReplayModelBuilder.build(ReplayTracks.build(undated), undated, null, { start: 0, end: undated.count });
    expect([n.firstMs, n.lastMs, n.units, n.deaths, n.encounters, n.timeline.healDone]).toEqual([null, null, [], [], [], [0]]);
    expect(() => new ReplayModelView(n)).toThrow(NO_TIMES_MESSAGE);
  });
});
