import { basename } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunReport, RunResult } from '../analysis/report';
import { REAL_LOG_TIMEOUT_MS, realBytes, realLogs, textLines } from '../analysis/testing/real-text';
import { coreAvailable, sharedReportOf } from '../views/testing/report';
import { COMPARISON_ROWS_MAX, HEAT_MAX, RunStatsClient, buildRunStats, downsample } from './run-stats';
import { ABSURD_COMPARISON, heatComparison } from '../../../e2e/fake-service/hostile';
import { recordingFetch } from './testing';
import { startFakeService, type FakeService } from '../../../e2e/fake-service';
import { comparisonRows, timingBars } from '../views/overview/overview';

const V = '1.2.3';
const roster = [
  { guid: 'Player-1-A', name: 'Tanky', specId: 73, role: 'tank' as const },
  { guid: 'Player-1-B', name: 'Heally', specId: 65, role: 'healer' as const },
  { guid: 'Player-1-C', name: 'Zappy', specId: 63, role: 'dps' as const },
  { guid: 'Player-1-D', name: 'Nospec' },
];

function result(run: Partial<RunResult['run']> = {}, extra: Partial<RunResult> = {}): RunResult {
  return {
    run: {
      index: 0,
      contentType: 'mplus',
      startIdx: 0,
      endIdx: 10,
      startMs: 1000,
      endMs: 61_000,
      durationMs: 60_000,
      dungeonName: 'Skyreach',
      keystoneLevel: 7,
      affixes: [],
      completed: true,
      completionTimeMs: 59_000,
      chests: 1,
      ...run,
    },
    totalEvents: 500,
    firstMs: 1000,
    lastMs: 61_000,
    durationSeconds: 60,
    overall: [
      { id: 'dps.overall', title: '', role: 'dps', value: { raidDps: 1234.6, bySource: [{ id: 3, name: 'Zappy', dps: 800.4 }, { id: 1, name: 'Tanky', dps: 300.5 }, { id: 4, name: 'Nospec', dps: 5 }] } },
      { id: 'hps.overall', title: '', role: 'healer', value: { raidHps: 99.5, bySource: [{ id: 2, name: 'Heally', hps: 90.2 }, { id: 1, name: 'Tanky', hps: 9.3 }] } },
      { id: 'deaths.recap', title: '', role: 'all', value: { deaths: [{}, {}] } },
    ],
    segments: [
      { segment: { index: 1, kind: 'encounter', startIdx: 5, endIdx: 9, startMs: 31_000, endMs: 41_000, durationMs: 10_000 }, results: [] },
      { segment: { index: 0, kind: 'encounter', startIdx: 1, endIdx: 4, startMs: 11_000, endMs: 21_000, durationMs: 10_000, name: 'First' }, results: [{ id: 'hps.overall', title: '', role: 'healer', value: { bySource: [{ id: 2, name: 'Heally', hps: 50 }] } }] },
      { segment: { index: 2, kind: 'trash', startIdx: 0, endIdx: 1, startMs: 1000, endMs: 2000, durationMs: 1000 }, results: [] },
    ],
    roster,
    combatants: [],
    ...extra,
  } as unknown as RunResult;
}

const report = { owner: { unitId: 3, guid: 'Player-1-C', name: 'Zappy' }, roster } as Pick<RunReport, 'owner' | 'roster'>;

