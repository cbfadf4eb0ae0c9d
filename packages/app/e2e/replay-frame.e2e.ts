// The replay in the built app on the dated Underrot key: playing through the moment its log holds two
// identical casts in one millisecond, every window width the program allows, the keyboard, Learn and back,
// and the review views' chunk failing to load.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { afterAll, describe, expect, test } from 'vitest';
import { textLines } from '../src/lib/analysis/testing/real-text';
import { REAL_LOGS, openLogInApp, skipTour, useAppInBrowser } from './harness';

const KEY = join(REAL_LOGS, 'mplus-df-10.1-dated', 'WoWCombatLog-051023_160438_14_the-underrot.txt.gz');
const PULL = join(REAL_LOGS, 'raid-manaforge-2026', 'enc-3135-pull-1-dimensius-the-all-devouring.log.gz');
const present = existsSync(KEY) && existsSync(PULL);
if (!present) console.warn(`real logs not found under ${REAL_LOGS}; skipping the replay's frame`);
const SHOTS = process.env.QUELLMIR_SHOTS;

const app = useAppInBrowser();
const tmp = mkdtempSync(join(tmpdir(), 'quellmir-replay-frame-'));
afterAll(() => rmSync(tmp, { recursive: true, force: true }));

function write(name: string, bytes: Buffer): string {
  const path = join(tmp, name);
  writeFileSync(path, bytes);
  return path;
}

async function open(path: string, width = 1600, height = 1000): Promise<{ page: Page; errors: string[] }> {
  const opened = await openLogInApp(app, path, { width, height });
  await opened.page.locator('[data-testid=replay-clock]').waitFor({ timeout: 240_000 });
  return opened;
}

const clock = async (page: Page) => (await page.locator('[data-testid=replay-clock]').innerText()).split(' / ')[0]!;
const seconds = (text: string) => {
  const [m, s] = text.split(':').map(Number);
  return m! * 60 + s!;
};
const frames = (page: Page, n = 2) =>
  page.evaluate((k) => new Promise((ok) => {
    const step = (left: number) => (left === 0 ? ok(null) : requestAnimationFrame(() => step(left - 1)));
    step(k);
  }), n);

/** The timeline from the keyboard: Home, then whole minutes and 5 s steps to `target` seconds. */
async function scrubTo(page: Page, target: number): Promise<void> {
  const slider = page.getByRole('slider', { name: 'replay position' });
  await slider.focus();
  await page.keyboard.press('Home');
  for (let i = 0; i < Math.floor(target / 60); i++) await page.keyboard.press('PageUp');
  for (let i = 0; i < Math.floor((target % 60) / 5); i++) await page.keyboard.press('ArrowRight');
  await frames(page);
}

interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

const boxes = (page: Page, selector: string): Promise<Box[]> =>
  page.locator(selector).evaluateAll((els) =>
    els.map((e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    }),
  );
const overlaps = (a: Box, b: Box) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

