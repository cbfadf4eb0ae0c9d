import { describe, expect, it } from 'vitest';
import type { PersonalBest } from '../../settings';
import { ROSTER, dpsOf, hpsOf, resultWith } from '../testing/fixtures';
import {
  MIN_BAR_PCT,
  celebrationFor,
  clockSince,
  comparisonHeading,
  comparisonRows,
  highlights,
  moments,
  nameList,
  personalBestKey,
  roughPatches,
  timingBars,
  heatBackground,
  heatCells,
  HEAT_CELLS_UNMEASURED,
  type CelebrationRecords,
  type RunComparison,
} from './overview';

const play = (over: Record<string, unknown> = {}) => ({
  ms: 1_030_000,
  casterId: 2,
  casterName: 'Healy',
  targetId: 3,
  targetName: 'Stabby',
  spellId: 33206,
  spellName: 'Pain Suppression',
  kind: 'damage-reduction',
  targetHpFraction: 0.184,
  damageWeathered: 50_000,
  survived: true,
  lifeSaved: true,
  ...over,
});
const clutch = (plays: object[], saved: Array<number | null>) => ({
  plays,
  byCaster: saved.map((lifeSaved, i) => ({ id: i, name: `c${i}`, plays: 1, lifeSaved })),
  coverageNote: '',
});
const accountable = (rows: Array<[string, number, number | null]>) => ({
  players: rows.map(([name, interrupted, missed], i) => ({ id: i + 1, name, interruptSpellId: 1766, interruptName: 'Kick', interrupted, missed, damageAllowed: 0 })),
  dangerousCompleted: 0,
  dangerousInterrupted: 0,
  damageWindowMs: 8000,
  coverageNote: '',
});
const upper = (n: string) => n.toUpperCase();

describe('nameList', () => {
  it.each([
    [['a'], 'A'],
    [['a', 'b', 'c', 'd'], 'A, B, C, D'],
    [['a', 'b', 'c', 'd', 'e', 'f'], 'A, B, C, D +2'],
    [[], ''],
  ])('%j → %s (through the alias display)', (names, text) => {
    expect(nameList(names, upper)).toBe(text);
  });
});

