import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { makeReport, makeResult } from '../testing/app-fakes';
import { installFakeShell, removeFakeShell } from '../native/fake-shell';
import { FolderHistoryStore } from './folder-store';
import { gzipBytes, gzipJson } from './gzip';
import { MemFsShell } from './mem-fs-shell';
import type { HistoryEntry, HistoryMeta } from './types';

const DIR = '/data/history';
const meta = (n: number): HistoryMeta => ({ contentType: 'mplus', dungeonName: `D${n}`, durationMs: 1000, deaths: 0, affixes: [], fileName: 'WoWCombatLog.txt' });
const hashOf = (n: number) => n.toString(16).padStart(8, '0');
const REPORT = makeReport([makeResult({ dungeonName: 'D1', affixes: [9, 147] }, 1000)]);

async function entry(n: number, opts: { startedAtMs?: number; report?: unknown; log?: string } = {}): Promise<HistoryEntry> {
  const gz = await gzipBytes(new TextEncoder().encode(opts.log ?? `log of run ${n}\n`));
  const e: HistoryEntry = { hash: hashOf(n), savedAt: 5000 + n, startedAtMs: opts.startedAtMs ?? n * 1000, gzSize: gz.length, meta: meta(n), gz };
  if (opts.report !== undefined) e.report = await gzipJson(opts.report);
  return e;
}

let shell: MemFsShell;
let store: FolderHistoryStore;
let defaultCap = 100;

beforeEach(() => {
  shell = installFakeShell(new MemFsShell(DIR)) as MemFsShell;
  defaultCap = 100;
  store = new FolderHistoryStore({ defaultCap: () => defaultCap });
});
afterEach(() => removeFakeShell());

