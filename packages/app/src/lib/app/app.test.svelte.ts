import { gunzipSync, gzipSync } from 'node:zlib';
import { flushSync } from 'svelte';
import { firstLog, type App } from './app.svelte';
import { describe, expect, it, vi } from 'vitest';
import { IMPORTING_STATUS, REPLAY_MISMATCH_STATUS, SAMPLE_LOG_NAME, SAMPLE_URL } from './constants';
import { fakeHash, fakeWorld, graphOf, logFile, makeReport, makeResult, settle, type FakeParse } from '../testing/app-fakes';
import { gzipMembers } from '../../../../../tools/loggen/gzip-members.mjs';
import { gunzipToBlob } from '../workers/unpack/gunzip';
import { unpackLog } from '../workers/unpack/client';

const twoRuns = () => makeReport([makeResult({ dungeonName: 'Skyreach' }), makeResult({ dungeonName: 'Algeth' })]);

/** Every value the download progress takes, through the state's own accessor. */
function downloadProgressOf(app: object): (number | null)[] {
  const seen: (number | null)[] = [];
  const own = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(app), 'downloadProgress')!;
  Object.defineProperty(app, 'downloadProgress', {
    get: () => own.get!.call(app),
    set: (v: number | null) => (seen.push(v), own.set!.call(app, v)),
  });
  return seen;
}

describe('openLog', () => {
  it('walks a normal load from loading to ready and saves its runs', async () => {
    const w = fakeWorld();
    const app = graphOf(w.deps).app;
    const states: string[] = [];
    const stop = $effect.root(() => {
      $effect(() => void states.push(app.loadState));
    });
    flushSync();
    const done = app.openLog(logFile());
    flushSync();
    expect(app.statusText).toBe('Loading WoWCombatLog.txt (2 MB)…');
    await settle();
    const p = w.parses[0];
    p.progress('read', 1);
    p.progress('parse', 0.4);
    expect(app.statusText).toBe('parse 40%');
    expect(app.phaseProgress).toEqual({ read: 1, parse: 0.4 });
    const report = twoRuns();
    p.finish(report);
    await done;
    await settle();
    flushSync();
    expect(states).toEqual(['idle', 'loading', 'ready']);
    expect(app.report).toBe(report);
    expect(app.selectedRunIndex).toBe(1);
    expect(app.tab).toBe('overview');
    expect(app.statusText).toBe('');
    expect(w.history.saves.map((s) => s.entry.hash)).toEqual(report.runs.map(fakeHash));
    expect(app.historyEntries).toHaveLength(2);
    stop();
  });

  it('saves runs of a log without years in its time stamps', async () => {
    const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(makeReport([makeResult({ dungeonName: 'Freehold' }, Number.NaN)]))) });
    const app = graphOf(w.deps).app;
    await app.openLog(logFile());
    await settle();
    expect(w.history.saves.map((s) => s.entry.startedAtMs)).toEqual([0]);
    expect(app.historyEntries).toHaveLength(1);
  });

  it('reuses one client for every non-silent load', async () => {
    const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
    const app = graphOf(w.deps).app;
    await app.openLog(logFile('a.txt'));
    await app.openLog(logFile('b.txt'));
    expect(w.clients).toHaveLength(1);
    expect(w.parses).toHaveLength(2);
    expect(w.clients[0].terminated).toBe(false);
  });

  it('queues a second file behind the first; only the newer one drives the screen', async () => {
    const w = fakeWorld();
    const app = graphOf(w.deps).app;
    const parsedA: unknown[] = [];
    const a = app.openLog(logFile('a.txt'), { onParsed: (r) => parsedA.push(r) });
    await settle();
    const b = app.openLog(logFile('b.txt'));
    expect(app.loadGeneration).toBe(2);
    await settle();
    expect(w.parses).toHaveLength(1); // b waits for a

    const pa = w.parses[0];
    pa.progress('parse', 0.9);
    expect(app.statusText).toBe('Loading b.txt (2 MB)…');
    expect(app.phaseProgress).toEqual({});
    const reportA = makeReport([makeResult({ dungeonName: 'A' })]);
    pa.finish(reportA);
    await a;
    expect(app.report).toBeNull();
    expect(app.loadState).toBe('loading');
    expect(parsedA).toEqual([reportA]); // a stale load still finishes its work
    await settle();
    expect(w.history.saves.map((s) => s.entry.meta.fileName)).toEqual(['a.txt']);

    expect(w.parses).toHaveLength(2);
    const reportB = makeReport([makeResult({ dungeonName: 'B' })]);
    w.parses[1].finish(reportB);
    await b;
    expect(app.report).toBe(reportB);
    expect(app.loadState).toBe('ready');
  });

  it('starts the next queued load after the previous one failed', async () => {
    const w = fakeWorld();
    const app = graphOf(w.deps).app;
    const a = app.openLog(logFile('a.txt'));
    const b = app.openLog(logFile('b.txt'));
    await settle();
    w.parses[0].fail('bad bytes');
    await a;
    expect(app.loadState).toBe('loading'); // a is stale: its failure shows nothing
    await settle();
    w.parses[1].finish(twoRuns());
    await b;
    expect(app.loadState).toBe('ready');
    expect(app.errorText).toBeNull();
  });

  it('runs silent loads at once, in parallel, each in its own worker, without touching the screen', async () => {
    const w = fakeWorld();
    const app = graphOf(w.deps).app;
    app.loadState = 'error';
    app.errorText = 'earlier failure';
    const s1 = app.openLog(logFile('c1.txt'), { silent: true });
    const s2 = app.openLog(logFile('c2.txt'), { silent: true });
    await settle();
    expect(w.parses).toHaveLength(2);
    expect(w.clients).toHaveLength(2);
    expect(app.statusText).toBe(IMPORTING_STATUS);
    expect(app.loadGeneration).toBe(0);
    w.parses[1].progress('parse', 0.5);
    expect(app.phaseProgress).toEqual({});
    w.parses[1].handlers.onDiscovery?.([{} as never, {} as never]);
    w.parses[1].finish(twoRuns());
    w.parses[0].fail('broken');
    await Promise.all([s1, s2]);
    await settle();
    expect(w.clients.every((c) => c.terminated)).toBe(true);
    expect(app.statusText).toBe('');
    expect(app.loadState).toBe('error');
    expect(app.errorText).toBe('earlier failure');
    expect(app.report).toBeNull();
    expect(app.currentFile).toBeNull();
    expect(w.discoveries).toEqual([{ runId: 'uuid-2', count: 2 }]);
    expect(w.history.saves).toHaveLength(2);
  });

  it('skips the discoveries of a load that a newer one has superseded', async () => {
    const w = fakeWorld();
    const app = graphOf(w.deps).app;
    const a = app.openLog(logFile('a.txt'));
    await settle();
    const pa = w.parses[0];
    void app.openLog(logFile('b.txt'));
    pa.handlers.onDiscovery?.([{} as never]);
    pa.finish(twoRuns());
    await a;
    expect(w.discoveries).toEqual([]);
  });

  describe('options', () => {
    const withReport = async (setup: (app: App) => void, options: Parameters<App['openLog']>[1], report = twoRuns()) => {
      const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(report)) });
      const app = graphOf(w.deps).app;
      setup(app);
      await app.openLog(logFile(), options);
      await settle();
      return { w, app, report };
    };

    it('skipHistory saves nothing', async () => {
      const { w } = await withReport(() => {}, { skipHistory: true });
      expect(w.history.saves).toEqual([]);
    });

    it('preferredHash selects that run instead of the last', async () => {
      const report = twoRuns();
      const { app } = await withReport(() => {}, { preferredHash: fakeHash(report.runs[0]) }, report);
      expect(app.selectedRunIndex).toBe(0);
    });

    it('background keeps the report, state and tab on screen while parsing', async () => {
      const shown = makeReport([makeResult()]);
      const w = fakeWorld();
      const app = graphOf(w.deps).app;
      app.report = shown;
      app.loadState = 'ready';
      app.tab = 'deaths';
      app.selectedRunIndex = 0;
      const done = app.openLog(logFile(), { background: true });
      await settle();
      expect(app.report).toBe(shown);
      expect(app.loadState).toBe('ready');
      const next = makeReport([makeResult(), makeResult(), makeResult()]);
      w.parses[0].finish(next);
      await done;
      expect(app.report).toBe(next);
      expect(app.selectedRunIndex).toBe(0); // the current selection survives
      expect(app.tab).toBe('deaths');
    });

    it('background with a preferred run missing from the log keeps the report and says why', async () => {
      const shown = makeReport([makeResult()]);
      const parsed: unknown[] = [];
      const { w, app } = await withReport(
        (a) => {
          a.report = shown;
          a.loadState = 'ready';
        },
        { background: true, skipHistory: true, preferredHash: 'nothing', onParsed: (r) => parsed.push(r) },
      );
      expect(app.report).toBe(shown);
      expect(app.replayPending).toBe(true);
      expect(app.statusText).toBe(REPLAY_MISMATCH_STATUS);
      expect(parsed).toEqual([]);
      expect(w.history.saves).toEqual([]);
    });

    it('backfillHash stores the whole report as that entry’s report and marks the listed entry', async () => {
      const report = twoRuns();
      const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(report)) });
      w.history.seed('old', 5);
      const app = graphOf(w.deps).app;
      await app.start();
      await app.openLog(logFile(), { skipHistory: true, backfillHash: 'old' });
      await settle();
      expect(w.history.reportsSet).toEqual(['old']);
      expect(await w.history.loadRunReport('old')).toEqual(report);
      expect(app.historyEntries.find((e) => e.hash === 'old')?.hasReport).toBe(true);
      expect(w.history.listCalls).toBe(1); // the listing at start only
    });

    it('onParsed gets the report, and a throwing callback does not fail the load', async () => {
      const got: unknown[] = [];
      const report = twoRuns();
      const { app } = await withReport(() => {}, {
        onParsed: (r) => {
          got.push(r);
          throw new Error('caller bug');
        },
      }, report);
      expect(got).toEqual([report]);
      expect(app.loadState).toBe('ready');
    });
  });

  describe('failures', () => {
    const cases: { name: string; drive: (p: FakeParse) => void; message: string }[] = [
      { name: 'the parse rejects', drive: (p) => p.fail('not a combat log'), message: 'not a combat log' },
      {
        name: 'the worker errs after its summary',
        drive: (p) => {
          p.summary();
          p.fail('analytics crashed');
        },
        message: 'analytics crashed',
      },
      {
        name: 'the parse ends without a report',
        drive: (p) => {
          p.summary();
          p.handlers.onReady?.(0);
        },
        message: 'the parse ended without a report',
      },
    ];
    it.each(cases)('$name → error state with the message', async ({ drive, message }) => {
      const w = fakeWorld({ onParse: (p) => queueMicrotask(() => drive(p)) });
      const app = graphOf(w.deps).app;
      app.report = twoRuns();
      await app.openLog(logFile());
      expect(app.loadState).toBe('error');
      expect(app.errorText).toBe(message);
      expect(app.report).toBeNull();
      expect(app.statusText).toBe('');
    });

    it('a file the parse refuses is not indexed on: its line index is stopped', async () => {
      const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.fail('not a combat log')) });
      const signals: AbortSignal[] = [];
      w.deps.lineIndex = (_file, signal) => {
        signals.push(signal!);
        return new Promise(() => {});
      };
      const app = graphOf(w.deps).app;
      await app.openLog(logFile());
      expect(app.errorText).toBe('not a combat log');
      expect(signals.map((s) => s.aborted)).toEqual([true]);
    });

    it.each([1.5e9, 2e9, 3e9])('a log of %d bytes is refused before a byte of it is read, naming the limit', async (size) => {
      const w = fakeWorld();
      let indexed = 0;
      w.deps.lineIndex = async () => {
        indexed++;
        return { subLog: async () => new Uint8Array() };
      };
      const app = graphOf(w.deps).app;
      // A file that only says how large it is: any read of it fails the test.
      const huge = new File([], 'WoWCombatLog-huge.txt');
      Object.defineProperty(huge, 'size', { value: size });
      for (const m of ['slice', 'stream', 'arrayBuffer', 'text'] as const)
        Object.defineProperty(huge, m, { value: () => { throw new Error(`read by ${m}`); } });
      await app.openLog(huge);
      expect(app.loadState).toBe('error');
      expect(app.errorText).toMatch(/^log too large: it is [\d,]+ MiB, and logs of up to 1,024 MiB can be opened$/);
      expect(w.parses).toEqual([]);
      expect(indexed).toBe(0);
    });

    it('a client that cannot be made fails the load with its message', async () => {
      const w = fakeWorld();
      w.deps.createClient = () => {
        throw 'no workers here';
      };
      const app = graphOf(w.deps).app;
      await app.openLog(logFile());
      expect(app.loadState).toBe('error');
      expect(app.errorText).toBe('no workers here');
    });

    it('a failed background re-parse keeps the report, keeps the replay off and says why', async () => {
      const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.fail('worker gone')) });
      const app = graphOf(w.deps).app;
      const shown = twoRuns();
      app.report = shown;
      app.loadState = 'ready';
      app.replayPending = true;
      await app.openLog(logFile(), { background: true, preferredHash: 'h' });
      expect(app.report).toBe(shown);
      expect(app.loadState).toBe('ready');
      expect(app.replayPending).toBe(true);
      expect(app.statusText).toBe('replay unavailable: worker gone');
    });
  });
});