describe('highlights', () => {
  const titles = (values: Parameters<typeof resultWith>[0]) => highlights(resultWith(values), ROSTER).map((h) => h.title);

  it.each([
    ['two lives saved', clutch([play()], [1, 1]), '2 lives saved', 'Healy — Pain Suppression on Stabby @ 18%'],
    ['one life saved', clutch([play()], [1, null]), '1 life saved', 'Healy — Pain Suppression on Stabby @ 18%'],
    ['a play without a save', clutch([play({ lifeSaved: false })], [0]), '1 clutch play', 'Healy — Pain Suppression on Stabby'],
    ['three plays, HP unknown', clutch([play({ targetHpFraction: null }), play(), play()], [0]), '3 clutch plays', 'Healy — Pain Suppression on Stabby'],
    ['a save whose HP is unknown', clutch([play({ targetHpFraction: null })], [1]), '1 life saved', 'Healy — Pain Suppression on Stabby'],
  ])('clutch: %s', (_, value, title, detail) => {
    const [h] = highlights(resultWith({ 'utility.clutch': value }), ROSTER);
    expect(h).toEqual({ icon: title.includes('saved') ? 'heart' : 'shield', title, detail, seekMs: 1_030_000 });
  });

  it('a clutch play without a time is shown but not clickable', () => {
    const [h] = highlights(resultWith({ 'utility.clutch': clutch([play({ ms: null })], [1]) }), ROSTER);
    expect(h!.title).toBe('1 life saved');
    expect(h!.seekMs).toBeUndefined();
  });

  it.each([
    ['one kick', [['Stabby', 1, 0]], 'Stabby — 1 dangerous cast kicked, none missed'],
    ['summed over players', [['Stabby', 2, 0], ['Boomy', 3, 0], ['Frosty', 4, 1]], 'Stabby, Boomy — 5 dangerous casts kicked, none missed'],
  ] as const)('perfect interrupts: %s', (_, rows, detail) => {
    const hs = highlights(resultWith({ 'interrupts.accountability': accountable(rows as never) }), ROSTER);
    expect(hs).toEqual([{ icon: 'swords', title: 'Perfect interrupts', detail }]);
  });

  it('a player whose misses are unknown, or who kicked nothing, is not perfect', () => {
    expect(titles({ 'interrupts.accountability': accountable([['Stabby', 3, null], ['Boomy', 0, 0]]) })).toEqual([]);
  });

  it('avoidable damage taken only by enemies and pets: every active roster player avoided all mechanics', () => {
    const r = resultWith({
      'dps.overall': dpsOf([['Stabby', 3, 9000], ['Boomy', 4, 8000], ['Wolf', 99, 500]]),
      'hps.overall': hpsOf([['Healy', 2, 5000]]),
      avoidableDamage: {
        totalAvoidable: 40_000,
        byUnit: [{ id: 50, name: 'Enemy Guard', value: 30_000 }, { id: 99, name: 'Wolf', value: 10_000 }],
        bySpell: [],
        knownAvoidableSpells: 118,
        coverageNote: '',
      },
    });
    const avoided = highlights(r, ROSTER).find((h) => h.title === 'Avoided all mechanics');
    // Tanky did neither damage nor healing: not active. The list keeps the roster's order.
    expect(avoided?.detail).toBe('Healy, Stabby, Boomy — took zero avoidable damage');
  });

  it.each([
    ['no deaths', { params: { windowSeconds: 10 }, deaths: [], coverageNote: '' }, true],
    ['a death', { params: { windowSeconds: 10 }, deaths: [{ name: 'Stabby', tsMs: 1 }], coverageNote: '' }, false],
    ['no recap', undefined, false],
  ])('"Deathless run" with %s: %s', (_, recap, shown) => {
    const values = recap ? { 'deaths.recap': recap } : {};
    expect(titles(values).includes('Deathless run')).toBe(shown);
  });

  it('without clutch plays, accountability or avoidable damage only top damage and healing show; non-roster sources are passed over', () => {
    const r = resultWith({
      'dps.overall': dpsOf([['Wolf', 99, 99_000], ['Boomy', 4, 0], ['Stabby', 3, 12_345]]),
      'hps.overall': hpsOf([['Healy', 2, 4_500]]),
      'deaths.recap': { params: { windowSeconds: 10 }, deaths: [{ name: 'Stabby', tsMs: 1 }], coverageNote: '' },
    });
    expect(highlights(r, ROSTER, upper)).toEqual([
      { icon: 'fire', title: '12.3K DPS', detail: 'STABBY — top damage' },
      { icon: 'plus', title: '4.5K HPS', detail: 'HEALY — top healing' },
    ]);
  });
});

describe('roughPatches', () => {
  const avoidable = (over: object) => ({ totalAvoidable: 0, byUnit: [], bySpell: [], knownAvoidableSpells: 118, coverageNote: '', ...over });

  it('is absent without avoidable damage', () => {
    expect(roughPatches(resultWith({ avoidableDamage: avoidable({}) }))).toBeNull();
    expect(roughPatches(resultWith({}))).toBeNull();
  });

  it('lists the first four spells and names the first unit that took damage as hardest hit, even an enemy', () => {
    const spells = [1, 2, 3, 4, 5].map((id) => ({ id, name: `Spell ${id}`, value: 6000 - id * 1000, byUnit: [] }));
    const r = roughPatches(resultWith({ avoidableDamage: avoidable({ totalAvoidable: 1_234_567, byUnit: [{ id: 9, name: 'Enemy', value: 0 }, { id: 8, name: 'Pet', value: 2500 }], bySpell: spells }) }));
    expect(r).toEqual({
      heading: '· 1.2M avoidable damage taken',
      hardestHit: { name: 'Pet', amount: '2.5K' },
      spells: [
        { spellId: 1, name: 'Spell 1', amount: '5.0K' },
        { spellId: 2, name: 'Spell 2', amount: '4.0K' },
        { spellId: 3, name: 'Spell 3', amount: '3.0K' },
        { spellId: 4, name: 'Spell 4', amount: '2.0K' },
      ],
    });
  });
});

