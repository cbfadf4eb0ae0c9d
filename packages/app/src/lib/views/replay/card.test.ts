import { isDeepStrictEqual as isEqual } from 'node:util';
import { describe, expect, it } from 'vitest';
import { compactNumber } from '../../format/run';
import { ReplayModelView } from '../../replay';
import { contrastRatio, TEXT_CONTRAST, textOn } from '../../specicons/contrast';
import {
  auraMark, CAST_FILL, cardKeepers, castFill, cooldownChip, fillClip, GCD_FILL, HP_FILL, hpShare, journalRow, labelSplit, miscSummary, percent,
  POWER_TYPES, powerBars, spellInitial, splitAuras,
} from './card';
import { castOf, modelOf } from './testing';

describe('spellInitial', () => {
  it.each([
    ['Shield Slam', 'S'],
    ['"Ignore Pain"', 'I'],
    ['ölschock', 'Ö'],
    ['123 Test', '1'],
    ['', '?'],
    [undefined, '?'],
    ['—', '?'],
  ])('%s → %s', (name, letter) => {
    expect(spellInitial(name)).toBe(letter);
  });
});

describe('HP and power', () => {
  const fills: [string, string][] = [['HP', HP_FILL], ['cast', CAST_FILL], ['GCD', GCD_FILL], ...[...POWER_TYPES.values()].map((p): [string, string] => [p.name, p.color])];

  // On the empty part the label is the theme's light text on the bar's dark track.
  it.each(fills)('a label on the %s bar reads on its fill', (_name, fill) => {
    expect(contrastRatio(textOn(fill), fill)).toBeGreaterThanOrEqual(TEXT_CONTRAST);
  });

  it.each([
    [0.23, '23%'],
    [0, '0%'],
    [1, '100%'],
    [1.5, '100%'],
    [Number.NaN, '0%'],
  ])('a label split at %d changes colour at %s', (share, at) => {
    expect(labelSplit('#00c8ff', share)).toBe(`--on:${textOn('#00c8ff')};--split:${at}`);
  });

  it.each([
    ['no sample', undefined, '100%'],
    ['half', { currentHp: 50, maxHp: 100 }, '50%'],
    ['above max', { currentHp: 150, maxHp: 100 }, '100%'],
    ['max 0', { currentHp: 0, maxHp: 0 }, '0%'],
  ])('HP with %s shows %s', (_n, hp, label) => {
    expect(percent(hpShare(hp))).toBe(label);
  });

  it.each([
    ['combo points (type 4) are not in the table: no bar', [{ powerType: 4, current: 3, max: 5 }], []],
    ['Chi 3 of 5', [{ powerType: 12, current: 3, max: 5 }], [['Chi · 3/5', 'Chi: 3 / 5', 0.6]]],
    ['energy above 10 as percent', [{ powerType: 3, current: 87, max: 120 }], [['Energy · 73%', 'Energy: 87 / 120', 87 / 120]]],
    ['mana with max 0', [{ powerType: 0, current: 5, max: 0 }], [['Mana · 5/0', 'Mana: 5 / 0', 0]]],
  ])('%s', (_n, powers, expected) => {
    expect(powerBars(powers).map((b) => [b.label, b.tip, b.fill])).toEqual(expected);
  });

  it('the Rogue\'s latest update is combo points: no bar, though an energy series exists', () => {
    const energy = [{ ms: 0, current: 100, max: 100 }];
    const combo = [{ ms: 500, current: 2, max: 5 }];
    const view = new ReplayModelView(modelOf({ powerByUnit: new Map([[1, new Map([[3, energy], [4, combo]])]]) }));
    expect(powerBars(view.powerAt(1, 600))).toEqual([]);
    expect(powerBars(view.powerAt(1, 100)).map((b) => b.label)).toEqual(['Energy · 100%']);
  });
});

describe('cast bar', () => {
  it('after an instant the bar is full and drains over a 1,200 ms GCD', () => {
    const view = new ReplayModelView(modelOf({ units: [{ unitId: 1, name: 'A', isPlayer: true, gcdMs: 1200 }], castsByUnit: new Map([[1, [castOf({ startMs: 1000 })]]]) }));
    const at = (t: number) => {
      const c = view.playerCastAt(1, t);
      return c ? castFill(t, c.cast, c.gcd) : null;
    };
    expect([at(1000), at(1600), at(2199)].map((f) => Math.round(f! * 1200))).toEqual([1200, 600, 1]);
    // At 1,200 ms the GCD is over: no bar at all.
    expect(at(2200)).toBeNull();
  });

  it('a real cast grows', () => {
    expect(castFill(1500, { startMs: 1000, endMs: 3000 }, false)).toBe(0.25);
  });
});

