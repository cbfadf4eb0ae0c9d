import { describe, expect, test } from 'vitest';
import type { Autopsy, AutopsyEvent, AutopsyMarker, RecapDefensive } from '../../analysis/analytics/death-recap';
import {
  autopsyChart,
  avoidabilityBadge,
  deathClock,
  defensiveChips,
  dotRadius,
  eventCard,
  fromFullHpText,
  healingLine,
  healthAt,
  markerSeekLabel,
  markerTip,
  paceBadge,
  relativeTime,
} from './deaths';

describe('badges', () => {
  test.each([
    ['avoidable', { tone: 'bad', text: 'Avoidable' }],
    ['interruptible', { tone: 'warn', text: 'Interruptible' }],
    ['unavoidable', { tone: 'unknown', text: 'Unavoidable' }],
    ['unknown', { tone: 'unknown', text: 'Unknown mechanic' }],
    [undefined, null],
    ['toString', null],
  ])('killing blow %s', (value, badge) => expect(avoidabilityBadge(value)).toEqual(badge));

  test.each([
    ['one-shot', { tone: 'bad', text: 'One-shot' }],
    ['burst', { tone: 'warn', text: 'Burst' }],
    ['gradual', { tone: 'info', text: 'Gradual' }],
    ['unknown', { tone: 'unknown', text: 'Pace unknown' }],
    ['slow', null],
  ])('pace %s', (value, badge) => expect(paceBadge(value)).toEqual(badge));
});

describe('times', () => {
  test.each([
    [65_400, 0, '1:05'],
    [1_000_059_000, 1_000_000_000, '0:59'],
    // A log without years has no times: never "NaN:NaN".
    [null, 0, '—'],
    [5000, null, '—'],
  ])('death at %s, log from %s → %s', (ts, first, text) => expect(deathClock(ts, first)).toBe(text));

  test('from full HP to one decimal; none when unknown', () => {
    expect(fromFullHpText(3250)).toBe('· 3.3s from full HP');
    expect(fromFullHpText(0)).toBe('· 0.0s from full HP');
    expect(fromFullHpText(null)).toBeNull();
  });

  test.each([
    [1000, 3500, '-2.5s'],
    [3500, 3500, '0.0s'],
    [3550, 3500, '0.1s'],
  ])('relative time of %i before an end at %i', (t, end, text) => expect(relativeTime(t, end)).toBe(text));
});

describe('healing line', () => {
  const death = (damage: number | null, kb: number | undefined, healing: number | null, entering: number | null = null, maxHp = 0) => ({
    damageTakenInWindow: damage,
    healingReceivedInWindow: healing,
    killingBlowAmount: kb,
    windowSeconds: 20,
    hpEnteringWindowPct: entering,
    autopsy: { maxHp },
  });

  test.each([
    ['40 % is good', death(50_000, 40_000, 4000), '4.0K', '· covered 40% of 10.0K survivable damage (last 20s)', false],
    ['39 % warns', death(50_000, 40_000, 3900), '3.9K', '· covered 39% of 10.0K survivable damage (last 20s)', true],
    // The sample's death: in at 81.5 % of 234.6K, healed 516.7K against 473.3K survivable damage (once 109 %).
    ['entered hurt, all healed', death(797_947, 324_677, 516_679, 81.5, 234_614), '516.7K',
      '· covered all 473.3K survivable damage and 43.4K more, for HP lost before the last 20s', false],
    ['entered hurt: the missing HP counts', death(150_000, 100_000, 60_000, 50, 40_000), '60.0K',
      '· covered 86% of 50.0K survivable damage and 20.0K HP missing at its start (last 20s)', false],
    ['more healing than both, start unknown', death(1000, undefined, 1500), '1.5K',
      '· covered all 1.0K survivable damage and 500 more, for HP lost before the last 20s', false],
    ['killing blow above the window', death(30_000, 45_000, 2000), '2.0K', '· the killing blow was nearly all the damage (last 20s)', false],
    ['healing only', death(0, undefined, 800), '800', '· the killing blow was nearly all the damage (last 20s)', false],
  ])('%s', (_name, d, amount, rest, warn) => {
    expect(healingLine(d)).toMatchObject({ amount, rest, warn });
  });

  test('no damage and no healing (or no times) gives no line', () => {
    expect(healingLine(death(0, 40_000, 0))).toBeNull();
    expect(healingLine(death(null, undefined, null))).toBeNull();
  });

  test('the title names the window', () => {
    expect(healingLine(death(100, 0, 50))!.title).toMatch(/^Effective healing received vs\. the survivable damage taken in the last 20s \(the killing blow is excluded\), plus the HP already missing when that window began\./);
  });
});

