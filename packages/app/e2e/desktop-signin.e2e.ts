// Sign-in in the real desktop program under Xvfb, against the local fake service: the account menu's
// "Sign in" opens the browser stand-in, the native capture takes the redirect, the page exchanges the
// code; a restart keeps the session; a failing token endpoint shows the failure text; a double click
// starts one capture; "Sign out" ends it.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { DesktopApp, desktopSkipReason, installBrowserStandIn } from './desktop';
import { startFakeService, type FakeService } from './fake-service';
import { APP_DIR } from './harness';
import { holdSignInPort } from './port-lock';

const skip = desktopSkipReason();
if (skip) console.warn(`skipping desktop sign-in: ${skip}`);
const SHOTS = join(APP_DIR, 'e2e-artifacts');

const MENU = '[aria-label="Account & Settings"]';
const tick = 'await new Promise((r) => setTimeout(r, 50));';
const menuTexts = `document.querySelector('${MENU}').click(); ${tick}
  const items = [...document.querySelectorAll('[role=menu] button, [role=menu] .email')].map((b) => b.textContent.trim());
  document.querySelector('${MENU}').click(); ${tick}
  return items;`;
// A missing entry closes the menu again, so the next test does not start with it open.
const choose = (entry: string) => `document.querySelector('${MENU}').click(); ${tick}
  const item = [...document.querySelectorAll('[role=menuitem]')].find((b) => b.textContent.trim() === ${JSON.stringify(entry)});
  if (!item) {
    document.querySelector('${MENU}').click(); ${tick}
    return false;
  }
  item.click();
  return true;`;
const READY = `return document.readyState === 'complete' && !!document.querySelector('${MENU}')`;
const SIGNED_IN = `return !!document.querySelector('[data-testid=signed-in-dot]')`;
const STATUS = `return document.querySelector('.topbar .status')?.textContent ?? ''`;

describe.skipIf(!!skip)('desktop sign-in', () => {
  let fake: FakeService;
  let root: string;
  let app: DesktopApp;
  let opened: string;
  let delayFile: string;
  let releasePort: (() => Promise<void>) | undefined;

  const start = async () => {
    app = new DesktopApp(root, {
      QUELLMIR_TEST_DEPLOYMENT: JSON.stringify({ API_BASE: fake.url, IDENTITY_PROVIDER_BASE: fake.url, OAUTH_CLIENT_ID: fake.clientId }),
    });
    await app.start();
    await app.waitFor(READY, 90_000);
  };
  const openedUrls = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
  const exchanges = () => fake.requests('/oauth2/token', 'POST').filter((r) => r.body.includes('grant_type=authorization_code'));

  beforeAll(async () => {
    // Held across the restarts below, so another run's program cannot listen on the port in between.
    releasePort = await holdSignInPort();
    fake = await startFakeService();
    fake.nextUser = { sub: 'desk-1', email: 'desk@example.test', username: 'desk' };
    root = mkdtempSync(join(tmpdir(), 'quellmir-desktop-signin-'));
    ({ opened, delayFile } = installBrowserStandIn(root));
    mkdirSync(SHOTS, { recursive: true });
    await start();
  }, 720_000);

  // A failure armed for a sign-in that never came must not fail the next test's sign-in.
  afterEach(() => fake?.clearOverrides());

  afterAll(async () => {
    await app?.stop();
    await fake?.close();
    if (root) rmSync(root, { recursive: true, force: true });
    await releasePort?.();
  });

  test('the page reaches loopback with fetch and WebSocket', async () => {
    const status = await app.eval<number>(`return (await fetch(${JSON.stringify(fake.url + '/api/verify/me')})).status`);
    expect(status).toBe(401);
    const echoed = await app.eval<string>(`return await new Promise((ok) => {
      const ws = new WebSocket(${JSON.stringify(fake.url.replace('http', 'ws') + '/__echo')});
      ws.onopen = () => ws.send('ping');
      ws.onmessage = (e) => { ok(String(e.data)); ws.close(); };
      ws.onerror = () => ok('error');
    })`);
    expect(echoed).toBe('ping');
  });

  test('signs in from the menu through the browser and the loopback capture, and stays signed in after a restart', async () => {
    expect(await app.eval(menuTexts)).toEqual(['Sign in', '⚙ Settings', 'Quit Quellmir']);
    expect(await app.eval(choose('Sign in'))).toBe(true);
    await app.waitFor(SIGNED_IN, 60_000);
    expect(await app.eval(menuTexts)).toEqual(['desk@example.test', 'Sign out', '⚙ Settings', 'Quit Quellmir']);
    expect(openedUrls()).toHaveLength(1);
    expect(new URL(openedUrls()[0]).searchParams.get('redirect_uri')).toBe('http://localhost:8765/');
    expect(exchanges()).toHaveLength(1);
    await app.eval(`document.querySelector('${MENU}').click(); ${tick} return true`);
    await app.screenshot(join(SHOTS, 'desktop-account-menu.png'));
    await app.eval(`document.querySelector('${MENU}').click(); ${tick} return true`);

    await app.stop();
    await start();
    // The stored session comes back without asking the network.
    const before = fake.recorded.length;
    await app.waitFor(SIGNED_IN, 30_000);
    expect(fake.recorded.length).toBe(before);
  });

  test('"Sign out" ends the session', async () => {
    expect(await app.eval(choose('Sign out'))).toBe(true);
    await app.waitFor(`return !document.querySelector('[data-testid=signed-in-dot]')`);
    expect(await app.eval(menuTexts)).toEqual(['Sign in', '⚙ Settings', 'Quit Quellmir']);
    expect(await app.eval(`return localStorage.getItem('wow.auth.v1')`)).toBeNull();
  });

  test('a token endpoint answering 500 shows the failure text', async () => {
    fake.override({ method: 'POST', path: '/oauth2/token', status: 500, body: 'down', times: 1 });
    expect(await app.eval(choose('Sign in'))).toBe(true);
    expect(await app.waitFor<string>(`const t = document.querySelector('.topbar .status')?.textContent ?? ''; return t.includes('Sign-in failed') && t`)).toBe(
      'Sign-in failed — please try again.',
    );
    expect(await app.eval(SIGNED_IN)).toBe(false);
  });

  test('a double click starts one capture, opens the page again, and the sign-in completes', async () => {
    writeFileSync(delayFile, '2');
    const urls = openedUrls().length;
    const codes = exchanges().length;
    expect(await app.eval(choose('Sign in'))).toBe(true);
    await new Promise((r) => setTimeout(r, 300));
    expect(await app.eval(choose('Sign in'))).toBe(true);
    await app.waitFor(SIGNED_IN, 60_000);
    writeFileSync(delayFile, '0');
    // Both clicks opened the same authorization page; one code was exchanged.
    const fresh = openedUrls().slice(urls);
    expect(fresh).toHaveLength(2);
    expect(fresh[1]).toBe(fresh[0]);
    await new Promise((r) => setTimeout(r, 3000));
    expect(exchanges().length - codes).toBe(1);
    expect(await app.eval(STATUS)).not.toContain('Sign-in failed');
  });
});
