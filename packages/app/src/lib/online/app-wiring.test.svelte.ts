import { describe, expect, it } from 'vitest';
import type { RunResult } from '../analysis/report';
import { runHash } from '../history/run-hash';
import { RunStatsWiring, bugReportContext } from './app-wiring.svelte';
import type { RunStatsRecord, SendStatsResult } from './run-stats';

function run(i: number, extra: Partial<RunResult['run']> = {}): RunResult {
  return {
    run: { index: i, contentType: 'mplus', startIdx: 0, endIdx: 1, startMs: i * 1000, endMs: i * 1000 + 500, durationMs: 500, dungeonName: `D${i}`, keystoneLevel: 5, affixes: [], completed: true, chests: 1, ...extra },
    totalEvents: 1, firstMs: i * 1000, lastMs: i * 1000 + 500, durationSeconds: 0.5, overall: [], segments: [], roster: [], combatants: [],
  } as unknown as RunResult;
}

function wiring(answer: (r: RunStatsRecord) => SendStatsResult = () => ({ ok: true, comparison: { sampleSize: 1, dungeon: 'Freehold', keyLevel: 7 } })) {
  const sent: RunStatsRecord[] = [];
  const w = new RunStatsWiring({ sendRunStats: async (r) => (sent.push(r), answer(r)) }, 'v');
  return { w, sent };
}
const report = { owner: null, roster: [] };

describe('run statistics wiring', () => {
  it('sends once per run hash, whatever the selection and the switch do', async () => {
    const { w, sent } = wiring();
    const [a, b] = [run(1), run(2)];
    for (const [shareStats, r] of [[true, a], [true, a], [true, b], [true, a], [false, b], [true, b]] as const) {
      await w.consider({ shareStats, anonymize: true, report, run: r });
    }
    expect(sent.map((s) => s.runHash)).toEqual([runHash(a), runHash(b)]);
    expect(w.comparisonFor(a)).toEqual({ sampleSize: 1, dungeon: 'Freehold', keyLevel: 7 });
  });

  it('sends nothing while sharing is off or nothing is loaded', async () => {
    const { w, sent } = wiring();
    await w.consider({ shareStats: false, anonymize: true, report, run: run(1) });
    await w.consider({ shareStats: true, anonymize: true, report: null, run: run(1) });
    await w.consider({ shareStats: true, anonymize: true, report, run: null });
    expect(sent).toEqual([]);
    expect(w.wasAttempted(runHash(run(1)))).toBe(false);
  });

  it('a failure is not retried and leaves no comparison', async () => {
    const { w, sent } = wiring(() => ({ ok: false, error: 'HTTP 500' }));
    await w.consider({ shareStats: true, anonymize: true, report, run: run(1) });
    await w.consider({ shareStats: true, anonymize: true, report, run: run(1) });
    expect(sent).toHaveLength(1);
    expect(w.comparisonFor(run(1))).toBeNull();
  });

  it('a synthetic run is not marked attempted', async () => {
    const { w, sent } = wiring();
    const synthetic = run(3, { synthetic: true });
    await w.consider({ shareStats: true, anonymize: true, report, run: synthetic });
    expect([sent.length, w.wasAttempted(runHash(synthetic))]).toEqual([0, false]);
  });
});

describe('bug report context', () => {
  it('has a run only when one is loaded', () => {
    const base = { href: 'https://app.test/x', width: 1280, height: 800, tab: 'overview', appVersion: 'v', runIndex: 0 };
    expect(bugReportContext({ ...base, run: null })).toEqual({ appUrl: 'https://app.test/x', viewport: '1280×800', tab: 'overview', appVersion: 'v' });
    expect(bugReportContext({ ...base, run: run(1) }).run).toEqual({ label: expect.stringContaining('D1'), index: 0 });
  });
});
