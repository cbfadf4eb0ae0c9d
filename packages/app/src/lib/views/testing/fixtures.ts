// Small run results for the review views' tests: only the analytics a case names are present.
import type { AnalyticValues } from '../../analysis/analytics/list';
import type { RunResult, SegmentResult } from '../../analysis/report';
import type { RosterEntry } from '../../analysis/roster';
import type { Run } from '../../analysis/runs/types';
import type { Segment } from '../../analysis/segments/types';

type Values = { [K in keyof AnalyticValues]?: unknown };

export function resultWith(values: Values, over: { run?: Partial<Run>; segments?: Partial<Segment>[]; firstMs?: number; bosses?: RunResult['bosses'] } = {}): RunResult {
  const firstMs = over.firstMs ?? 1_000_000;
  const run: Run = {
    index: 0,
    contentType: 'mplus',
    startIdx: 0,
    endIdx: 100,
    startMs: firstMs,
    endMs: firstMs + 600_000,
    durationMs: 600_000,
    affixes: [],
    ...over.run,
  } as Run;
  const segments: SegmentResult[] = (over.segments ?? []).map((s, index) => ({
    segment: { index, kind: 'encounter', startIdx: 0, endIdx: 1, startMs: firstMs, endMs: firstMs, durationMs: 0, ...s } as Segment,
    results: [],
  }));
  return {
    run,
    totalEvents: 100,
    firstMs,
    lastMs: firstMs + 600_000,
    durationSeconds: 600,
    overall: Object.entries(values).map(([id, value]) => ({ id, title: id, role: 'all', value })),
    segments,
    ...(over.bosses ? { bosses: over.bosses } : {}),
    roster: [],
    combatants: [],
  };
}

export const ROSTER: RosterEntry[] = [
  { guid: 'Player-1-A', name: 'Tanky', role: 'tank', specId: 73 },
  { guid: 'Player-1-B', name: 'Healy', role: 'healer', specId: 257 },
  { guid: 'Player-1-C', name: 'Stabby', role: 'dps', specId: 259 },
  { guid: 'Player-1-D', name: 'Boomy', role: 'dps', specId: 102 },
  { guid: 'Player-1-E', name: 'Frosty', role: 'dps', specId: 64 },
];

/** dps.overall / hps.overall values over (name, id, rate) rows. */
export const dpsOf = (rows: Array<[string, number, number]>, over: Partial<{ totalDamage: number; durationSeconds: number; raidDps: number }> = {}) => ({
  totalDamage: 0,
  durationSeconds: 600,
  raidDps: 0,
  ...over,
  bySource: rows.map(([name, id, dps]) => ({ id, name, value: dps * 600, dps })),
});

export const hpsOf = (rows: Array<[string, number, number]>, over: Partial<{ totalHealing: number; durationSeconds: number; raidHps: number }> = {}) => ({
  totalHealing: 0,
  durationSeconds: 600,
  raidHps: 0,
  overhealPctAvailable: true,
  ...over,
  bySource: rows.map(([name, id, hps]) => ({ id, name, value: hps * 600, hps })),
});