describe('saveRunsToHistory', () => {
  it('never saves the synthetic whole-log run', async () => {
    const w = fakeWorld();
    const app = graphOf(w.deps).app;
    await app.saveRunsToHistory(logFile(), makeReport([makeResult({ synthetic: true })]));
    expect(w.history.saves).toEqual([]);
    expect(w.history.listCalls).toBe(0); // nothing to save lists nothing
  });

  it('keeps every run of a log with more runs than the cap', async () => {
    const w = fakeWorld();
    w.settings.historyCap = 2;
    for (let i = 0; i < 4; i++) w.history.seed(`old${i}`, i, { report: {} });
    const app = graphOf(w.deps).app;
    const report = makeReport([1, 2, 3].map((i) => makeResult({ dungeonName: `D${i}` }, 1e9 + i)));
    await app.saveRunsToHistory(logFile(), report);
    expect(w.history.saves.map((s) => [s.entry.hash, s.cap])).toEqual(report.runs.map((r) => [fakeHash(r), 3]));
  });

  it.each([
    { name: 'new run newer than the cap-th entry is saved', first: 25, expected: true },
    { name: 'new run equal to the threshold is saved', first: 20, expected: true },
    { name: 'new run older than every survivor is skipped', first: 5, expected: false },
  ])('$name', async ({ first, expected }) => {
    const w = fakeWorld();
    w.settings.historyCap = 3;
    w.history.seed('a', 30, { report: {} });
    w.history.seed('b', 20, { report: {} });
    w.history.seed('c', 10, { report: {} });
    const app = graphOf(w.deps).app;
    await app.saveRunsToHistory(logFile(), makeReport([makeResult({}, first)]));
    expect(w.history.saves.length > 0).toBe(expected);
  });

  it('rewrites a known run only when its entry lacks a report', async () => {
    const w = fakeWorld();
    const withReport = makeResult({ dungeonName: 'Kept' });
    const without = makeResult({ dungeonName: 'Bare' });
    w.history.seed(fakeHash(withReport), withReport.firstMs!, { report: {} });
    w.history.seed(fakeHash(without), without.firstMs!);
    const app = graphOf(w.deps).app;
    await app.saveRunsToHistory(logFile('log.txt'), makeReport([withReport, without]));
    expect(w.history.saves.map((s) => s.entry.hash)).toEqual([fakeHash(without)]);
    const saved = w.history.saves[0].entry;
    expect(saved).toMatchObject({ savedAt: 42, startedAtMs: without.firstMs, gzSize: saved.gz.length });
    expect(saved.meta.fileName).toBe('log.txt');
    expect(JSON.parse(new TextDecoder().decode(saved.report!)).runs).toEqual([without]);
    expect(w.subLogs).toEqual([without.run]);
  });

  it('is silent when the history fails and leaves an empty list', async () => {
    const w = fakeWorld();
    w.history.failing = true;
    const app = graphOf(w.deps).app;
    await expect(app.saveRunsToHistory(logFile(), twoRuns())).resolves.toBeUndefined();
    expect(app.historyEntries).toEqual([]);
  });

  it('one run whose sub-log cannot be cut does not stop the next', async () => {
    const w = fakeWorld();
    const report = twoRuns();
    w.deps.lineIndex = async () => ({
      subLog: async (run) => {
        if (run.dungeonName === 'Skyreach') throw new Error('slice failed');
        return new Uint8Array([1]);
      },
    });
    const app = graphOf(w.deps).app;
    await app.saveRunsToHistory(logFile(), report);
    expect(w.history.saves.map((s) => s.entry.hash)).toEqual([fakeHash(report.runs[1])]);
  });

  it('uploads verified credit once per completed run, only when switched on and ready', async () => {
    const w = fakeWorld();
    const done = makeResult({ dungeonName: 'Done', completed: true });
    const open = makeResult({ dungeonName: 'Open', completed: false });
    const report = makeReport([done, open]);
    const app = graphOf(w.deps).app;
    await app.saveRunsToHistory(logFile(), report);
    expect(w.credit.uploads).toEqual([]);
    w.settings.verifiedCredit = true;
    w.history.entries.clear();
    await app.saveRunsToHistory(logFile(), report);
    w.history.entries.clear();
    await app.saveRunsToHistory(logFile(), report);
    expect(w.credit.uploads).toEqual([fakeHash(done)]);
  });
});

