import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { fakeHash, makeResult, settle } from '../testing/app-fakes';
import { removeFakeShell } from '../native/fake-shell';
import type { RunResult } from '../analysis/report';
import { answer, carve, desktopWorld, warmShellModules } from './testing';

beforeAll(warmShellModules);
afterEach(() => removeFakeShell());

/** Lets the live pass and the notices it raised finish. */
async function drained(w: ReturnType<typeof desktopWorld>) {
  await settle();
  await w.intake.idle;
  await settle();
}

const timed = (dungeonName: string, keystoneLevel = 12, extra = {}) =>
  makeResult({ dungeonName, keystoneLevel, completed: true, chests: 2, completionTimeMs: 1_712_400, durationMs: 1_800_000, ...extra });

function raid(extra: Partial<RunResult> = {}, run = {}): RunResult {
  return { ...makeResult({ contentType: 'raid', instanceName: 'Nerub-ar Palace', difficultyName: 'Heroic', durationMs: 400_000, ...run }), ...extra };
}

const boss = (name: string, encounterId: number, success: boolean, durationMs: number) => ({
  encounterId,
  name,
  attempts: [{ segmentIndex: 0, startMs: 0, endMs: durationMs, durationMs, success }],
  pulls: 1,
  killed: success,
});

describe('live runs', () => {
  it('takes, parses, saves and announces a Mythic+ run', async () => {
    const w = desktopWorld();
    const result = timed('Skyreach', 7);
    w.intake.arrive(carve(w, 3, [result]));
    await drained(w);
    expect(w.taken()).toEqual([3]);
    // The run was parsed silently in a worker of its own, which is ended afterwards.
    expect(w.world.clients).toHaveLength(1);
    expect(w.world.clients[0].terminated).toBe(true);
    // The worker got the run's bytes as a buffer of its own; the entry keeps the log's file name.
    expect(new TextDecoder().decode(w.world.parses[0].payload as ArrayBuffer)).toBe('carved 3');
    expect(w.world.history.saves.map((s) => [s.entry.hash, s.entry.meta.fileName])).toEqual([[fakeHash(result), 'WoWCombatLog-070124_190000.txt']]);
    expect(w.status.runNotifications).toMatchObject([
      { hash: fakeHash(result), dungeon: 'Skyreach', level: 7, result: 'timed', stars: 2, durationMs: 1_712_400, seen: false },
    ]);
    expect(w.notices()).toEqual([{ title: 'Quellmir — new run', body: 'Skyreach +7 — Timed ★★ 28:32' }]);
    expect(w.app.loadState).toBe('idle');
  });

  it('packs the run\'s sub-log from its bytes while it is parsed, and makes no File of them', async () => {
    const w = desktopWorld();
    const packed: string[] = [];
    w.world.deps.packCarvedRunLog = async (log) => {
      packed.push(new TextDecoder().decode(log as Uint8Array));
      return { count: 100, gz: new TextEncoder().encode('packed') };
    };
    const RealFile = globalThis.File;
    let files = 0;
    globalThis.File = class extends RealFile {
      constructor(...args: ConstructorParameters<typeof File>) {
        super(...args);
        files++;
      }
    };
    try {
      w.intake.arrive(carve(w, 3, [timed('Skyreach', 7, { startIdx: 1, endIdx: 100 })]));
      await drained(w);
    } finally {
      globalThis.File = RealFile;
    }
    expect(packed).toEqual(['carved 3']);
    expect(new TextDecoder().decode(w.world.parses[0].payload as ArrayBuffer)).toBe('carved 3');
    expect(w.world.history.saves.map((s) => [new TextDecoder().decode(s.entry.gz), s.entry.meta.fileName])).toEqual([
      ['packed', 'WoWCombatLog-070124_190000.txt'],
    ]);
    expect(files).toBe(0);
    expect(w.status.runNotifications).toHaveLength(1);
  });

  it('gives the parse and the pack each a buffer filled as the bytes arrived, and copies nothing itself', async () => {
    const w = desktopWorld();
    const buffers = [0, 1, 2].map(() => new TextEncoder().encode('carved 3').buffer);
    w.shell.answer('take_carved_run', () => buffers);
    const packs: (Blob | Uint8Array)[] = [];
    w.world.deps.packCarvedRunLog = async (log) => {
      packs.push(log);
      return { count: 100, gz: new TextEncoder().encode('packed') };
    };
    w.intake.arrive(carve(w, 3, [timed('Skyreach', 7, { startIdx: 1, endIdx: 100 })]));
    await drained(w);
    expect(w.shell.calls.filter((c) => c.cmd === 'take_carved_run').map((c) => c.options)).toEqual([{ copies: 3 }]);
    expect(w.world.parses[0].payload).toBe(buffers[1]);
    expect((packs[0] as Uint8Array).buffer).toBe(buffers[2]);
    expect(w.world.history.saves).toHaveLength(1);
  });

  it('raises no notice while the page is in front', async () => {
    const w = desktopWorld();
    w.front.value = true;
    w.intake.arrive(carve(w, 1, [timed('Algeth')]));
    await drained(w);
    expect(w.status.runNotifications).toHaveLength(1);
    expect(w.notices()).toEqual([]);
  });

  it('processes runs that arrive during a parse in arrival order, in one pass', async () => {
    const w = desktopWorld();
    w.hold.value = true;
    const results = [timed('A'), timed('B'), timed('C')];
    w.intake.arrive(carve(w, 1, [results[0]]));
    await settle();
    w.intake.arrive(carve(w, 2, [results[1]]));
    w.intake.arrive(carve(w, 3, [results[2]]));
    await settle();
    // One parse at a time: the second waits for the first.
    expect(w.held).toHaveLength(1);
    w.hold.value = false;
    await answer(w.held[0], w.reports);
    await w.intake.idle;
    expect(w.taken()).toEqual([1, 2, 3]);
    expect(w.status.runNotifications.map((n) => n.dungeon)).toEqual(['C', 'B', 'A']);
  });

  it('drops a run whose take or parse fails and goes on with the next', async () => {
    const w = desktopWorld();
    const good = timed('Good');
    w.gone.add(1);
    w.intake.arrive(carve(w, 1, [timed('Gone')]));
    w.intake.arrive({ ...carve(w, 2, []), id: 2 });
    w.reports.delete('carved 2');
    w.intake.arrive(carve(w, 3, [good]));
    await drained(w);
    expect(w.taken()).toEqual([1, 2, 3]);
    expect(w.status.runNotifications.map((n) => n.hash)).toEqual([fakeHash(good)]);
    expect(w.app.loadState).toBe('idle');
    expect(w.app.errorText).toBeNull();
  });

  it('ignores a report whose only run is the synthetic whole-log run', async () => {
    const w = desktopWorld();
    w.intake.arrive(carve(w, 1, [makeResult({ synthetic: true })]));
    await drained(w);
    expect(w.status.runNotifications).toEqual([]);
    expect(w.world.history.saves).toEqual([]);
  });
});

