import { describe, expect, it } from 'vitest';
import { ROSTER, dpsOf, hpsOf, resultWith } from '../testing/fixtures';
import { barFill, percentText, rosterBars, secondsText } from './display';
import { clutchLine, damageCard, healingCard, tankCard, tankEntry, utilityCard } from './role';

const dist = (p50: number | null, count: number) => ({ count, mean: p50, percentiles: { p50, p95: p50 } });

describe('texts', () => {
  it.each([
    [0, '0.0%'],
    [9.94, '9.9%'],
    [9.96, '10.0%'],
    [10, '10%'],
    [33.4, '33%'],
  ])('percentText(%s) = %s', (p, text) => expect(percentText(p)).toBe(text));

  it.each([
    [1234, '1.2s'],
    [0, '0.0s'],
    [null, '—'],
    [undefined, '—'],
    [NaN, '—'],
  ])('secondsText(%s) = %s', (ms, text) => expect(secondsText(ms)).toBe(text));
});

describe('rosterBars', () => {
  it('keeps roster names with a value above 0, largest first, in the class colour', () => {
    const list = [
      { id: 1, name: 'Stabby', value: 3 },
      { id: 99, name: 'Wolf', value: 50 },
      { id: 2, name: 'Boomy', value: 7 },
      { id: 3, name: 'Frosty', value: 0 },
      { id: 4, name: 'Healy', value: -2 },
      { id: 50, name: 'Enemy Guard', value: 9 },
    ];
    const bars = rosterBars(list, 'value', ROSTER, (v) => `${v}x`);
    expect(bars).toEqual([
      { name: 'Boomy', value: 7, label: '7x', colour: '#FF7C0A' },
      { name: 'Stabby', value: 3, label: '3x', colour: '#FFF468' },
    ]);
    expect(barFill(3, bars)).toBeCloseTo((3 / 7) * 100);
    expect(rosterBars<{ name: string; value: number }>(null, 'value', ROSTER, String)).toEqual([]);
  });

  it('fills bars against at least 1', () => expect(barFill(0.5, [{ value: 0.5 }])).toBe(50));
});

describe('Damage card', () => {
  const accountability = {
    players: [
      { id: 3, name: 'Stabby', interruptSpellId: 1766, interruptName: 'Kick', interrupted: 4, missed: 2, damageAllowed: 150_000 },
      { id: 4, name: 'Boomy', interruptSpellId: 78675, interruptName: 'Solar Beam', interrupted: 1, missed: 0, damageAllowed: 0 },
      { id: 5, name: 'Frosty', interruptSpellId: null, interruptName: null, interrupted: 0, missed: null, damageAllowed: null },
    ],
    dangerousCompleted: 2,
    dangerousInterrupted: 5,
    damageWindowMs: 8000,
    coverageNote: '',
  };

  it('rows of roster damage dealers with their kick lines; players outside the list get none', () => {
    const r = resultWith({
      'dps.overall': dpsOf([['Stabby', 3, 50_000], ['Wolf', 99, 80_000], ['Boomy', 4, 60_000], ['Frosty', 5, 40_000], ['Tanky', 1, 10_000]], { raidDps: 160_000, totalDamage: 96_000_000, durationSeconds: 75 }),
      'interrupts.accountability': accountability,
    });
    const card = damageCard(r, ROSTER)!;
    expect(card.big).toBe('160.0K');
    expect(card.small).toBe('· 96.0M over 1:15 logged');
    expect(card.rows.map((row) => [row.name, row.label])).toEqual([
      ['Boomy', '60.0K dps'],
      ['Stabby', '50.0K dps'],
      ['Frosty', '40.0K dps'],
      ['Tanky', '10.0K dps'],
    ]);
    const [boomy, stabby, frosty, tanky] = card.rows.map((row) => row.kick);
    expect(stabby).toMatchObject({ kicked: { value: '⚔ 4', label: 'dangerous kicked' }, missed: { value: '✖ 2', label: 'dangerous missed', cls: 'warn' }, allowed: { value: '150.0K', label: 'dmg allowed', cls: 'warn' } });
    expect(boomy).toMatchObject({ missed: { value: '✖ 0', cls: 'ok' } });
    expect(boomy!.allowed).toBeUndefined();
    expect(frosty).toEqual({ noInterrupt: true });
    expect(tanky).toBeNull();
  });

  it('shows no kick line in a run without dangerous casts', () => {
    const r = resultWith({
      'dps.overall': dpsOf([['Stabby', 3, 50_000], ['Frosty', 5, 40_000]]),
      'interrupts.accountability': { ...accountability, dangerousCompleted: 0, dangerousInterrupted: 0 },
    });
    expect(damageCard(r, ROSTER)!.rows.map((row) => row.kick)).toEqual([null, null]);
  });

  it('takes the duration from healing when damage has none, and is absent without roster damage', () => {
    const r = resultWith({ 'dps.overall': dpsOf([['Stabby', 3, 1]], { durationSeconds: 0 }), 'hps.overall': hpsOf([], { durationSeconds: 59 }) });
    expect(damageCard(r, ROSTER)!.small).toBe('· 0 over 0:59 logged');
    expect(damageCard(resultWith({ 'dps.overall': dpsOf([['Wolf', 99, 5]]) }), ROSTER)).toBeNull();
  });
});

