import { afterEach, describe, expect, it } from 'vitest';
import { fakeWorld, graphOf, logFile, makeReport, makeResult } from '../testing/app-fakes';
import type { Run } from '../analysis/runs/types';
import { installFakeShell, removeFakeShell } from '../native/fake-shell';
import { HistoryArchive, MAX_PENDING_SAVES } from './archive.svelte';
import { FolderHistoryStore } from './folder-store';
import { HeldLog } from './held-log';
import { MemFsShell } from './mem-fs-shell';
import { runHash } from './run-hash';

/** A line index over a file of `count` lines whose sub-logs name their lines; gzip is marked and counted. */
function carvedWorld(count: number, opts: { failGzipOnce?: boolean } = {}) {
  const w = fakeWorld();
  const cuts: string[] = [];
  const indexed: Blob[] = [];
  let gzips = 0;
  let fail = opts.failGzipOnce ?? false;
  w.deps.lineIndex = async (file) => {
    indexed.push(file);
    return {
    count,
    subLog: async (run: Run) => {
      cuts.push(`${run.startIdx}-${run.endIdx}${run.contentType === 'raid' && run.instanceName ? ' zone' : ''}`);
      return new TextEncoder().encode(`lines ${run.startIdx}-${run.endIdx}`);
    },
    };
  };
  w.deps.gzip = async (b) => {
    gzips++;
    if (fail) {
      fail = false;
      throw new Error('compression failed');
    }
    return new Uint8Array([0x1f, ...b]);
  };
  const { archive } = graphOf(w.deps);
  const savedLog = () => new TextDecoder().decode(w.history.saves[0].entry.gz.subarray(1));
  return { w, archive, cuts, indexed, gzips: () => gzips, savedLog };
}

describe('a carved run\'s sub-log made while the run is parsed', () => {
  it('is the one saved when the parsed run spans every line after the header, cut and gzipped once', async () => {
    const c = carvedWorld(500);
    const file = logFile();
    c.archive.primeCarvedRunLog(file);
    await c.archive.save(file, makeReport([makeResult({ startIdx: 1, endIdx: 500 })]));
    expect(c.cuts).toEqual(['1-500']);
    expect(c.savedLog()).toBe('lines 1-500');
    // One gzip for the log made ahead, one for the report.
    expect(c.gzips()).toBe(2);
  });

  it.each<[string, Partial<Run>, string[]]>([
    ['starts later than the first line after the header', { startIdx: 3, endIdx: 500 }, ['1-500', '3-500']],
    ['ends before the last line', { startIdx: 1, endIdx: 499 }, ['1-500', '1-499']],
    ['is a raid pull, whose sub-log also holds its zone line', { startIdx: 1, endIdx: 500, contentType: 'raid', instanceName: 'Manaforge Omega' }, ['1-500', '1-500 zone']],
  ])('is not used when the parsed run %s: that run is cut as usual', async (_, run, cuts) => {
    const c = carvedWorld(500);
    const file = logFile();
    c.archive.primeCarvedRunLog(file);
    await c.archive.save(file, makeReport([makeResult(run)]));
    expect(c.cuts).toEqual(cuts);
    expect(c.savedLog()).toBe(`lines ${run.startIdx}-${run.endIdx}`);
  });

  it('falls back to cutting the run when gzipping it ahead failed', async () => {
    const c = carvedWorld(500, { failGzipOnce: true });
    const file = logFile();
    c.archive.primeCarvedRunLog(file);
    await c.archive.save(file, makeReport([makeResult({ startIdx: 1, endIdx: 500 })]));
    expect(c.cuts).toEqual(['1-500', '1-500']);
    expect(c.savedLog()).toBe('lines 1-500');
  });

  it('is used by one save only: a second save of the same file cuts again', async () => {
    const c = carvedWorld(500);
    const file = logFile();
    c.archive.primeCarvedRunLog(file);
    const report = makeReport([makeResult({ startIdx: 1, endIdx: 500 })]);
    await c.archive.save(file, report);
    c.w.history.entries.clear();
    await c.archive.save(file, report);
    expect(c.cuts).toEqual(['1-500', '1-500']);
  });

  it('is not made for a file of a header alone, nor outside the desktop shell', async () => {
    const c = carvedWorld(1);
    c.archive.primeCarvedRunLog(logFile());
    await Promise.resolve();
    const web = fakeWorld({ desktop: false });
    let indexed = 0;
    web.deps.lineIndex = async () => {
      indexed++;
      return { count: 9, subLog: async () => new Uint8Array() };
    };
    graphOf(web.deps).archive.primeCarvedRunLog(logFile());
    await new Promise((r) => setTimeout(r, 0));
    expect(c.cuts).toEqual([]);
    expect(indexed).toBe(0);
  });
});