describe('comparison', () => {
  const base: RunComparison = { sampleSize: 1, dungeon: 'Skyreach', keyLevel: 7 };

  it.each([
    [{ ...base }, '· Skyreach +7 · vs 1 other run'],
    [{ ...base, sampleSize: 12 }, '· Skyreach +7 · vs 12 other runs'],
    [{ ...base, sampleSize: 0 }, '· Skyreach +7'],
  ])('heading %#', (c, text) => expect(comparisonHeading(c)).toBe(text));

  it('rows in order, words, goodness from 50 % and the deaths verdict', () => {
    const rows = comparisonRows({
      ...base,
      duration: { you: 1_500_000, median: 1_620_000, betterThanPct: 62 },
      raidDps: { you: 1_250_000, median: 1_100_000, betterThanPct: 49 },
      spec: { you: 300_000, median: 280_000, betterThanPct: 50 },
      deaths: { you: 3, median: 2 },
    });
    expect(rows.map((r) => [r.label, r.you, r.median, r.bar, r.verdict, r.good])).toEqual([
      ['Time', '25:00', 'median 27:00', 62, 'faster than 62%', true],
      ['Raid DPS', '1.3M', 'median 1.1M', 49, 'higher than 49%', false],
      ['Your spec DPS', '300.0K', 'median 280.0K', 50, 'higher than 50%', true],
      ['Deaths', '3', 'median 2', null, 'above average', false],
    ]);
    expect(comparisonRows({ ...base, deaths: { you: 2, median: 2 } })[0]).toMatchObject({ verdict: 'at or below average', good: true });
  });

  it('draws at most one heat cell per 2 px of the strip, each the mean of the values it stands for', () => {
    const long = Array.from({ length: 50_000 }, (_, i) => (i < 25_000 ? 0.2 : 0.8));
    expect(heatCells(long, 600)).toHaveLength(300);
    expect(heatCells(long, 600)[0]).toBeCloseTo(0.2, 12);
    expect(heatCells(long, 600)[299]).toBeCloseTo(0.8, 12);
    expect(heatCells(long, 0)).toHaveLength(HEAT_CELLS_UNMEASURED);
    expect(heatCells([0.1, 0.9], 600)).toEqual([0.1, 0.9]);
  });

  it('paints the cells as one background with hard edges', () => {
    expect(heatBackground([0.5, 1], 600)).toBe('linear-gradient(to right, rgba(78, 161, 255, 0.5) 0% 50%, rgba(78, 161, 255, 1) 50% 100%)');
    expect(heatBackground([0, 0.25, 1], 600)).toBe(
      'linear-gradient(to right, rgba(78, 161, 255, 0) 0% 33.333%, rgba(78, 161, 255, 0.25) 33.333% 66.667%, rgba(78, 161, 255, 1) 66.667% 100%)',
    );
    expect(heatBackground([], 600)).toBe('');
    expect(heatBackground(Array(50_000).fill(0.4), 600).split('rgba(').length - 1).toBe(300);
  });

  it('keeps the tick and the bar on the strip and the percentage a whole number', () => {
    const [bar] = timingBars({
      ...base,
      encounters: { axisMs: 100_000, sampleSize: 2, rows: [{ name: 'B', heat: [], medianStartMs: 150_000, youStartMs: 120_000, youEndMs: 130_000 }] },
    });
    expect([bar!.tickPct, bar!.barLeftPct]).toEqual([100, 100]);
    expect(comparisonRows({ ...base, raidDps: { you: 1, median: 1, betterThanPct: 62.3333 } })[0]!.verdict).toBe('higher than 62%');
  });

  it('a comparison holding only encounters has no rows but timing bars', () => {
    const c: RunComparison = {
      ...base,
      encounters: {
        axisMs: 1_000_000,
        sampleSize: 3,
        rows: [
          { name: 'Boss A', heat: [0, 0.5, 1.4], medianStartMs: 250_000, youStartMs: 300_000, youEndMs: 301_000 },
          { name: 'Boss B', heat: [], medianStartMs: 500_000, youStartMs: 500_000, youEndMs: 600_000 },
        ],
      },
    };
    expect(comparisonRows(c)).toEqual([]);
    const [a, b] = timingBars(c);
    // 1 s of a 1,000 s axis would be 0.1 %: drawn at the 0.6 % floor.
    expect(a).toMatchObject({ heat: [0, 0.5, 1], tickPct: 25, tickTitle: 'median start 4:10', barLeftPct: 30, barWidthPct: MIN_BAR_PCT, barTitle: 'you: 5:00–5:01', times: '5:00–5:01' });
    expect(b).toMatchObject({ barLeftPct: 50, barWidthPct: 10 });
    expect(comparisonRows(null)).toEqual([]);
    expect(timingBars(null)).toEqual([]);
  });
});

