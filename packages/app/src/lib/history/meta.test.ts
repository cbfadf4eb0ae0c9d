import { describe, expect, it } from 'vitest';
import type { Run } from '../analysis/runs/types';
import type { RunReport, RunResult } from '../analysis/report';
import { historyMeta, reportForRun } from './meta';

function result(run: Partial<Run>, extra: Partial<RunResult> = {}): RunResult {
  return {
    run: { index: 0, contentType: 'mplus', startIdx: 0, endIdx: 5, startMs: 10, endMs: 70, durationMs: 60, affixes: [], ...run } as Run,
    totalEvents: 5,
    firstMs: 10,
    lastMs: 70,
    durationSeconds: 0.06,
    overall: [],
    segments: [],
    roster: [{ guid: 'Player-1', name: 'A' }],
    combatants: [],
    ...extra,
  };
}

describe('historyMeta', () => {
  it('copies an M+ run in key order', () => {
    const r = result(
      { dungeonName: 'Freehold', keystoneLevel: 7, affixes: [9, 147], completed: true, completionTimeMs: 50, chests: 2, timerMs: 1000, mapId: 1 },
      { overall: [{ id: 'deaths', title: 'Deaths', role: 'all', value: { count: 4 } } as never] },
    );
    const m = historyMeta(r, 'WoWCombatLog.txt');
    expect(Object.keys(m)).toEqual(['contentType', 'dungeonName', 'keystoneLevel', 'completed', 'chests', 'completionTimeMs', 'durationMs', 'deaths', 'affixes', 'fileName']);
    expect(m).toMatchObject({ dungeonName: 'Freehold', keystoneLevel: 7, completed: true, chests: 2, completionTimeMs: 50, durationMs: 60, deaths: 4, affixes: [9, 147] });
  });

  it('counts bosses of a raid run; missing deaths and affixes give 0 and []', () => {
    const boss = (killed: boolean) => ({ encounterId: 1, name: 'B', attempts: [], pulls: 1, killed });
    const r = result(
      { contentType: 'raid', instanceName: 'ICC', difficultyName: 'Heroic', affixes: undefined as never },
      { bosses: [boss(true), boss(false), boss(true)] },
    );
    const m = historyMeta(r, 'f.txt');
    expect(Object.keys(m)).toEqual(['contentType', 'instanceName', 'difficultyName', 'bossesKilled', 'bossesPulled', 'durationMs', 'deaths', 'affixes', 'fileName']);
    expect(m).toMatchObject({ bossesKilled: 2, bossesPulled: 3, deaths: 0, affixes: [] });
  });

  it.each([
    ['no zone: the first named encounter', undefined, [' ', 'Fractillus'], 'Fractillus'],
    ['a zone: no encounter name', 'Manaforge Omega', ['Fractillus'], undefined],
  ])('a raid run names its encounter where the log names no zone: %s', (_n, instanceName, names, expected) => {
    const boss = (name: string) => ({ encounterId: 1, name, attempts: [], pulls: 1, killed: true });
    const m = historyMeta(result({ contentType: 'raid', ...(instanceName ? { instanceName } : {}) }, { bosses: names.map(boss) }), 'f');
    expect(m.encounterName).toBe(expected);
  });

  it('an abandoned key keeps its mark', () => {
    expect(historyMeta(result({ completed: false, abandoned: true }), 'f').abandoned).toBe(true);
  });
});

it('reportForRun keeps one run, the log owner and the run roster', () => {
  const r = result({});
  const full: RunReport = { phases: [{ name: 'read', ms: 1 }], totalEvents: 99, durationSeconds: 9, firstMs: 0, lastMs: 9000, runs: [r, r], owner: { unitId: 1, guid: 'Player-1', name: 'A' } as never, roster: [] };
  expect(reportForRun(full, r)).toEqual({ phases: [], totalEvents: 5, durationSeconds: 0.06, firstMs: 10, lastMs: 70, runs: [r], owner: full.owner, roster: r.roster });
});