describe('a carved run\'s sub-log packed off the page', () => {
  /** The carved world with a pack the test settles by hand. */
  function packedWorld() {
    const c = carvedWorld(500);
    const packs: { log: Blob | Uint8Array; resolve(p: { count: number; gz: Uint8Array | null }): void; reject(e: Error): void }[] = [];
    c.w.deps.packCarvedRunLog = (log) =>
      new Promise((resolve, reject) => {
        packs.push({ log, resolve, reject });
      });
    const { archive } = graphOf(c.w.deps);
    return { ...c, archive, packs, packed: new Uint8Array([0x1f, ...new TextEncoder().encode('packed 1-500')]) };
  }
  const settled = () => new Promise((r) => setTimeout(r, 0));

  it('is written by a save started while the pack still runs, without indexing or cutting on the page', async () => {
    const c = packedWorld();
    const bytes = new Uint8Array([1, 2, 3]);
    const log = new HeldLog('WoWCombatLog-070124_190000.txt', bytes);
    c.archive.primeCarvedRunLog(log);
    // The pack gets a copy of its own to hand over; the held bytes stay whole.
    expect(c.packs.map((p) => p.log)).toEqual([bytes]);
    expect(c.packs[0].log).not.toBe(bytes);
    let saved = false;
    const saving = c.archive.save(log, makeReport([makeResult({ startIdx: 1, endIdx: 500 })])).then(() => (saved = true));
    await settled();
    expect(saved).toBe(false);
    c.packs[0].resolve({ count: 500, gz: c.packed });
    await saving;
    expect(c.w.history.saves.map((s) => [s.entry.gz, s.entry.meta.fileName])).toEqual([[c.packed, 'WoWCombatLog-070124_190000.txt']]);
    expect(c.cuts).toEqual([]);
    expect(c.indexed).toEqual([]);
    expect(log.bytes).toEqual(new Uint8Array([1, 2, 3]));
    // Only the report was gzipped on the page.
    expect(c.gzips()).toBe(1);
  });

  it('does not hold up a run it cannot cover: a raid pull is cut on the page from the held log while the pack never ends', async () => {
    const c = packedWorld();
    const log = new HeldLog('WoWCombatLog-070124_190000.txt', new TextEncoder().encode('held log'));
    c.archive.primeCarvedRunLog(log);
    await c.archive.save(log, makeReport([makeResult({ startIdx: 1, endIdx: 500, contentType: 'raid', instanceName: 'Manaforge Omega' })]));
    expect(c.cuts).toEqual(['1-500 zone']);
    expect(c.savedLog()).toBe('lines 1-500');
    // The file cut is the held log's own bytes under the log's name, made once.
    expect(c.indexed).toEqual([log.file]);
    expect([log.file.name, log.file.type, await log.file.text()]).toEqual(['WoWCombatLog-070124_190000.txt', 'text/plain', 'held log']);
  });

  it.each<[string, (p: ReturnType<typeof packedWorld>['packs'][number]) => void, string[]]>([
    ['fails (a log that cannot be read)', (p) => p.reject(new Error('pack: the request holds no log')), ['1-500']],
    ['answers another line count', (p) => p.resolve({ count: 400, gz: new Uint8Array([9]) }), ['1-500']],
    ['has nothing to gzip', (p) => p.resolve({ count: 1, gz: null }), ['1-500']],
  ])('leaves the cut to the save when the pack %s', async (_, settle, cuts) => {
    const c = packedWorld();
    const log = new HeldLog('WoWCombatLog.txt', new Uint8Array([1]));
    c.archive.primeCarvedRunLog(log);
    settle(c.packs[0]);
    await c.archive.save(log, makeReport([makeResult({ startIdx: 1, endIdx: 500 })]));
    expect(c.cuts).toEqual(cuts);
    expect(c.savedLog()).toBe('lines 1-500');
  });

  it('survives a pack that throws at once', async () => {
    const c = packedWorld();
    c.w.deps.packCarvedRunLog = () => {
      throw new Error('no worker');
    };
    const { archive } = graphOf(c.w.deps);
    const file = logFile();
    archive.primeCarvedRunLog(file);
    await archive.save(file, makeReport([makeResult({ startIdx: 1, endIdx: 500 })]));
    expect(c.cuts).toEqual(['1-500']);
  });
});

