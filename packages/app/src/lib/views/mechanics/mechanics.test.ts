import { describe, expect, it } from 'vitest';
import { ROSTER, dpsOf, resultWith } from '../testing/fixtures';
import {
  LENS_KEY,
  avoidablePanel,
  cleanExecution,
  dispelStats,
  durationText,
  initialLens,
  interruptsCard,
  latencyText,
  lensHint,
  rateStat,
  removalCard,
  removedShare,
  storeLens,
  type LensStorage,
} from './mechanics';

const mapStorage = (init: Record<string, string> = {}): LensStorage & { data: Map<string, string> } => {
  const data = new Map(Object.entries(init));
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) };
};
const broken: LensStorage = {
  getItem: () => {
    throw new Error('denied');
  },
  setItem: () => {
    throw new Error('denied');
  },
};

describe('lens', () => {
  it.each([
    ['a stored "healer" wins over a tank owner', { [LENS_KEY]: 'healer' }, 'Tanky', 'healer'],
    ['a stored "support" is ignored', { [LENS_KEY]: 'support' }, 'Tanky', 'tank'],
    ['"all" is kept', { [LENS_KEY]: 'all' }, 'Healy', 'all'],
    ['a healer owner', {}, 'Healy', 'healer'],
    ['a damage-dealer owner', {}, 'Stabby', 'dps'],
    ['an owner not in the roster', {}, 'Stranger', 'dps'],
  ])('%s', (_, stored, owner, lens) => {
    expect(initialLens(mapStorage(stored), ROSTER, { name: owner })).toBe(lens);
  });

  it('without an owner or with failing storage the lens still has a value, and storing ignores errors', () => {
    expect(initialLens(null, ROSTER, null)).toBe('dps');
    expect(initialLens(broken, ROSTER, { name: 'Tanky' })).toBe('tank');
    expect(() => storeLens(broken, 'all')).not.toThrow();
    const s = mapStorage();
    storeLens(s, 'healer');
    expect(s.data.get(LENS_KEY)).toBe('healer');
  });

  it.each([
    ['all', 'showing advice for every role'],
    ['dps', 'how a DPS handles these mechanics'],
    ['tank', 'how a tank handles these mechanics'],
  ] as const)('hint for %s', (lens, text) => expect(lensHint(lens)).toBe(text));
});

describe('rate stat', () => {
  it.each([
    [4, 5, '4/5', '80%', 'ok'],
    [3, 5, '3/5', '60%', 'warn'],
    [1, 2, '1/2', '50%', 'warn'],
    [1, 3, '1/3', '33%', 'bad'],
    [1, 11, '1/11', '9.1%', 'bad'],
    [0, 0, '0/0', undefined, undefined],
  ])('%i of %i', (s, t, value, chip, cls) => {
    expect(rateStat(s, t, 'l', 'tip')).toMatchObject({ value, label: 'l', tip: 'tip' });
    expect(rateStat(s, t, 'l', 'tip').chip).toBe(chip);
    expect(rateStat(s, t, 'l', 'tip').cls).toBe(cls);
  });
});

describe('duration and latency texts', () => {
  it.each([
    [75, '1m 15s'],
    [59, '59s'],
    [60, '1m 0s'],
    [0, '0s'],
    [3725.4, '62m 5s'],
  ])('durationText(%s) = %s', (n, text) => expect(durationText(n)).toBe(text));

  it.each([
    [850, '0.9s'],
    [null, '—'],
  ])('latencyText(%s) = %s', (ms, text) => expect(latencyText(ms)).toBe(text));
});

describe('avoidable panel', () => {
  it('is empty without a result or without avoidable damage', () => {
    expect(avoidablePanel(null)).toBeNull();
    expect(avoidablePanel({ totalAvoidable: 0, byUnit: [], bySpell: [], knownAvoidableSpells: 118, coverageNote: '' })).toBeNull();
  });

  it('bars of both columns share the larger of the first spell and the first unit; at most 8 rows each', () => {
    const bySpell = Array.from({ length: 10 }, (_, i) => ({ id: 100 + i, name: `S${i}`, value: 1000 - i, byUnit: [{ id: 3, name: 'Stabby', value: 1000 - i }] }));
    const byUnit = [{ id: 3, name: 'Stabby', value: 4000 }, { id: 4, name: 'Boomy', value: 1000 }];
    const panel = avoidablePanel({ totalAvoidable: 5000, byUnit, bySpell, knownAvoidableSpells: 118, coverageNote: '' })!;
    expect(panel.total).toBe('5.0K');
    expect(panel.mechanics).toHaveLength(8);
    expect(panel.mechanics[0]).toMatchObject({ id: 100, value: 1000, label: '1.0K', fill: 25, takers: [{ name: 'Stabby', amount: '1.0K' }] });
    expect(panel.players.map((p) => p.fill)).toEqual([100, 25]);
    expect(panel.known).toBe(118);
  });
});