describe('a run without times (a log without years)', () => {
  // The analytics count the amounts but leave the duration and every rate null.
  const untimed = <V extends { bySource: Array<{ value: number }> }>(v: V, rate: 'dps' | 'hps') => ({
    ...v,
    durationSeconds: null,
    [rate === 'dps' ? 'raidDps' : 'raidHps']: null,
    bySource: v.bySource.map((e) => ({ ...e, [rate]: null })),
  });

  it('damage and healing cards show their amounts, and "—" for the rates and the duration, never 0', () => {
    const r = resultWith({
      'dps.overall': untimed(dpsOf([['Stabby', 3, 500], ['Wolf', 99, 900], ['Boomy', 4, 600]], { totalDamage: 660_000 }), 'dps'),
      'hps.overall': untimed(hpsOf([['Healy', 2, 100]], { totalHealing: 60_000 }), 'hps'),
    });
    const damage = damageCard(r, ROSTER)!;
    expect([damage.big, damage.small]).toEqual(['—', '· 660.0K over —']);
    expect(damage.rows.map((row) => [row.name, row.label])).toEqual([
      ['Boomy', '360.0K · — dps'],
      ['Stabby', '300.0K · — dps'],
    ]);
    const healing = healingCard(r, ROSTER)!;
    expect([healing.big, healing.bars.map((b) => b.label)]).toEqual(['—', ['60.0K · — hps']]);
  });
});