test('defensive chips: self-survival only, unused before pressed; unknown timings give none', () => {
  const d = (spellId: number, selfSurvival: boolean, availableAtDeath: boolean | null, usedInWindow: boolean | null): RecapDefensive => ({
    spellId,
    name: `s${spellId}`,
    type: selfSurvival ? 'personal' : 'utility',
    selfSurvival,
    availableAtDeath,
    usedInWindow,
    lastUsedSecBeforeDeath: null,
    activeAtDeath: null,
  });
  const chips = defensiveChips([d(1, true, true, false), d(2, true, false, true), d(3, false, true, false), d(4, true, true, true), d(5, true, null, null)]);
  expect(chips.unused.map((x) => x.spellId)).toEqual([1]);
  expect(chips.pressed.map((x) => x.spellId)).toEqual([2, 4]);
});

describe('autopsy chart', () => {
  const sample = (ms: number, hp: number, maxHp = 100) => ({ ms, hp, maxHp });
  const ev = (fields: Partial<AutopsyEvent>): AutopsyEvent => ({
    ms: 5000,
    kind: 'damage',
    spellId: 1,
    spellName: 'Blast',
    amount: 10,
    sourceName: 'Boss',
    avoidable: false,
    hpFractionAfter: null,
    ...fields,
  });
  const autopsy = (fields: Partial<Autopsy> = {}): Autopsy => ({
    windowMs: 8000,
    startMs: 0,
    endMs: 8000,
    maxHp: 100,
    hp: [],
    events: [],
    defensives: [],
    debuffs: [],
    markers: [],
    ...fields,
  });

  test('x over the plot, y over 92 px from the plot bottom, height by rows', () => {
    const chart = autopsyChart(
      autopsy({
        hp: [sample(0, 100), sample(4000, 50), sample(8000, 0)],
        defensives: [{ spellId: 1, name: 'Wall', type: 'personal', availableIntervals: [{ startMs: 0, endMs: 2000 }], activeIntervals: [{ startMs: 4000, endMs: 4000 }] }],
        debuffs: [{ spellId: 2, name: 'Rot', removable: true, intervals: [{ startMs: 6000, endMs: 8000 }] }],
      }),
      416,
    )!;
    expect([chart.plotWidth, chart.height, chart.markerBottom]).toEqual([400, 114 + 2 * 18 + 4, 114 + 2 * 18 - 4]);
    expect(chart.line).toBe('8.0,8.0 208.0,54.0 408.0,100.0');
    expect(chart.area).toBe('8.0,100.0 8.0,8.0 208.0,54.0 408.0,100.0 408.0,100.0');
    expect(chart.grid).toEqual([
      { y: 8, label: '100%' },
      { y: 31, label: '75%' },
      { y: 54, label: '50%' },
      { y: 77, label: '25%' },
    ]);
    expect(chart.axisLeft).toBe('−8s');
    const [wall, rot] = chart.rows;
    expect(wall).toMatchObject({ top: 114, labelY: 125, kind: 'defensive' });
    // An empty active interval still gets a 1 px bar.
    expect(wall.bars).toEqual([
      { x: 8, y: 117, width: 100, height: 8, kind: 'available', removable: false, tip: 'Wall · available (off cooldown)' },
      { x: 208, y: 115, width: 1, height: 12, kind: 'active', removable: false, tip: 'Wall · ACTIVE' },
    ]);
    expect(rot).toMatchObject({ top: 132, kind: 'debuff' });
    expect(rot.bars[0]).toMatchObject({ x: 308, y: 133, height: 12, tip: 'Rot · dangerous debuff (removable)' });
  });

  test('a dot sits at the HP after the event, else at the health at its time', () => {
    const chart = autopsyChart(
      autopsy({
        hp: [sample(0, 80), sample(2000, 60), sample(6000, 20)],
        events: [ev({ ms: 1000, hpFractionAfter: 0.5 }), ev({ ms: 3000 }), ev({ ms: 8000, hpFractionAfter: 0 })],
      }),
      416,
    )!;
    expect(chart.dots.map((d) => d.cy)).toEqual([100 - 0.5 * 92, 100 - 0.6 * 92, 100]);
  });

  test('no samples: no health drawing, dots at 0 %', () => {
    const chart = autopsyChart(autopsy({ events: [ev({ hpFractionAfter: null })] }), 200)!;
    expect([chart.area, chart.line, chart.dots[0].cy]).toEqual([null, null, 100]);
  });

  test('a zero span counts as 1 ms', () => {
    const chart = autopsyChart(autopsy({ startMs: 5000, endMs: 5000, markers: [{ ms: 5000, kind: 'killing-blow', spellId: 1, name: 'Blast', amount: 9 }] }), 100)!;
    expect(chart.markers[0].x).toBe(8);
    expect(chart.markerBottom).toBe(100);
  });

  test('60 px or less, or an autopsy without times, gives no chart', () => {
    expect(autopsyChart(autopsy(), 60)).toBeNull();
    expect(autopsyChart(autopsy(), 61)).not.toBeNull();
    expect(autopsyChart(autopsy({ startMs: null, endMs: null }), 500)).toBeNull();
  });

  test.each([
    [0, 100, 2.5],
    [-50, 100, 7],
    [10, 100, 3.4],
    [100, 100, 7],
    [10, 0, 2.5],
  ])('dot radius for %i of %i max HP → %f', (amount, maxHp, r) => expect(dotRadius(amount, maxHp)).toBeCloseTo(r, 6));

  test.each([
    [[], 5, 0],
    [[sample(1000, 50)], 0, 0.5],
    [[sample(1000, 50), sample(2000, 25), sample(3000, 0)], 2500, 0.25],
    [[sample(1000, 50), sample(2000, 25)], 2000, 0.25],
    [[sample(1000, 50, 0)], 5000, 0],
  ])('health at a time %#', (samples, t, f) => expect(healthAt(samples, t)).toBe(f));
});