describe('moments', () => {
  const death = (name: string, tsMs: number | null, killingBlowName?: string) => ({ name, tsMs, ...(killingBlowName ? { killingBlowName } : {}) });
  const recap = (deaths: object[]) => ({ params: { windowSeconds: 10 }, deaths, coverageNote: '' });

  it('bosses and deaths by time, m:ss from the run start, outcome tag or killing blow, seek labels', () => {
    const r = resultWith(
      { 'deaths.recap': recap([death('Stabby', 1_200_000, 'Cleave'), death('Boomy', 1_065_000)]) },
      {
        segments: [
          { name: 'Boss A', startMs: 1_100_000, success: true },
          { name: 'Boss B', startMs: 1_300_000, success: false },
          { startMs: 1_400_000 },
          { kind: 'trash', startMs: 1_010_000 },
        ],
      },
    );
    expect(moments(r, upper).map((m) => [m.kind, m.clock, m.label, m.outcome, m.detail, m.seekLabel, m.ms])).toEqual([
      ['death', '1:05', 'BOOMY', null, 'unknown', 'death: BOOMY', 1_065_000],
      ['boss', '1:40', 'Boss A', 'kill', null, 'pull: Boss A', 1_100_000],
      ['death', '3:20', 'STABBY', null, 'Cleave', 'death: STABBY', 1_200_000],
      ['boss', '5:00', 'Boss B', 'wipe', null, 'pull: Boss B', 1_300_000],
      ['boss', '6:40', 'Boss', null, null, 'pull: Boss', 1_400_000],
    ]);
  });

  it('a deathless run still lists its bosses', () => {
    const r = resultWith({ 'deaths.recap': recap([]) }, { segments: [{ name: 'Boss A', startMs: 1_100_000, success: true }] });
    expect(moments(r).map((m) => m.label)).toEqual(['Boss A']);
  });

  it('moments without a time show "—" and follow the timed ones in list order', () => {
    const r = resultWith(
      { 'deaths.recap': recap([death('Late', null), death('Timed', 1_050_000), death('Later', null)]) },
      { segments: [{ name: 'Untimed boss', startMs: NaN, success: true }] },
    );
    expect(moments(r).map((m) => [m.label, m.clock, m.ms])).toEqual([
      ['Timed', '0:50', 1_050_000],
      ['Untimed boss', '—', null],
      ['Late', '—', null],
      ['Later', '—', null],
    ]);
  });

  it.each([
    [65_000, 0, '1:05'],
    [5, null, '—'],
    [null, 0, '—'],
    [NaN, 0, '—'],
  ])('clockSince(%s, %s) = %s', (ms, from, text) => expect(clockSince(ms as number, from as number)).toBe(text));
});