describe('Healing card', () => {
  const removal = (overall: object) => ({
    overall: { applied: 0, removed: 0, missed: 0, missedRemovable: 0, missedFixable: 0, missedCooldownBlocked: 0, healThrough: 0, activeSeconds: 0, missedSeconds: 0, missedCooldownBlockedSeconds: 0, removableSeconds: 0, ...overall },
    byDebuff: [],
    byRemover: [],
    unusedRemovers: [],
    healThrough: [],
    coverageNote: '',
  });

  it('every stat in order with its class', () => {
    const r = resultWith({
      'hps.overall': hpsOf([['Healy', 2, 30_000]], { raidHps: 35_000, totalHealing: 21_000_000 }),
      'healer.healResponse': { episodes: [{}, {}, {}], stats: dist(1240, 3), diedWhileLow: 2 },
      'healer.recovery': { episodes: [], censoredByDeath: 1, stats: { completed: dist(4500, 7), censoredByDeath: 1 } },
      'removal.cleanse': removal({ applied: 9, removed: 6, missedRemovable: 3 }),
    });
    const card = healingCard(r, ROSTER)!;
    expect(card.big).toBe('35.0K');
    expect(card.small).toBe('· 21.0M total');
    expect(card.stats.map((s) => [s.value, s.label, s.cls])).toEqual([
      ['1.2s', 'reaction time', undefined],
      ['2', 'died while low', 'bad'],
      ['4.5s', 'recovery time', undefined],
      ['1', 'never recovered', 'warn'],
      ['6/9', 'debuffs cleansed', 'ok'],
      ['3', 'missed · removable', 'warn'],
    ]);
    expect(card.stats[0]!.tip).toContain('over 3 low-HP episode(s)');
    expect(card.stats[2]!.tip).toContain('over 7 episode(s)');
    expect(card.stats[4]!.tip).toMatch(/^Of 9 dangerous-debuff application\(s\).*, 6 were removed/);
  });

  it('a p50 of nothing reads "—"; nothing removed is unstyled', () => {
    const r = resultWith({
      'healer.healResponse': { episodes: [{}], stats: dist(null, 0), diedWhileLow: 0 },
      'removal.cleanse': removal({ applied: 2, removed: 0 }),
    });
    const card = healingCard(r, ROSTER)!;
    expect(card.big).toBeNull();
    expect(card.stats.map((s) => [s.value, s.cls])).toEqual([
      ['—', undefined],
      ['0/2', undefined],
    ]);
  });

  it('shows with no bars when only the removal result exists, and is absent with nothing', () => {
    const card = healingCard(resultWith({ 'removal.cleanse': removal({}) }), ROSTER);
    expect(card).toEqual({ big: null, small: '', stats: [], bars: [] });
    expect(healingCard(resultWith({ 'hps.overall': hpsOf([['Wolf', 99, 5]]) }), ROSTER)).toBeNull();
  });
});

describe('Tank card', () => {
  const unit = (unitId: number, name: string, isTank: boolean, am: object | null = null) => ({
    unitId,
    name,
    isTank,
    swings: 200,
    totalDamage: 0,
    literalUnmitigated: { count: 0, damage: 0, pctOfSwings: 0 },
    amDownUnmitigated: am,
    bigHits: { count: 13, damage: 2_400_000, pctOfSwings: 6.5 },
    unsizedSwings: 0,
  });
  const melee = (tankUnitId: number | null, perUnit: object[], activeMitigationConfigured = true) => ({ params: { bigHitFrac: 0.3 }, tankUnitId, tankName: '', perUnit, activeMitigationConfigured });

  it.each([
    ['the named tank unit', melee(2, [unit(1, 'A', true), unit(2, 'B', false)]), 'B'],
    ['else the one marked as tank', melee(7, [unit(1, 'A', false), unit(2, 'B', true)]), 'B'],
    ['else none', melee(null, [unit(1, 'A', false)]), null],
  ])('tank entry: %s', (_, value, name) => expect(tankEntry(value as never)?.name ?? null).toBe(name));

  it('three stats with active mitigation configured, two without', () => {
    const with3 = tankCard(resultWith({ 'tank.unmitigatedMelee': melee(1, [unit(1, 'Tanky', true, { count: 0, damage: 0, pctOfSwings: 0 })]) }), ROSTER)!;
    expect(with3.tank).toEqual({ name: 'Tanky', small: '· 200 melee swings taken' });
    expect(with3.stats.map((s) => [s.value, s.label, s.cls])).toEqual([
      ['13', 'big hits · 6.5% of swings', 'warn'],
      ['2.4M', 'big-hit damage', undefined],
      ['0', 'no mitigation · 0.0% of swings', 'ok'],
    ]);
    const with2 = tankCard(resultWith({ 'tank.unmitigatedMelee': melee(1, [unit(1, 'Tanky', true, { count: 3, damage: 1, pctOfSwings: 1.5 })], false) }), ROSTER)!;
    expect(with2.stats.map((s) => s.label)).toEqual(['big hits · 6.5% of swings', 'big-hit damage']);
  });

  it('damage taken of roster players only; no card without a tank or player damage', () => {
    const taken = { totalTaken: 0, byActor: [{ id: 50, name: 'Enemy Guard', value: 9e6 }, { id: 1, name: 'Tanky', value: 5e6 }, { id: 99, name: 'Wolf', value: 1e6 }], avoidable: null, unavoidable: null };
    const card = tankCard(resultWith({ damageTaken: taken }), ROSTER)!;
    expect(card.tank).toBeNull();
    expect(card.taken.map((b) => [b.name, b.label])).toEqual([['Tanky', '5.0M']]);
    expect(tankCard(resultWith({ damageTaken: { ...taken, byActor: [taken.byActor[0]] } }), ROSTER)).toBeNull();
  });
});

