// The review tabs inside the built app: the sample's one celebration on a fresh profile, and each tab of the
// side panel on the sample run.
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { DIST_DIR, skipTour, useAppInBrowser } from './harness';

const SAMPLE = join(DIST_DIR, 'sample', 'Quellmir_Skyreach_7_anonymized.txt.bin');
const SHOTS = process.env.QUELLMIR_SCREENSHOTS;

const app = useAppInBrowser();

describe.skipIf(!existsSync(SAMPLE))('review tabs in the app', () => {
  test('the sample shows "Personal Best!" with "Skyreach +7" once; each tab shows its view', async () => {
    // playwright gives every context a fresh profile.
    const context = await app.session.browser.newContext({ viewport: { width: 1440, height: 900 } });
    const page = await context.newPage();
    await skipTour(page);
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(app.server.url);
    await page.getByRole('button', { name: 'Try a Sample Log' }).click();
    const celebration = page.getByTestId('celebration');
    await celebration.waitFor({ timeout: 120_000 });
    await expect(celebration.locator('.word').innerText()).resolves.toBe('Personal Best!');
    await expect(celebration.locator('.label').innerText()).resolves.toBe('Skyreach +7');
    await page.locator('.run-summary').waitFor();
    await celebration.waitFor({ state: 'detached', timeout: 10_000 });

    if (SHOTS) mkdirSync(SHOTS, { recursive: true });
    for (const [id, marker] of [
      ['role', '[data-card="damage"]'],
      ['mechanics', '[data-card="avoidable"]'],
      ['overview', '[data-card="moments"]'],
    ] as const) {
      await page.locator(`[data-tour="${id}"]`).click();
      await page.locator(marker).waitFor();
      const text = await page.locator('.review-view').innerText();
      expect(text, id).not.toMatch(/NaN|undefined|null/);
      if (SHOTS) await page.screenshot({ path: join(SHOTS, `app-${id}.png`) });
    }
    // Going back to the Overview, or opening the sample again, celebrates no more.
    await page.reload();
    await page.getByRole('button', { name: 'Try a Sample Log' }).click();
    await page.locator('.run-summary').waitFor({ timeout: 120_000 });
    await page.waitForTimeout(300);
    await expect(celebration.count()).resolves.toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});