describe.skipIf(!present)('the replay frame on the dated Underrot key', () => {
  test('plays through two identical casts in one millisecond; legible at every width; keyboard; Learn and back; lead-in', async () => {
    const bytes = gunzipSync(readFileSync(KEY));
    // The twin cast's moment in the replay, from the text: its stamp less the run's first stamp.
    const lines = textLines(bytes);
    const twin = lines.filter((l) => l.fields[0] === 'SPELL_CAST_START' && l.fields[2] === '"Sporecaller Zancha"' && l.fields[9] === '274213');
    const at = twin.find((l, k) => k > 0 && twin[k - 1]!.ms === l.ms)!;
    expect(at, 'the log holds the twin cast').toBeDefined();
    const { page, errors } = await open(write('underrot.txt', bytes));
    const total = seconds((await page.locator('[data-testid=replay-clock]').innerText()).split(' / ')[1]!);
    const firstMs = lines.find((l) => l.fields[0] === 'CHALLENGE_MODE_START')!.ms;
    const twinAt = Math.floor((at.ms - firstMs) / 1000);
    expect(twinAt).toBeGreaterThan(0);
    expect(twinAt).toBeLessThan(total);

    // Scrub to a few seconds before it and play through at 4×.
    await scrubTo(page, twinAt - 5);
    const before = seconds(await clock(page));
    expect(Math.abs(before - (twinAt - 5))).toBeLessThanOrEqual(5);
    await page.getByRole('button', { name: '4×' }).click();
    await page.getByRole('button', { name: 'play', exact: true }).click();
    await page.waitForFunction((end) => {
      const [m, s] = (document.querySelector('[data-testid=replay-clock]')?.textContent ?? '0:00').split(' / ')[0]!.split(':').map(Number);
      return m! * 60 + s! >= end;
    }, twinAt + 8, { timeout: 60_000 });
    await page.getByRole('button', { name: 'pause', exact: true }).click();
    expect(errors).toEqual([]);
    // Both casts are rows of the feed; a scrub back shows the new moment.
    await scrubTo(page, twinAt);
    await page.getByRole('slider', { name: 'replay position' }).press('ArrowRight');
    await frames(page);
    const feed = await page.locator('[data-testid=cast-feed] .crow', { hasText: 'Sporecaller Zancha' }).allInnerTexts();
    const clockNow = await clock(page);
    expect(feed.filter((r) => r.includes('Upheaval')).length).toBeGreaterThanOrEqual(2);
    await expect(page.getByRole('slider', { name: 'replay position' }).getAttribute('aria-valuetext')).resolves.toBe(clockNow);
    expect(errors).toEqual([]);

    // Every width the window allows: the cards keep their width and cover nothing.
    const shots = SHOTS ?? join(tmp, 'shots');
    mkdirSync(shots, { recursive: true });
    for (const [width, height] of [[900, 600], [1000, 700], [1280, 800], [1600, 1000]] as const) {
      await page.setViewportSize({ width, height });
      await frames(page, 3);
      await page.screenshot({ path: join(shots, `replay-${width}.png`) });
      const [replay] = await boxes(page, '[data-testid=replay]');
      const cards = await boxes(page, '[data-testid=player-card]');
      const others = [
        ...(await boxes(page, '[data-testid=enemy-casts]')),
        ...(await boxes(page, '[data-testid^=meter-]')),
        ...(await boxes(page, '[data-testid=kill-feed]')),
        ...(await boxes(page, '[data-testid=cast-feed]')),
      ];
      expect(cards.length).toBe(5);
      for (const c of cards) {
        expect(c.right - c.left, `card width at ${width} px`).toBeGreaterThanOrEqual(230);
        expect(c.left).toBeGreaterThanOrEqual(replay!.left - 0.5);
        expect(c.right, `card inside the replay at ${width} px`).toBeLessThanOrEqual(replay!.right + 0.5);
        for (const o of others) expect(overlaps(c, o), `a card covers a side panel at ${width} px`).toBe(false);
      }
    }
    expect(errors).toEqual([]);

    // The player cards' lists open from the keyboard and close on Escape.
    const lane = page.locator('[data-testid=player-card]').filter({ has: page.locator('.cd') }).first().getByRole('group', { name: 'cooldowns' });
    await lane.focus();
    await expect(lane.getByRole('tooltip').count()).resolves.toBe(1);
    await page.keyboard.press('Escape');
    await expect(lane.getByRole('tooltip').count()).resolves.toBe(0);

    // The journal filter: a labelled search, closed by Escape and by a press outside it.
    const toggle = page.getByTitle('Combat journal filter');
    await toggle.click();
    await page.getByRole('searchbox', { name: 'search spells' }).waitFor();
    await page.keyboard.press('Escape');
    await expect(page.getByTestId('journal-filter').count()).resolves.toBe(0);
    await toggle.click();
    await page.locator('[data-testid=replay-clock]').click();
    await expect(page.getByTestId('journal-filter').count()).resolves.toBe(0);

    // Learn and back: the same moment, not a fresh replay at 0:00.
    const left = await clock(page);
    await page.locator('button.head[title=Learn]').click();
    await page.getByRole('searchbox', { name: 'Search mechanics' }).waitFor();
    await page.locator('button.head[title=Review]').click();
    await page.locator('[data-testid=replay-clock]').waitFor();
    await page.waitForFunction((was) => document.querySelector('[data-testid=replay-clock]')?.textContent?.startsWith(`${was} /`), left, { timeout: 30_000 });

    // The lead-in keeps to 0–60 s whatever is typed.
    const lead = page.getByRole('spinbutton', { name: 'lead-in seconds' });
    await lead.fill('500');
    await lead.press('Tab');
    await expect(lead.inputValue()).resolves.toBe('60');
    await lead.fill('-3');
    await lead.press('Tab');
    await expect(lead.inputValue()).resolves.toBe('0');
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the review views failing to load say so and offer to try again', async () => {
    const page = await app.session.browser.newPage({ viewport: { width: 1400, height: 900 } });
    let block = true;
    await page.route(/ReviewPanel[^/]*\.js$/, (route) => (block ? route.abort() : route.continue()));
    await skipTour(page);
    await page.goto(app.server.url);
    await page.setInputFiles('input[type=file]', write('pull.log', gunzipSync(readFileSync(PULL))));
    const alert = page.getByRole('alert').filter({ hasText: 'The review views could not be loaded.' });
    await alert.waitFor({ timeout: 120_000 });
    block = false;
    await alert.getByRole('button', { name: 'Try again' }).click();
    await page.locator('.review-view').waitFor();
    await page.close();
  });
});
