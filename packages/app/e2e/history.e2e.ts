// The browser history store against Chromium's real IndexedDB.
import type { Page } from 'playwright-core';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { usePageInBrowser } from './harness';

const built = usePageInBrowser('history');
let page: Page;

beforeEach(async () => {
  // A fresh context per test: an empty database.
  const context = await built.session.browser.newContext();
  page = await context.newPage();
  await page.goto(`${built.server.url}history.html`);
  await page.waitForFunction(() => document.title === 'ready');
});

afterEach(async () => {
  await page?.context().close();
});

/** Saves entries n (startedAtMs n × 1000) with or without a report, in the page. */
async function save(ns: number[], cap?: number, withReport = false) {
  await page.evaluate(
    async ({ ns, cap, withReport }) => {
      const t = (window as any).historyTest;
      const store = new t.IdbHistoryStore();
      for (const n of ns) {
        const gz = await t.gzipBytes(new TextEncoder().encode(`log ${n}\n`));
        const entry: any = { hash: n.toString(16).padStart(8, '0'), savedAt: n, startedAtMs: n * 1000, gzSize: gz.length, meta: { contentType: 'mplus', n }, gz };
        if (withReport) entry.report = await t.gzipJson(t.report(n));
        await store.saveRun(entry, cap);
      }
    },
    { ns, cap, withReport },
  );
}

async function inPage<T>(body: string): Promise<T> {
  return page.evaluate(`(async () => { const t = window.historyTest; const store = new t.IdbHistoryStore(); ${body} })()`) as Promise<T>;
}

const hashes = () => inPage<string[]>('return (await store.listRuns()).map((e) => e.hash);');

test('saves, lists newest first, loads and deletes', async () => {
  await save([2, 5, 3], 10, true);
  expect(await hashes()).toEqual(['00000005', '00000003', '00000002']);
  const listed = await inPage<any[]>('return await store.listRuns();');
  expect(listed[0]).toEqual({ hash: '00000005', savedAt: 5, startedAtMs: 5000, gzSize: expect.any(Number), meta: { contentType: 'mplus', n: 5 }, hasReport: true });
  expect('gz' in listed[0]).toBe(false);
  expect(await inPage('return new TextDecoder().decode(await t.gunzipBytes(await store.loadRunLog("00000003")));')).toBe('log 3\n');
  expect(await inPage('return (await store.loadRunReport("00000003")).totalEvents;')).toBe(3);
  expect(await inPage('return (await store.loadRunReportGz("00000003"))[0];')).toBe(0x1f);
  await inPage('await store.deleteRun("00000003");');
  expect(await hashes()).toEqual(['00000005', '00000002']);
  expect(await inPage('return await store.loadRunLog("00000003");')).toBeNull();
});

test('a second save of a hash overwrites it; setRunReport fills in a report', async () => {
  await save([1]);
  expect(await inPage('return await store.loadRunReport("00000001");')).toBeNull();
  await inPage('await store.setRunReport("00000001", await t.gzipJson({ ...t.report(0), late: true }));');
  expect(await inPage('return (await store.loadRunReport("00000001")).late;')).toBe(true);
  // A report of the wrong shape reads back as none, so the run is parsed again from its log.
  await inPage('await store.setRunReport("00000001", await t.gzipJson({ runs: [{ n: 1 }] }));');
  expect(await inPage('return await store.loadRunReport("00000001");')).toBeNull();
  await inPage('await store.setRunReport("00000001", await t.gzipJson(t.report(0)));');
  expect(await inPage('return (await store.listRuns())[0].hasReport;')).toBe(true);
  await inPage('await store.setRunReport("0000dead", await t.gzipJson(t.report(0)));');
  expect(await hashes()).toEqual(['00000001']);
  await save([1], undefined, true);
  expect(await inPage('return (await store.listRuns()).length;')).toBe(1);
  expect(await inPage('return (await store.loadRunReport("00000001")).totalEvents;')).toBe(1);
});

test.each([
  [5, ['00000008', '00000007', '00000006', '00000005', '00000004']],
  [0, ['00000008', '00000007', '00000006']],
  [undefined, ['00000008', '00000007', '00000006']],
])('prunes to max(cap %s, 3), oldest first', async (cap, left) => {
  await save([1, 2, 3, 4, 5, 6, 7], 100);
  await save([8], cap);
  expect(await hashes()).toEqual(left);
});

test('the database is "quellmir" version 1 with the store "runs" keyed by hash', async () => {
  await save([1]);
  const shape = await page.evaluate(
    () =>
      new Promise((ok) => {
        const req = indexedDB.open('quellmir');
        req.onsuccess = () => {
          const db = req.result;
          const s = db.transaction('runs').objectStore('runs');
          ok({ version: db.version, stores: [...db.objectStoreNames], keyPath: s.keyPath });
          db.close();
        };
      }),
  );
  expect(shape).toEqual({ version: 1, stores: ['runs'], keyPath: 'hash' });
});

test('without IndexedDB, or with a database blocked by a newer version, every operation answers empty', async () => {
  const noDb = await page.evaluate(async () => {
    const t = (window as any).historyTest;
    const store = new t.IdbHistoryStore({ indexedDB: null });
    await store.saveRun({ hash: '00000001', savedAt: 1, startedAtMs: 1, gzSize: 0, meta: {}, gz: new Uint8Array() });
    return [await store.listRuns(), await store.loadRunLog('00000001'), await store.loadRunReport('00000001')];
  });
  expect(noDb).toEqual([[], null, null]);
  // A database at a higher version cannot be opened at version 1.
  const newer = await page.evaluate(async () => {
    await new Promise((ok) => {
      const r = indexedDB.open('quellmir', 7);
      r.onsuccess = () => (r.result.close(), ok(null));
    });
    const store = new (window as any).historyTest.IdbHistoryStore();
    return [await store.listRuns(), await store.loadRunLog('00000001')];
  });
  expect(newer).toEqual([[], null]);
});