describe('saves the history folder cannot take', () => {
  const DIR = '/data/history';

  /** The archive over the real folder store on an in-memory folder whose writes can be made to fail. */
  function folderWorld(historyCap = 10) {
    const shell = installFakeShell(new MemFsShell(DIR)) as MemFsShell;
    const w = fakeWorld();
    w.settings.historyCap = historyCap;
    // Built alone: with a shell installed the whole graph would wire the desktop page too.
    const archive = new HistoryArchive({ ...w.deps, store: new FolderHistoryStore({ defaultCap: () => 100 }), runHash });
    const onDisk = () =>
      shell
        .paths()
        .filter((p) => p.endsWith('/meta.json'))
        .map((p) => p.split('/').at(-2))
        .sort();
    const folders = () => shell.paths().filter((p) => /^\/data\/history\/[0-9a-f]{8}$/.test(p)).length;
    return { shell, archive, onDisk, folders };
  }
  const full = (op: string) => op.startsWith('write');
  const listed = (a: { entries: { hash: string }[] }) => a.entries.map((e) => e.hash).sort();
  afterEach(() => removeFakeShell());

  it('lists only what reached the disk, says why, and saves the runs once the folder takes them again', async () => {
    const { shell, archive, onDisk, folders } = folderWorld();
    const first = makeReport([makeResult({ dungeonName: 'A' }, 1_000)]);
    await archive.save(logFile(), first);
    expect(onDisk()).toHaveLength(1);

    shell.failWhen = (op) => full(op);
    const second = makeReport([makeResult({ dungeonName: 'B' }, 2_000), makeResult({ dungeonName: 'C' }, 3_000)]);
    await archive.save(logFile(), second);
    expect(listed(archive)).toEqual(onDisk());
    expect(onDisk()).toHaveLength(1);
    expect(folders()).toBe(1); // no empty entry folder left behind
    expect(archive.pendingSaves).toBe(2);
    expect(archive.saveError).toContain(`Couldn't save 2 runs to the history: denied: write_file`);

    // Still full: "Save again" keeps the runs and the message.
    await archive.retrySaves();
    expect(archive.pendingSaves).toBe(2);
    expect(archive.saveError).not.toBeNull();

    shell.failWhen = null;
    await archive.retrySaves();
    expect(archive.saveError).toBeNull();
    expect(archive.pendingSaves).toBe(0);
    expect(onDisk()).toHaveLength(3);
    expect(listed(archive)).toEqual(onDisk());
  });

  it('saves the runs a full folder refused before the next run it saves', async () => {
    const { shell, archive, onDisk } = folderWorld();
    shell.failWhen = (op, path) => op === 'write_text_file' && path.endsWith('meta.json');
    await archive.save(logFile(), makeReport([makeResult({ dungeonName: 'A' }, 1_000)]));
    expect(onDisk()).toEqual([]);
    expect(shell.paths()).toEqual(['/data', DIR]);
    expect(archive.saveError).toMatch(/^Couldn't save run to the history: denied: write_text_file .*It is kept/);

    shell.failWhen = null;
    await archive.save(logFile(), makeReport([makeResult({ dungeonName: 'B' }, 2_000)]));
    expect(onDisk()).toHaveLength(2);
    expect(listed(archive)).toEqual(onDisk());
    expect(archive.saveError).toBeNull();
  });

  it('keeps at most a bounded number of runs for later, the newest', async () => {
    const { shell, archive } = folderWorld(100);
    shell.failWhen = (op) => full(op);
    const many = Array.from({ length: MAX_PENDING_SAVES + 3 }, (_, i) => makeResult({ dungeonName: `D${i}` }, 1_000 * (i + 1)));
    for (const r of many) await archive.save(logFile(), makeReport([r]));
    expect(archive.pendingSaves).toBe(MAX_PENDING_SAVES);
    shell.failWhen = null;
    await archive.retrySaves();
    expect(archive.entries.map((e) => e.meta.fileName)).toHaveLength(MAX_PENDING_SAVES);
    expect(archive.entries.at(-1)?.startedAtMs).toBe(4_000);
  });

  it('lists unreadable entries and removes them on request', async () => {
    const { shell, archive } = folderWorld();
    shell.putText(`${DIR}/0000abcd/meta.json`, 'garbage');
    await archive.refresh();
    expect(archive.unreadable).toEqual([{ hash: '0000abcd', reason: 'its meta.json is not valid JSON' }]);
    await archive.delete('0000abcd');
    expect(archive.unreadable).toEqual([]);
    expect(shell.paths()).toEqual(['/data', DIR]);
  });
});

describe('a key two runs share', () => {
  it.each<[string, number[], number[]]>([
    ['a saved run of another start keeps its entry', [1_000], [2_000]],
    ['two runs of one log: the first is saved, the second is not written over it', [], [1_000, 2_000]],
  ])('%s, and the run left out is named', async (_, saved, parsed) => {
    const w = fakeWorld();
    w.deps.runHash = () => 'aaaaaaaa';
    w.settings.historyCap = 10;
    const { archive } = graphOf(w.deps);
    for (const start of saved) await archive.save(logFile(), makeReport([makeResult({ dungeonName: 'Old' }, start)]));
    await archive.save(logFile(), makeReport(parsed.map((start, i) => makeResult({ dungeonName: `New ${i}` }, start))));
    const entry = w.history.entries.get('aaaaaaaa')!;
    expect(entry.startedAtMs).toBe(saved[0] ?? parsed[0]);
    expect(w.history.saves).toHaveLength(1);
    expect(archive.saveError).toBe("Couldn't save run to the history: a saved run already has the same key.");
  });
});

describe('a saved run reopened', () => {
  it.each([
    ['with a report: the report alone, the log once first asked for', true, ['report.gz'], ['report.gz', 'log.gz']],
    ['without one: the log at once, as it is all there is', false, ['report.gz', 'log.gz'], ['report.gz', 'log.gz']],
  ])('reads %s', async (_, withReport, atReopen, afterGz) => {
    const w = fakeWorld();
    w.history.seed('h1', 1, withReport ? { report: makeReport([makeResult()]) } : {});
    const asked: string[] = [];
    const [log, report] = [w.history.loadRunLog.bind(w.history), w.history.loadRunReport.bind(w.history)];
    w.history.loadRunLog = (h) => (asked.push('log.gz'), log(h));
    w.history.loadRunReport = (h) => (asked.push('report.gz'), report(h));
    const saved = await graphOf(w.deps).archive.reopen('h1');
    expect(asked).toEqual(atReopen);
    expect(saved?.report?.runs ?? null).toEqual(withReport ? [expect.anything()] : null);
    const [first, second] = await Promise.all([saved!.gz(), saved!.gz()]);
    expect(asked).toEqual(afterGz);
    expect(second).toBe(first);
    const [blob] = await saved!.unpack(first);
    expect(await blob.text()).toBe('stored log');
  });
});