describe('cooldown chips', () => {
  const cd = (kind: 'interrupt' | 'dispel' | 'defensive', extra = {}) => ({ spellId: 1, name: 'Kick', kind, ready: true, readyInMs: 0, ...extra });
  it.each([
    ['ready interrupt during an interruptible cast', cd('interrupt'), true, [], 'cd cd-interrupt cd-ready cd-kick'],
    ['ready interrupt with nothing to kick', cd('interrupt'), false, [], 'cd cd-interrupt cd-ready'],
    ['interrupt on cooldown while a cast runs', cd('interrupt', { ready: false, readyInMs: 4100, sinceCastMs: 9000 }), true, [], 'cd cd-interrupt'],
    ['ready dispel whose category is up', cd('dispel', { provides: ['Magic'] }), false, ['Magic'], 'cd cd-dispel cd-ready cd-kick'],
    ['ready dispel of another category', cd('dispel', { provides: ['Poison'] }), true, ['Magic'], 'cd cd-dispel cd-ready'],
  ])('%s', (_n, state, kick, cats, classes) => {
    expect(cooldownChip(state as never, kick, new Set(cats)).classes).toBe(classes);
  });

  it('the timer rounds up; a cast under 1,500 ms old flashes', () => {
    const chip = cooldownChip(cd('defensive', { ready: false, readyInMs: 4100, sinceCastMs: 300 }) as never, false, new Set());
    expect([chip.timer, chip.tip, chip.classes, chip.flash]).toEqual(['5s', 'Kick — 5s', 'cd cd-defensive cd-used', 0.8]);
    expect(cooldownChip(cd('defensive', { sinceCastMs: 1500 }) as never, false, new Set()).flash).toBeNull();
  });
});

describe('auras', () => {
  const view = new ReplayModelView(modelOf({
    dangerousDebuffs: new Set([1, 2]),
    dispellableBySpell: new Map([[2, ['Magic', 'Disease']]]),
    importantBuffIds: [5],
  }));
  const a = (spellId: number, auraType: 'BUFF' | 'DEBUFF' = 'DEBUFF') => ({ spellId, auraType, sourceUnit: 0, appliedMs: 0, stacks: 1 });

  it.each([
    ['no remover → heal through', 1, true, false, 'Dangerous debuff — heal through (no remover)'],
    ['removable', 2, true, true, 'Dangerous debuff — dispellable (Magic, Disease)'],
    ['harmless', 3, false, false, undefined],
  ])('%s', (_n, id, danger, removable, tip) => {
    expect(auraMark(view, a(id))).toEqual({ aura: a(id), danger, removable, ...(tip ? { tip } : {}) });
  });

  it('three minor buffs with misc off: ⋯ 3', () => {
    const split = splitAuras(view, [a(1), a(5, 'BUFF'), a(6, 'BUFF'), a(7, 'BUFF'), a(8, 'BUFF')]);
    expect([split.debuffs.length, split.important.length, split.misc.length]).toEqual([1, 1, 3]);
    expect([miscSummary(split.misc.length), miscSummary(0)]).toEqual(['⋯ 3', '']);
  });
});

describe('journal rows', () => {
  const view = new ReplayModelView(modelOf({
    units: [{ unitId: 1, name: 'Me', isPlayer: true }, { unitId: 9, name: 'Boss', isPlayer: false }],
    dangerousDebuffs: new Set([40]),
  }));
  const row = (e: Parameters<typeof journalRow>[1]) => {
    const r = journalRow(view, e, compactNumber);
    return { classes: r.classes, amount: r.amount, absorbed: r.absorbed, tag: r.tag, who: r.who };
  };

  it.each([
    ['damage taken with absorb and a known source', { kind: 'damage-taken', ms: 0, spellId: 1, amount: 12_300, absorbed: 2000, sourceUnit: 9 },
      { classes: 'pje-taken', amount: '−12.3K', absorbed: '◈2.0K', tag: undefined, who: '← Boss' }],
    ['an interrupted cast at a target', { kind: 'cast', ms: 0, spellId: 1, result: 'interrupted', targetUnit: 9 },
      { classes: 'pje-cast', amount: undefined, absorbed: undefined, tag: { text: 'INT', tone: 'ok' }, who: '→ Boss' }],
    ['a failed cast', { kind: 'cast', ms: 0, spellId: 1, result: 'failed' }, { classes: 'pje-cast', amount: undefined, absorbed: undefined, tag: { text: 'failed', tone: 'bad' }, who: undefined }],
    ['a successful cast with an amount, target unknown', { kind: 'cast', ms: 0, spellId: 1, result: 'success', amount: 900, targetUnit: 55 },
      { classes: 'pje-cast', amount: '900', absorbed: undefined, tag: undefined, who: undefined }],
    ['a dangerous debuff applied', { kind: 'aura-applied', ms: 0, spellId: 40, auraType: 'DEBUFF' }, { classes: 'pje-applied pje-deb pje-danger', amount: undefined, absorbed: undefined, tag: undefined, who: undefined }],
    ['a buff removed', { kind: 'aura-removed', ms: 0, spellId: 41, auraType: 'BUFF' }, { classes: 'pje-removed', amount: undefined, absorbed: undefined, tag: undefined, who: undefined }],
  ] as const)('%s', (_n, e, expected) => {
    expect(row(e as never)).toEqual(expected);
  });
});

