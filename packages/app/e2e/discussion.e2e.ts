// The discussion thread in Chromium against the fake service: other users' text stays text, a first
// comment asks for a display name, moment links seek, the owner's actions.
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { usePageInBrowser } from './harness';
import { startFakeService, type FakeService } from './fake-service';
import { handles, seedComment, seedShare } from './fake-service/comments';

const built = usePageInBrowser('discussion', { appSvelteConfig: true });
let fake: FakeService;
let page: Page;
let errors: string[];
let code: string;

beforeAll(async () => {
  fake = await startFakeService({ origins: [built.server.url.replace(/\/$/, '')] });
});

afterAll(async () => {
  await fake?.close();
});

beforeEach(async () => {
  fake.state.clear();
  code = seedShare(fake, { owner: 'owner', logGz: new Uint8Array([1]) });
  handles(fake).set('owner', 'Owner');
  handles(fake).set('mallory', '<b>Mallory</b>');
  page = await built.session.browser.newPage();
  errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('dialog', (d) => {
    errors.push('dialog: ' + d.message());
    void d.dismiss();
  });
});

async function open(sub: string, owner = false): Promise<void> {
  const token = fake.tokens.issue({ sub }, fake.clientId, false).access_token as string;
  const q = new URLSearchParams({ api: fake.url, token, sub, code, owner: owner ? '1' : '' });
  await page.goto(`${built.server.url}discussion.html?${q}`);
  await page.getByText(/No comments yet|reply/).first().waitFor();
}

describe('discussion thread', () => {
  test('shows hostile text literally and seeks to a moment link', async () => {
    seedComment(fake, code, { body: '<img src=x onerror=alert(1)> look at @1:05 and <b>this</b>', authorSub: 'mallory' });
    await open('viewer');
    const c = page.locator('li.comment');
    await expect(c.locator('.author').textContent()).resolves.toBe('<b>Mallory</b>');
    await expect(c.locator('.body').textContent()).resolves.toContain('<img src=x onerror=alert(1)> look at @1:05 and <b>this</b>');
    expect(await page.locator('li.comment img, li.comment b').count()).toBe(0);
    await expect(c.getByRole('button', { name: 'report' }).getAttribute('title')).resolves.toBe('Flag for moderation');
    expect(await c.getByRole('button', { name: 'delete' }).count()).toBe(0);
    await c.getByRole('button', { name: '@1:05' }).click();
    const seek = await page.evaluate(() => {
      const c = (window as unknown as { controller: { seekMs: number; highlight: { label?: string } } }).controller;
      return [c.seekMs, c.highlight.label];
    });
    expect(seek).toEqual([1_065_000, '@1:05']);
    await page.screenshot({ path: join(tmpdir(), 'quellmir-discussion-hostile.png') });
    expect(errors).toEqual([]);
  });

  test('a first comment asks for a display name and is posted after Save', async () => {
    await open('newcomer');
    await page.evaluate(() => (window as unknown as { thread: { addMoment(ms: number): void } }).thread.addMoment(65_400.6));
    const area = page.getByPlaceholder('Add a comment…  (@1:52 links a moment)');
    await expect(area.inputValue()).resolves.toBe('@1:05 ');
    await area.fill('wipe here @1:05');
    await page.getByRole('button', { name: 'Comment' }).click();
    await page.getByText('Pick a display name to comment:').waitFor();
    await page.getByPlaceholder('display name').fill('Newbie');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.getByText('commenting as Newbie').waitFor();
    await page.locator('li.comment .author', { hasText: 'Newbie' }).waitFor();
    await expect(page.locator('li.comment .body').textContent()).resolves.toContain('wipe here @1:05');
    expect(fake.requests(`/api/shares/${code}/comments`, 'POST')).toHaveLength(2);
    await page.screenshot({ path: join(tmpdir(), 'quellmir-discussion-posted.png') });
    expect(errors).toEqual([]);
  });

  test('the owner deletes any comment and closes the discussion', async () => {
    seedComment(fake, code, { body: 'spam', authorSub: 'mallory' });
    await open('owner', true);
    await page.getByRole('button', { name: 'delete' }).click();
    await page.getByText('— comment removed —').waitFor();
    await page.getByRole('button', { name: 'close' }).click();
    await page.getByText('This discussion is closed to new comments — “reopen” above to allow them again.').waitFor();
    expect(await page.getByPlaceholder('Add a comment…  (@1:52 links a moment)').count()).toBe(0);
    await page.screenshot({ path: join(tmpdir(), 'quellmir-discussion-locked.png') });
    expect(errors).toEqual([]);
  });
});
