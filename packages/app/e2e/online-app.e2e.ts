// The online wiring of the whole app in Chromium: the default build shows its gates; the test build,
// pointed at the fake service at start, offers sign-in and sends a real run's statistics once.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { bugReportBodies, runStatsBodies, shares, type FakeService } from './fake-service';
import { APP_DIR, buildFakeShellScript, DIST_DIR, REAL_LOGS, launchBrowser, serveStatic, type BrowserSession, type StaticServer } from './harness';
import { signedInDesktop, useServedWithFakeService } from './service-harness';

const TEST_DIST = join(APP_DIR, 'dist-test');
const SHOTS = join(APP_DIR, 'e2e-artifacts');
const FREEHOLD = join(REAL_LOGS, 'mplus-df-10.1-dated', 'WoWCombatLog-050923_172619_7_freehold.txt.gz');
// A 1×1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

let browser: BrowserSession;
beforeAll(async () => {
  browser = await launchBrowser();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(() => browser?.close());

async function open(page: Page, url: string) {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.waitForSelector('.drop');
  return errors;
}
const menuItems = (page: Page) => page.getByRole('menu').locator('button, .email').allTextContents();

describe('the default build', () => {
  let server: StaticServer;
  beforeAll(async () => {
    server = await serveStatic(DIST_DIR);
  });
  afterAll(() => server?.close());

  test('has no sign-in, and a bug report goes to the page origin and fails there with its own text', async () => {
    const page = await browser.browser.newPage({ viewport: { width: 1280, height: 800 } });
    const errors = await open(page, server.url);
    await page.getByRole('button', { name: 'Account & Settings' }).click();
    expect(await menuItems(page)).toEqual(['⚙ Settings']);
    await page.screenshot({ path: join(SHOTS, 'app-account-menu-default.png') });
    await page.keyboard.press('Escape');
    await page.locator('.drop h1').click();

    await page.getByRole('button', { name: 'Report Bug' }).click();
    const dialog = page.getByRole('dialog', { name: 'Report a bug' });
    await dialog.locator('textarea').fill('nothing here');
    await dialog.getByRole('button', { name: 'Send report' }).click();
    expect(await dialog.getByRole('alert').textContent()).toBe('HTTP 404 — not found');
    expect(errors).toEqual([]);
    await page.close();
  });

  test('carries no test-mode settings path', () => {
    const js = readdirSync(join(DIST_DIR, 'assets')).filter((f) => f.endsWith('.js'));
    for (const f of js) expect(readFileSync(join(DIST_DIR, 'assets', f), 'utf8')).not.toContain('__QUELLMIR_TEST_DEPLOYMENT__');
  });
});

describe.skipIf(!existsSync(join(TEST_DIST, 'index.html')))('the test build against the fake', () => {
  const served = useServedWithFakeService(TEST_DIST);
  let server: StaticServer;
  let fake: FakeService;
  beforeAll(() => {
    ({ server, fake } = served);
  });

  async function page(settings?: object): Promise<{ page: Page; errors: string[] }> {
    const p = await browser.browser.newPage({ viewport: { width: 1280, height: 800 } });
    await p.addInitScript(
      ([deployment, stored]) => {
        (window as unknown as Record<string, unknown>).__QUELLMIR_TEST_DEPLOYMENT__ = deployment;
        if (stored) localStorage.setItem('wow.settings.v1', stored);
      },
      [{ API_BASE: fake.url, IDENTITY_PROVIDER_BASE: fake.url, OAUTH_CLIENT_ID: fake.clientId }, settings ? JSON.stringify(settings) : ''] as const,
    );
    return { page: p, errors: await open(p, server.url) };
  }

  test('signs in from the menu through the provider and back', async () => {
    fake.nextUser = { sub: 'app-1', email: 'app@example.test' };
    const { page: p, errors } = await page();
    await p.getByRole('button', { name: 'Account & Settings' }).click();
    expect(await menuItems(p)).toEqual(['Sign in', '⚙ Settings']);
    await p.getByRole('menuitem', { name: 'Sign in' }).click();
    await p.getByTestId('signed-in-dot').waitFor({ timeout: 60_000 });
    expect(new URL(p.url()).search).toBe('');
    await p.getByRole('button', { name: 'Account & Settings' }).click();
    expect(await menuItems(p)).toEqual(['app@example.test', 'Sign out', '⚙ Settings']);
    expect(errors).toEqual([]);
    await p.close();
  });

  test.skipIf(!existsSync(FREEHOLD))('with run statistics on, a real run is sent once', async () => {
    fake.recorded.length = 0;
    const { page: p, errors } = await page({ shareStats: true, anonymizeShared: true, madeChoice: true });
    const file = join(mkdtempSync(join(tmpdir(), 'quellmir-online-app-')), 'WoWCombatLog-freehold.txt');
    writeFileSync(file, gunzipSync(readFileSync(FREEHOLD)));
    await p.locator('.drop input[type=file]').setInputFiles(file);
    await p.waitForFunction(() => !!document.querySelector('[data-tab]'), undefined, { timeout: 90_000 });
    await expect.poll(() => runStatsBodies(fake).length, { timeout: 30_000 }).toBe(1);
    const [record] = runStatsBodies(fake) as Array<Record<string, unknown>>;
    expect(record).toMatchObject({ dungeon: 'Freehold', keyLevel: 7 });
    expect(record).not.toHaveProperty('ownerSpecId');
    expect(fake.requests('/api/run-stats')[0].headers.authorization).toBeUndefined();
    // The Overview shows the answered comparison.
    await p.getByText('How this run compares').waitFor({ timeout: 30_000 });
    expect(await p.locator('h3:has-text("How this run compares") small').textContent()).toBe('· Compared Dungeon +10 · vs 12 other runs');
    expect(errors).toEqual([]);
    await p.close();
  });

  test.skipIf(!existsSync(FREEHOLD))('"Report Bug" sends a picked and a pasted image with the open run as context; previews are let go', async () => {
    fake.recorded.length = 0;
    bugReportBodies(fake).length = 0;
    const { page: p, errors } = await page({ madeChoice: true, tourSeen: true });
    // Every object URL made and let go, to see the previews' URLs revoked.
    await p.addInitScript(() => {
      const seen = { made: [] as string[], revoked: [] as string[] };
      (window as unknown as { __urls: typeof seen }).__urls = seen;
      const make = URL.createObjectURL.bind(URL);
      const revoke = URL.revokeObjectURL.bind(URL);
      URL.createObjectURL = (o: Blob | MediaSource) => {
        const u = make(o);
        seen.made.push(u);
        return u;
      };
      URL.revokeObjectURL = (u: string) => {
        seen.revoked.push(u);
        revoke(u);
      };
    });
    await p.reload();
    await p.waitForSelector('.drop');
    const text = gunzipSync(readFileSync(FREEHOLD));
    const file = join(mkdtempSync(join(tmpdir(), 'quellmir-online-app-')), 'WoWCombatLog-freehold.txt');
    writeFileSync(file, text);
    await p.locator('.drop input[type=file]').setInputFiles(file);
    await p.waitForFunction(() => !!document.querySelector('[data-tab]'), undefined, { timeout: 90_000 });
    // The run as the log's own start and end lines give it.
    const start = /  CHALLENGE_MODE_START,"([^"]+)",\d+,\d+,(\d+)/.exec(text.toString('latin1'))!;
    const end = /  CHALLENGE_MODE_END,\d+,(\d),/.exec(text.toString('latin1'))!;
    const runLabel = `${start[1]} +${start[2]} · ${end[1] === '1' ? '✓' : '✗'} · `;

    await p.getByRole('button', { name: 'Report Bug' }).click();
    const dialog = p.getByRole('dialog', { name: 'Report a bug' });
    await dialog.locator('textarea').fill('Two screenshots of the Overview.');
    await dialog.locator('input[type=file]').setInputFiles([
      { name: 'picked.png', mimeType: 'image/png', buffer: PNG },
      { name: 'spare.png', mimeType: 'image/png', buffer: PNG },
    ]);
    await dialog.evaluate((el, b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], 'pasted.png', { type: 'image/png' }));
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    }, PNG.toString('base64'));
    const previews = async () => Object.fromEntries(await dialog.locator('.thumbs img').evaluateAll((imgs) => imgs.map((i) => [(i as HTMLImageElement).alt, (i as HTMLImageElement).src])));
    const urls = (await previews()) as Record<string, string>;
    expect(Object.keys(urls)).toEqual(['picked.png', 'spare.png', 'pasted.png']);
    const revoked = () => p.evaluate(() => (window as unknown as { __urls: { revoked: string[] } }).__urls.revoked);
    await dialog.locator('.thumbs li', { has: p.locator('img[alt="spare.png"]') }).getByRole('button', { name: 'Remove' }).click();
    expect(await revoked()).toEqual([urls['spare.png']]);
    expect(await dialog.locator('.count').textContent()).toBe('2/6 · paste or drag images here too');
    await p.screenshot({ path: join(SHOTS, 'app-bug-report-dialog.png') });

    await dialog.getByRole('button', { name: 'Send report' }).click();
    await dialog.getByRole('status').waitFor();
    expect(await dialog.getByRole('status').textContent()).toBe('Thanks — report sent with 2 screenshots.');
    const bodies = bugReportBodies(fake) as Array<{ message: string; context: Record<string, unknown>; attachments: Array<{ name: string; dataUrl: string }> }>;
    expect(bodies).toHaveLength(1);
    const [body] = bodies;
    expect(body.message).toBe('Two screenshots of the Overview.');
    expect(body.context).toMatchObject({ appUrl: server.url, viewport: '1280×800', tab: 'overview', run: { index: 0 } });
    expect(String((body.context.run as { label: string }).label)).toContain(runLabel);
    expect(body.attachments.map((a) => a.name)).toEqual(['picked.png', 'pasted.png']);
    for (const a of body.attachments) expect(a.dataUrl).toBe(`data:image/png;base64,${PNG.toString('base64')}`);
    expect(fake.requests('/api/bug-reports')[0].headers.authorization).toBeUndefined();
    await p.screenshot({ path: join(SHOTS, 'app-bug-report-sent.png') });

    await dialog.getByRole('button', { name: 'Done' }).click();
    expect(await p.getByRole('dialog').count()).toBe(0);
    expect(new Set(await revoked())).toEqual(new Set(Object.values(urls)));
    expect(errors).toEqual([]);
    await p.close();
  });

  describe.skipIf(!existsSync(FREEHOLD))('inside a fake desktop shell, signed in', () => {
    const tmp = mkdtempSync(join(tmpdir(), 'quellmir-share-panel-'));
    let shellScript = '';
    beforeAll(async () => {
      shellScript = await buildFakeShellScript(join(tmp, 'shell'));
    });
    afterAll(() => rmSync(tmp, { recursive: true, force: true }));

    test('the History tab\'s share panel: confirm, sharing, done with the link, and an error', async () => {
      fake.state.clear();
      fake.clearOverrides();
      const p = await browser.browser.newPage({ viewport: { width: 1280, height: 800 } });
      const errors: string[] = [];
      p.on('pageerror', (e) => errors.push(String(e)));
      await signedInDesktop(p, fake, shellScript, 'panel-1', { PUBLIC_SITE_BASE: 'https://site.example.test' });
      await p.goto(server.url);
      const file = join(tmp, 'WoWCombatLog-freehold.txt');
      writeFileSync(file, gunzipSync(readFileSync(FREEHOLD)));
      await p.locator('.drop input[type=file]').setInputFiles(file);
      await p.locator('.run-summary').waitFor({ timeout: 120_000 });
      await p.locator('[data-tour="history"]').click();
      const row = p.locator('li.row');
      await row.waitFor({ timeout: 60_000 });
      const panel = row.locator('.share');
      const shot = (name: string) => p.screenshot({ path: join(SHOTS, `share-panel-${name}.png`) });

      await row.getByRole('button', { name: 'Share replay link' }).click();
      expect(await panel.getAttribute('data-phase')).toBe('confirm');
      expect(await panel.locator('.warn').innerText()).toContain('including player names');
      await shot('confirm');
      await panel.getByRole('checkbox').check();
      expect(await panel.locator('.warn').innerText()).toContain('Player names are hidden');
      await shot('confirm-anonymized');
      await panel.getByRole('checkbox').uncheck();

      // The share request held back, to see the panel while it works.
      fake.override({ method: 'POST', path: '/api/runs/:hash/share', delayMs: 8000, times: 1 });
      await panel.getByRole('button', { name: 'Create link' }).click();
      await p.locator('li.row .share[data-phase=sharing]').waitFor();
      expect(await panel.innerText()).toBe('Uploading run & creating link…');
      await shot('sharing');
      await p.locator('li.row .share[data-phase=done]').waitFor({ timeout: 30_000 });
      const url = await panel.locator('input.link').inputValue();
      const [code] = [...shares(fake).keys()];
      expect(url).toBe(`https://site.example.test/r/${code}`);
      await shot('done');
      await panel.getByRole('button', { name: 'Done' }).click();
      expect(await panel.count()).toBe(0);

      fake.override({ method: 'POST', path: '/api/runs/:hash/share', status: 500, times: 1 });
      await row.getByRole('button', { name: 'Share replay link' }).click();
      await panel.getByRole('button', { name: 'Create link' }).click();
      await p.locator('li.row .share[data-phase=error]').waitFor({ timeout: 30_000 });
      expect(await panel.locator('.bad').innerText()).toMatch(/^Couldn’t create link: /);
      await shot('error');
      expect(errors).toEqual([]);
      await p.close();
    });
  });
});