describe('marker and event texts', () => {
  const marker = (fields: Partial<AutopsyMarker>): AutopsyMarker => ({ ms: 6000, kind: 'avoidable', spellId: 1, name: 'Fire Pool', amount: 12_300, ...fields });

  test.each([
    [marker({}), '⚠ Avoidable · Fire Pool · 12.3K · -2.0s', 'avoidable: Fire Pool'],
    [marker({ kind: 'killing-blow', ms: 8000 }), '☠ Killing blow · Fire Pool · 12.3K · 0.0s', 'killing blow: Fire Pool'],
    [marker({ amount: 0 }), '⚠ Avoidable · Fire Pool · -2.0s', 'avoidable: Fire Pool'],
  ])('%# tip and click label', (m, tip, label) => {
    expect(markerTip(m, 8000)).toBe(tip);
    expect(markerSeekLabel(m)).toBe(label);
  });

  const ev = (fields: Partial<AutopsyEvent>): AutopsyEvent => ({
    ms: 7500,
    kind: 'damage',
    spellId: 1,
    spellName: 'Blast',
    amount: 25_000,
    sourceName: 'Boss',
    avoidable: false,
    hpFractionAfter: 0.426,
    ...fields,
  });
  const alias = (n: string) => (n === 'Boss' ? 'The Boss' : n);

  test.each([
    ['damage with both extras', ev({ absorbed: 1200, overkill: 3000, avoidable: true }), { tag: '−25.0K', line: 'from The Boss · -0.5s', extras: ['◈ 1.2K absorbed', '·', '3.0K overkill'], avoidable: true, hpAfter: '→ 43% HP' }],
    ['damage overkill only, no source', ev({ overkill: 500, sourceName: '', hpFractionAfter: null }), { tag: '−25.0K', line: 'from environment · -0.5s', extras: ['500 overkill'], avoidable: false, hpAfter: null }],
    ['heal with overheal', ev({ kind: 'heal', amount: 900, overheal: 100, sourceName: 'Priest' }), { tag: '+900', line: 'by Priest · -0.5s', extras: ['100 overheal'], avoidable: false }],
  ])('%s', (_name, e, want) => {
    expect(eventCard(e, 8000, alias)).toMatchObject({ spell: 'Blast', ...want });
  });
});
