// The guided tour in the built app over a real raid pull: when it opens, what it lights, its keys, and
// that finishing it once keeps it closed.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { afterAll, describe, expect, test } from 'vitest';
import { REAL_LOGS, useAppInBrowser } from './harness';

const RAID = join(REAL_LOGS, 'raid-manaforge-2026', 'enc-3135-pull-2-dimensius-the-all-devouring.log.gz');
const present = existsSync(RAID);
if (!present) console.warn(`real logs not found under ${REAL_LOGS}; skipping`);
const SHOTS = process.env.QUELLMIR_SCREENSHOTS;

const app = useAppInBrowser();
const tmp = mkdtempSync(join(tmpdir(), 'quellmir-tour-'));
afterAll(() => rmSync(tmp, { recursive: true, force: true }));

function logFile(): string {
  const path = join(tmp, 'raid.log');
  if (!existsSync(path)) writeFileSync(path, gunzipSync(readFileSync(RAID)));
  return path;
}

const card = (page: Page) => page.getByRole('dialog', { name: 'Getting started' });
const counter = (page: Page) => card(page).locator('.count').textContent();

async function openPull(page: Page): Promise<void> {
  await page.setInputFiles('input[type=file]', logFile());
  await page.getByTestId('report').waitFor({ timeout: 120_000 });
}

/** Notes in the page when the report and the tour first appear (performance.now()). */
const WATCH = `
  window.__seen = {};
  new MutationObserver(() => {
    const s = window.__seen;
    if (s.report === undefined && document.querySelector('[data-testid="report"]')) s.report = performance.now();
    if (s.tour === undefined && document.querySelector('[aria-label="Getting started"]')) s.tour = performance.now();
  }).observe(document, { childList: true, subtree: true });
`;

const answerHint = (page: Page) => page.getByTestId('sharing-hint').getByRole('button', { name: 'Dismiss' }).click();

/** What the sharing note lies over: every control, and the replay's clock, whose box meets the note's. */
const underHint = (page: Page) =>
  page.getByTestId('sharing-hint').evaluate((hint) => {
    const h = hint.getBoundingClientRect();
    const meets = (r: DOMRect) => r.width > 0 && r.left < h.right && r.right > h.left && r.top < h.bottom && r.bottom > h.top;
    return [...document.querySelectorAll<HTMLElement>('button, a[href], input, select, [tabindex], [data-testid="replay-clock"]')]
      .filter((el) => !hint.contains(el) && !el.closest('[data-testid="tour"]') && meets(el.getBoundingClientRect()))
      .map((el) => el.getAttribute('aria-label') ?? el.textContent?.trim() ?? el.tagName);
  });

const box = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });

describe.skipIf(!present)('guided tour', () => {
  test('opens after the report with the stage lit, and follows Right, Enter, Left and Escape', async () => {
    const page = await app.session.browser.newPage({ viewport: { width: 1400, height: 900 } });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.addInitScript(WATCH);
    await page.goto(app.server.url);
    await openPull(page);
    // The sharing note waits for its answer under the top bar, over none of the page's controls (the
    // replay's clock, lead-in and speeds among them); the tour does not wait for it.
    await page.getByTestId('sharing-hint').waitFor();
    await card(page).waitFor();
    await page.getByTestId('replay-clock').waitFor();
    for (const size of [{ width: 900, height: 600 }, { width: 1280, height: 800 }, { width: 1400, height: 900 }]) {
      await page.setViewportSize(size);
      await expect(underHint(page), `${size.width}×${size.height}`).resolves.toEqual([]);
    }
    await expect(page.getByTestId('sharing-hint').count()).resolves.toBe(1);
    // It waits 700 ms after the report before it shows (a busy page may only make it later).
    const seen = await page.evaluate(() => (window as unknown as { __seen: { report: number; tour: number } }).__seen);
    expect(seen.tour - seen.report).toBeGreaterThanOrEqual(690);
    await expect(counter(page)).resolves.toBe('Step 1 of 4');
    await expect(card(page).locator('h2').innerText()).resolves.toBe('Replay the run, moment by moment');
    await page.waitForTimeout(400);
    const stage = await box(page, '[data-tour="stage"]');
    const hole = await box(page, '[data-testid="tour-hole"]');
    expect(hole).toEqual({ left: stage.left - 8, top: stage.top - 8, width: stage.width + 16, height: stage.height + 16 });
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'tour-step-1.png') });

    await page.keyboard.press('ArrowRight');
    await expect(counter(page)).resolves.toBe('Step 2 of 4');
    await expect(card(page).locator('h2').innerText()).resolves.toBe('Understand each death');
    await page.waitForTimeout(400);
    // The rail's Deaths item is lit.
    const deaths = await box(page, '[data-tour="deaths"]');
    await expect(box(page, '[data-testid="tour-hole"]')).resolves.toEqual({
      left: deaths.left - 8,
      top: deaths.top - 8,
      width: deaths.width + 16,
      height: deaths.height + 16,
    });
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'tour-step-2.png') });
    await page.keyboard.press('Enter');
    await expect(counter(page)).resolves.toBe('Step 3 of 4');
    await page.keyboard.press('ArrowLeft');
    await expect(counter(page)).resolves.toBe('Step 2 of 4');
    await page.keyboard.press('Escape');
    await expect(card(page).count()).resolves.toBe(0);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('wow.settings.v1') ?? '{}').tourSeen);
    expect(stored).toBe(true);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('"Got it" on the last step ends it, and it does not open again after a reload', async () => {
    const page = await app.session.browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(app.server.url);
    await openPull(page);
    await answerHint(page);
    await card(page).waitFor();
    for (let i = 0; i < 3; i++) await card(page).getByRole('button', { name: 'Next' }).click();
    await expect(counter(page)).resolves.toBe('Step 4 of 4');
    // The account menu's button is lit.
    const account = await box(page, '[data-tour="settings"]');
    await page.waitForTimeout(400);
    await expect(box(page, '[data-testid="tour-hole"]')).resolves.toEqual({
      left: account.left - 8,
      top: account.top - 8,
      width: account.width + 16,
      height: account.height + 16,
    });
    await card(page).getByRole('button', { name: 'Got it' }).click();
    await expect(card(page).count()).resolves.toBe(0);

    await page.reload();
    await openPull(page);
    await page.waitForTimeout(1500);
    await expect(card(page).count()).resolves.toBe(0);

    // The settings' "Replay walkthrough" starts it again on the run on screen.
    await page.locator('button.bell').click();
    await page.getByRole('button', { name: "What's new" }).click();
    await page.getByRole('button', { name: 'Replay walkthrough' }).click();
    await card(page).waitFor();
    await expect(counter(page)).resolves.toBe('Step 1 of 4');
    await page.close();
  });
});
