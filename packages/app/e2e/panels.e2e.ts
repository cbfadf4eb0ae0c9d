// The group chat panel in Chromium: bubble and badge, list and channel modes, compose, the reconnecting note,
// other users' text kept as text, and a burst of chat frames; the developer panel alone and in the built app.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { buildFakeShellScript, DIST_DIR, serveStatic, usePageInBrowser, type StaticServer } from './harness';

const built = usePageInBrowser('panels', { appSvelteConfig: true });
let page: Page;
let errors: string[];

beforeEach(async () => {
  page = await built.session.browser.newPage({ viewport: { width: 1000, height: 700 } });
  errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${built.server.url}panels.html`);
  await page.waitForFunction(() => document.title === 'ready');
});

afterEach(async () => {
  expect(errors).toEqual([]);
  await page?.close();
});

interface Group {
  runCardId: string;
  title: string;
  status: string;
  members: number;
}
type Panels = Record<string, (...args: unknown[]) => unknown> & { sent: Array<[string, string]> };
const call = <T = unknown>(name: string, ...args: unknown[]) =>
  page.evaluate(([n, a]) => (window as unknown as { panels: Panels }).panels[n as string](...(a as unknown[])), [name, args] as const) as Promise<T>;
const sent = () => page.evaluate(() => [...(window as unknown as { panels: Panels }).panels.sent]);

const group = (runCardId: string, over: Partial<Group> = {}): Group => ({ runCardId, title: `Push · Ara-Kara +${runCardId.length + 9}`, status: 'open', members: 3, ...over });
const frame = (id: string, runCardId: string, body: string, authorSub = 'other', authorHandle = 'Pell') =>
  JSON.stringify({ type: 'lfg-chat', message: { id, runCardId, authorSub, authorHandle, body, createdAt: Date.UTC(2026, 0, 1, 14, 5) } });

describe('group chat panel', () => {
  test('is absent without a channel', async () => {
    await call('chat', []);
    await expect(page.locator('#root').innerHTML()).resolves.not.toMatch(/button|section/);
  });

  test('with one channel the bubble opens straight into it; compose sends, keeps markup and line breaks as text', async () => {
    await call('chat', [group('a', { members: 1 })]);
    await page.getByRole('button', { name: 'Open group chat' }).click();
    const panel = page.getByRole('region', { name: 'Group chat' });
    await panel.waitFor();
    await expect(page.getByRole('button', { name: 'Back to groups' }).count()).resolves.toBe(0);
    await expect(panel.locator('header').innerText()).resolves.toContain('1 member');
    await expect(panel.innerText()).resolves.toContain('No messages yet — say hi to your group');

    const field = page.getByPlaceholder('Message your group…');
    const send = page.getByRole('button', { name: 'Send' });
    await expect(send.isDisabled()).resolves.toBe(true);
    await field.fill('   ');
    await expect(send.isDisabled()).resolves.toBe(true);
    await field.fill('');
    await field.type('first');
    await page.keyboard.press('Shift+Enter');
    await field.type('second  ');
    await page.keyboard.press('Enter');
    await expect(sent()).resolves.toEqual([['a', 'first\nsecond']]);
    await expect(field.inputValue()).resolves.toBe('');

    // The service echoes the own line; another user answers with markup.
    const hostile = '<b>x</b> & <a href="y">z</a>\n<img src=q onerror="window.__pwned=1">';
    await call('frame', frame('m1', 'a', 'first\nsecond', 'me', 'Me'));
    await call('frame', frame('m2', 'a', hostile, 'other', '<i>Pell</i>'));
    const items = panel.locator('.messages li');
    await expect(items.count()).resolves.toBe(2);
    await expect(items.nth(0).getAttribute('data-own')).resolves.toBe('true');
    await expect(items.nth(0).locator('.handle').count()).resolves.toBe(0);
    await expect(items.nth(0).locator('.body').innerText()).resolves.toBe('first\nsecond');
    await expect(items.nth(1).locator('.handle').textContent()).resolves.toBe('<i>Pell</i>');
    await expect(items.nth(1).locator('.body').textContent()).resolves.toBe(hostile);
    await expect(panel.locator('b, a, img, i').count()).resolves.toBe(0);
    await expect(page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).resolves.toBeUndefined();
    // Own lines sit at the right, others' at the left.
    const [own, other] = await Promise.all([items.nth(0).boundingBox(), items.nth(1).boundingBox()]);
    const box = (await panel.boundingBox())!;
    expect(own!.x + own!.width).toBeGreaterThan(box.x + box.width - 20);
    expect(other!.x).toBeLessThan(box.x + 20);
    await expect(items.nth(1).locator('time').textContent()).resolves.toMatch(/\d\d\D\d\d/);
  });

  test('badge, list and channel modes with two channels', async () => {
    await call('chat', [group('a'), group('bb', { status: 'locked', members: 2, title: 'Growth · Dawnbreaker +7' })]);
    for (let i = 0; i < 3; i++) await call('frame', frame(`b${i}`, 'bb', `hi ${i}`));
    await call('frame', frame('b0', 'bb', 'hi 0')); // delivered twice
    await call('frame', frame('x', 'nope', 'not my group'));
    await call('frame', 'junk{');
    const bubble = page.getByRole('button', { name: 'Open group chat' });
    await expect(bubble.getByLabel('3 unread').textContent()).resolves.toBe('3');

    await bubble.click();
    // Opens on the first channel, with the way back to the list.
    const panel = page.getByRole('region', { name: 'Group chat' });
    await expect(panel.locator('h2').textContent()).resolves.toBe('Push · Ara-Kara +10');
    await page.getByRole('button', { name: 'Back to groups' }).click();
    await expect(panel.locator('h2').textContent()).resolves.toBe('Group chat');
    const row = panel.getByRole('button', { name: /Dawnbreaker/ });
    await expect(row.innerText()).resolves.toMatch(/3[\s\S]*2 members/);
    await row.click();
    await expect(panel.locator('header').innerText()).resolves.toContain('2 members · locked');
    await expect(panel.locator('.messages li').allTextContents()).resolves.toEqual([
      expect.stringContaining('hi 0'),
      expect.stringContaining('hi 1'),
      expect.stringContaining('hi 2'),
    ]);
    await page.getByRole('button', { name: 'Close chat' }).click();
    await expect(bubble.getByLabel(/unread/).count()).resolves.toBe(0);

    // 150 unread in all shows as "99+".
    for (let i = 0; i < 150; i++) await call('frame', frame(`c${i}`, 'a', `c ${i}`));
    await expect(bubble.getByLabel('150 unread').textContent()).resolves.toBe('99+');
    await page.screenshot({ path: '/tmp/i35c/chat-bubble.png' });
  });

  test('a line sent while reconnecting stays in the field with the note, which goes once connected', async () => {
    await call('chat', [group('a')], false);
    await page.getByRole('button', { name: 'Open group chat' }).click();
    await expect(page.locator('.dot').getAttribute('title')).resolves.toBe('Reconnecting…');
    const field = page.getByPlaceholder('Message your group…');
    await field.fill('anyone?');
    await page.keyboard.press('Enter');
    const note = page.getByText("Reconnecting… your message wasn't sent. Try again in a moment.");
    await note.waitFor();
    await expect(field.inputValue()).resolves.toBe('anyone?');
    await page.screenshot({ path: '/tmp/i35c/chat-reconnecting.png' });

    await call('setConnected', true);
    await expect(note.count()).resolves.toBe(0);
    await expect(page.locator('.dot').getAttribute('title')).resolves.toBe('Connected');
    await page.getByRole('button', { name: 'Send' }).click();
    await expect(sent()).resolves.toEqual([['a', 'anyone?']]);
    await expect(field.inputValue()).resolves.toBe('');
  });

  test('a burst of 1,000 frames into the open channel keeps 200, shows the newest and leaves compose working', async () => {
    await call('chat', [group('a')]);
    await page.getByRole('button', { name: 'Open group chat' }).click();
    await call('burst', 'a', 1000);
    await expect(call('held', 'a')).resolves.toBe(200);
    const items = page.locator('.messages li');
    await expect(items.count()).resolves.toBe(200);
    await expect(items.first().locator('.body').textContent()).resolves.toBe('burst line 800');
    await expect(items.last().locator('.body').textContent()).resolves.toBe('burst line 999');
    await expect(items.last().isVisible()).resolves.toBe(true);
    const list = page.locator('.messages');
    await expect(list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight)).resolves.toBeLessThan(2);
    await page.getByPlaceholder('Message your group…').fill('still here');
    await page.keyboard.press('Enter');
    await expect(sent()).resolves.toEqual([['a', 'still here']]);
    await page.screenshot({ path: '/tmp/i35c/chat-panel.png' });
  });

  test('a channel that leaves the group list moves the panel to the remaining one', async () => {
    await call('chat', [group('a'), group('bb')]);
    await page.getByRole('button', { name: 'Open group chat' }).click();
    await call('frame', frame('m1', 'a', 'hello'));
    await call('setGroups', [group('bb')]);
    const panel = page.getByRole('region', { name: 'Group chat' });
    await expect(panel.locator('h2').textContent()).resolves.toBe('Push · Ara-Kara +11');
    await expect(page.getByRole('button', { name: 'Back to groups' }).count()).resolves.toBe(0);
  });
});

describe('developer panel', () => {
  const devCalls = () => page.evaluate(() => [...(window as unknown as { panels: { calls: string[] } }).panels.calls]);
  const stored = (key: string) => page.evaluate((k) => localStorage.getItem(k), key);

  test('lists its actions in order; seeding shows the clear action and a message that goes after 1.8 s', async () => {
    await page.evaluate(() => localStorage.clear());
    await call('dev');
    const toggle = page.getByRole('button', { name: 'DEV', exact: true });
    await expect(toggle.getAttribute('title')).resolves.toBe('Dev resets (localhost only)');
    await toggle.click();
    const panel = page.getByRole('region', { name: 'DEV resets' });
    await expect(panel.locator('.actions button').allTextContents()).resolves.toEqual([
      'Replay walkthrough',
      'Reset settings & changelog',
      'Reset celebrations + PBs',
      'Clear custom metrics',
      'Clear run history',
      'Seed Groups placeholders',
      'Clear ALL local data + reload',
    ]);
    await panel.getByRole('button', { name: 'Seed Groups placeholders' }).click();
    const message = panel.getByRole('status');
    await expect(message.textContent()).resolves.toMatch(/^seeded 11 runs \+ \d+ pool cards \(open Groups\)$/);
    const record = JSON.parse((await stored('wow.devSeed.v1')) ?? '{}') as { cards: unknown[]; pool: unknown[] };
    await expect(message.textContent()).resolves.toBe(`seeded 11 runs + ${record.pool.length} pool cards (open Groups)`);
    await expect(panel.getByRole('button', { name: 'Seed Groups placeholders (11)' }).count()).resolves.toBe(1);
    await page.screenshot({ path: '/tmp/i35c/dev-panel.png' });
    await message.waitFor({ state: 'detached', timeout: 5_000 });

    await panel.getByRole('button', { name: 'Clear Groups placeholders' }).click();
    await expect(message.textContent()).resolves.toBe('placeholder runs cleared');
    await expect(panel.getByRole('button', { name: 'Clear Groups placeholders' }).count()).resolves.toBe(0);
    await expect(stored('wow.devSeed.v1')).resolves.toBe(null);
    await panel.getByRole('button', { name: 'Replay walkthrough' }).click();
    await expect(message.textContent()).resolves.toBe('load a run to see it');
    await page.getByRole('button', { name: 'Close' }).click();
    await expect(panel.count()).resolves.toBe(0);
  });

  test('"Clear ALL" asks in the page: Cancel keeps everything, OK clears and reloads', async () => {
    await page.evaluate(() => {
      localStorage.setItem('wow.settings.v1', '{}');
      localStorage.setItem('quellmir.watch.dir', '/logs');
      sessionStorage.setItem('wow.auth.pkce', 'v');
    });
    await call('dev');
    await page.getByRole('button', { name: 'DEV', exact: true }).click();
    const clearAll = page.getByRole('button', { name: 'Clear ALL local data + reload' });
    const dialog = page.getByRole('dialog');
    await clearAll.click();
    await expect(dialog.locator('p').textContent()).resolves.toBe('Clear ALL Quellmir local data (settings, auth, metrics, history) and reload?');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(stored('wow.settings.v1')).resolves.toBe('{}');
    await expect(devCalls()).resolves.toEqual([]);

    await clearAll.click();
    await dialog.getByRole('button', { name: 'OK' }).click();
    await expect.poll(devCalls).toEqual(['reload']);
    await expect(stored('wow.settings.v1')).resolves.toBe(null);
    await expect(stored('quellmir.watch.dir')).resolves.toBe('/logs');
    await expect(page.evaluate(() => sessionStorage.getItem('wow.auth.pkce'))).resolves.toBe(null);
  });

  test('shows the load timings and takes the unload delay, never below 0', async () => {
    await call('dev', 2);
    await page.getByRole('button', { name: 'DEV', exact: true }).click();
    const timing = page.locator('.timing');
    const text = await timing.innerText();
    expect(text).toMatch(/Cold UI load\s+37 ms/);
    expect(text).toMatch(/Tray restore \(avg\)\s+37 ms/);
    expect(text).toContain('recent restores · paint (hidden)');
    expect(text).toMatch(/37 ms \(0\.0s\)/);
    expect(text).toContain('09:30:00 · hidden (unload in 60s)');
    await page.screenshot({ path: '/tmp/i35c/dev-panel-timing.png' });

    const field = page.getByLabel('Tray unload delay');
    await expect(field.inputValue()).resolves.toBe('60');
    for (const [entered, ms, shown] of [['-3', 0, '0'], ['5', 5000, '5'], ['0', 0, '0']] as const) {
      await field.fill(entered);
      await field.press('Tab');
      await expect(call('unloadDelayMs')).resolves.toBe(ms);
      await expect(field.inputValue()).resolves.toBe(shown);
    }
    await timing.getByRole('button', { name: 'clear' }).click();
    await expect(timing.innerText()).resolves.toContain('minimize to tray + restore to record');
  });
});

describe('developer panel in the built app', () => {
  const tmp = mkdtempSync(join(tmpdir(), 'quellmir-dev-panel-'));
  let shellScript = '';
  let appServer: StaticServer;

  beforeAll(async () => {
    shellScript = await buildFakeShellScript(join(tmp, 'shell'));
    appServer = await serveStatic(DIST_DIR);
  });
  afterAll(async () => {
    await appServer?.close();
    rmSync(tmp, { recursive: true, force: true });
  });

  test.each([
    ['in a debug build of the shell', true, true],
    ['in a release build of the shell', true, false],
    ['in a plain browser', false, false],
  ])('%s the toggle shows only for a debug build', async (_, shell, debug) => {
    const appPage = await built.session.browser.newPage({ viewport: { width: 1280, height: 800 } });
    try {
      if (shell) {
        await appPage.addInitScript({ content: shellScript });
        await appPage.addInitScript((on) => (window as unknown as { fakeShell: { answer(c: string, v: unknown): void } }).fakeShell.answer('is_debug_build', on), debug);
      }
      await appPage.goto(appServer.url);
      await appPage.locator('.rail').waitFor();
      const toggle = appPage.getByRole('button', { name: 'DEV', exact: true });
      if (!debug) {
        if (shell) {
          // Asked, answered, and the answer's frame drawn.
          await appPage.waitForFunction(() =>
            (window as unknown as { fakeShell: { calls: Array<{ cmd: string }> } }).fakeShell.calls.some((c) => c.cmd === 'is_debug_build'),
          );
          await appPage.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        }
        await expect(toggle.count()).resolves.toBe(0);
        return;
      }
      await toggle.click();
      await appPage.getByRole('button', { name: 'Replay walkthrough' }).click();
      await expect(appPage.getByRole('status').filter({ hasText: /tour will replay|load a run to see it/ }).count()).resolves.toBe(1);
      await expect(appPage.locator('.timing').innerText()).resolves.toMatch(/Cold UI load\s+\d+ ms/);
      await appPage.screenshot({ path: '/tmp/i35c/dev-panel-app.png' });
    } finally {
      await appPage.close();
    }
  });
});
