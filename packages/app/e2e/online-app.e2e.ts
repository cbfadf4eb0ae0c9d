// The online wiring of the whole app in Chromium: the default build shows its gates; the test build,
// pointed at the fake service at start, offers sign-in and sends a real run's statistics once.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { runStatsBodies, startFakeService, type FakeService } from './fake-service';
import { APP_DIR, DIST_DIR, REAL_LOGS, launchBrowser, serveStatic, type BrowserSession, type StaticServer } from './harness';

const TEST_DIST = join(APP_DIR, 'dist-test');
const SHOTS = join(APP_DIR, 'e2e-artifacts');
const FREEHOLD = join(REAL_LOGS, 'mplus-df-10.1-dated', 'WoWCombatLog-050923_172619_7_freehold.txt.gz');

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
  let server: StaticServer;
  let fake: FakeService;
  beforeAll(async () => {
    server = await serveStatic(TEST_DIST);
    fake = await startFakeService({ origins: [server.url.replace(/\/$/, '')] });
  });
  afterAll(async () => {
    await fake?.close();
    await server?.close();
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
});
