// The frame in Chromium over real logs: the rail and its tabs, the side panel's collapse and resize, the
// settings dialog from the bell, the responsive widths, and the History tab inside a fake desktop shell.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { buildFakeShellScript, REAL_LOGS, skipTour, useAppInBrowser } from './harness';

const KEY = join(REAL_LOGS, 'mplus-df-10.1-dated', 'WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz');
const UNDERROT = join(REAL_LOGS, 'mplus-df-10.1-dated', 'WoWCombatLog-051023_160438_14_the-underrot.txt.gz');
const RAID = join(REAL_LOGS, 'raid-manaforge-2026', 'enc-3135-pull-2-dimensius-the-all-devouring.log.gz');
const present = existsSync(KEY) && existsSync(UNDERROT) && existsSync(RAID);
if (!present) console.warn(`real logs not found under ${REAL_LOGS}; skipping`);
const SHOTS = process.env.QUELLMIR_SCREENSHOTS;

const app = useAppInBrowser();
const tmp = mkdtempSync(join(tmpdir(), 'quellmir-frame-'));
let shellScript = '';

beforeAll(async () => {
  shellScript = await buildFakeShellScript(join(tmp, 'shell'));
});
afterAll(() => rmSync(tmp, { recursive: true, force: true }));

/** The log's text unpacked to a file, with its own start line. */
function unpack(gz: string, name: string): { path: string; text: string } {
  const text = gunzipSync(readFileSync(gz)).toString('latin1');
  const path = join(tmp, name);
  writeFileSync(path, text, 'latin1');
  return { path, text };
}

async function openPage(width: number, shell = false) {
  const page = await app.session.browser.newPage({ viewport: { width, height: 900 } });
  await skipTour(page);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (shell) await page.addInitScript({ content: shellScript });
  await page.goto(app.server.url);
  return { page, errors };
}

async function load(page: Page, path: string) {
  await page.setInputFiles('input[type=file]', path);
  await page.locator('.run-summary').waitFor({ timeout: 120_000 });
}

const panelWidth = (page: Page) => page.locator('aside.panel').evaluate((el) => el.getBoundingClientRect().width);
const panelHead = (page: Page) => page.locator('aside.panel > .inner > .head h2').innerText();
const item = (page: Page, id: string) => page.locator(`[data-tour="${id}"]`);
/** Hovers a rail section and waits until its items have finished opening, as a user sees them before clicking. */
async function openRail(page: Page, label: string) {
  const section = page.locator('.rail .section', { has: page.locator('.head', { hasText: label }) });
  await section.locator('.head').hover();
  await section.locator('.items.open').evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)));
}

