// The online components in Chromium against the local fake service: web sign-in from the account menu,
// its failure text, sign-out, the sharing hint, and a bug report with a picked and a pasted screenshot.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { bugReportBodies, startFakeService, type FakeService } from './fake-service';
import { APP_DIR, usePageInBrowser } from './harness';

const SHOTS = join(APP_DIR, 'e2e-artifacts');
const built = usePageInBrowser('online', { appSvelteConfig: true });
let fake: FakeService;
let page: Page;
let errors: string[];

// A 1×1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

beforeAll(async () => {
  fake = await startFakeService({ origins: [built.server.url.replace(/\/$/, '')] });
  mkdirSync(SHOTS, { recursive: true });
});

afterAll(async () => {
  await fake?.close();
});

const pageUrl = () => `${built.server.url}?fake=${encodeURIComponent(fake.url)}&client=${fake.clientId}`;

beforeEach(async () => {
  fake.clearOverrides();
  fake.state.clear();
  fake.recorded.length = 0;
  page = await built.session.browser.newPage({ viewport: { width: 900, height: 600 } });
  errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(pageUrl());
  await page.waitForFunction(() => document.title === 'ready');
});

afterEach(async () => {
  expect(errors).toEqual([]);
  await page?.close();
});

type Online = { start(o?: object): Promise<void>; state(): Record<string, unknown>; calls: string[] };
const start = (o: object = {}) => page.evaluate((opts) => (window as unknown as { online: Online }).online.start(opts), o);
const state = () => page.evaluate(() => (window as unknown as { online: Online }).online.state());
const menuButton = () => page.getByRole('button', { name: 'Account & Settings' });
const menuItems = () => page.getByRole('menu').locator('button, .email').allTextContents();

/** "Sign in" from the menu, through the provider and back to the page with the code. */
async function signInOnTheWeb(): Promise<void> {
  await start();
  await menuButton().click();
  await page.getByRole('menuitem', { name: 'Sign in' }).click();
  await page.waitForURL((u) => u.searchParams.has('code'));
  await page.waitForFunction(() => document.title === 'ready');
  await start();
}

describe('account menu and web sign-in', () => {
  test('signs in through the provider and back, shows the e-mail, then signs out', async () => {
    fake.nextUser = { sub: 'web-1', email: 'web@example.test', username: 'web' };
    await start({ hasReport: true });
    await menuButton().click();
    expect(await menuItems()).toEqual(['Sign in', '⚙ Settings', 'Anonymize namesOff']);
    await page.getByRole('menuitem', { name: 'Sign in' }).click();
    // The provider redirects back to the page's origin with the code; the page completes the exchange.
    await page.waitForURL((u) => u.searchParams.has('code'));
    await page.waitForFunction(() => document.title === 'ready');
    await start({ hasReport: true });
    expect(await state()).toMatchObject({ status: 'signed-in', user: { sub: 'web-1', email: 'web@example.test' }, failure: null });
    expect(new URL(page.url()).searchParams.has('code')).toBe(false);
    expect(await page.getByTestId('signed-in-dot').count()).toBe(1);
    await menuButton().click();
    expect(await menuItems()).toEqual(['web@example.test', 'Sign out', '⚙ Settings', 'Anonymize namesOff']);
    await page.screenshot({ path: join(SHOTS, 'account-menu-open.png') });

    // A click elsewhere closes the menu; a click inside does not.
    await page.locator('.email').click();
    expect(await page.getByRole('menu').count()).toBe(1);
    await page.locator('#outside').click();
    expect(await page.getByRole('menu').count()).toBe(0);

    await menuButton().click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await page.waitForURL((u) => u.origin === new URL(built.server.url).origin && !u.search.includes('fake='));
    expect(fake.requests('/logout', 'GET')).toHaveLength(1);
    const stored = await page.evaluate(() => localStorage.getItem('wow.auth.v1'));
    expect(stored).toBeNull();
  });

  test('a link carrying a made-up code leaves a signed-in visitor signed in, without a failure', async () => {
    await signInOnTheWeb();
    expect((await state()).status).toBe('signed-in');
    const tokenPosts = fake.requests('/oauth2/token', 'POST').length;
    for (const query of ['?code=junk', '?code=junk&state=made-up&keep=1']) {
      await page.goto(`${built.server.url}${query}`);
      await page.waitForFunction(() => document.title === 'ready');
      await start();
      expect(await state()).toMatchObject({ status: 'signed-in', failure: null });
      expect(await page.getByTestId('signed-in-dot').count()).toBe(1);
      expect(new URL(page.url()).searchParams.has('code')).toBe(false);
    }
    expect(fake.requests('/oauth2/token', 'POST')).toHaveLength(tokenPosts);
  });

  test('a token endpoint answering 500 leaves the user signed out with the failure text', async () => {
    fake.override({ method: 'POST', path: '/oauth2/token', status: 500, times: 1 });
    await signInOnTheWeb();
    expect(await state()).toMatchObject({ status: 'signed-out', failure: 'Sign-in failed — please try again.' });
  });

  test('without a configured provider the menu has no account part; the check entry toggles the aliases', async () => {
    await start({ configured: false, hasReport: true, desktop: true });
    await menuButton().click();
    expect(await menuItems()).toEqual(['⚙ Settings', 'Anonymize namesOff', 'Quit Quellmir']);
    await page.getByRole('menuitemcheckbox', { name: /Anonymize names/ }).click();
    expect((await state()).aliases).toBe(true);
    expect(await page.getByRole('menu').count()).toBe(0);
  });

  test('the sharing hint lets clicks through and hides for good when dismissed', async () => {
    await start({ hasReport: true });
    expect(await page.getByTestId('sharing-hint').isVisible()).toBe(true);
    expect(await page.getByTestId('sharing-hint').evaluate((e) => getComputedStyle(e).pointerEvents)).toBe('none');
    await page.getByRole('button', { name: 'Dismiss' }).click();
    expect(await page.getByTestId('sharing-hint').count()).toBe(0);
    expect((await state()).madeChoice).toBe(true);
  });
});

