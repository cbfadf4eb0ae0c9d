// "Anonymize names" on a real key: every review tab, the Insights editor and the replay (its cards, feeds,
// journal and timeline cards) show no name of the run's roster, neither as text nor in a tooltip or label.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { afterAll, describe, expect, test } from 'vitest';
import { textLines } from '../src/lib/analysis/testing/real-text';
import { REAL_LOGS, openLogInApp, useAppInBrowser } from './harness';

const KEY = join(REAL_LOGS, 'mplus-df-10.1-dated', 'WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz');
const SHOTS = process.env.QUELLMIR_SCREENSHOTS;
if (!existsSync(KEY)) console.warn(`real logs not found under ${REAL_LOGS}; skipping the name aliases on a real key`);

const app = useAppInBrowser();
const tmp = mkdtempSync(join(tmpdir(), 'quellmir-aliases-'));
afterAll(() => rmSync(tmp, { recursive: true, force: true }));

/** The roster's names, read from the log's own lines: each combatant's quoted name, and that name without its realm. */
function rosterNames(bytes: Buffer): string[] {
  const lines = textLines(bytes);
  const guids = new Set(lines.filter((l) => l.fields[0] === 'COMBATANT_INFO').map((l) => l.fields[1]!));
  const names = new Set<string>();
  for (const { fields: f } of lines) {
    for (const at of [1, 5]) {
      if (guids.has(f[at]!) && f[at + 1]?.startsWith('"')) {
        const full = f[at + 1]!.slice(1, -1);
        names.add(full);
        names.add(full.split('-')[0]!);
      }
    }
  }
  return [...names];
}

/** Everything a user can read on the page: its text (hidden tips too) and its tooltips, labels and values. */
function pageText(page: Page): Promise<string> {
  return page.evaluate(() => {
    const parts = [document.body.textContent ?? ''];
    for (const el of document.querySelectorAll('[title],[aria-label],[alt],[placeholder]')) {
      for (const a of ['title', 'aria-label', 'alt', 'placeholder']) parts.push(el.getAttribute(a) ?? '');
    }
    for (const el of document.querySelectorAll('input,textarea,option')) parts.push((el as HTMLInputElement).value ?? '');
    return parts.join('\n');
  });
}

/** The roster names found, by where they were found. */
const leaks: Record<string, string[]> = {};

async function noteNames(page: Page, names: string[], where: string): Promise<void> {
  const text = await pageText(page);
  const found = names.filter((n) => text.includes(n));
  if (found.length) leaks[where] = found;
}

describe.skipIf(!existsSync(KEY))('name aliases on a real key', () => {
  test('with "Anonymize names" on, no tab and no part of the replay shows a roster name', async () => {
    const bytes = gunzipSync(readFileSync(KEY));
    const names = rosterNames(bytes);
    expect(names.length).toBe(10);
    const path = join(tmp, 'uldaman.txt');
    writeFileSync(path, bytes);

    const { page, errors } = await openLogInApp(app, path);
    await page.locator('[data-testid=replay-clock]').waitFor({ timeout: 240_000 });
    const text = await pageText(page);
    // The names are on the page before the switch, so the search below can find them.
    expect(names.filter((n) => !n.includes('-')).some((n) => text.includes(n))).toBe(true);

    await page.locator('[data-tour=settings]').click();
    await page.getByRole('menuitemcheckbox', { name: /Anonymize names/ }).click();
    if (SHOTS) mkdirSync(SHOTS, { recursive: true });

    for (const tab of ['overview', 'pulls', 'role', 'mechanics', 'deaths', 'insights']) {
      await page.locator(`[data-tour="${tab}"]`).click();
      await page.locator('.review-view').first().waitFor();
      await page.waitForTimeout(500);
      if (tab === 'insights') {
        // The editor names the log's owner; a rule over every player gives window chips naming them.
        await page.getByRole('button', { name: 'Create metric' }).click();
        const editor = page.getByRole('dialog', { name: 'Create metric' });
        await editor.waitFor();
        await noteNames(page, names, 'insights editor');
        if (SHOTS) await page.screenshot({ path: join(SHOTS, 'aliases-insights-editor.png') });
        await editor.getByLabel(/^For/).selectOption('players');
        await editor.getByLabel(/^Resource/).selectOption({ label: 'Mana' });
        await editor.getByRole('spinbutton', { name: 'value' }).fill('40000');
        await editor.getByLabel(/^Is/).selectOption('<');
        await page.keyboard.press('Escape');
        await expect.poll(() => page.locator('.rule .chip').count(), { timeout: 60_000 }).toBeGreaterThan(0);
      }
      await noteNames(page, names, tab);
      if (SHOTS) await page.screenshot({ path: join(SHOTS, `aliases-${tab}.png`) });
    }

    // The replay at several moments: the cards' cast targets and journals, the feeds, the timeline's cards.
    const chart = page.locator('[data-testid=replay] .chart');
    const box = (await chart.boundingBox())!;
    for (const at of [0.1, 0.3, 0.5, 0.7, 0.9]) {
      await chart.click({ position: { x: box.width * at, y: box.height / 2 } });
      await page.waitForTimeout(300);
      await noteNames(page, names, `replay at ${at}`);
    }
    const badges = page.locator('[data-testid=replay] .badge-id');
    for (let i = 0; i < (await badges.count()); i++) {
      await badges.nth(i).hover();
      await noteNames(page, names, `timeline card ${i}`);
    }
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'aliases-replay.png') });
    expect(leaks).toEqual({});
    expect(errors).toEqual([]);
    await page.close();
  });
});