describe('steady card values while playing', () => {
  // One player over 20 s: an instant and a cast-time spell, a stacking buff, a debuff, hits and heals, mana
  // ticks and an interrupt on cooldown; walked at a 1× and an 8× frame step.
  const ME = 1;
  const view = new ReplayModelView(modelOf({
    units: [{ unitId: ME, name: 'Me', isPlayer: true, role: 'healer', gcdMs: 1200 }, { unitId: 9, name: 'Boss', isPlayer: false }],
    castsByUnit: new Map([[ME, [
      castOf({ startMs: 1000, spellId: 10, targetUnit: 9 }),
      castOf({ startMs: 3000, endMs: 5500, spellId: 11, instant: false }),
      castOf({ startMs: 9000, spellId: 12, targetUnit: 9, result: 'success', amount: 5000 }),
      castOf({ startMs: 9400, spellId: 10, targetUnit: 9 }),
    ]]]),
    aurasByUnit: new Map([[ME, [
      { spellId: 20, auraType: 'BUFF' as const, sourceUnit: ME, appliedMs: 2000, startMs: 2000, endMs: 6000, stacks: 1 },
      { spellId: 20, auraType: 'BUFF' as const, sourceUnit: ME, appliedMs: 2000, startMs: 6000, endMs: 12_000, stacks: 2 },
      { spellId: 21, auraType: 'DEBUFF' as const, sourceUnit: 9, appliedMs: 7000, startMs: 7000, endMs: 15_000, stacks: 1 },
    ]]]),
    dmgByUnit: new Map([[ME, [{ ms: 4000, amount: 900, absorbed: 100 }, { ms: 4300, amount: 700, absorbed: 0 }, { ms: 11_000, amount: 3000, absorbed: 0 }]]]),
    healByUnit: new Map([[ME, [{ ms: 4600, amount: 1200 }, { ms: 13_000, amount: 800 }]]]),
    incomingByUnit: new Map([[ME, [{ ms: 4000, spellId: 30, amount: 900, absorbed: 100, src: 9 }, { ms: 11_000, spellId: 30, amount: 3000, absorbed: 0, src: 9 }]]]),
    powerByUnit: new Map([[ME, new Map([[0, [{ ms: 0, current: 100, max: 100 }, { ms: 3000, current: 80, max: 100 }, { ms: 8000, current: 95, max: 100 }]]])]]),
    cooldownsByUnit: new Map([[ME, [{ spellId: 12, name: 'Kick', cooldownSeconds: 6, kind: 'interrupt' as const, casts: [9000] }]]]),
    importantBuffIds: [20],
  }));
  const queries = (t: number) => ({
    power: powerBars(view.powerAt(ME, t)),
    cast: view.playerCastAt(ME, t),
    auras: view.aurasAt(ME, t),
    aggregate: view.combatAggregate(ME, t),
    pops: view.recentCombat(ME, t, 4),
    cooldowns: view.cooldownsAt(ME, t).map((c) => cooldownChip(c, false, new Set())),
    journal: view.playerJournal(ME, t, 40),
  });
  type Name = keyof ReturnType<typeof queries>;
  const drawn = (name: Name, v: unknown) =>
    // A chip draws from its texts and flash; its state object is only read through them.
    name === 'cooldowns' ? (v as ReturnType<typeof cooldownChip>[]).map(({ classes, timer, tip, flash }) => ({ classes, timer, tip, flash })) : v;

  it.each([16, 133])('every value at a %i ms step is the fresh answer, and a new object exactly when the answer changed', (step) => {
    const keep = cardKeepers();
    const held = {} as Record<Name, unknown>;
    const changes = {} as Record<Name, number>;
    const moved = {} as Record<Name, number>;
    let before: ReturnType<typeof queries> | null = null;
    for (let t = 0; t <= 20_000; t += step) {
      const fresh = queries(t);
      for (const name of Object.keys(fresh) as Name[]) {
        const value = (keep[name] as (v: unknown) => unknown)(fresh[name]);
        expect(drawn(name, value), `${name} at ${t}`).toEqual(drawn(name, fresh[name]));
        if (before && value !== held[name]) changes[name] = (changes[name] ?? 0) + 1;
        if (before && !isEqual(drawn(name, before[name]), drawn(name, fresh[name]))) moved[name] = (moved[name] ?? 0) + 1;
        held[name] = value;
      }
      before = fresh;
    }
    expect(changes).toEqual(moved);
    // The walk saw each value move at least once.
    expect(Object.keys(moved).sort()).toEqual(['aggregate', 'auras', 'cast', 'cooldowns', 'journal', 'pops', 'power']);
  });
});

describe('a bar fill as a clip', () => {
  it.each([
    [0.25, 3, 'inset(0 75% 0 0 round 3px)'],
    [1, 0, 'inset(0 0% 0 0)'],
    [0, 3, 'inset(0 100% 0 0 round 3px)'],
    [1 / 3, 0, 'inset(0 66.667% 0 0)'],
    [1.7, 3, 'inset(0 0% 0 0 round 3px)'],
    [-2, 0, 'inset(0 100% 0 0)'],
    [Number.NaN, 3, 'inset(0 100% 0 0 round 3px)'],
  ])('share %s, radius %s → %s', (share, radius, clip) => {
    expect(fillClip(share, radius)).toBe(clip);
  });
});