describe('raid pulls', () => {
  it('a wipe with auto-open on joins the feed and opens its replay; in front nothing is raised', async () => {
    const w = desktopWorld();
    w.settings.autoOpenWipe = true;
    w.front.value = true;
    const pull = raid({ bosses: [boss('Ulgrax the Devourer', 2902, false, 95_000)] });
    w.intake.arrive(carve(w, 9, [pull], { kind: 'raid-encounter' }));
    await drained(w);
    expect(w.feed.pulls).toMatchObject([
      { hash: fakeHash(pull), encounterId: 2902, bossName: 'Ulgrax the Devourer', difficultyName: 'Heroic', success: false, durationMs: 95_000, seen: false },
    ]);
    // The saved pull was opened from the history: its stored report is on screen.
    expect(w.app.loadState).toBe('ready');
    expect(w.app.report?.runs[0].firstMs).toBe(pull.firstMs);
    expect(w.notices()).toEqual([]);
  });

  it('a kill out of front raises the pull notice and opens nothing', async () => {
    const w = desktopWorld();
    w.settings.autoOpenWipe = true;
    w.intake.arrive(carve(w, 4, [raid({ bosses: [boss('Queen Ansurek', 2922, true, 421_600)] })], { kind: 'raid-encounter' }));
    await drained(w);
    expect(w.notices()).toEqual([{ title: 'Quellmir — pull complete', body: 'Queen Ansurek — Kill 7:02' }]);
    expect(w.app.loadState).toBe('idle');
  });

  it.each([
    ['the payload name', { bossName: 'Sikran', success: true }, {}, { bossName: 'Sikran', success: true, encounterId: 0, durationMs: 400_000 }],
    ['the instance name', { bossName: null }, {}, { bossName: 'Nerub-ar Palace', success: false }],
    ['"Boss"', { bossName: null }, { instanceName: undefined, durationMs: Number.NaN }, { bossName: 'Boss', durationMs: null }],
  ])('a pull without bosses is named by %s', async (_n, payload, run, expected) => {
    const w = desktopWorld();
    w.intake.arrive(carve(w, 1, [raid({}, run)], { kind: 'raid-encounter', ...payload }));
    await drained(w);
    expect(w.feed.pulls[0]).toMatchObject(expected);
  });
});