describe('desktop folder store', () => {
  it('writes log.gz, report.gz and a compact meta.json, and reads them back', async () => {
    const e = await entry(0xabc, { report: REPORT });
    await store.saveRun(e);
    const dir = `${DIR}/00000abc`;
    expect(shell.paths().filter((p) => p.startsWith(dir + '/'))).toEqual([`${dir}/log.gz`, `${dir}/meta.json`, `${dir}/report.gz`]);
    expect(shell.text(`${dir}/meta.json`)).toBe(
      JSON.stringify({ hash: '00000abc', savedAt: e.savedAt, startedAtMs: e.startedAtMs, gzSize: e.gzSize, hasReport: true, meta: e.meta }),
    );
    // meta.json comes last, so an interrupted save is never listed.
    const writes = shell.calls.filter((c) => c.cmd.startsWith('plugin:fs|write')).map((c) => String(c.args?.path).split('/').pop());
    expect(writes).toEqual(['log.gz', 'report.gz', 'meta.json']);

    expect(await store.listRuns()).toEqual([
      { hash: '00000abc', savedAt: e.savedAt, startedAtMs: e.startedAtMs, gzSize: e.gzSize, meta: e.meta, hasReport: true },
    ]);
    expect(await store.loadRunLog('00000abc')).toEqual(e.gz);
    expect(await store.loadRunReportGz('00000abc')).toEqual(e.report);
    expect(await store.loadRunReport('00000abc')).toEqual(REPORT);
  });

  it('lists newest first and overwrites a second save of the same hash', async () => {
    for (const n of [1, 3, 2]) await store.saveRun(await entry(n));
    await store.saveRun({ ...(await entry(2, { log: 'second\n' })), savedAt: 99 });
    const list = await store.listRuns();
    expect(list.map((e) => e.hash)).toEqual([hashOf(3), hashOf(2), hashOf(1)]);
    expect(list[1].savedAt).toBe(99);
    expect(await store.loadRunLog(hashOf(2))).toEqual((await entry(2, { log: 'second\n' })).gz);
  });

  it('keeps a run without a time (a log without years) and lists it as the oldest', async () => {
    await store.saveRun(await entry(1, { startedAtMs: Number.NaN }));
    await store.saveRun(await entry(2));
    expect((await store.listRuns()).map((e) => [e.hash, e.startedAtMs])).toEqual([
      [hashOf(2), 2000],
      [hashOf(1), 0],
    ]);
    // At the cap the run without a time goes first.
    await store.saveRun(await entry(3), 2);
    expect((await store.listRuns()).map((e) => e.hash)).toEqual([hashOf(3), hashOf(2)]);
  });

  it('a later save without a report drops the old report.gz', async () => {
    await store.saveRun(await entry(1, { report: REPORT }));
    await store.saveRun(await entry(1));
    expect((await store.listRuns())[0].hasReport).toBe(false);
    expect(await store.loadRunReport(hashOf(1))).toBeNull();
  });

  it.each([
    // [cap passed, default cap, entries left]
    [5, 100, 5],
    [0, 100, 1],
    [-3, 100, 1],
    [undefined, 6, 6],
    [Number.NaN, 4, 4],
  ])('prunes to the cap %s (default %s): %s entries survive, the oldest go', async (cap, dflt, left) => {
    for (let n = 1; n <= 7; n++) await store.saveRun(await entry(n));
    defaultCap = dflt;
    await store.saveRun(await entry(8), cap);
    const hashes = (await store.listRuns()).map((e) => e.hash);
    expect(hashes).toEqual([8, 7, 6, 5, 4, 3, 2, 1].slice(0, left).map(hashOf));
    // Pruned entries lose their whole folder.
    expect(shell.paths().filter((p) => p.startsWith(`${DIR}/${hashOf(1)}`))).toEqual([]);
  });

  it('setRunReport adds a report only to a complete entry', async () => {
    await store.saveRun(await entry(1));
    expect(await store.loadRunReport(hashOf(1))).toBeNull();
    await store.setRunReport(hashOf(1), await gzipJson({ ...REPORT, late: true }));
    expect(await store.loadRunReport(hashOf(1))).toEqual({ ...REPORT, late: true });
    const [listed] = await store.listRuns();
    expect(listed.hasReport).toBe(true);
    expect(JSON.parse(shell.text(`${DIR}/${hashOf(1)}/meta.json`)!).hasReport).toBe(true);
    expect(Object.keys(JSON.parse(shell.text(`${DIR}/${hashOf(1)}/meta.json`)!))).toEqual(['hash', 'savedAt', 'startedAtMs', 'gzSize', 'hasReport', 'meta']);

    // A report.gz of the wrong shape reads back as none.
    await store.setRunReport(hashOf(1), await gzipJson({ runs: [{ x: 1 }] }));
    expect(await store.loadRunReport(hashOf(1))).toBeNull();

    await store.setRunReport(hashOf(2), await gzipJson(REPORT));
    expect(shell.paths().some((p) => p.includes(hashOf(2)))).toBe(false);
  });

  it.each<[string, (op: string, path: string) => boolean]>([
    ['the folder cannot be made', (op) => op === 'mkdir'],
    ['log.gz cannot be written', (op, path) => op === 'write_file' && path.endsWith('log.gz')],
    ['meta.json cannot be written (the disk filled up after the log)', (op, path) => op === 'write_text_file' && path.endsWith('meta.json')],
  ])('a new entry whose save fails (%s) says why and leaves nothing behind', async (_, failing) => {
    await store.saveRun(await entry(1));
    const before = shell.paths();
    shell.failWhen = failing;
    const outcome = await store.saveRun(await entry(2, { report: REPORT }));
    expect(outcome).toEqual({ error: expect.stringMatching(/^denied: /) });
    expect(shell.paths()).toEqual(before);
    expect((await store.listRuns()).map((e) => e.hash)).toEqual([hashOf(1)]);

    shell.failWhen = null;
    expect(await store.saveRun(await entry(2, { report: REPORT }))).toBeUndefined();
    expect((await store.listRuns()).map((e) => e.hash)).toEqual([hashOf(2), hashOf(1)]);
  });

  it('a failed save over an existing entry keeps that entry listed and readable', async () => {
    await store.saveRun(await entry(1, { report: REPORT }));
    shell.failWhen = (op, path) => op === 'write_text_file' && path.endsWith('meta.json');
    expect(await store.saveRun(await entry(1, { report: REPORT }))).toEqual({ error: expect.any(String) });
    shell.failWhen = null;
    expect((await store.listRuns()).map((e) => e.hash)).toEqual([hashOf(1)]);
    expect(await store.loadRunReport(hashOf(1))).toEqual(REPORT);
  });

  it('setRunReport does nothing for a folder without meta.json', async () => {
    shell.putText(`${DIR}/${hashOf(1)}/log.gz`, 'x');
    await store.setRunReport(hashOf(1), await gzipJson({ runs: [] }));
    expect(shell.file(`${DIR}/${hashOf(1)}/meta.json`)).toBeUndefined();
    expect(shell.file(`${DIR}/${hashOf(1)}/report.gz`)).toBeUndefined();
  });

  it('listRuns lists complete entries and names every run folder it cannot read, with the reason', async () => {
    await store.saveRun(await entry(1));
    shell.putText(`${DIR}/${hashOf(2)}/meta.json`, '{"hash":"00000002", truncated');
    shell.putText(`${DIR}/${hashOf(3)}/meta.json`, JSON.stringify({ hash: hashOf(4), savedAt: 1, startedAtMs: 1, gzSize: 1, hasReport: false, meta: {} }));
    shell.putText(`${DIR}/${hashOf(5)}/meta.json`, JSON.stringify({ hash: hashOf(5), savedAt: '1', startedAtMs: 1, gzSize: 1, meta: {} }));
    shell.putText(`${DIR}/${hashOf(7)}/meta.json`, '');
    shell.putText(`${DIR}/${hashOf(8)}/log.gz`, 'a log without its record');
    shell.putText(`${DIR}/not-a-hash/meta.json`, JSON.stringify({ hash: 'not-a-hash', savedAt: 1, startedAtMs: 9e12, gzSize: 1, hasReport: false, meta: {} }));
    shell.putText(`${DIR}/${hashOf(6)}`, 'a file, not a folder');
    expect((await store.listRuns()).map((e) => e.hash)).toEqual([hashOf(1)]);
    const reasons = Object.fromEntries(store.unreadable().map((u) => [u.hash, u.reason]));
    expect(reasons).toEqual({
      [hashOf(2)]: 'its meta.json is not valid JSON',
      [hashOf(3)]: `its meta.json names another run (${hashOf(4)})`,
      [hashOf(5)]: 'its meta.json is not a history record',
      [hashOf(7)]: 'its meta.json is empty',
      [hashOf(8)]: expect.stringMatching(/^its meta\.json cannot be read \(no such file/),
    });
    // Removing one takes it off both lists; a later complete save of another takes it off too.
    await store.deleteRun(hashOf(2));
    expect(shell.paths().some((p) => p.includes(hashOf(2)))).toBe(false);
    await store.saveRun(await entry(3));
    expect(store.unreadable().map((u) => u.hash).sort()).toEqual([5, 7, 8].map(hashOf));
  });

  it('creates a missing history folder when listing', async () => {
    await store.listRuns();
    shell.tree.delete(DIR);
    expect(await store.listRuns()).toEqual([]);
    expect(shell.tree.get(DIR)).toBe('dir');
  });

  it.each(['../../etc', '/etc/passwd', '0000000A', '0000000', '000000001', '00000001/..', '', '..'])(
    'never turns the hash %j into a path',
    async (bad) => {
      await store.saveRun(await entry(1));
      const before = shell.paths();
      shell.calls.length = 0;
      await store.saveRun({ ...(await entry(2)), hash: bad });
      await store.setRunReport(bad, new Uint8Array([1]));
      await store.deleteRun(bad);
      expect(await store.loadRunLog(bad)).toBeNull();
      expect(await store.loadRunReport(bad)).toBeNull();
      expect(await store.loadRunReportGz(bad)).toBeNull();
      expect(shell.paths()).toEqual(before);
      expect(shell.calls.filter((c) => c.cmd.startsWith('plugin:fs|') && String(c.args?.path).includes(bad || '//'))).toEqual([]);
    },
  );

  it('deleteRun removes the folder; loads of missing or broken files give null', async () => {
    await store.saveRun(await entry(1));
    shell.putText(`${DIR}/${hashOf(1)}/report.gz`, 'not gzip');
    expect(await store.loadRunReport(hashOf(1))).toBeNull();
    await store.deleteRun(hashOf(1));
    expect(shell.paths()).toEqual(['/data', DIR]);
    expect(await store.loadRunLog(hashOf(1))).toBeNull();
    expect(await store.loadRunReportGz(hashOf(1))).toBeNull();
    await expect(store.deleteRun(hashOf(1))).resolves.toBeUndefined();
  });

  it('without a history folder every operation gives its empty answer', async () => {
    shell.reject('default_history_dir', 'no local data folder');
    const s = new FolderHistoryStore();
    await s.saveRun(await entry(1));
    expect(await s.listRuns()).toEqual([]);
    expect(await s.loadRunLog(hashOf(1))).toBeNull();
    expect(shell.calls.filter((c) => c.cmd.startsWith('plugin:fs|'))).toEqual([]);
  });

  it('asks for the history folder once', async () => {
    await store.listRuns();
    await store.saveRun(await entry(1));
    await store.loadRunLog(hashOf(1));
    expect(shell.commands().filter((c) => c === 'default_history_dir')).toHaveLength(1);
  });

  it('joins Windows folders with backslashes', async () => {
    const win = installFakeShell(new MemFsShell('C:\\Users\\p\\AppData\\Local\\app.quellmir.desktop\\history')) as MemFsShell;
    await new FolderHistoryStore().saveRun(await entry(1));
    const mk = win.calls.find((c) => c.cmd === 'plugin:fs|mkdir');
    expect(mk?.args?.path).toBe('C:\\Users\\p\\AppData\\Local\\app.quellmir.desktop\\history\\00000001');
  });
});

describe('folder reads per save', () => {
  const readDirs = () => shell.calls.filter((c) => c.cmd === 'plugin:fs|read_dir').length;

  it('prunes from what it listed and wrote, reading the folder at most once for a save', async () => {
    for (let n = 1; n <= 4; n++) await store.saveRun(await entry(n));
    // The first save lists the folder; the later ones prune from what the store knows.
    expect(readDirs()).toBe(1);
    await store.saveRun(await entry(5), 3);
    expect(readDirs()).toBe(1);
    expect((await store.listRuns()).map((e) => e.hash)).toEqual([5, 4, 3].map(hashOf));
    await store.deleteRun(hashOf(4));
    await store.saveRun(await entry(6), 3);
    expect((await store.listRuns()).map((e) => e.hash)).toEqual([6, 5, 3].map(hashOf));
    expect(readDirs()).toBe(3); // only the two listings asked for here
  });
});
