import { describe, expect, it } from 'vitest';
import { hpColumns, type AuraInterval, type ModelCast, type ReplayModel } from '../analysis/replay';
import { ReplayModelView } from './model-view';

const P1 = 1;
const P2 = 2;
const E1 = 11;
const E2 = 12;

function modelOf(part: Partial<ReplayModel> = {}): ReplayModel {
  return {
    firstMs: 0, lastMs: 100_000, units: [], aurasByUnit: new Map(), castsByUnit: new Map(), hpByUnit: new Map(), powerByUnit: new Map(),
    deaths: [], spellNames: new Map(), importantBuffIds: [], bookmarks: [], targetNames: new Map(),
    timeline: { bucketMs: 1000, startMs: 0, dmgDone: [0], dmgTaken: [0], healDone: [0], healTaken: [0] },
    avoidableHits: [], encounters: [], dmgByUnit: new Map(), healByUnit: new Map(), incomingByUnit: new Map(),
    cooldownsByUnit: new Map(), dispellableBySpell: new Map(), dangerousDebuffs: new Set(), dmgDoneByUnit: new Map(),
    healDoneByUnit: new Map(), capacityByUnit: new Map(),
    ...part,
  };
}

const units = [
  { unitId: P1, name: 'Alpha-Realm', isPlayer: true, role: 'healer' as const, gcdMs: 1200 },
  { unitId: P2, name: 'Beta-Realm', isPlayer: true },
  { unitId: E1, name: 'Creature-0-1-2-3-100-0000000001', isPlayer: false },
  { unitId: E2, name: 'Boss', isPlayer: false },
];

const cast = (c: Partial<ModelCast>): ModelCast => {
  const startMs = c.startMs ?? 0;
  return { spellId: 1, targetUnit: 0, result: 'success', instant: c.endMs === undefined, ...c, startMs, endMs: c.endMs ?? startMs };
};
const aura = (a: Partial<AuraInterval>): AuraInterval =>
  ({ spellId: 1, auraType: 'BUFF', sourceUnit: 0, appliedMs: a.startMs ?? 0, startMs: 0, endMs: Infinity, stacks: 1, ...a });