describe('buildRunStats', () => {
  it('builds the record in key order with spec ids only', () => {
    const r = buildRunStats(result(), report, false, V)!;
    expect(Object.keys(r)).toEqual([
      'runHash', 'dungeon', 'keyLevel', 'completed', 'timed', 'durationMs', 'deaths', 'raidDps', 'raidHps', 'totalEvents', 'appVersion',
      'players', 'encounters', 'ownerSpecId', 'ownerDps',
    ]);
    expect(r).toMatchObject({ dungeon: 'Skyreach', keyLevel: 7, completed: true, timed: true, durationMs: 59_000, deaths: 2, raidDps: 1235, raidHps: 100, totalEvents: 500, appVersion: V });
    expect(r.players).toEqual([
      { specId: 63, dps: 800, hps: 0, className: 'Mage', specName: 'Fire' },
      { specId: 73, dps: 301, hps: 9, className: 'Warrior', specName: 'Protection' },
      // The healer who did no damage: listed once, after the damage dealers.
      { specId: 65, dps: 0, hps: 90, className: 'Paladin', specName: 'Holy' },
    ]);
    expect(r.encounters).toEqual([
      { name: 'First', startMs: 10_000, endMs: 20_000, players: [{ specId: 65, dps: 0, hps: 50 }] },
      { name: 'Boss', startMs: 30_000, endMs: 40_000 },
    ]);
    expect([r.ownerSpecId, r.ownerDps, r.ownerHps]).toEqual([63, 800, undefined]);
    expect(JSON.stringify(r)).not.toMatch(/Zappy|Tanky|Heally|Nospec/);
  });

  it.each([
    ['abandoned', { completed: false }],
    ['marked abandoned', { abandoned: true } as const],
    ['in progress', { completed: undefined }],
    ['synthetic', { synthetic: true } as const],
  ])('%s gives nothing', (_n, run) => {
    expect(buildRunStats(result(run), report, false, V)).toBeNull();
  });

  it('a run without times (a log without years) gives nothing: its rates and encounter times are unknown', () => {
    const none = { startMs: null, endMs: null, durationMs: null } as unknown as Partial<RunResult['run']>;
    const untimed = result(none, { firstMs: null, lastMs: null, durationSeconds: null });
    expect(buildRunStats(untimed, report, false, V)).toBeNull();
  });

  it.each([
    ['completionTimeMs 0', { completionTimeMs: 0 }, 60_000],
    ['completionTimeMs missing', { completionTimeMs: undefined }, 60_000],
  ])('%s reports the run duration', (_n, run, ms) => {
    expect(buildRunStats(result(run), report, false, V)!.durationMs).toBe(ms);
  });

  it.each([
    ['chests 0', { chests: 0 } as const, false],
    ['chests missing', { chests: undefined }, false],
    ['chests 2', { chests: 2 } as const, true],
  ])('%s: timed %s', (_n, run, timed) => {
    // Without chests the outcome is "completed", which still counts.
    expect(buildRunStats(result(run), report, false, V)!.timed).toBe(timed);
  });

  it('leaves empty lists and the owner out', () => {
    const bare = result({}, { roster: [], segments: [] });
    const r = buildRunStats(bare, report, true, V)!;
    for (const key of ['players', 'encounters', 'ownerSpecId', 'ownerDps', 'ownerHps']) expect(r).not.toHaveProperty(key);
    const noDamage = buildRunStats(result(), { ...report, owner: { unitId: 2, guid: 'Player-1-B', name: 'Heally' } }, false, V)!;
    expect([noDamage.ownerSpecId, noDamage.ownerHps, 'ownerDps' in noDamage]).toEqual([65, 90, false]);
    expect(buildRunStats(result({}, { overall: [] }), { owner: null, roster: [] }, false, V)).toMatchObject({ deaths: 0, raidDps: 0, raidHps: 0 });
  });
});

describe('the comparison from a hostile service', () => {
  let fake: FakeService;
  beforeAll(async () => {
    fake = await startFakeService();
  });
  afterAll(() => fake.close());

  const row = { name: 'Boss', heat: [0.5, 1], medianStartMs: 1000, youStartMs: 900, youEndMs: 2000 };
  const metric = { you: 10, median: 12, betterThanPct: 40 };
  const good = { sampleSize: 9, dungeon: 'Freehold', keyLevel: 7, duration: metric, deaths: { you: 1, median: 2 }, encounters: { rows: [row], axisMs: 5000, sampleSize: 9 } };
  it.each([
    ['a whole comparison', good, good],
    ['a null timing row and a row of the wrong shape', { ...good, encounters: { ...good.encounters, rows: [null, row, { name: 3 }] } }, good],
    ['rows that are not a list', { ...good, encounters: { rows: null, axisMs: 1, sampleSize: 1 } }, { ...good, encounters: undefined }],
    ['a metric with a text figure and deaths of null', { ...good, duration: { ...metric, you: '10' }, deaths: null }, { ...good, duration: undefined, deaths: undefined }],
    ['no heading fields', { raidDps: metric }, null],
    ['null', null, null],
    ['a list', [good], null],
  ])('%s', async (_n, comparison, expected) => {
    fake.override({ method: 'POST', path: '/api/run-stats', status: 200, body: { comparison }, times: 1 });
    const r = await new RunStatsClient({ apiBase: fake.url }).sendRunStats(buildRunStats(result(), report, true, V)!);
    const want = expected && JSON.parse(JSON.stringify(expected));
    expect(r).toEqual({ ok: true, comparison: want });
    // What the Overview draws from it never throws.
    if (r.ok) expect(() => [comparisonRows(r.comparison), timingBars(r.comparison)]).not.toThrow();
  });
});

