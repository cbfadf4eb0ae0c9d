// Sharing from the real desktop program under Xvfb, against the local fake service: signed in, a real key
// appended to the watched log is carved and saved to the history; the History tab's share panel makes a
// link, and the shared run fetched back through that link holds the same log bytes as the saved entry.
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { ShareClient } from '../src/lib/online/share';
import { gunzipBytes } from '../src/lib/history/gzip';
import { DesktopApp, desktopSkipReason, installBrowserStandIn } from './desktop';
import { startFakeService, type FakeService } from './fake-service';
import { APP_DIR, REAL_LOGS } from './harness';

const KEY = join(REAL_LOGS, 'mplus-df-10.1-dated', 'WoWCombatLog-051323_095734_10_the-vortex-pinnacle.txt.gz');
const skip = desktopSkipReason() ?? (existsSync(KEY) ? null : `${KEY} is absent`);
if (skip) console.warn(`skipping desktop sharing: ${skip}`);
const SHOTS = join(APP_DIR, 'e2e-artifacts');

const MENU = '[aria-label="Account & Settings"]';
const READY = `return document.readyState === 'complete' && !!document.querySelector('${MENU}') && !!document.querySelector('[data-testid=watch-status]')`;
const SIGNED_IN = `return !!document.querySelector('[data-testid=signed-in-dot]')`;
const SIGN_IN = `document.querySelector('${MENU}').click(); await new Promise((r) => setTimeout(r, 50));
  const item = [...document.querySelectorAll('[role=menuitem]')].find((b) => b.textContent.trim() === 'Sign in');
  if (!item) return false;
  item.click();
  return true;`;
const PHASE = `return document.querySelector('li.row .share')?.dataset.phase ?? null`;
const clickButton = (text: string) => `const b = [...document.querySelectorAll('li.row .share button')].find((x) => x.textContent.trim() === ${JSON.stringify(text)});
  if (!b) return false;
  b.click();
  return true;`;

/** Every `log.gz` of a complete history entry (all three files written) under the data folder. */
function savedLogs(dataHome: string): string[] {
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (name === 'meta.json' && dir.includes('history') && existsSync(join(dir, 'log.gz')) && existsSync(join(dir, 'report.gz'))) {
        found.push(join(dir, 'log.gz'));
      }
    }
  };
  walk(dataHome);
  return found;
}

async function until<T>(probe: () => T | null | undefined | false, timeoutMs: number, what: string): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = probe();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

describe.skipIf(!!skip)('desktop sharing', () => {
  let fake: FakeService;
  let root: string;
  let app: DesktopApp;

  beforeAll(async () => {
    fake = await startFakeService();
    fake.nextUser = { sub: 'sharer-1', email: 'sharer@example.test', username: 'sharer' };
    root = mkdtempSync(join(tmpdir(), 'quellmir-desktop-share-'));
    installBrowserStandIn(root);
    mkdirSync(SHOTS, { recursive: true });
    app = new DesktopApp(root, {
      QUELLMIR_TEST_DEPLOYMENT: JSON.stringify({
        API_BASE: fake.url,
        IDENTITY_PROVIDER_BASE: fake.url,
        OAUTH_CLIENT_ID: fake.clientId,
        PUBLIC_SITE_BASE: 'http://127.0.0.1:9/site',
      }),
    });
    await app.start();
    await app.waitFor(READY, 90_000);
  });

  afterAll(async () => {
    await app?.stop();
    await fake?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('a key saved to the history is shared from the History tab, and its link gives back the same log bytes', async () => {
    const data = gunzipSync(readFileSync(KEY));
    const live = join(root, 'live');
    mkdirSync(live);
    const log = join(live, 'WoWCombatLog-010125_120000.txt');
    const headerEnd = data.indexOf(0x0a) + 1;
    writeFileSync(log, data.subarray(0, headerEnd));
    // The page watches the folder it remembers once it mounts again.
    await app.eval(`localStorage.setItem('quellmir.watch.dir', ${JSON.stringify(live)}); setTimeout(() => location.reload(), 0); return true`);
    await new Promise((r) => setTimeout(r, 500));
    await app.waitFor(READY, 60_000);
    await app.waitFor(`return document.querySelector('[data-testid=watch-status]').getAttribute('aria-label') === 'Log watching: live'`, 30_000);

    const exchanged = fake.requests('/oauth2/token', 'POST').length;
    expect(await app.eval(SIGN_IN)).toBe(true);
    // Waits at the fake first: polling the page while the capture hands the code over stalls the sign-in.
    await until(() => fake.requests('/oauth2/token', 'POST').length > exchanged, 60_000, 'the code exchange');
    await new Promise((r) => setTimeout(r, 1000));
    await app.waitFor(SIGNED_IN, 60_000);

    // Appended as the game writes: in pieces that cut lines in the middle.
    const step = Math.ceil((data.length - headerEnd) / 7);
    for (let at = headerEnd; at < data.length; at += step) {
      appendFileSync(log, data.subarray(at, Math.min(at + step, data.length)));
      await new Promise((r) => setTimeout(r, 250));
    }
    const savedLog = await until(() => savedLogs(join(root, 'data'))[0], 180_000, 'the history entry');
    await app.waitFor(`return !!document.querySelector('li.row [aria-label="Share replay link"]')`, 60_000);
    await app.eval(`document.querySelector('li.row [aria-label="Share replay link"]').click(); return true`);
    expect(await app.waitFor(PHASE, 10_000)).toBe('confirm');
    await app.screenshot(join(SHOTS, 'desktop-share-confirm.png'));
    expect(await app.eval(clickButton('Create link'))).toBe(true);
    expect(await app.waitFor(`const p = document.querySelector('li.row .share')?.dataset.phase; return p !== 'sharing' && p`, 60_000)).toBe('done');
    const url = await app.waitFor<string>(`return document.querySelector('li.row .share input.link')?.value`, 10_000);
    await app.screenshot(join(SHOTS, 'desktop-share-done.png'));
    const link = /^http:\/\/127\.0\.0\.1:9\/site\/r\/([A-Za-z0-9_-]+)$/.exec(url);
    expect(link, url).not.toBeNull();

    // Fetched back by someone without a session, as a link is opened.
    const client = new ShareClient({ apiBase: fake.url });
    const back = await client.fetchSharedRun(link![1]!);
    if (!back.ok) throw new Error(back.error);
    const shared = Buffer.from(await gunzipBytes(back.value.logGz));
    const saved = gunzipSync(readFileSync(savedLog));
    expect(shared.length).toBeGreaterThan(0);
    expect(shared.equals(saved)).toBe(true);
    // The saved entry is the key as the log wrote it: its start and end lines, and nothing not in the log.
    const text = data.toString('latin1');
    const sharedText = shared.toString('latin1');
    for (const event of ['CHALLENGE_MODE_START', 'CHALLENGE_MODE_END']) {
      const line = new RegExp(`^.*  ${event},.*$`, 'm').exec(text)![0];
      expect(sharedText).toContain(line);
    }
    const lines = new Set(text.split(/\r?\n/));
    expect(sharedText.split(/\r?\n/).filter((l) => l && !lines.has(l))).toEqual([]);
    // A plain share is backed up with its report.
    expect(back.value.reportGz).not.toBeNull();
  });
});