describe('celebration', () => {
  class Records implements CelebrationRecords {
    celebrationSound = false;
    celebrated = new Set<string>();
    bests = new Map<string, PersonalBest>();
    hasCelebrated = (h: string) => this.celebrated.has(h);
    markCelebrated = (h: string) => void this.celebrated.add(h);
    recordPersonalBest(key: string, best: PersonalBest) {
      const cur = this.bests.get(key);
      if (cur && (cur.keyLevel > best.keyLevel || (cur.keyLevel === best.keyLevel && cur.stars >= best.stars))) return false;
      this.bests.set(key, best);
      return true;
    }
  }
  const key = (over: object) =>
    resultWith({}, { run: { dungeonName: 'Skyreach', challengeModeId: 161, mapId: 1209, keystoneLevel: 7, completed: true, chests: 2, completionTimeMs: 1_500_000, ...over } });

  it('a timed key: a new best once, not again for the same hash; a lesser key later only "timed"', () => {
    const records = new Records();
    expect(celebrationFor(key({}), 'h1', false, records)).toEqual({ kind: 'pb', stars: 2, label: 'Skyreach +7' });
    expect(records.bests.get('cm:161')).toEqual({ keyLevel: 7, stars: 2, timeMs: 1_500_000 });
    expect(celebrationFor(key({}), 'h1', false, records)).toBeNull();
    expect(celebrationFor(key({ keystoneLevel: 5 }), 'h2', false, records)).toEqual({ kind: 'timed', stars: 2, label: '' });
  });

  it('a new best without a key level celebrates "pb" with no label; the dungeon falls back to "Dungeon"', () => {
    expect(celebrationFor(key({ keystoneLevel: undefined }), 'h', false, new Records())).toEqual({ kind: 'pb', stars: 2, label: '' });
    expect(celebrationFor(key({ dungeonName: undefined }), 'h', false, new Records())?.label).toBe('Dungeon +7');
  });

  it.each([
    ['over time', { chests: 0 }, false],
    ['abandoned by the game', { completed: false }, false],
    ['in progress', { completed: undefined }, false],
    ['marked abandoned by the user', {}, true],
  ])('%s: no celebration and nothing recorded', (_, over, marked) => {
    const records = new Records();
    expect(celebrationFor(key(over), 'h', marked, records)).toBeNull();
    expect(records.celebrated.size + records.bests.size).toBe(0);
  });

  it.each([
    [{ challengeModeId: 161 }, 'cm:161'],
    [{ challengeModeId: undefined, mapId: 1209 }, 'map:1209'],
    [{ challengeModeId: undefined, mapId: undefined }, 'name:Skyreach'],
    [{ challengeModeId: undefined, mapId: undefined, dungeonName: undefined }, 'name:unknown'],
  ])('personal best key of %j is %s', (over, k) => expect(personalBestKey(key(over).run)).toBe(k));

  it.each([
    [[{ name: 'Plexus Sentinel', killed: true }, { name: 'Loom\'ithar', killed: false }], 'Plexus Sentinel'],
    [[{ name: 'A', killed: true }, { name: 'B', killed: true }], '2 bosses down'],
  ])('a raid kill: %#', (bosses, label) => {
    const records = new Records();
    const r = resultWith({}, { run: { contentType: 'raid' }, bosses: bosses.map((b) => ({ encounterId: 1, attempts: [], pulls: 1, ...b })) });
    expect(celebrationFor(r, 'raid', false, records)).toEqual({ kind: 'kill', stars: 0, label });
    expect(celebrationFor(r, 'raid', false, records)).toBeNull();
  });

  it('a raid without a kill does not celebrate', () => {
    const r = resultWith({}, { run: { contentType: 'raid' }, bosses: [{ encounterId: 1, name: 'A', attempts: [], pulls: 2, killed: false }] });
    expect(celebrationFor(r, 'raid', false, new Records())).toBeNull();
  });
});
