// The group chat panel in Chromium: bubble and badge, list and channel modes, compose, the reconnecting note,
// other users' text kept as text, and a burst of chat frames.
import type { Page } from 'playwright-core';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { usePageInBrowser } from './harness';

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
    await expect(panel.innerText()).resolves.toContain('No messages yet — say hi to your group 👋');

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