describe('backfill', () => {
  it('handles the initial scan quietly: one summary, the last run noticed, pulls as seen', async () => {
    const w = desktopWorld();
    w.status.scanning = true;
    w.front.value = true;
    const runs = [timed('First'), timed('Second'), timed('Third', 15, { completed: false })];
    const pulls = [raid({ bosses: [boss('Ulgrax', 2902, false, 60_000)] }), raid({ bosses: [boss('Ulgrax', 2902, true, 300_000)] })];
    const order = [runs[0], pulls[0], runs[1], pulls[1], runs[2]];
    order.forEach((r, i) =>
      w.intake.arrive(carve(w, i + 1, [r], { backfill: true, kind: r.run.contentType === 'raid' ? 'raid-encounter' : 'mplus' })),
    );
    await settle();
    expect(w.taken()).toEqual([]);
    await w.intake.backfillComplete(5);
    await settle();
    expect(w.status.scanning).toBe(false);
    expect(w.taken()).toEqual([1, 2, 3, 4, 5]);
    expect(w.world.history.saves).toHaveLength(5);
    expect(w.status.runNotifications.map((n) => n.dungeon)).toEqual(['Third']);
    expect(w.status.runNotifications[0].result).toBe('abandoned');
    expect(w.feed.pulls.map((p) => [p.success, p.seen])).toEqual([
      [true, true],
      [false, true],
    ]);
    // The summary is raised even in front; the run notice is not.
    expect(w.notices()).toEqual([{ title: 'Quellmir', body: 'Found 5 completed runs in your log.' }]);
    expect(w.intake.backfillQueue).toEqual([]);
  });

  it.each([
    [1, [{ title: 'Quellmir', body: 'Found 1 completed run in your log.' }]],
    [0, []],
  ])('a count of %i raises %j', async (count, expected) => {
    const w = desktopWorld();
    await w.intake.backfillComplete(count);
    await settle();
    expect(w.notices()).toEqual(expected);
  });

  it('a live run is not held up by a long backfill', async () => {
    const w = desktopWorld();
    w.hold.value = true;
    w.intake.arrive(carve(w, 1, [timed('Old')], { backfill: true }));
    const drain = w.intake.backfillComplete(1);
    await settle();
    w.hold.value = false;
    w.intake.arrive(carve(w, 2, [timed('New')]));
    await drained(w);
    expect(w.status.runNotifications.map((n) => n.dungeon)).toEqual(['New']);
    await answer(w.held[0], w.reports);
    await drain;
    expect(w.status.runNotifications.map((n) => n.dungeon)).toEqual(['Old', 'New']);
  });
});
