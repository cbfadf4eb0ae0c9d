import { flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import type { RunReport, RunResult } from '../analysis/report';
import type { Run } from '../analysis/runs';
import { postCleanRunsOnChange } from './clean-run-posting.svelte';
import { CleanRunPoster, cleanRunRecord, type CleanRunRecord } from './clean-runs';

const OWNER = { unitId: 7, guid: 'Player-1-0007', name: 'Thessa-ArgentDawn' };

function result(run: Partial<Run>, deathActors: number[] | null = [7, 9, 7]): RunResult {
  const overall = deathActors === null ? [] : [{ id: 'deaths.recap', title: 'Death recap', role: 'all', value: { deaths: deathActors.map((actorId) => ({ actorId })) } }];
  return {
    run: { index: 0, contentType: 'mplus', startIdx: 0, endIdx: 10, startMs: 0, endMs: 1, durationMs: 1, affixes: [], dungeonName: 'Skyreach', keystoneLevel: 12, completed: true, chests: 1, ...run } as Run,
    totalEvents: 10,
    firstMs: 0,
    lastMs: 1,
    durationSeconds: 0,
    overall,
    segments: [],
    roster: [],
    combatants: [],
  } as unknown as RunResult;
}

const hashOf = (r: RunResult) => `h-${r.run.dungeonName ?? 'none'}-${r.run.keystoneLevel ?? 'x'}-${r.run.index}`;
const report = (runs: RunResult[], owner: RunReport['owner'] = OWNER) => ({ owner, runs }) as unknown as RunReport;

describe('cleanRunRecord', () => {
  const cases: Array<[string, Partial<Run>, RunReport['owner'], CleanRunRecord | null]> = [
    ['timed', {}, OWNER, { runHash: 'h-Skyreach-12-0', timed: true, mechanicFailures: 2, dungeon: 'Skyreach', keyLevel: 12, characterName: OWNER.name }],
    ['over time → timed false', { chests: 0 }, OWNER, { runHash: 'h-Skyreach-12-0', timed: false, mechanicFailures: 2, dungeon: 'Skyreach', keyLevel: 12, characterName: OWNER.name }],
    ['completed without a timer', { chests: undefined }, OWNER, { runHash: 'h-Skyreach-12-0', timed: false, mechanicFailures: 2, dungeon: 'Skyreach', keyLevel: 12, characterName: OWNER.name }],
    ['keystoneLevel 0 is kept', { keystoneLevel: 0 }, OWNER, { runHash: 'h-Skyreach-0-0', timed: true, mechanicFailures: 2, dungeon: 'Skyreach', keyLevel: 0, characterName: OWNER.name }],
    ['no dungeon name, no level', { dungeonName: '', keystoneLevel: undefined }, OWNER, { runHash: 'h--x-0', timed: true, mechanicFailures: 2, characterName: OWNER.name }],
    ['owner without a name', {}, { ...OWNER, name: '' }, { runHash: 'h-Skyreach-12-0', timed: true, mechanicFailures: 2, dungeon: 'Skyreach', keyLevel: 12 }],
    ['abandoned', { completed: false }, OWNER, null],
    ['a raid pull is in progress', { contentType: 'raid', completed: undefined, chests: undefined }, OWNER, null],
    ['synthetic', { synthetic: true }, OWNER, null],
    ['no owner', {}, null, null],
  ];
  it.each(cases)('%s', (_name, run, owner, record) => {
    const r = result(run);
    expect(cleanRunRecord(report([r], owner), r, hashOf)).toEqual(record);
  });

  it('counts no failures without a recap', () => {
    const r = result({}, null);
    expect(cleanRunRecord(report([r]), r, hashOf)?.mechanicFailures).toBe(0);
  });
});

describe('posting', () => {
  function setup() {
    const posted: CleanRunRecord[] = [];
    const state = $state({ report: null as RunReport | null, sample: false, ready: false });
    const poster = new CleanRunPoster({
      runHash: hashOf,
      ready: () => state.ready,
      post: async (r) => void posted.push(r),
    });
    const stop = postCleanRunsOnChange({ report: () => state.report, sample: () => state.sample, ready: () => state.ready }, poster);
    flushSync();
    return { state, posted, stop };
  }

  it('posts once per run hash, in run order, and again on a new program start', () => {
    const { state, posted, stop } = setup();
    state.ready = true;
    state.report = report([result({ index: 0 }), result({ index: 1, dungeonName: 'Pit of Saron' })]);
    flushSync();
    // The same runs opened again (a re-parse gives a new report object).
    state.report = report([result({ index: 1, dungeonName: 'Pit of Saron' })]);
    flushSync();
    expect(posted.map((p) => p.runHash)).toEqual(['h-Skyreach-12-0', 'h-Pit of Saron-12-1']);
    stop();
    const again = setup();
    again.state.ready = true;
    again.state.report = report([result({ index: 0 })]);
    flushSync();
    expect(again.posted).toHaveLength(1);
    again.stop();
  });

  it('posts the report on screen when signing in later', () => {
    const { state, posted, stop } = setup();
    state.report = report([result({})]);
    flushSync();
    expect(posted).toEqual([]);
    state.ready = true;
    flushSync();
    expect(posted).toHaveLength(1);
    stop();
  });

  it('never posts the sample log, but a run opened afterwards from the history', () => {
    const { state, posted, stop } = setup();
    state.ready = true;
    state.sample = true;
    state.report = report([result({})]);
    flushSync();
    expect(posted).toEqual([]);
    state.sample = false;
    state.report = report([result({ dungeonName: 'Pit of Saron' })]);
    flushSync();
    expect(posted.map((p) => p.dungeon)).toEqual(['Pit of Saron']);
    stop();
  });

  it('does not examine or retry a failed post', async () => {
    const post = vi.fn(async () => Promise.reject(new Error('offline')));
    const poster = new CleanRunPoster({ runHash: hashOf, ready: () => true, post });
    const r = report([result({})]);
    poster.consider(r);
    poster.consider(r);
    await Promise.resolve();
    expect(post).toHaveBeenCalledTimes(1);
  });
});