describe('openFromHistory', () => {
  /** The log a parse was handed as gzip, unpacked; null for any other payload. */
  const gzipText = (p: FakeParse) => {
    const payload = p.payload as { gzip?: ArrayBuffer };
    return payload.gzip instanceof ArrayBuffer ? gunzipSync(new Uint8Array(payload.gzip)).toString() : null;
  };

  it('shows a stored report at once, then enables the replay when the re-parse holds the run', async () => {
    const stored = twoRuns();
    const w = fakeWorld();
    w.history.seed('h1', 1, { report: stored, fileName: 'saved.txt' });
    const app = graphOf(w.deps).app;
    await app.refreshHistory();
    await app.openFromHistory('h1');
    expect(app.report).toEqual(stored);
    expect(app.selectedRunIndex).toBe(1);
    expect(app.loadState).toBe('ready');
    expect(app.replayPending).toBe(true);
    expect(app.historyBusyHash).toBeNull();
    await settle();
    expect(w.parses).toHaveLength(1);
    const p = w.parses[0];
    expect(gzipText(p)).toBe('stored log');
    const fresh = makeReport([makeResult({ dungeonName: 'X' }, 7), makeResult({ dungeonName: 'Y' }, 9)]);
    w.deps.runHash = (r) => (r.run.dungeonName === 'X' ? 'h1' : 'other');
    p.finish(fresh);
    await settle();
    expect(app.report).toBe(fresh);
    expect(app.selectedRunIndex).toBe(0);
    expect(app.replayPending).toBe(false);
    expect(w.history.saves).toEqual([]);
    // Its File only once something needs it.
    expect(app.currentFile).toBeNull();
    await app.makeSavedFiles();
    await settle();
    expect(app.currentFile?.name).toBe('saved.txt');
    expect(await app.currentFile?.text()).toBe('stored log');
  });

  it('parses the log.gz while its File is unpacked, and shows the re-parse without waiting for that File', async () => {
    const stored = twoRuns();
    const w = fakeWorld();
    w.history.seed('h1', 1, { report: stored, fileName: 'saved.txt' });
    let unpack!: (b: Uint8Array) => void;
    let fail!: (e: Error) => void;
    w.deps.gunzip = () => new Promise((ok, no) => ((unpack = ok), (fail = no)));
    w.deps.runHash = () => 'h1';
    const app = graphOf(w.deps).app;
    await app.refreshHistory();
    await app.openFromHistory('h1');
    await settle();
    expect([app.report, app.loadState, app.tab, app.replayPending]).toEqual([stored, 'ready', 'overview', true]);
    expect(w.parses.map(gzipText)).toEqual(['stored log']);
    const fresh = twoRuns();
    w.parses[0].finish(fresh);
    await settle();
    expect([app.report, app.replayPending, app.replayEnabled, app.currentFile]).toEqual([fresh, false, true, null]);
    void app.makeSavedFiles();
    await settle();
    unpack(new TextEncoder().encode('stored log'));
    await settle();
    expect(app.currentFile?.name).toBe('saved.txt');
    expect(await app.currentFile?.text()).toBe('stored log');

    // A File that cannot be made leaves the replay on: the worker holds the log all the same.
    const again = graphOf(w.deps).app;
    await again.refreshHistory();
    await again.openFromHistory('h1');
    await settle();
    w.parses.at(-1)!.finish(fresh);
    void again.makeSavedFiles();
    await settle();
    fail(new Error('out of memory'));
    await settle();
    expect([again.report, again.replayEnabled, again.currentFile, again.statusText]).toEqual([fresh, true, null, '']);
  });

  it('with a stored report, asks for the log.gz only once the report has been painted', async () => {
    const stored = twoRuns();
    const w = fakeWorld();
    w.history.seed('h1', 1, { report: stored });
    const asked: string[] = [];
    const [log, report] = [w.history.loadRunLog.bind(w.history), w.history.loadRunReport.bind(w.history)];
    w.history.loadRunLog = (h) => (asked.push('log.gz'), log(h));
    w.history.loadRunReport = (h) => (asked.push('report.gz'), report(h));
    const frames: (() => void)[] = [];
    w.deps.nextFrame = () => new Promise((painted) => frames.push(painted));
    const app = graphOf(w.deps).app;
    await app.refreshHistory();
    const opening = app.openFromHistory('h1');
    await settle();
    expect([app.report, app.tab, asked, w.parses.length]).toEqual([stored, 'overview', ['report.gz'], 0]);
    for (const painted of frames) painted();
    await opening;
    await settle();
    expect(asked).toEqual(['report.gz', 'log.gz']);
    expect(w.parses.map(gzipText)).toEqual(['stored log']);
  });

  it('a log.gz that does not unpack: its parse fails, the stored report stays on screen with the replay off', async () => {
    const stored = twoRuns();
    const w = fakeWorld();
    w.history.seed('h1', 1, { report: stored });
    const app = graphOf(w.deps).app;
    await app.refreshHistory();
    await app.openFromHistory('h1');
    await settle();
    w.parses[0].fail('log could not be unpacked: incorrect header check');
    await settle();
    expect([app.report, app.replayPending, app.replayEnabled]).toEqual([stored, true, false]);
    expect(app.statusText).toBe('replay unavailable: log could not be unpacked: incorrect header check');
  });

  it('puts a stored report on screen before its log.gz has been read; a log.gz that cannot be read then turns the replay off and lists the entry as unreadable', async () => {
    const stored = twoRuns();
    const w = fakeWorld();
    w.history.seed('h1', 1, { report: stored });
    let read!: (gz: Uint8Array | null) => void;
    w.history.loadRunLog = () => new Promise((ok) => (read = ok));
    const app = graphOf(w.deps).app;
    await app.refreshHistory();
    const opening = app.openFromHistory('h1');
    await settle();
    expect([app.report, app.loadState, app.tab, app.historyBusyHash]).toEqual([stored, 'ready', 'overview', 'h1']);
    read(null);
    await opening;
    await settle();
    expect([app.report, app.replayPending, app.historyBusyHash]).toEqual([stored, true, null]);
    expect(app.statusText).toBe('replay unavailable: its log.gz cannot be read');
    expect(app.historyUnreadable).toEqual([{ hash: 'h1', reason: 'its log.gz cannot be read' }]);
    expect(w.parses).toHaveLength(0);
  });

  it.each([
    ['with a stored report, in the background', { report: twoRuns() }],
    ['without one, as a normal load', {}],
  ])('%s: the parse takes the gzip bytes, not the File, and the File of the same bytes is claimed by that one parse', async (_, seeded) => {
    const fresh = twoRuns();
    const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(fresh)) });
    w.history.seed('h1', 1, { ...seeded, fileName: 'saved.txt' });
    w.deps.runHash = () => 'h1';
    const app = graphOf(w.deps).app;
    await app.refreshHistory();
    await app.openFromHistory('h1');
    await settle();
    expect(w.parses.map(gzipText)).toEqual(['stored log']);
    await app.makeSavedFiles();
    await settle();
    expect(app.currentFile?.name).toBe('saved.txt');
    expect(await app.currentFile?.text()).toBe('stored log');
    expect(app.report).toBe(fresh);
  });

  it('left for the start while the log was on its way: the parse is dropped and nothing is loaded', async () => {
    const w = fakeWorld();
    w.history.seed('h1', 1, { report: twoRuns() });
    let unpack!: (b: Uint8Array) => void;
    w.deps.gunzip = () => new Promise((ok) => (unpack = ok));
    const app = graphOf(w.deps).app;
    await app.refreshHistory();
    const opening = app.openFromHistory('h1');
    await vi.waitFor(() => expect(w.parses).toHaveLength(1));
    app.returnToStart();
    w.parses[0].progress('parse', 0.5);
    void app.makeSavedFiles();
    await settle();
    unpack(new TextEncoder().encode('stored log'));
    await opening;
    await settle();
    expect(app.currentFile).toBeNull();
    expect(app.loadState).toBe('idle');
    w.parses[0].finish(twoRuns());
    await settle();
    expect(app.report).toBeNull();
  });

  it('makes a saved run’s File only when needed: on ask, for a load another parse overtakes, never for a run loaded and left', async () => {
    const w = fakeWorld();
    for (const h of ['h1', 'h2', 'h3']) w.history.seed(h, 1, { report: twoRuns(), fileName: `${h}.txt` });
    const unpacked: string[] = [];
    const gunzip = w.deps.gunzip;
    w.deps.gunzip = (b) => (unpacked.push(gunzipSync(b).toString()), gunzip(b));
    let seq = 0;
    w.history.loadRunLog = async () => new Uint8Array(gzipSync(`log ${++seq}`));
    const app = graphOf(w.deps).app;
    await app.refreshHistory();
    // Loaded and left for another saved run: its File is never made.
    await app.openFromHistory('h1');
    await settle();
    w.parses[0].finish(twoRuns());
    await settle();
    await app.openFromHistory('h2');
    await settle();
    expect(unpacked).toEqual([]);
    // Still loading when a log is dropped: that load may read its File, which is made.
    void app.openLog(logFile());
    await settle();
    expect(unpacked).toEqual(['log 2']);
    // Asked for (the tray): only the one left waiting.
    await app.openFromHistory('h3');
    await settle();
    expect(unpacked).toEqual(['log 2']);
    await app.makeSavedFiles();
    expect(unpacked).toEqual(['log 2', 'log 3']);
    expect(app.makeSavedFiles()).toBeNull();
  });

  it('without a stored report runs a normal load and backfills the entry', async () => {
    const report = twoRuns();
    const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(report)) });
    w.history.seed('h2', 1);
    const app = graphOf(w.deps).app;
    app.tab = 'history';
    await app.openFromHistory('h2');
    await settle();
    expect(app.report).toBe(report);
    expect(app.tab).toBe('overview');
    expect(w.history.reportsSet).toEqual(['h2']);
    expect(app.currentFile?.name).toBe('run.txt');
  });

  it('treats a stored report of the wrong shape as none', async () => {
    const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
    w.history.seed('h3', 1, { report: { runs: 'nope' } });
    const app = graphOf(w.deps).app;
    await app.openFromHistory('h3');
    await settle();
    expect(w.history.reportsSet).toEqual(['h3']);
  });

  it('admits one call at a time and ignores a missing entry', async () => {
    const w = fakeWorld();
    w.history.seed('h4', 1, { report: twoRuns() });
    const app = graphOf(w.deps).app;
    const first = app.openFromHistory('h4');
    await app.openFromHistory('h4');
    await first;
    await settle();
    expect(w.parses).toHaveLength(1);
    await app.openFromHistory('missing');
    await settle();
    expect(w.parses).toHaveLength(1);
    expect(app.historyBusyHash).toBeNull();
  });

  it('delete removes the entry and refreshes the list', async () => {
    const w = fakeWorld();
    w.history.seed('h5', 1);
    const app = graphOf(w.deps).app;
    await app.refreshHistory();
    expect(app.historyEntries).toHaveLength(1);
    await app.deleteFromHistory('h5');
    expect(app.historyEntries).toEqual([]);
  });
});