describe('the comparison bounded', () => {
  let fake: FakeService;
  beforeAll(async () => {
    fake = await startFakeService();
  });
  afterAll(() => fake.close());
  const send = async (body: unknown) => {
    fake.override({ method: 'POST', path: '/api/run-stats', status: 200, body, times: 1 });
    return new RunStatsClient({ apiBase: fake.url }).sendRunStats(buildRunStats(result(), report, true, V)!);
  };

  it('drops every figure of the wrong type or past a sane range, and every timing row holding one', async () => {
    const r = await send({ comparison: ABSURD_COMPARISON });
    expect(r).toEqual({
      ok: true,
      comparison: {
        sampleSize: 0,
        dungeon: 'Freehold',
        keyLevel: 7,
        encounters: { axisMs: 1_800_000, sampleSize: 0, rows: [{ name: 'Sane', heat: [0.2, 0.9], medianStartMs: 60_000, youStartMs: 50_000, youEndMs: 140_000 }] },
      },
    });
  });

  it('keeps 32 rows of at most 1,000 heat values each, averaged down', async () => {
    const r = await send({ comparison: heatComparison(40, 5000) });
    const enc = r.ok ? r.comparison?.encounters : undefined;
    expect([enc?.rows.length, ...new Set(enc?.rows.map((x) => x.heat.length))]).toEqual([COMPARISON_ROWS_MAX, HEAT_MAX]);
    // Each kept value is the mean of the five it stands for.
    const first = (heatComparison(1, 5000).encounters as { rows: Array<{ heat: number[] }> }).rows[0]!.heat;
    expect(enc!.rows[0]!.heat[3]).toBeCloseTo(first.slice(15, 20).reduce((a, b) => a + b) / 5, 12);
  });

  it('refuses an answer past its cap before it is parsed', async () => {
    const huge = JSON.stringify({ comparison: heatComparison(20, 50_000) });
    const c = new RunStatsClient({ apiBase: 'https://api.test', fetch: recordingFetch(() => new Response(huge)).fetch });
    expect(await c.sendRunStats(buildRunStats(result(), report, true, V)!)).toEqual({ ok: false, error: 'run stats: the answer is too large (over 1 MB)' });
  });

  it.each([
    [[0.1, 0.2, 0.3, 0.4], 2, [0.15, 0.35]],
    [[1, 0, 0], 2, [1, 0]],
    [[0.5, 1], 10, [0.5, 1]],
    [[], 3, []],
  ])('downsample(%j, %i) is %j', (values, max, want) => {
    expect(downsample(values, max).map((v) => Math.round(v * 1e9) / 1e9)).toEqual(want);
  });
});

describe('sendRunStats', () => {
  const record = () => buildRunStats(result(), report, true, V)!;

  it('posts without a bearer to the page origin when there is no API base', async () => {
    const comparison = { sampleSize: 3, dungeon: 'Freehold', keyLevel: 7 };
    const { calls, fetch } = recordingFetch(() => Response.json({ comparison }));
    const c = new RunStatsClient({ apiBase: '', fetch, session: { configured: true, getAccessToken: async () => 'tok' } });
    expect(await c.sendRunStats(record())).toEqual({ ok: true, comparison });
    expect(calls[0]).toMatchObject({ url: '/api/run-stats', method: 'POST', headers: { 'Content-Type': 'application/json' } });
    expect(JSON.parse(String(calls[0].body))).toEqual(record());
  });

  it.each([
    ['a refusal', () => new Response('x', { status: 503 }), { ok: false, error: 'HTTP 503' }],
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch')), { ok: false, error: 'Failed to fetch' }],
    ['an answer without a comparison', () => Response.json({}), { ok: true, comparison: null }],
  ])('%s', async (_n, answer, expected) => {
    const c = new RunStatsClient({ apiBase: 'https://api.test', fetch: recordingFetch(answer).fetch });
    expect(await c.sendRunStats(record())).toEqual(expected);
  });
});

// Each real Mythic+ log through the real parser: the record against the log's own lines.
const logs = realLogs('mplus-df-10.1-dated');
const skip = logs.length === 0 ? 'real logs not found' : !coreAvailable() ? 'the wasm parser is not built' : '';
if (skip) console.warn(`skipping run statistics on real logs: ${skip}`);

describe.skipIf(!!skip)('run statistics of real runs', () => {
  it.each(logs.map((f) => [basename(f), f]))('%s', async (_name, file) => {
    const bytes = realBytes(file);
    const lines = textLines(bytes);
    const start = lines.find((l) => l.fields[0] === 'CHALLENGE_MODE_START')!;
    const end = lines.find((l) => l.fields[0] === 'CHALLENGE_MODE_END')!;
    const specs = new Map(lines.filter((l) => l.fields[0] === 'COMBATANT_INFO').map((l) => [l.fields[1], Number(l.fields[24])]));
    const rep = await sharedReportOf([file], () => bytes);
    const run = rep.runs.find((r) => r.run.contentType === 'mplus')!;
    const rec = buildRunStats(run, rep, false, V)!;

    const completed = end.fields[2] === '1';
    expect(rec.dungeon).toBe(JSON.parse(start.fields[1]));
    expect(rec.keyLevel).toBe(Number(start.fields[4]));
    expect(rec.completed).toBe(completed);
    if (completed) expect(rec.durationMs).toBe(Number(end.fields[4]));
    const logged = [...specs.values()].sort();
    expect(rec.players!.map((p) => p.specId).every((s) => logged.includes(s))).toBe(true);
    expect(rec.players!.length).toBeGreaterThan(0);
    if (rep.owner) expect(rec.ownerSpecId).toBe(specs.get(rep.owner.guid));

    const text = JSON.stringify(rec);
    for (const p of run.roster) expect(text).not.toContain(p.name);
  }, REAL_LOG_TIMEOUT_MS);
});
