import { describe, expect, it } from 'vitest';
import { CORE_MISSING, coreAvailable, log, storeFromText, units, type LogBuilder } from '../testing';
import { chestsFor, detectRuns } from './detect-runs';

const hasCore = coreAvailable();
if (!hasCore) console.warn(`skipping run-detection tests: ${CORE_MISSING}`);

const me = units.player('Tank', 1);
const mob = units.npc(100, 'Guard', 1);

async function runs(b: LogBuilder) {
  return detectRuns(await storeFromText(b.text()));
}

describe('chestsFor', () => {
  it.each([
    [1_152_000, 3], // exactly 60 % of 1,920 s
    [1_152_001, 2],
    [1_536_000, 2], // exactly 80 %
    [1_536_001, 1],
    [1_920_000, 1],
    [1_920_001, 0],
  ])('%i ms against 1,920 s gives %i', (ms, want) => {
    expect(chestsFor(ms, 1_920_000)).toBe(want);
  });
  it('gives 0 for a timer of 0', () => expect(chestsFor(1, 0)).toBe(0));
});

describe.skipIf(!hasCore)('detectRuns', () => {
  it('finds a complete key with its timer and chests', async () => {
    const b = log().header()
      .zoneChange(0, 2526, "Algeth'ar Academy", 8)
      .challengeStart(1000, "Algeth'ar Academy", 2526, 402, 12, [10, 152, 9])
      .damage(2000, me, mob)
      .challengeEnd(1_153_000, 2526, 1, 12, 1_152_000)
      .damage(1_160_000, me, mob);
    const [run, ...rest] = await runs(b);
    expect(rest).toEqual([]);
    expect(run).toEqual({
      index: 0,
      contentType: 'mplus',
      startIdx: 2,
      endIdx: 5,
      startMs: run.startMs,
      endMs: run.startMs! + 1_152_000,
      durationMs: 1_152_000,
      dungeonName: "Algeth'ar Academy",
      mapId: 2526,
      challengeModeId: 402,
      keystoneLevel: 12,
      affixes: [10, 152, 9],
      completed: true,
      completionTimeMs: 1_152_000,
      timerMs: 1_920_000,
      chests: 3,
    });
    expect(Object.keys(run)).toEqual([
      'index', 'contentType', 'startIdx', 'endIdx', 'startMs', 'endMs', 'durationMs', 'dungeonName', 'mapId',
      'challengeModeId', 'keystoneLevel', 'affixes', 'completed', 'completionTimeMs', 'timerMs', 'chests',
    ]);
  });

  it.each([
    { name: 'a depleted key', success: 0, cm: 402, want: { completed: false, abandoned: true, timerMs: 1_920_000 } },
    { name: 'a timed key of an unlisted dungeon', success: 1, cm: 9999, want: { completed: true } },
  ])('$name', async ({ success, cm, want }) => {
    const b = log().header().challengeStart(0, 'Somewhere', 1, cm, 2).challengeEnd(60_000, 1, success, 2, 60_000);
    const [run] = await runs(b);
    expect(run).toMatchObject(want);
    expect('chests' in run).toBe(false);
    if (cm === 9999) expect('timerMs' in run).toBe(false);
  });

  it('ends a key without end at the next start, abandoned; the last one is still running', async () => {
    const b = log().header()
      .challengeStart(0, 'A', 1, 402, 2)
      .damage(1000, me, mob)
      .challengeStart(5000, 'B', 2, 556, 3)
      .damage(6000, me, mob);
    const [first, second] = await runs(b);
    expect(first).toMatchObject({ startIdx: 1, endIdx: 3, abandoned: true, dungeonName: 'A' });
    expect('completed' in first).toBe(false);
    expect(second).toMatchObject({ startIdx: 3, endIdx: 5, dungeonName: 'B', timerMs: 1_860_000 });
    expect('abandoned' in second || 'completed' in second).toBe(false);
  });

  it.each([
    ['duplicates', '[10,10,152]', [10, 152]],
    ['words', '[x,y]', []],
    ['words among numbers', '[9,x,9,147]', [9, 147]],
  ])('keeps only distinct whole numbers of an affix list with %s', async (_name, field, want) => {
    const b = log().header().event(0, 'CHALLENGE_MODE_START', '"A"', '1', '402', '7', field).challengeEnd(1000, 1, 1, 2, 1000);
    const [run] = await runs(b);
    expect(run.affixes).toEqual(want);
  });

  it('leaves a non-list affix field empty and skips an empty dungeon name', async () => {
    const b = log().header().event(0, 'CHALLENGE_MODE_START', '""', '1', '402', 'nil', 'nil').challengeEnd(1000, 1, 1, 2, 1000);
    const [run] = await runs(b);
    expect(run.affixes).toEqual([]);
    expect('dungeonName' in run || 'keystoneLevel' in run).toBe(false);
  });

  it('groups raid encounters by instance and names the zone', async () => {
    const b = log().header()
      .zoneChange(0, 2810, 'Manaforge Omega', 14)
      .encounterStart(1000, 3129, 'Plexus Sentinel', 14, 2810)
      .encounterEnd(60_000, 3129, 'Plexus Sentinel', 14, 1)
      .damage(70_000, me, mob)
      .encounterStart(80_000, 3131, 'Loom', 14) // no instance id: joins the group
      .encounterEnd(90_000, 3131, 'Loom', 14, 0)
      .zoneChange(100_000, 2657, 'Nerub-ar Palace', 16)
      .encounterStart(110_000, 2902, 'Ulgrax', 16, 2657)
      .encounterEnd(120_000, 2902, 'Ulgrax', 16, 1);
    const got = await runs(b);
    expect(got.map((r) => [r.index, r.contentType, r.startIdx, r.endIdx, r.difficultyId, r.difficultyName, r.instanceId, r.instanceName])).toEqual([
      [0, 'raid', 2, 7, 14, 'Normal', 2810, 'Manaforge Omega'],
      [1, 'raid', 8, 10, 16, 'Mythic', 2657, 'Nerub-ar Palace'],
    ]);
    expect(Object.keys(got[0])).toEqual([
      'index', 'contentType', 'startIdx', 'endIdx', 'startMs', 'endMs', 'durationMs', 'difficultyId', 'difficultyName', 'instanceId', 'instanceName', 'affixes',
    ]);
  });

  it('keeps keystone bosses out of raid runs but takes raid difficulties outside keys', async () => {
    const b = log().header()
      .challengeStart(0, 'Uldaman', 2451, 402, 10)
      .encounterStart(1000, 2555, 'Lost Dwarves', 8, 2451)
      .encounterEnd(2000, 2555, 'Lost Dwarves', 8, 1)
      .challengeEnd(3000, 2451, 1, 10, 3000)
      .encounterStart(4000, 3129, 'Raid Boss', 15, 2810)
      .encounterEnd(5000, 3129, 'Raid Boss', 15, 1);
    expect((await runs(b)).map((r) => [r.contentType, r.startIdx, r.endIdx])).toEqual([
      ['mplus', 1, 5],
      ['raid', 5, 7],
    ]);
  });

  it.each([
    ['ended raid encounters', true, [['raid', 1, 4], ['mplus', 5, 9], ['raid', 10, 12]]],
    // Without an end the first encounter would run into the key's boss start; it stops at the key.
    ['a raid encounter without its end', false, [['raid', 1, 3], ['mplus', 3, 7], ['raid', 8, 10]]],
  ] as const)('breaks a raid group of one instance at a key between its encounters: %s', async (_n, ended, want) => {
    const b = log().header().encounterStart(0, 3129, 'Plexus Sentinel', 14, 2810).damage(500, me, mob);
    if (ended) b.encounterEnd(1000, 3129, 'Plexus Sentinel', 14, 1).damage(2000, me, mob);
    b.challengeStart(3000, 'Uldaman', 2451, 402, 10)
      .encounterStart(4000, 2555, 'Lost Dwarves', 8, 2451)
      .encounterEnd(5000, 2555, 'Lost Dwarves', 8, 1)
      .challengeEnd(6000, 2451, 1, 10, 3000)
      .damage(7000, me, mob)
      .encounterStart(8000, 3131, 'Loom', 14, 2810)
      .encounterEnd(9000, 3131, 'Loom', 14, 1);
    expect((await runs(b)).map((r) => [r.contentType, r.startIdx, r.endIdx])).toEqual(want);
  });

  it('ends an encounter just before a following start', async () => {
    const b = log().header()
      .encounterStart(0, 1, 'A', 16, 1)
      .damage(500, me, mob)
      .encounterStart(1000, 2, 'B', 16, 2)
      .encounterEnd(2000, 2, 'B', 16, 1);
    expect((await runs(b)).map((r) => [r.startIdx, r.endIdx])).toEqual([[1, 3], [3, 5]]);
  });

  it('does not let raid runs overlap when the log has no encounter end at all', async () => {
    const b = log().header().encounterStart(0, 1, 'A', 16, 1).damage(500, me, mob).encounterStart(1000, 2, 'B', 16, 2).damage(1500, me, mob);
    expect((await runs(b)).map((r) => [r.startIdx, r.endIdx])).toEqual([[1, 3], [3, 5]]);
  });

  it.each([
    ['trash only', () => log().header().damage(0, me, mob).damage(5000, me, mob), 3],
    ['an end without a start', () => log().header().challengeEnd(0, 1, 1, 2, 1000).damage(10, me, mob), 3],
    ['only a non-raid encounter', () => log().encounterStart(0, 1, 'Dungeon boss', 1).encounterEnd(10, 1, 'Dungeon boss', 1, 1), 2],
    ['garbage lines', () => log().raw('not a log line').raw('\u0000\u00ff garbage').raw('1/1/2026 00:00:00.000  SPELL_DAMAGE,"unterminated'), 3],
  ])('gives one synthetic run for %s', async (_n, make, count) => {
    const got = await runs(make());
    expect(got).toHaveLength(1);
    expect(got[0]).toMatchObject({ index: 0, contentType: 'other', startIdx: 0, endIdx: count, affixes: [], synthetic: true });
    expect(Object.keys(got[0])).toEqual(['index', 'contentType', 'startIdx', 'endIdx', 'startMs', 'endMs', 'durationMs', 'affixes', 'synthetic']);
  });

  it('gives no runs for an empty log', async () => {
    expect(await runs(log())).toEqual([]);
  });
});