describe('ReplayModelView', () => {
  it.each([
    ['a named player', P1, 'Alpha-Realm'],
    ['a unit whose stored name is its GUID', E1, undefined],
    ['a target outside the units', 50, 'Totem'],
    ['a target named by zeros', 51, undefined],
    ['an unknown id', 99, undefined],
  ])('nameOf %s', (_name, id, expected) => {
    const v = new ReplayModelView(modelOf({ units, targetNames: new Map([[50, 'Totem'], [51, '0000000000000000']]) }));
    expect(v.nameOf(id)).toBe(expected);
  });

  it('gcdMsFor falls back to 1,500 ms; enemies include every unit that is not a player', () => {
    const v = new ReplayModelView(modelOf({ units }));
    expect([v.gcdMsFor(P1), v.gcdMsFor(P2)]).toEqual([1200, 1500]);
    expect(v.players().map((u) => u.unitId)).toEqual([P1, P2]);
    expect(v.enemies().map((u) => u.unitId)).toEqual([E1, E2]);
    expect(v.spellName(7)).toBe('spell:7');
  });

  it('hpAt answers the sample at or before t, a sample exactly at t included', () => {
    const samples = [{ ms: 100, currentHp: 90, maxHp: 100 }, { ms: 200, currentHp: 50, maxHp: 100 }, { ms: 200, currentHp: 40, maxHp: 100 }];
    const v = new ReplayModelView(modelOf({ hpByUnit: new Map([[P1, hpColumns(samples)]]) }));
    expect([99, 100, 199, 200, 10_000].map((t) => v.hpAt(P1, t)?.currentHp)).toEqual([undefined, 90, 90, 40, 40]);
    expect(v.hpAt(P2, 500)).toBeUndefined();
  });

  it.each([
    ['1,000 ms buckets average the last 6', 1000, 20, 11, (1 + 0 + 1 + 0 + 1 + 0) / 6],
    ['5,000 ms buckets: a window of one', 5000, 20, 11, 0],
    ['12,001 ms buckets: still one', 12_001, 20, 11, 0],
    ['the first bucket alone', 1000, 20, 0, 1],
  ])('capacityAt: %s', (_name, bucketMs, n, bucket, expected) => {
    const series = Array.from({ length: n }, (_, k) => (k % 2 === 0 ? 1 : 0));
    const m = modelOf({ units, timeline: { ...modelOf().timeline, bucketMs, startMs: 1000 }, capacityByUnit: new Map([[P1, series]]) });
    const v = new ReplayModelView(m);
    expect(v.capacityAt(P1, 1000 + bucket * bucketMs + 1)).toBeCloseTo(expected, 9);
    expect(v.capacityAt(P1, 999)).toBe(0);
    expect(v.capacityAt(P2, 5000)).toBeUndefined();
    expect(v.healerUnits().map((u) => u.unitId)).toEqual([P1]);
  });

  it('metersAt divides by at least one second and counts the whole last bucket', () => {
    const m = modelOf({
      units,
      timeline: { ...modelOf().timeline, bucketMs: 1000, startMs: 5000 },
      dmgDoneByUnit: new Map([[P1, [100, 200, 300]], [P2, [0, 0, 900]]]),
      healDoneByUnit: new Map([[P2, [0, 0, 0]]]),
    });
    const v = new ReplayModelView(m);
    expect(v.metersAt(5000).dps).toEqual([{ unitId: P1, name: 'Alpha-Realm', value: 100 }]);
    expect(v.metersAt(7500).dps).toEqual([{ unitId: P2, name: 'Beta-Realm', value: 900 / 2.5 }, { unitId: P1, name: 'Alpha-Realm', value: 600 / 2.5 }]);
    expect(v.metersAt(60_000).dps[0]!.value).toBe(900 / 55);
    expect(v.metersAt(60_000).hps).toEqual([]);
  });

  describe('combat pops', () => {
    const t = 10_000;
    const view = () => new ReplayModelView(modelOf({
      dmgByUnit: new Map([[P1, [
        { ms: t - 3000, amount: 1, absorbed: 0 },
        { ms: t - 1900, amount: 10, absorbed: 1 }, { ms: t - 1200, amount: 20, absorbed: 2 },
        { ms: t - 500, amount: 40, absorbed: 0 }, { ms: t - 300, amount: 80, absorbed: 0 }, { ms: t - 100, amount: 160, absorbed: 4 },
      ]]]),
      healByUnit: new Map([[P1, [{ ms: t - 1200, amount: 7 }]]]),
    }));

    it.each([
      ['1,700 ms after the last hit: nothing', t + 1600, undefined],
      ['1,200 ms after: an inactive aggregate of the burst', t + 1100, { dmg: 310, absorb: 7, heal: 0, hasDmg: true, hasHeal: false, dmgActive: false, healActive: false }],
      ['at the last hit: active, with a heal 1,100 ms old', t - 100, { dmg: 310, absorb: 7, heal: 7, hasDmg: true, hasHeal: true, dmgActive: true, healActive: false }],
      ['a gap over 1,000 ms ends the burst', t - 1300, { dmg: 10, absorb: 1, heal: 0, hasDmg: true, hasHeal: false, dmgActive: true, healActive: false }],
    ])('combatAggregate %s', (_name, at, expected) => {
      expect(view().combatAggregate(P1, at)).toEqual(expected);
    });

    it('recentCombat groups hits 250 ms apart: t−100 with t−300, t−500 alone', () => {
      expect(view().recentCombat(P1, t)).toEqual([
        { kind: 'dmg', amount: 240, age: 100 },
        { kind: 'dmg', amount: 40, age: 500 },
        { kind: 'dmg', amount: 20, age: 1200 },
        { kind: 'heal', amount: 7, age: 1200 },
      ]);
      expect(view().recentCombat(P1, t, 1)).toEqual([{ kind: 'dmg', amount: 240, age: 100 }]);
    });
  });

  it('cooldownsAt: at the moment of a cast the full cooldown remains', () => {
    const v = new ReplayModelView(modelOf({
      cooldownsByUnit: new Map([[P1, [
        { spellId: 527, name: 'Purify', cooldownSeconds: 8, kind: 'dispel', casts: [1000, 20_000], provides: ['magic'] },
        { spellId: 10060, name: 'Power Infusion', cooldownSeconds: 120, kind: 'external', casts: [] },
      ]]]),
    }));
    expect(v.cooldownsAt(P1, 20_000)).toEqual([
      { spellId: 527, name: 'Purify', kind: 'dispel', ready: false, readyInMs: 8000, sinceCastMs: 0, provides: ['magic'] },
      { spellId: 10060, name: 'Power Infusion', kind: 'external', ready: true, readyInMs: 0 },
    ]);
    expect(v.cooldownsAt(P1, 9000)[0]).toMatchObject({ ready: true, readyInMs: 0, sinceCastMs: 8000 });
    expect(v.cooldownsAt(P1, 500)[0]).toEqual({ spellId: 527, name: 'Purify', kind: 'dispel', ready: true, readyInMs: 0, provides: ['magic'] });
    expect(v.cooldownsAt(P2, 500)).toEqual([]);
  });

  it.each([
    ['1,400 ms after an instant: the GCD', 1400, true],
    ['1,500 ms after: nothing', 1500, false],
  ])('playerCastAt %s', (_name, dt, hit) => {
    const v = new ReplayModelView(modelOf({ castsByUnit: new Map([[P2, [cast({ spellId: 5, startMs: 1000 })]]]) }));
    const got = v.playerCastAt(P2, 1000 + dt);
    expect(got).toEqual(hit ? { cast: cast({ spellId: 5, startMs: 1000, endMs: 2500, instant: true }), gcd: true } : undefined);
  });

  it('castAt and playerCastAt give a cast in progress; instants never are', () => {
    const casts = [cast({ spellId: 5, startMs: 0, endMs: 2000 }), cast({ spellId: 6, startMs: 1000 })];
    const v = new ReplayModelView(modelOf({ castsByUnit: new Map([[P2, casts]]) }));
    expect(v.castAt(P2, 500)).toBe(casts[0]);
    expect(v.playerCastAt(P2, 1999)).toEqual({ cast: casts[0], gcd: false });
    expect(v.castAt(P2, 2000)).toBeUndefined();
    expect(v.playerCastAt(P2, 2000)).toMatchObject({ cast: { spellId: 6, endMs: 2500 }, gcd: true });
    expect(v.gcdRemaining(P2, 1300)).toBeCloseTo((1500 - 300) / 1500, 9);
    expect(v.gcdRemaining(P2, 1300, 200)).toBe(0);
    expect(v.gcdRemaining(P1, 800)).toBe(0);
  });

  it('playerJournal lists an aura refreshed by stacks once, its removal at the last stretch\'s end, and hides spells', () => {
    const auras = [
      aura({ spellId: 60, auraType: 'DEBUFF', appliedMs: 100, startMs: 100, endMs: 200, stacks: 1 }),
      aura({ spellId: 60, auraType: 'DEBUFF', appliedMs: 100, startMs: 200, endMs: 300, stacks: 2 }),
      aura({ spellId: 70, auraType: 'BUFF', startMs: 150, endMs: 250 }),
      aura({ spellId: 80, auraType: 'BUFF', startMs: 160, endMs: Infinity }),
    ];
    const casts = [
      cast({ spellId: 5, startMs: 120, targetUnit: E2, amount: 99 }),
      cast({ spellId: 6, startMs: 130, endMs: 260, targetUnit: P1, result: 'interrupted' }),
      cast({ spellId: 7, startMs: 270, endMs: 400, result: 'in-progress' }),
    ];
    const v = new ReplayModelView(modelOf({
      importantBuffIds: [80],
      aurasByUnit: new Map([[P1, auras]]),
      castsByUnit: new Map([[P1, casts]]),
      incomingByUnit: new Map([[P1, [{ ms: 250, spellId: 9, amount: 5, absorbed: 1, src: E2 }]]]),
    }));
    expect(v.playerJournal(P1, 1000)).toEqual([
      { kind: 'aura-applied', ms: 100, spellId: 60, auraType: 'DEBUFF' },
      { kind: 'cast', ms: 120, spellId: 5, result: 'success', targetUnit: E2, amount: 99 },
      { kind: 'aura-applied', ms: 160, spellId: 80, auraType: 'BUFF' },
      { kind: 'damage-taken', ms: 250, spellId: 9, amount: 5, absorbed: 1, sourceUnit: E2 },
      { kind: 'cast', ms: 260, spellId: 6, result: 'interrupted' },
      { kind: 'aura-removed', ms: 300, spellId: 60, auraType: 'DEBUFF' },
    ]);
    expect(v.playerJournal(P1, 250).map((e) => e.ms)).toEqual([100, 120, 160, 250]);
    expect(v.playerJournal(P1, 1000, 2, new Set([60])).map((e) => e.ms)).toEqual([250, 260]);
  });

  it('journalSpellIds groups ids by name, sorted by name', () => {
    const v = new ReplayModelView(modelOf({
      units,
      spellNames: new Map([[5, 'Fireball'], [4, 'Fireball'], [9, 'Arcane Shot'], [60, 'Bleed']]),
      castsByUnit: new Map([[P1, [cast({ spellId: 5 }), cast({ spellId: 7, endMs: 10, result: 'in-progress' })]], [E2, [cast({ spellId: 8 })]]]),
      aurasByUnit: new Map([[P2, [aura({ spellId: 60, auraType: 'DEBUFF' }), aura({ spellId: 61 })]]]),
      incomingByUnit: new Map([[P2, [{ ms: 1, spellId: 4, amount: 1, absorbed: 0, src: E2 }, { ms: 2, spellId: 9, amount: 1, absorbed: 0, src: E2 }]]]),
    }));
    expect(v.journalSpellIds()).toEqual([
      { id: 9, name: 'Arcane Shot', ids: [9] },
      { id: 60, name: 'Bleed', ids: [60] },
      { id: 4, name: 'Fireball', ids: [4, 5] },
    ]);
  });

  it('enemyCastFeed limits the finished casts, not the active ones', () => {
    const casts = [
      cast({ spellId: 1, startMs: 0, endMs: 100 }),
      cast({ spellId: 2, startMs: 50, endMs: 300, result: 'interrupted' }),
      cast({ spellId: 3, startMs: 200, endMs: 250 }),
      cast({ spellId: 4, startMs: 260 }),
      cast({ spellId: 5, startMs: 400, endMs: 2000 }),
      cast({ spellId: 6, startMs: 500, endMs: 900, result: 'in-progress' }),
    ];
    const v = new ReplayModelView(modelOf({ units, castsByUnit: new Map([[E1, casts], [E2, [cast({ spellId: 7, startMs: 450, endMs: 5000 })]], [P1, [cast({ spellId: 8, startMs: 0, endMs: 9000 })]]]) }));
    const ids = (t: number, limit?: number) => v.enemyCastFeed(t, limit).map((x) => [x.unit, x.cast.spellId]);
    expect(ids(600, 1)).toEqual([[E1, 2], [E1, 5], [E2, 7], [E1, 6]]);
    expect(ids(600)).toEqual([[E1, 1], [E1, 3], [E1, 2], [E1, 5], [E2, 7], [E1, 6]]);
    expect(ids(950, 0)).toEqual([[E1, 5], [E2, 7]]);
  });

  it('enemyCastsAround lists interruptible or interrupted casts in progress or just ended', () => {
    const casts = [
      cast({ spellId: 1, startMs: 0, endMs: 1000, interruptible: true }),
      cast({ spellId: 2, startMs: 0, endMs: 1000, result: 'interrupted' }),
      cast({ spellId: 3, startMs: 0, endMs: 1000 }),
      cast({ spellId: 4, startMs: 4500, endMs: 6000, interruptible: true, result: 'cancelled' }),
      cast({ spellId: 5, startMs: 4800, endMs: 9000, interruptible: true }),
      cast({ spellId: 6, startMs: 4900, interruptible: true }),
    ];
    const v = new ReplayModelView(modelOf({ units, castsByUnit: new Map([[E1, casts]]) }));
    const ids = (t: number, w?: number) => v.enemyCastsAround(t, w).map((x) => x.cast.spellId);
    expect(ids(4000)).toEqual([1, 2]);
    expect(ids(4001)).toEqual([]);
    expect(ids(5000)).toEqual([4, 5, 6]);
    expect(ids(7000)).toEqual([5, 6]);
    expect(ids(7000, 1000)).toEqual([5]);
  });

  it('aurasAt and dispellableCategoriesAt read the stretches up at t', () => {
    const auras = [
      aura({ spellId: 60, auraType: 'DEBUFF', startMs: 0, endMs: 1000, stacks: 1 }),
      aura({ spellId: 61, auraType: 'BUFF', startMs: 0 }),
      aura({ spellId: 60, auraType: 'DEBUFF', appliedMs: 0, startMs: 1000, endMs: 500_000, stacks: 2 }),
      aura({ spellId: 62, auraType: 'DEBUFF', startMs: 1500, endMs: 1600 }),
    ];
    const v = new ReplayModelView(modelOf({
      units, aurasByUnit: new Map([[P1, auras]]), dispellableBySpell: new Map([[60, ['magic']], [62, ['poison']], [61, ['curse']]]),
    }));
    expect(v.aurasAt(P1, 1000)).toEqual([
      { spellId: 61, auraType: 'BUFF', sourceUnit: 0, appliedMs: 0, stacks: 1 },
      { spellId: 60, auraType: 'DEBUFF', sourceUnit: 0, appliedMs: 0, stacks: 2 },
    ]);
    expect(v.aurasAt(P1, 1550).map((a) => a.spellId)).toEqual([61, 60, 62]);
    expect([...v.dispellableCategoriesAt(1550)]).toEqual(['magic', 'poison']);
    expect([...v.dispellableCategoriesAt(600_000)]).toEqual([]);
  });

  it('powerAt answers only the series updated most recently at or before t', () => {
    const v = new ReplayModelView(modelOf({
      powerByUnit: new Map([[P1, new Map([
        [0, [{ ms: 100, current: 50_000, max: 100_000 }, { ms: 900, current: 40_000, max: 100_000 }]],
        [4, [{ ms: 500, current: 3, max: 5 }]],
        [3, []],
      ])]]),
    }));
    expect(v.powerAt(P1, 50)).toBeUndefined();
    expect(v.powerAt(P1, 600)).toEqual([{ powerType: 4, current: 3, max: 5 }]);
    expect(v.powerAt(P1, 900)).toEqual([{ powerType: 0, current: 40_000, max: 100_000 }]);
  });

  it('criticalWindows close at a death; after it only a sample above 0 counts again', () => {
    const s = (ms: number, currentHp: number, maxHp = 100) => ({ ms, currentHp, maxHp });
    const v = new ReplayModelView(modelOf({
      units, lastMs: 9000,
      hpByUnit: new Map([
        [P1, hpColumns([s(0, 100), s(100, 20), s(200, 10), s(400, 0), s(500, 10), s(600, 10), s(700, 90), s(800, 5)])],
        [P2, hpColumns([s(0, 100), s(100, 30), s(200, 0, 0)])],
      ]),
      deaths: [{ ms: 300, unitId: P1, name: 'Alpha-Realm', isPlayer: true }, { ms: 850, unitId: P1, name: 'Alpha-Realm', isPlayer: true }],
    }));
    expect(v.criticalWindows()).toEqual([{ unitId: P1, name: 'Alpha-Realm', windows: [
      { startMs: 100, endMs: 300 }, { startMs: 500, endMs: 700 }, { startMs: 800, endMs: 850 },
    ] }]);
    expect(v.criticalWindows(0.35).map((c) => [c.unitId, c.windows.at(-1)])).toEqual([[P1, { startMs: 800, endMs: 850 }], [P2, { startMs: 100, endMs: 200 }]]);
  });

  it('interrupts and deathsBetween', () => {
    const v = new ReplayModelView(modelOf({
      units,
      castsByUnit: new Map([
        [E1, [cast({ spellId: 1, startMs: 0, endMs: 900, result: 'interrupted', interruptedBy: P2 })]],
        [E2, [cast({ spellId: 2, startMs: 0, endMs: 400, result: 'interrupted', interruptedBy: P1 }), cast({ spellId: 3, startMs: 0, endMs: 10, result: 'interrupted' })]],
      ]),
      deaths: [100, 200, 200, 300].map((ms, k) => ({ ms, unitId: k, name: '', isPlayer: false })),
    }));
    expect(v.interrupts()).toEqual([{ ms: 400, byUnit: P1, casterUnit: E2, spellId: 2 }, { ms: 900, byUnit: P2, casterUnit: E1, spellId: 1 }]);
    expect(v.deathsBetween(100, 200).map((d) => d.unitId)).toEqual([1, 2]);
    expect(v.deathsBetween(0, 99)).toEqual([]);
  });

  it('every query answers empty on a model without content', () => {
    const v = new ReplayModelView(modelOf({ firstMs: 0, lastMs: 0 }));
    for (const t of [0, 1e12]) {
      expect([v.hpAt(1, t), v.powerAt(1, t), v.castAt(1, t), v.playerCastAt(1, t), v.combatAggregate(1, t), v.capacityAt(1, t)]).toEqual(Array(6).fill(undefined));
      expect([v.aurasAt(1, t), v.recentCombat(1, t), v.cooldownsAt(1, t), v.playerJournal(1, t), v.enemyCastFeed(t), v.enemyCastsAround(t)]).toEqual(Array(6).fill([]));
      expect(v.metersAt(t)).toEqual({ dps: [], hps: [] });
    }
    expect([v.interrupts(), v.criticalWindows(), v.journalSpellIds(), v.deathsBetween(-Infinity, Infinity)]).toEqual([[], [], [], []]);
  });
});