describe('outside the desktop shell', () => {
  it('has no history: nothing is listed, saved or opened, and the first tab is the overview', async () => {
    const w = fakeWorld({ desktop: false, onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
    w.history.seed('h', 1, { report: twoRuns() });
    const app = graphOf(w.deps).app;
    expect(app.tab).toBe('overview');
    await app.start();
    await app.openLog(logFile());
    await app.openFromHistory('h');
    await settle();
    expect(app.historyEntries).toEqual([]);
    expect(w.history.saves).toEqual([]);
    expect(w.history.listCalls).toBe(0);
    expect(w.parses).toHaveLength(1);
  });
});

describe('loadSample', () => {
  const reply = (body: Uint8Array | null, init: ResponseInit = {}) => async () => new Response(body as BodyInit | null, init);

  it('downloads, unpacks and opens the demo without saving it', async () => {
    const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
    const urls: string[] = [];
    const text = new TextEncoder().encode('COMBAT_LOG_VERSION,22');
    w.deps.fetch = async (url) => {
      urls.push(url);
      return new Response(text, { headers: { 'content-length': String(text.length) } });
    };
    const app = graphOf(w.deps).app;
    await app.loadSample();
    expect(urls).toEqual([SAMPLE_URL]);
    expect((w.parses[0].payload as File).name).toBe(SAMPLE_LOG_NAME);
    expect(app.loadState).toBe('ready');
    expect(app.sampleBusy).toBe(false);
    expect(app.downloadProgress).toBeNull();
    expect(w.history.saves).toEqual([]);
    // The sample's characters are not the user's: its report is marked, a log opened later is not.
    expect(app.reportIsSample).toBe(true);
    await app.openLog(logFile());
    expect(app.reportIsSample).toBe(false);
  });

  it('a failed download ends in the error state with the status code', async () => {
    const w = fakeWorld();
    w.deps.fetch = reply(null, { status: 404 });
    const app = graphOf(w.deps).app;
    await app.loadSample();
    expect(app.loadState).toBe('error');
    expect(app.errorText).toBe('download failed (404)');
    expect(app.statusText).toBe('');
    expect(app.sampleBusy).toBe(false);
  });

  it('a corrupt download fails with the unpacking error', async () => {
    const w = fakeWorld();
    w.deps.fetch = reply(new Uint8Array([1, 2, 3]));
    w.deps.gunzip = async () => {
      throw new TypeError('incorrect header check');
    };
    const app = graphOf(w.deps).app;
    await app.loadSample();
    expect(app.errorText).toBe('incorrect header check');
  });

  describe('with the unpack the page uses', () => {
    const TEXT = 'COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1\n'.repeat(20_000);
    const LOG = new TextEncoder().encode(TEXT);
    const GZ = new Uint8Array(gzipMembers(Buffer.from(LOG), 6));
    /** The body in three chunks under a Content-Length, `cut` bytes short, optionally failing there. */
    const served = (w: ReturnType<typeof fakeWorld>, opts: { cut?: number; fail?: boolean; gz?: Uint8Array } = {}) => {
      const gz = opts.gz ?? GZ;
      const body = gz.subarray(0, gz.byteLength - (opts.cut ?? 0));
      const third = Math.ceil(gz.byteLength / 3);
      let at = 0;
      w.deps.fetch = async () =>
        new Response(
          new ReadableStream<Uint8Array>({
            pull(c) {
              if (at >= body.byteLength) {
                if (opts.fail) c.error(new TypeError('network error'));
                else c.close();
                return;
              }
              c.enqueue(body.slice(at, at + third));
              at += third;
            },
          }),
          { headers: { 'content-length': String(gz.byteLength) } },
        );
      w.deps.unpackSample = (bytes, chunks, onGuess) => unpackLog(bytes, () => null, 3, chunks, onGuess);
    };

    it('reports the download’s progress and hands the parse the unpacked bytes with a file of the sample’s name', async () => {
      const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
      served(w);
      const app = graphOf(w.deps).app;
      const seen = downloadProgressOf(app);
      await app.loadSample();
      const third = Math.ceil(GZ.byteLength / 3);
      expect(seen).toEqual([0, third / GZ.byteLength, (2 * third) / GZ.byteLength, 1, null, null]);
      // One parse, begun on the unpacked pieces before the file was made, and taken over by its load.
      expect(w.parses).toHaveLength(1);
      const payload = w.parses[0].payload as unknown as ArrayBuffer[];
      expect(payload).toHaveLength(6);
      expect(await new Blob(payload).text()).toBe(TEXT);
      // The worker heard the log's likely size and got its start (the first member) before the parse.
      expect(w.clients[0].prepared).toHaveLength(1);
      const [prepared] = w.clients[0].prepared;
      expect(prepared.afterParses).toBe(0);
      expect(Math.abs(prepared.bytes / LOG.byteLength - 1)).toBeLessThan(0.1);
      expect(TEXT.startsWith(gunzipSync(prepared.sample!).toString())).toBe(true);
      expect(app.currentFile?.name).toBe(SAMPLE_LOG_NAME);
      expect(await app.currentFile?.text()).toBe(TEXT);
      expect(app.loadState).toBe('ready');
      expect(app.reportIsSample).toBe(true);
      expect(app.downloadProgress).toBeNull();
    });

    it('tells the worker the size the sample’s first header announces, without its start, and loads the same log', async () => {
      const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
      served(w, { gz: new Uint8Array(gzipMembers(Buffer.from(LOG), 6, { announceSize: true })) });
      const app = graphOf(w.deps).app;
      await app.loadSample();
      expect(w.clients[0].prepared).toEqual([{ bytes: LOG.byteLength, sample: undefined, afterParses: 0 }]);
      expect(await new Blob(w.parses[0].payload as unknown as ArrayBuffer[]).text()).toBe(TEXT);
      expect(await app.currentFile?.text()).toBe(TEXT);
      expect(app.loadState).toBe('ready');
    });

    it('a download that breaks off fails with the network’s error and parses nothing', async () => {
      const w = fakeWorld();
      served(w, { cut: 1000, fail: true });
      const app = graphOf(w.deps).app;
      await app.loadSample();
      expect([app.loadState, app.errorText, app.sampleBusy, app.downloadProgress]).toEqual(['error', 'network error', false, null]);
      expect(w.parses).toEqual([]);
    });

    it('a download that ends short fails with the unpacking error a broken sample always gave', async () => {
      const w = fakeWorld();
      served(w, { cut: 1000 });
      const app = graphOf(w.deps).app;
      await app.loadSample();
      const expected = await gunzipToBlob(GZ.subarray(0, GZ.byteLength - 1000)).then(() => 'unpacked', (e: Error) => e.message);
      expect(expected).toBe('log could not be unpacked: the compressed file is cut short or damaged');
      expect([app.loadState, app.errorText, app.sampleBusy]).toEqual(['error', expected, false]);
      expect(w.parses).toEqual([]);
    });
  });

  describe('with the download and unpack done together', () => {
    const TEXT = 'COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1\n'.repeat(1000);
    /** Reports two fractions and the size, then ends as `outcome` says. */
    const together = (w: ReturnType<typeof fakeWorld>, outcome: Error | null) => {
      w.deps.fetch = async () => {
        throw new Error('the page fetched the sample itself');
      };
      w.deps.downloadSample = (url, onProgress, onGuess) => {
        expect(url).toBe(SAMPLE_URL);
        onProgress(0.5);
        onGuess?.(TEXT.length);
        onProgress(1);
        const piece = new TextEncoder().encode(TEXT).buffer as ArrayBuffer;
        const downloaded = outcome ? Promise.reject(outcome) : Promise.resolve();
        const unpacked = outcome ? Promise.reject(outcome) : Promise.resolve({ pieces: [piece], parts: async () => [new Blob([TEXT])], release: () => {} });
        return { downloaded, unpacked };
      };
    };

    it('shows its progress, tells the worker the size and parses the pieces into a file of the sample’s name', async () => {
      const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
      together(w, null);
      const app = graphOf(w.deps).app;
      const seen = downloadProgressOf(app);
      await app.loadSample();
      expect(seen).toEqual([0, 0.5, 1, null, null]);
      expect(w.clients[0].prepared).toEqual([{ bytes: TEXT.length, sample: undefined, afterParses: 0 }]);
      expect(w.parses).toHaveLength(1);
      expect(await new Blob(w.parses[0].payload as unknown as ArrayBuffer[]).text()).toBe(TEXT);
      expect(app.currentFile?.name).toBe(SAMPLE_LOG_NAME);
      expect(await app.currentFile?.text()).toBe(TEXT);
      expect([app.loadState, app.reportIsSample, app.sampleBusy, app.downloadProgress]).toEqual(['ready', true, false, null]);
    });

    it.each([
      ['agrees sends nothing more', 0, [TEXT.length]],
      ['announces another size sends that one', 100, [TEXT.length, TEXT.length + 100]],
    ])('a size known ahead goes to the worker at the click, before any byte; a first header that %s', async (_, off, sizes) => {
      const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
      w.deps.sampleSize = TEXT.length;
      const atFirstByte: number[][] = [];
      w.deps.downloadSample = (_url, onProgress, onGuess) => {
        const piece = new TextEncoder().encode(TEXT).buffer as ArrayBuffer;
        const downloaded = (async () => {
          await new Promise((ok) => setTimeout(ok, 0));
          atFirstByte.push(w.clients[0]?.prepared.map((p) => p.bytes) ?? []);
          onGuess?.(TEXT.length + off);
          onProgress(1);
        })();
        const unpacked = downloaded.then(() => ({ pieces: [piece], parts: async () => [new Blob([TEXT])], release: () => {} }));
        return { downloaded, unpacked };
      };
      const app = graphOf(w.deps).app;
      await app.loadSample();
      expect(atFirstByte).toEqual([[TEXT.length]]);
      expect(w.clients[0].prepared.map((p) => [p.bytes, p.afterParses])).toEqual(sizes.map((n) => [n, 0]));
      expect(await app.currentFile?.text()).toBe(TEXT);
      expect(app.loadState).toBe('ready');
    });

    it('a File the unpack makes, named and typed as asked, is the file loaded as it is', async () => {
      const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
      const made = new File([TEXT], SAMPLE_LOG_NAME, { type: 'text/plain' });
      const asked: string[][] = [];
      w.deps.downloadSample = () => {
        const piece = new TextEncoder().encode(TEXT).buffer as ArrayBuffer;
        const unpacked = {
          pieces: [piece],
          parts: async () => [new Blob(['the parts were asked for'])],
          file: async (name: string, type: string) => (asked.push([name, type]), made),
          release: () => {},
        };
        return { downloaded: Promise.resolve(), unpacked: Promise.resolve(unpacked) };
      };
      const app = graphOf(w.deps).app;
      await app.loadSample();
      expect(asked).toEqual([[SAMPLE_LOG_NAME, 'text/plain']]);
      expect(app.currentFile).toBe(made);
      expect([app.loadState, app.reportIsSample]).toEqual(['ready', true]);
    });

    it('a failed download ends in the error state with its message and parses nothing', async () => {
      const w = fakeWorld();
      together(w, new Error('download failed (503)'));
      const app = graphOf(w.deps).app;
      await app.loadSample();
      expect([app.loadState, app.errorText, app.statusText, app.sampleBusy, app.downloadProgress]).toEqual(['error', 'download failed (503)', '', false, null]);
      expect(w.parses).toEqual([]);
    });
  });

  it('when the file of the unpacked pieces cannot be made, fails with its error and drops the parse begun on them', async () => {
    const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
    w.deps.fetch = async () => new Response(new Uint8Array(4));
    w.deps.unpackSample = async () => ({ pieces: [new ArrayBuffer(8)], parts: () => Promise.reject(new Error('log could not be unpacked: lost')), release: () => {} });
    const app = graphOf(w.deps).app;
    await app.loadSample();
    expect([app.loadState, app.errorText, app.sampleBusy, app.report]).toEqual(['error', 'log could not be unpacked: lost', false, null]);
    expect(w.parses).toHaveLength(1);
    // The next log is parsed from its own file.
    const file = logFile();
    await app.openLog(file);
    expect(w.parses.map((p) => p.payload)).toEqual([[expect.any(ArrayBuffer)], file]);
    expect(app.loadState).toBe('ready');
  });

  it.each<[string, (g: ReturnType<typeof graphOf>) => void, string]>([
    ['the parse’s read fails', (g) => vi.spyOn(g.analyzer, 'parseAhead').mockReturnValue({ read: Promise.reject(new Error('parse failed')), size: 0, claim: () => {}, load: () => Promise.reject(new Error('parse failed')), drop: () => {} }), 'parse failed'],
    [
      'the parse cannot start',
      (g) =>
        vi.spyOn(g.analyzer, 'parseAhead').mockImplementation(() => {
          throw new Error('no worker');
        }),
      'no worker',
    ],
  ])('when %s before the Blobs are asked for, the unpack is released and no Blob is made', async (_, breakIt, message) => {
    const w = fakeWorld();
    const log = { released: 0, asked: 0 };
    w.deps.downloadSample = () => ({
      downloaded: Promise.resolve(),
      unpacked: Promise.resolve({
        pieces: [new ArrayBuffer(8)],
        parts: async () => (log.asked++, [new Blob(['x'])]),
        release: () => void log.released++,
      }),
    });
    const g = graphOf(w.deps);
    breakIt(g);
    await g.app.loadSample();
    await settle();
    expect([g.app.loadState, g.app.errorText, g.app.sampleBusy]).toEqual(['error', message, false]);
    expect(log).toEqual({ released: 1, asked: 0 });
  });

  it('is ignored while a load is running', async () => {
    const w = fakeWorld();
    let fetched = 0;
    w.deps.fetch = async () => {
      fetched++;
      return new Response(new Uint8Array(1));
    };
    const app = graphOf(w.deps).app;
    void app.openLog(logFile());
    await app.loadSample();
    expect(fetched).toBe(0);
  });
});

describe('the side panel in a window too narrow for it', () => {
  it('closes, stays closed for a new report, opens on a tab click and opens with reports again once there is room', async () => {
    const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
    const app = graphOf(w.deps).app;
    app.setPanelFits(false);
    expect(app.panelOpen).toBe(false);
    await app.openLog(logFile());
    expect([app.loadState, app.tab, app.panelOpen]).toEqual(['ready', 'overview', false]);
    app.selectTab('role');
    expect(app.panelOpen).toBe(true);
    // Only a change of room closes it: the user's own opening stands while the window stays narrow.
    app.setPanelFits(false);
    expect(app.panelOpen).toBe(true);
    app.setPanelFits(true);
    app.collapsePanel();
    await app.openLog(logFile());
    expect(app.panelOpen).toBe(true);
  });
});

describe('file choosing and dragging', () => {
  const drag = (types: string[], files: File[] = []) => {
    let prevented = 0;
    return {
      event: { preventDefault: () => void prevented++, dataTransfer: { types, files } },
      prevented: () => prevented,
    };
  };

  it('keeps the hover look across child elements until the pointer really leaves', () => {
    const app = graphOf(fakeWorld().deps).app;
    const e = drag(['Files']);
    app.dragEnter(e.event);
    app.dragEnter(e.event); // a child
    app.dragLeave(e.event); // left the child
    expect(app.dragging).toBe(true);
    app.dragLeave(e.event);
    expect(app.dragging).toBe(false);
    app.dragLeave(e.event); // stray leave never goes below zero
    app.dragEnter(e.event);
    expect(app.dragging).toBe(true);
    expect(e.prevented()).toBe(3);
  });

  it('ignores drags that carry no files', () => {
    const app = graphOf(fakeWorld().deps).app;
    const e = drag(['text/plain']);
    app.dragEnter(e.event);
    app.drop(e.event);
    expect(app.dragging).toBe(false);
    expect(e.prevented()).toBe(0);
  });

  it('in the desktop program a drag of file URIs lays the catcher over the window and leaves the drop to it', async () => {
    vi.useFakeTimers();
    try {
      const w = fakeWorld();
      const app = graphOf(w.deps).app;
      const e = drag(['text/uri-list', 'text/html']);
      app.dragEnter(e.event);
      app.dragOver(e.event);
      expect(app.dragging).toBe(true);
      expect(app.dropCatcher).toBe(true);
      app.drop(e.event);
      expect(e.prevented()).toBe(0); // a prevented drag never reaches the catcher
      expect(app.dragging).toBe(false);
      expect(app.dropCatcher).toBe(true); // until the web view has filled it
      app.dropCaught([new File(['x'], 'notes.png'), logFile('WoWCombatLog-1.txt'), logFile('b.txt')]);
      expect(app.dropCatcher).toBe(false);
      vi.runAllTimers();
      await vi.waitFor(() => expect(w.parses.map((p) => (p.payload as File).name)).toEqual(['WoWCombatLog-1.txt']));

      // A drag that leaves the window takes the catcher with it; a drop it was not given opens nothing.
      app.dragEnter(e.event);
      app.dragLeave(e.event);
      expect(app.dropCatcher).toBe(false);
      app.dragEnter(e.event);
      app.drop(e.event);
      vi.runAllTimers();
      expect(app.dropCatcher).toBe(false);
      expect(w.parses).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a link dragged within the page brings no catcher', () => {
    const app = graphOf(fakeWorld().deps).app;
    const e = drag(['text/uri-list']);
    app.dragStart();
    app.dragEnter(e.event);
    expect([app.dragging, app.dropCatcher]).toEqual([false, false]);
    app.dragEnd();
    app.dragEnter(e.event);
    expect([app.dragging, app.dropCatcher]).toEqual([true, true]);
  });

  it('in the browser a drag of URIs alone is no file drag', () => {
    const app = graphOf(fakeWorld({ desktop: false }).deps).app;
    const e = drag(['text/uri-list']);
    app.dragEnter(e.event);
    expect(app.dragging).toBe(false);
    expect(app.dropCatcher).toBe(false);
  });

  it.each([
    [['a.png', 'WoWCombatLog-2.txt', 'c.log'], 'WoWCombatLog-2.txt'],
    [['a.png', 'B.LOG'], 'B.LOG'],
    [['a.png', 'b.gz'], 'a.png'], // no log among them: the first, which then says why it cannot be read
    [[], null],
  ])('of the files %j the first log is %s', (names, want) => {
    expect(firstLog(names.map((n) => new File([''], n)))?.name ?? null).toBe(want);
  });

  it('a drop opens the first log; choosing a file opens it too', async () => {
    const w = fakeWorld();
    const app = graphOf(w.deps).app;
    const a = logFile('first.txt');
    const e = drag(['Files'], [new File(['x'], 'shot.png'), a, logFile('second.txt')]);
    app.dragEnter(e.event);
    app.drop(e.event);
    expect(app.dragging).toBe(false);
    app.chooseFile([logFile('chosen.txt')]);
    app.chooseFile([]);
    await settle();
    expect(app.currentFile?.name).toBe('chosen.txt');
    expect(w.parses.map((p) => (p.payload as File).name)).toEqual(['first.txt']); // the second waits in the chain
    expect(app.loadGeneration).toBe(2);
  });
});

describe('a second click on a tab', () => {
  it('made while the tab it opened is being drawn leaves it open; once it is on screen it collapses the panel', async () => {
    const w = fakeWorld();
    const frames: Array<() => void> = [];
    w.deps.nextFrame = () => new Promise((painted) => frames.push(painted));
    const app = graphOf(w.deps).app;
    const now = performance.now();
    app.railClick('review', 'deaths', now);
    expect([app.tab, app.panelOpen]).toEqual(['deaths', true]);
    // The second click of an impatient user, queued while the tab was drawn.
    app.railClick('review', 'deaths', now);
    expect(app.panelOpen).toBe(true);
    frames.splice(0).forEach((painted) => painted());
    await settle();
    // Still a click from before the paint, handled late: the tab stays.
    app.railClick('review', 'deaths', now);
    expect(app.panelOpen).toBe(true);
    app.railClick('review', 'deaths', performance.now() + 1);
    expect(app.panelOpen).toBe(false);
    // Reopened, it waits for its paint again; another tab opens at once.
    app.railClick('review', 'deaths', performance.now());
    app.railClick('review', 'overview', performance.now());
    expect([app.tab, app.panelOpen]).toEqual(['overview', true]);
  });

  it('without an event time (a keyboard shortcut, a link) it toggles as before', () => {
    const app = graphOf(fakeWorld().deps).app;
    app.railClick('review', 'deaths');
    app.railClick('review', 'deaths');
    expect(app.panelOpen).toBe(false);
  });
});

describe('the history listing', () => {
  it('is read once per save and follows the save and the prune without reading again', async () => {
    const w = fakeWorld();
    w.settings.historyCap = 3;
    w.history.seed('old-1', 1);
    w.history.seed('old-2', 2);
    const { app } = graphOf(w.deps);
    await app.start();
    expect(w.history.listCalls).toBe(1);
    const runs = [makeResult({ dungeonName: 'A' }, 10_000), makeResult({ dungeonName: 'B' }, 20_000)];
    await app.saveRunsToHistory(logFile(), makeReport(runs));
    expect(w.history.listCalls).toBe(2);
    // Newest first, cut to the cap like the store's own prune.
    expect(app.historyEntries.map((e) => e.hash)).toEqual(['B@20000', 'A@10000', 'old-2']);
    expect(app.historyEntries.slice(0, 2).every((e) => e.hasReport)).toBe(true);
    await app.deleteFromHistory('A@10000');
    expect(app.historyEntries.map((e) => e.hash)).toEqual(['B@20000', 'old-2']);
    expect(w.history.listCalls).toBe(2);
  });
});

describe('the Insights view’s client and windows', () => {
  const win = (id: string) => ({ label: 'x', id, startMs: 1, endMs: 2, unitName: 'U', color: '#e8a000' });

  it('holds the windows for the run selected when they came; another run or report empties them', async () => {
    const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
    const app = graphOf(w.deps).app;
    await app.openLog(logFile());
    app.setMetricWindows([win('A')]);
    expect(app.metricWindows.map((x) => x.id)).toEqual(['A']);
    app.selectedRunIndex = 0;
    expect(app.metricWindows).toEqual([]);
    app.selectedRunIndex = 1;
    app.setMetricWindows([win('B')]);
    await app.openLog(logFile());
    expect(app.selectedRunIndex).toBe(1);
    expect(app.metricWindows).toEqual([]);
  });

  it('is the main client once a report lands, none while a saved run shows its stored report, none after an unload', async () => {
    const w = fakeWorld();
    w.history.seed('h1', 1, { report: twoRuns() });
    const g = graphOf(w.deps);
    const app = g.app;
    expect(app.metricsClient).toBeNull();
    await app.refreshHistory();
    await app.openFromHistory('h1');
    expect(app.replayPending).toBe(true);
    expect(app.metricsClient).toBeNull();
    await settle();
    w.deps.runHash = () => 'h1';
    w.parses[0].finish(twoRuns());
    await settle();
    expect(app.metricsClient).toBe(w.clients[0]);
    // The worker is given back once it has its log's File, made when needed.
    await app.makeSavedFiles();
    await settle();
    g.analyzer.unload();
    expect(app.metricsClient).toBeNull();
    g.analyzer.restore();
    await settle();
    w.parses[1].finish(twoRuns());
    await settle();
    expect(w.clients).toHaveLength(2);
    expect(app.metricsClient).toBe(w.clients[1]);
  });

  it("asks for the replay model once the report's first frame is painted, not while that frame renders", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
    try {
      const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
      const app = graphOf(w.deps).app;
      await app.openLog(logFile());
      expect([app.loadState, app.replayClient]).toEqual(['ready', w.clients[0]]);
      expect(app.replayEnabled).toBe(false);
      for (const f of frames.splice(0)) f(0);
      await settle();
      expect(app.replayEnabled).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('the replay is enabled only while no saved report waits for its log and the worker holds it', async () => {
    const w = fakeWorld();
    w.history.seed('h1', 1, { report: twoRuns() });
    const g = graphOf(w.deps);
    const app = g.app;
    await app.refreshHistory();
    await app.openFromHistory('h1');
    expect([app.replayEnabled, app.replayClient]).toEqual([false, null]);
    await settle();
    w.deps.runHash = () => 'h1';
    w.parses[0].finish(twoRuns());
    await settle();
    expect([app.replayEnabled, app.replayClient]).toEqual([true, w.clients[0]]);
    await app.makeSavedFiles();
    await settle();
    g.analyzer.unload();
    expect(app.replayEnabled).toBe(false);
  });
});

describe('returnToStart ("Open another log")', () => {
  /** A ready report with the second run selected, a seek made and the Insights windows handed in. */
  async function readyWithSeek(w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) })) {
    const g = graphOf(w.deps);
    const app = g.app;
    await app.openLog(logFile('first.txt'));
    await settle();
    app.selectRun(1);
    app.showTab('deaths');
    app.replayDock.seekTo(90_000, { label: 'Death' });
    app.setMetricWindows([{ startMs: 1, endMs: 2, label: 'w', color: '#fff' } as never]);
    return { w, g, app };
  }

  it('leaves nothing of the last log: report, selection, seek, replay client, windows and file', async () => {
    const { w, app } = await readyWithSeek();
    expect([app.loadState, app.metricWindows.length, app.replayDock.open]).toEqual(['ready', 1, true]);
    app.returnToStart();
    expect({
      loadState: app.loadState,
      report: app.report,
      selected: app.selectedRun,
      index: app.selectedRunIndex,
      client: app.replayClient,
      replay: app.replayEnabled,
      windows: app.metricWindows,
      file: app.currentFile,
      dock: [app.replayDock.open, app.replayDock.seekMs, app.replayDock.highlight],
      section: app.section,
      tab: app.tab,
    }).toEqual({
      loadState: 'idle',
      report: null,
      selected: null,
      index: 0,
      client: null,
      replay: false,
      windows: [],
      file: null,
      dock: [false, null, null],
      section: 'review',
      tab: 'history',
    });
    // The long-lived worker stays for the next log.
    expect(w.clients[0].terminated).toBe(false);
    await app.openLog(logFile('second.txt'));
    expect([app.loadState, app.selectedRunIndex, app.replayDock.open]).toEqual(['ready', 1, false]);
    expect(w.clients).toHaveLength(1);
  });

  it('keeps an import’s status line but drops one about the old log’s replay', async () => {
    const { app } = await readyWithSeek();
    app.showStatus(IMPORTING_STATUS);
    app.returnToStart();
    expect(app.statusText).toBe(IMPORTING_STATUS);
    app.showStatus(REPLAY_MISMATCH_STATUS);
    app.returnToStart();
    expect(app.statusText).toBe('');
  });

  it('a worker restored after the tray loads nothing back onto the start screen', async () => {
    const { w, g, app } = await readyWithSeek();
    app.returnToStart();
    g.analyzer.unload();
    g.analyzer.restore();
    await settle();
    expect(w.parses).toHaveLength(1);
    expect([app.loadState, app.report]).toEqual(['idle', null]);
  });

  it('a saved run’s re-parse still running does not put its report back', async () => {
    const stored = twoRuns();
    const w = fakeWorld();
    w.history.seed('h1', 1, { report: stored });
    w.deps.runHash = () => 'h1';
    const app = graphOf(w.deps).app;
    await app.refreshHistory();
    await app.openFromHistory('h1');
    await settle();
    expect(w.parses).toHaveLength(1);
    app.returnToStart();
    w.parses[0].finish(twoRuns());
    await settle();
    expect([app.loadState, app.report, app.replayPending]).toEqual(['idle', null, false]);
  });

  it('a saved run left before its log.gz is read starts no re-parse', async () => {
    const w = fakeWorld();
    w.history.seed('h1', 1, { report: twoRuns() });
    const gz = await w.history.loadRunLog('h1');
    let read!: (b: Uint8Array | null) => void;
    w.history.loadRunLog = () => new Promise((ok) => (read = ok));
    const app = graphOf(w.deps).app;
    await app.refreshHistory();
    const opening = app.openFromHistory('h1');
    await settle();
    app.returnToStart();
    read(gz);
    await opening;
    await settle();
    expect(w.parses).toHaveLength(0);
    expect([app.loadState, app.report]).toEqual(['idle', null]);
  });
});

describe('the replay left under a log', () => {
  const at = { client: 'worker', runIndex: 1, t: 34_000, speed: 8 };

  it.each([
    ['another file', (app: App) => app.openLog(logFile('second.txt'))],
    ['"Open another log"', (app: App) => app.returnToStart()],
    ['a saved run with its report', (app: App) => app.openFromHistory('h1')],
  ])('%s: nothing of it is resumed, no seek or mark is left', async (_case, next) => {
    const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
    w.history.seed('h1', 1, { report: twoRuns() });
    const app = graphOf(w.deps).app;
    await app.refreshHistory();
    await app.openLog(logFile('first.txt'));
    app.replayDock.seekTo(90_000, { label: 'Death' });
    const epoch = app.replayDock.epoch;
    app.replayDock.park(epoch, at);
    expect(app.replayDock.parked(epoch)).toEqual(at);
    await next(app);
    await settle();
    expect(app.replayDock.epoch).toBeGreaterThan(epoch);
    expect([app.replayDock.parked(epoch), app.replayDock.parked(app.replayDock.epoch)]).toEqual([null, null]);
    expect([app.replayDock.seekMs, app.replayDock.highlight]).toEqual([null, null]);
    // A view of the old log going away late parks nothing for the new one.
    app.replayDock.park(epoch, at);
    expect(app.replayDock.parked(app.replayDock.epoch)).toBeNull();
  });

  it('a re-parse of the same log in the background keeps where it was left', async () => {
    const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
    const app = graphOf(w.deps).app;
    await app.openLog(logFile('first.txt'));
    const epoch = app.replayDock.epoch;
    app.replayDock.park(epoch, at);
    await app.openLog(logFile('first.txt'), { background: true, skipHistory: true });
    await settle();
    expect(app.replayDock.parked(epoch)).toEqual(at);
  });
});

describe('the page’s doors onto App', () => {
  it('the run selector takes only an index of the report on screen', async () => {
    const w = fakeWorld({ onParse: (p) => queueMicrotask(() => p.finish(twoRuns())) });
    const app = graphOf(w.deps).app;
    app.selectRun(1);
    expect(app.selectedRunIndex).toBe(0);
    await app.openLog(logFile());
    for (const bad of [2, -1, 0.5, Number.NaN]) app.selectRun(bad);
    expect(app.selectedRunIndex).toBe(1);
    app.selectRun(0);
    expect(app.selectedRunIndex).toBe(0);
  });

  it('a sign-in failure line is cleared only while it is still the one shown', () => {
    const app = graphOf(fakeWorld().deps).app;
    app.showStatus('sign-in failed');
    app.clearStatus('other');
    expect(app.statusText).toBe('sign-in failed');
    app.clearStatus('sign-in failed');
    expect(app.statusText).toBe('');
  });
});