describe('clean execution', () => {
  it('lists active roster players without avoidable damage only when some was taken, and perfect kickers', () => {
    const dps = dpsOf([['Stabby', 3, 100], ['Boomy', 4, 100], ['Tanky', 1, 50]]);
    const players = [
      { id: 3, name: 'Stabby', interrupted: 2, missed: 0 },
      { id: 4, name: 'Boomy', interrupted: 1, missed: 1 },
    ];
    const taken = { totalAvoidable: 900, byUnit: [{ id: 4, name: 'Boomy', value: 900 }], bySpell: [], knownAvoidableSpells: 1, coverageNote: '' };
    expect(cleanExecution(resultWith({ 'dps.overall': dps, avoidableDamage: taken, 'interrupts.accountability': { players } }), ROSTER)).toEqual({
      noAvoidable: ['Tanky', 'Stabby'],
      perfect: [{ name: 'Stabby', count: 2 }],
    });
    expect(cleanExecution(resultWith({ 'dps.overall': dps, avoidableDamage: { ...taken, totalAvoidable: 0 } }), ROSTER)).toBeNull();
  });
});

describe('interrupt and dispel cards', () => {
  const kicks = (total: number, d: [number, number], r: [number, number]) => ({
    total,
    bySource: [],
    bySourceDangerous: [],
    byPriority: { dangerous: { success: d[0], missed: d[1] }, regular: { success: r[0], missed: r[1] } },
  });

  it('hides the rate of an entry without a count; absent when nothing was counted', () => {
    expect(interruptsCard(resultWith({ 'interrupts.priority': kicks(7, [4, 1], [0, 0]) }))!.stats.map((s) => s.label)).toEqual(['dangerous casts kicked']);
    expect(interruptsCard(resultWith({ 'interrupts.priority': kicks(3, [0, 0], [0, 0]) }))).toEqual({ total: 3, stats: [] });
    expect(interruptsCard(resultWith({ 'interrupts.priority': kicks(0, [0, 0], [0, 0]) }))).toBeNull();
    expect(interruptsCard(resultWith({}))).toBeNull();
  });

  it('dispels: the dangerous rate with its median latency, the regular rate', () => {
    const latency = (p50: number | null, count: number) => ({ count, mean: p50, percentiles: { p50 } });
    const value = (dl: number, ds: number, dm: number, rs: number, rm: number) => ({
      byPriority: { dangerous: { success: ds, miss: dm, latency: latency(dl, ds) }, regular: { success: rs, miss: rm, latency: latency(null, 0) } },
      bySourceDangerous: [],
    });
    expect(dispelStats(resultWith({ 'dispels.priority': value(1450, 3, 1, 2, 2) }))!.map((s) => [s.value, s.chip, s.label])).toEqual([
      ['3/4', '75%', 'dangerous debuffs dispelled'],
      ['1.5s', undefined, 'median latency'],
      ['2/4', '50%', 'regular debuffs dispelled'],
    ]);
    expect(dispelStats(resultWith({ 'dispels.priority': value(0, 0, 0, 0, 0) }))).toBeNull();
  });
});

describe('removal card', () => {
  const removal = (overall: object) => ({
    overall: { applied: 0, removed: 0, missed: 0, missedRemovable: 0, missedFixable: 0, missedCooldownBlocked: 0, healThrough: 0, activeSeconds: 0, missedSeconds: 0, missedCooldownBlockedSeconds: 0, removableSeconds: 0, ...overall },
    byDebuff: [],
    byRemover: [],
    unusedRemovers: [],
    healThrough: [],
    coverageNote: 'note',
  });

  it('every stat that is above 0, with its texts', () => {
    const card = removalCard(resultWith({ 'removal.cleanse': removal({ applied: 1, removed: 0, activeSeconds: 75, missedFixable: 1, removableSeconds: 59, missedCooldownBlocked: 2, missedCooldownBlockedSeconds: 30, healThrough: 4 }) }))!;
    expect(card.big).toBe('0/1');
    expect(card.stats.map((s) => [s.value, s.label, s.cls])).toEqual([
      ['1m 15s', 'debuffs active', undefined],
      ['1', 'could’ve removed', 'warn'],
      ['59s', 'removable uptime', 'warn'],
      ['2', 'on cooldown', undefined],
      ['4', 'heal-through', undefined],
    ]);
    expect(card.stats[0]!.tip).toContain('across 1 application — the pressure');
    expect(card.stats[2]!.tip).toContain('summed across the 1 miss a remover');
    expect(card.stats[3]!.tip).toContain('(30s of debuff time)');
  });

  it('a result with only heal-through debuffs shows the card with only that stat', () => {
    const card = removalCard(resultWith({ 'removal.cleanse': removal({ healThrough: 3 }) }))!;
    expect(card.big).toBe('0/0');
    expect(card.stats.map((s) => s.label)).toEqual(['heal-through']);
  });

  it('is absent with no application and no heal-through', () => {
    expect(removalCard(resultWith({ 'removal.cleanse': removal({}) }))).toBeNull();
  });

  it.each([
    [3, 4, 75],
    [0, 0, 0],
    [5, 4, 100],
  ])('split bar of %i removed of %i is %i %%', (removed, applied, pct) => expect(removedShare(removed, applied)).toBe(pct));
});