describe.skipIf(!present)('the frame over real logs', () => {
  test('a dated key: every review tab shows in the panel, a second click collapses, learn and back', async () => {
    const { text, path } = unpack(KEY, 'key.txt');
    const start = /CHALLENGE_MODE_START,"([^"]+)",\d+,\d+,(\d+)/.exec(text)!;
    const { page, errors } = await openPage(1440);
    await expect(page.locator('.rail .head .label').allInnerTexts()).resolves.toEqual(['Review', 'Learn']);
    await expect(item(page, 'history').count()).resolves.toBe(0);
    await expect(page.locator('aside.panel .empty').innerText()).resolves.toBe('Load a log to see analysis here.');
    await load(page, path);
    await expect(page.locator('.run-summary .title').innerText()).resolves.toBe(start[1]);
    await expect(page.locator('.run-summary .tag').innerText()).resolves.toBe(`+${start[2]}`);
    // One run: no run selector.
    await expect(page.locator('.run-select').count()).resolves.toBe(0);
    await expect(panelHead(page)).resolves.toBe('Overview');

    for (const [id, title] of [
      ['pulls', 'Pulls'],
      ['role', 'Role Review'],
      ['mechanics', 'Mechanics'],
      ['deaths', 'Deaths'],
      ['insights', 'Insights'],
      ['overview', 'Overview'],
    ] as const) {
      await item(page, id).click();
      await expect(panelHead(page)).resolves.toBe(title);
      await expect(page.locator(`.review-view[data-tab="${id}"]`).count()).resolves.toBe(1);
      await expect(item(page, id).evaluate((b) => b.classList.contains('active'))).resolves.toBe(true);
    }
    await item(page, 'overview').click();
    await page.waitForFunction(() => document.querySelector('aside.panel')!.getBoundingClientRect().width === 0);
    await expect(item(page, 'overview').evaluate((b) => b.classList.contains('active'))).resolves.toBe(false);
    await item(page, 'overview').click();
    await page.waitForFunction(() => document.querySelector('aside.panel')!.getBoundingClientRect().width > 300);

    await openRail(page, 'Learn');
    await item(page, 'learn-raid').click();
    await expect(page.locator('select[aria-label="Scope"]').inputValue()).resolves.toBe('all-raids');
    await expect(page.locator('aside.panel').count()).resolves.toBe(0);
    await openRail(page, 'Review');
    await item(page, 'deaths').click();
    await expect(panelHead(page)).resolves.toBe('Deaths');
    // The stage stays on the loaded report; the run summary now lives in the Overview only.
    await expect(page.locator('[data-testid="report"]').count()).resolves.toBe(1);
    await expect(page.locator('.run-summary').count()).resolves.toBe(0);
    const body = await page.locator('.frame').innerText();
    expect(body).not.toMatch(/NaN|undefined|\[object/);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('two keys in one log: the run selector puts the chosen run on screen', async () => {
    const first = unpack(KEY, 'first.txt').text;
    const second = gunzipSync(readFileSync(UNDERROT)).toString('latin1');
    const path = join(tmp, 'two-keys.txt');
    writeFileSync(path, first + (first.endsWith('\n') ? '' : '\n') + second, 'latin1');
    const dungeon = (t: string) => /CHALLENGE_MODE_START,"([^"]+)"/.exec(t)![1]!;
    const { page, errors } = await openPage(1440);
    await load(page, path);
    const select = page.locator('.run-select select');
    // The last run shows first.
    await expect(select.inputValue()).resolves.toBe('1');
    await expect(page.locator('.run-summary .title').innerText()).resolves.toBe(dungeon(second));
    await select.selectOption({ index: 0 });
    await expect.poll(() => page.locator('.run-summary .title').innerText()).toBe(dungeon(first));
    await expect(select.inputValue()).resolves.toBe('0');
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the resize handle stops at its limits, the width survives a reload, ◀ collapses', async () => {
    const { page, errors } = await openPage(1000);
    const handle = page.getByRole('separator', { name: 'Resize panel' });
    const drag = async (dx: number) => {
      const box = (await handle.boundingBox())!;
      await page.mouse.move(box.x + 3, box.y + 200);
      await page.mouse.down();
      await page.mouse.move(box.x + 3 + dx / 2, box.y + 200, { steps: 4 });
      await page.mouse.move(box.x + 3 + dx, box.y + 200, { steps: 4 });
      await page.mouse.up();
    };
    // At 1000 px the panel gives way so the stage keeps room for a replay card.
    await drag(900);
    await expect(panelWidth(page)).resolves.toBe(404);
    await drag(-900);
    await expect(panelWidth(page)).resolves.toBe(320);
    await drag(60);
    await expect(panelWidth(page)).resolves.toBe(380);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.reload();
    await expect(panelWidth(page)).resolves.toBe(380);
    // The handle from the keyboard: arrows step, Home and End go to the limits.
    await handle.focus();
    // The width eases to each step, so wait for it to settle.
    const settlesAt = (w: number) => page.waitForFunction((px) => document.querySelector('aside.panel')!.getBoundingClientRect().width === px, w);
    await page.keyboard.press('ArrowRight');
    await settlesAt(396);
    await page.keyboard.press('End');
    await settlesAt(760);
    await page.keyboard.press('Home');
    await settlesAt(320);
    await drag(900);
    await expect(panelWidth(page)).resolves.toBe(760);
    await page.getByRole('button', { name: 'Collapse panel' }).click();
    await page.waitForFunction(() => document.querySelector('aside.panel')!.getBoundingClientRect().width === 0);
    await expect(handle.count()).resolves.toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a raid pull at 1440, 1000 and 900 px: rail widths, the settings dialog from the bell, Escape closes it', async () => {
    const { path } = unpack(RAID, 'raid.log');
    const { page, errors } = await openPage(1440);
    await load(page, path);
    for (const [width, rail] of [
      [1440, 252],
      [1000, 216],
      [900, 76],
    ] as const) {
      await page.setViewportSize({ width, height: 900 });
      await expect(page.locator('nav.rail').evaluate((el) => el.getBoundingClientRect().width)).resolves.toBe(rail);
      if (SHOTS) await page.screenshot({ path: join(SHOTS, `frame-raid-${width}.png`) });
    }
    await expect(page.locator('.rail .label').first().isVisible()).resolves.toBe(false);
    await page.setViewportSize({ width: 1440, height: 900 });

    await page.locator('button.bell').click();
    await page.getByRole('button', { name: "What's new" }).click();
    const dialog = page.getByRole('dialog', { name: 'Account & Settings' });
    await expect(dialog.count()).resolves.toBe(1);
    await expect(dialog.getByText('Run history', { exact: true }).count()).resolves.toBe(0);
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'settings-web.png') });
    await page.keyboard.press('Escape');
    await expect(dialog.count()).resolves.toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('in a fake shell: a loaded key is saved, listed on the History tab, opened and deleted', async () => {
    const { text, path } = unpack(KEY, 'key.txt');
    const start = /CHALLENGE_MODE_START,"([^"]+)",\d+,\d+,(\d+)/.exec(text)!;
    const { page, errors } = await openPage(1440, true);
    await expect(page.locator('.rail .head .label').allInnerTexts()).resolves.toEqual(['Review', 'Learn', 'Groups', 'Capture']);
    await expect(panelHead(page)).resolves.toBe('Run History');
    await expect(page.locator('aside.panel .empty').innerText()).resolves.toMatch(/^No saved runs yet/);
    await expect(page.getByRole('group', { name: 'Companion status' }).innerText()).resolves.toContain('Capture: idle');
    await load(page, path);
    await item(page, 'history').click();
    const row = page.locator('li.row');
    await row.waitFor({ timeout: 60_000 });
    await expect(row.locator('.title').innerText()).resolves.toBe(start[1]);
    await expect(row.locator('.tag').innerText()).resolves.toBe(`+${start[2]}`);
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'frame-history.png') });
    await row.locator('button.open').click();
    await page.waitForFunction(() => document.querySelector('aside.panel > .inner > .head h2')?.textContent === 'Overview');
    await expect(page.locator('.run-summary .title').innerText()).resolves.toBe(start[1]);
    await item(page, 'history').click();
    await row.getByRole('button', { name: 'Remove from history' }).click();
    await page.locator('aside.panel .empty').waitFor();

    await page.getByRole('button', { name: 'Capture: idle' }).click();
    await expect(page.locator('.soon-card h2').innerText()).resolves.toBe('Capture');
    expect(errors).toEqual([]);
    await page.close();
  });
});