describe('Utility card', () => {
  const play = (over: object) => ({ ms: 1, casterName: 'Healy', targetName: 'Stabby', spellId: 1, spellName: 'S', kind: 'damage-reduction', targetHpFraction: null, damageWeathered: null, lifeSaved: false, ...over });

  it('big numbers, bar sections and clutch plays', () => {
    const r = resultWith({
      'interrupts.priority': { total: 9, bySource: [], bySourceDangerous: [{ id: 3, name: 'Stabby', value: 4 }, { id: 99, name: 'Wolf', value: 2 }], byPriority: { dangerous: { success: 4, missed: 2 }, regular: { success: 5, missed: 0 } } },
      interrupts: { total: 9, bySource: [{ id: 3, name: 'Stabby', value: 9 }] },
      'dispels.priority': { byPriority: { dangerous: { success: 1, miss: 1, latency: dist(null, 0) }, regular: { success: 0, miss: 0, latency: dist(null, 0) } }, bySourceDangerous: [] },
      dispels: { total: 0, bySource: [] },
      'utility.clutch': { plays: [play({ lifeSaved: true, kind: 'death-prevent', targetHpFraction: 0.12 })], byCaster: [{ lifeSaved: 1 }] },
    });
    const card = utilityCard(r, ROSTER)!;
    expect(card.big).toEqual([
      { value: '4/6', unit: 'dangerous casts kicked' },
      { value: '1/2', unit: 'dangerous debuffs dispelled' },
      { value: '1', unit: 'lives saved' },
    ]);
    expect(card.sections.map((s) => [s.title, s.bars.map((b) => `${b.name} ${b.label}`)])).toEqual([
      ['High-priority interrupts', ['Stabby 4']],
      ['Interrupts', ['Stabby 9']],
    ]);
    expect(card.clutch[0]).toMatchObject({ icon: 'heart', context: '@ 12% HP', saved: true });
  });

  it('plays without a save count the listed plays, at most 8', () => {
    const plays = Array.from({ length: 11 }, () => play({}));
    const card = utilityCard(resultWith({ 'utility.clutch': { plays, byCaster: [{ lifeSaved: 0 }] } }), ROSTER)!;
    expect(card.big).toEqual([{ value: '8', unit: 'clutch plays' }]);
    expect(card.clutch).toHaveLength(8);
  });

  it.each([
    [{ kind: 'pull', targetHpFraction: 0.3, damageWeathered: 5000 }, 'pull', '@ 30% HP · repositioned'],
    [{ kind: 'immunity', damageWeathered: 12_000 }, 'shield', 'weathered 12.0K'],
    [{ kind: 'damage-reduction', damageWeathered: 0 }, 'shield', ''],
  ])('clutch line %#', (over, icon, context) => {
    expect(clutchLine(play(over) as never)).toMatchObject({ icon, context });
  });

  it('is absent when nothing in it has content', () => {
    expect(utilityCard(resultWith({ interrupts: { total: 0, bySource: [{ id: 99, name: 'Wolf', value: 2 }] } }), ROSTER)).toBeNull();
  });
});
