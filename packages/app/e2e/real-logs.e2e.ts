// Opens real game logs in the built app and checks the cards against what the logs' own lines say.
import { existsSync, mkdtempSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { afterAll, describe, expect, test } from 'vitest';
import { REAL_LOGS, skipTour, useAppInBrowser } from './harness';

const MPLUS = join(REAL_LOGS, 'mplus-df-10.1', 'WoWCombatLog-050923_172619_7_freehold.txt.gz');
const RAID = join(REAL_LOGS, 'raid-manaforge-2026', 'enc-3135-pull-2-dimensius-the-all-devouring.log.gz');
const present = existsSync(MPLUS) && existsSync(RAID);
if (!present) console.warn(`real logs not found under ${REAL_LOGS}; skipping`);

const app = useAppInBrowser();
const tmp = mkdtempSync(join(tmpdir(), 'quellmir-real-'));
afterAll(() => rmSync(tmp, { recursive: true, force: true }));

function unpack(gz: string, name: string): string {
  const path = join(tmp, name);
  writeFileSync(path, gunzipSync(readFileSync(gz)));
  return path;
}

async function open(path: string) {
  const page = await app.session.browser.newPage({ viewport: { width: 1280, height: 900 } });
  await skipTour(page);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(app.server.url);
  await page.setInputFiles('input[type=file]', path);
  await page.locator('.run-summary').waitFor({ timeout: 120_000 });
  const card = page.locator('.run-summary');
  const stat = (label: string) => card.locator(`dt:text-is("${label}") + dd`).innerText();
  return { page, errors, card, stat };
}

describe.skipIf(!present)('real logs in the browser', () => {
  test('a Mythic+ key: name, level, affixes, result, time, deaths and the five players', async () => {
    const { page, errors, card, stat } = await open(unpack(MPLUS, 'mplus.txt'));
    await expect(card.locator('.title').innerText()).resolves.toBe('Freehold');
    await expect(card.locator('.tag').innerText()).resolves.toBe('+7');
    // The end line says completed in 1,112,787 ms, well inside Freehold's sourced timer.
    await expect(card.locator('.badge').innerText()).resolves.toMatch(/^Timed/);
    await expect(stat('Key time')).resolves.toBe('18:33 / 30:00');
    // Six UNIT_DIED lines for one player, five of them Feign Death (flagged unconscious): one death.
    await expect(stat('Deaths')).resolves.toBe('1');
    await expect(card.locator('.affixes a').first().innerText()).resolves.toBe('Tyrannical');
    const rows = page.locator('.composition li');
    await expect(rows.count()).resolves.toBe(5);
    await expect(rows.locator('.spec').allInnerTexts()).resolves.toEqual([
      'Protection Paladin',
      'Restoration Druid',
      'Marksmanship Hunter',
      'Subtlety Rogue',
      'Devastation Evoker',
    ]);
    const text = await page.locator('main').innerText();
    expect(text).not.toMatch(/NaN|undefined|null/);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a raid wipe: difficulty, 0/1 boss, one player death and every player on one line', async () => {
    const { page, errors, card, stat } = await open(unpack(RAID, 'raid.log'));
    await expect(card.locator('.tag').innerText()).resolves.toBe('Normal');
    await expect(card.locator('.badge').innerText()).resolves.toBe('0/1 boss');
    await expect(stat('Time')).resolves.toBe('0:21');
    await expect(stat('Deaths')).resolves.toBe('1');
    const rows = page.locator('.composition li');
    await expect(rows.count()).resolves.toBe(23);
    // Long realm names are cut, not wrapped, so every row keeps one line's height.
    const heights = await rows.evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().height)));
    expect(new Set(heights).size).toBe(1);
    const text = await page.locator('main').innerText();
    expect(text).not.toMatch(/NaN|undefined|null/);
    expect(errors).toEqual([]);
    await page.close();
  });
});