describe('bug report dialog', () => {
  test('sends a picked and a pasted screenshot with the context', async () => {
    await start();
    await page.getByRole('button', { name: 'Report Bug' }).click();
    const dialog = page.getByRole('dialog', { name: 'Report a bug' });
    const send = dialog.getByRole('button', { name: 'Send report' });
    expect(await send.isDisabled()).toBe(true);
    await dialog.locator('textarea').fill('The interrupt count is off.');
    await dialog.locator('input[type=file]').setInputFiles({ name: 'picked.png', mimeType: 'image/png', buffer: PNG });
    await dialog.evaluate((el, b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], 'pasted.png', { type: 'image/png' }));
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    }, PNG.toString('base64'));
    expect(await dialog.locator('.count').textContent()).toBe('2/6 · paste or drag images here too');
    await page.screenshot({ path: join(SHOTS, 'bug-report-dialog.png') });
    await send.click();
    await dialog.getByRole('status').waitFor();
    expect(await dialog.getByRole('status').textContent()).toBe('Thanks — report sent with 2 screenshots.');
    const [body] = bugReportBodies(fake) as Array<{ message: string; context: Record<string, unknown>; attachments: Array<{ name: string; dataUrl: string }> }>;
    expect(body.message).toBe('The interrupt count is off.');
    expect(body.context).toMatchObject({ tab: 'overview', appVersion: 'test', viewport: '900×600' });
    expect(body.attachments.map((a) => a.name)).toEqual(['picked.png', 'pasted.png']);
    for (const a of body.attachments) expect(a.dataUrl).toBe(`data:image/png;base64,${PNG.toString('base64')}`);
    expect(fake.requests('/api/bug-reports')[0].headers.authorization).toBeUndefined();
    await dialog.getByRole('button', { name: 'Done' }).click();
    expect(await page.getByRole('dialog').count()).toBe(0);
  });

  test('a refused report keeps the text and shows the error; Escape closes and clears', async () => {
    fake.override({ method: 'POST', path: '/api/bug-reports', status: 413, body: 'too large' });
    await start();
    await page.getByRole('button', { name: 'Report Bug' }).click();
    const dialog = page.getByRole('dialog', { name: 'Report a bug' });
    await dialog.locator('textarea').fill('x');
    await dialog.getByRole('button', { name: 'Send report' }).click();
    expect(await dialog.getByRole('alert').textContent()).toBe('HTTP 413 — too large');
    expect(await dialog.locator('textarea').inputValue()).toBe('x');
    await page.keyboard.press('Escape');
    expect(await page.getByRole('dialog').count()).toBe(0);
    await page.getByRole('button', { name: 'Report Bug' }).click();
    expect(await page.locator('textarea').inputValue()).toBe('');
  });

  test('closed while sending: the late answer does not show on reopening', async () => {
    fake.override({ method: 'POST', path: '/api/bug-reports', status: 413, body: 'too large', delayMs: 800 });
    await start();
    await page.getByRole('button', { name: 'Report Bug' }).click();
    const dialog = page.getByRole('dialog', { name: 'Report a bug' });
    await dialog.locator('textarea').fill('x');
    await dialog.getByRole('button', { name: 'Send report' }).click();
    await expect.poll(() => fake.requests('/api/bug-reports').length, { timeout: 10_000 }).toBeGreaterThan(0);
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Report Bug' }).click();
    await page.waitForTimeout(1500);
    expect(await dialog.getByRole('alert').count()).toBe(0);
    expect(await dialog.getByRole('button', { name: 'Send report' }).isDisabled()).toBe(true);
    await dialog.locator('textarea').fill('y');
    expect(await dialog.getByRole('button', { name: 'Send report' }).isEnabled()).toBe(true);
  });
});
