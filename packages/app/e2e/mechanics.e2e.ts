// The mechanics library and the details overlay in Chromium: over a card fixture, and in the real app with the shipped cards.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { DIST_DIR, REPO_ROOT, serveStatic, usePageInBrowser, type StaticServer } from './harness';

const SHOTS = process.env.QUELLMIR_SCREENSHOTS;

const built = usePageInBrowser('mechanics');
let app: StaticServer;

beforeAll(async () => {
  app = await serveStatic(DIST_DIR);
});

afterAll(async () => {
  await app?.close();
});

async function openFixture(query: string): Promise<{ page: Page; errors: string[] }> {
  const page = await built.session.browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${built.server.url}mechanics.html?${query}`);
  await page.waitForFunction(() => document.title === 'ready');
  return { page, errors };
}

const headings = (page: Page) => page.locator('.group h3').allTextContents();
const dialog = (page: Page) => page.getByRole('dialog', { name: 'Mechanic details' });

describe('a large library', () => {
  test('its first frame holds a screenful of tiles, the rest follow, and a scope or grouping change shows all of its own', async () => {
    const { page, errors } = await openFixture('cards=generated&n=200&scope=dungeon');
    const tiles = () => page.locator('.tile').count();
    // Right after the first render: the header counts every card, the grid only the first tiles.
    const first = await page.evaluate(() => [document.querySelectorAll('.tile').length, document.querySelector('.lhead .count')?.textContent]);
    expect(first[1]).toBe('180 cards');
    expect(first[0]).toBeGreaterThan(0);
    expect(first[0]).toBeLessThan(180);
    await page.waitForFunction(() => document.querySelectorAll('.tile').length === 180);
    // Every group's heading counts its cards, whether or not all of them are shown yet.
    const counts = await page.locator('.group h3 .gcount').allTextContents();
    expect(counts.reduce((n, c) => n + Number(c), 0)).toBe(180);
    await page.locator('select').selectOption('all');
    await page.waitForFunction(() => document.querySelectorAll('.tile').length === 200);
    await expect(tiles()).resolves.toBe(200);
    await expect(page.locator('.lhead .count').textContent()).resolves.toBe('200 cards');
    // Another grouping keeps the same cards but makes every tile anew: it too reaches the last one.
    await page.getByRole('button', { name: 'A-Z' }).click();
    await page.waitForFunction(() => document.querySelectorAll('.tile').length === 200 && /^[A-Z#] \d+$/.test(document.querySelector('.group h3')?.textContent ?? ''));
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('library over the card fixture', () => {
  test('groups tiles by dungeon; a tile opens the full card; Escape, the backdrop and ✕ close it', async () => {
    const { page, errors } = await openFixture('scope=dungeon');
    await expect(page.locator('.lhead .count').textContent()).resolves.toBe('7 cards');
    await expect(headings(page)).resolves.toEqual(['Ember Hold 4', 'Tidal Vault 3']);
    await expect(page.locator('.group').first().locator('.tile .name').allTextContents()).resolves.toEqual([
      'Searing Breath',
      'Cinder Bolt',
      'Festering Wound',
      'Ash Pool',
    ]);
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'mechanics-library-fixture.png'), fullPage: true });

    const open = () => page.locator('.tile', { hasText: 'Searing Breath' }).click({ position: { x: 200, y: 60 } });
    await open();
    const full = dialog(page).locator('.mcard');
    await expect(full.locator('.advice').textContent()).resolves.toBe('Step out of the cone.');
    await expect(full.locator('.role-row').allInnerTexts()).resolves.toEqual(['Tank\tFace it away.', 'DPS\tSide-step.'].map((t) => expect.stringMatching(t.replace('\t', '\\s*'))));
    await expect(full.locator('.meta').innerText()).resolves.toMatch(/Ashen Drake\s*·\s*Ember Hold\s*boss/);
    await expect(full.locator('.provenance').textContent()).resolves.toBe('Contributed by Quellmir');
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'mechanics-overlay-fixture.png') });

    await page.keyboard.press('Escape');
    await expect(dialog(page).count()).resolves.toBe(0);
    await open();
    await page.getByRole('button', { name: 'Close' }).filter({ hasText: '✕' }).click();
    await expect(dialog(page).count()).resolves.toBe(0);
    await open();
    await page.mouse.click(10, 10); // the backdrop covers the window
    await expect(dialog(page).count()).resolves.toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('one click on a tile’s name opens the details only, never the outside site as well', async () => {
    const { page, errors } = await openFixture('scope=dungeon');
    const popups: string[] = [];
    page.context().on('page', (p) => popups.push(p.url()));
    const tile = page.locator('.tile', { hasText: 'Searing Breath' });
    await expect(tile.locator('a').count()).resolves.toBe(0);
    await tile.locator('.name').click();
    await dialog(page).waitFor();
    // The full card keeps its link to the site.
    await expect(dialog(page).locator('.name a').count()).resolves.toBe(1);
    await page.waitForTimeout(300);
    expect(popups).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the overlay for a spell without a card says so', async () => {
    const { page } = await openFixture('scope=dungeon');
    await page.evaluate(() => (window as unknown as { mechanicsTest: { open(id: number): void } }).mechanicsTest.open(999_999));
    await expect(dialog(page).innerText()).resolves.toContain('No curated details for this mechanic yet.');
    await page.close();
  });

  test('raid scope without raid cards shows the raid message; filters narrow to "No mechanics match."', async () => {
    const { page } = await openFixture('scope=raid');
    await expect(page.locator('.empty p').allTextContents()).resolves.toEqual([
      'No raid mechanics curated yet.',
      expect.stringMatching(/^\s*Add cards under curation\/mechanics\/<raid>\/<encounter>\.json and run build:mechanics\.\s*$/),
    ]);
    await expect(page.locator('.empty code').allTextContents()).resolves.toEqual(['curation/mechanics/<raid>/<encounter>.json', 'build:mechanics']);
    await expect(page.locator('select option[value="all-raids"]').textContent()).resolves.toBe('All Raids (none yet)');
    await expect(page.locator('select option[value^="r:"], select option[value^="e:"]').count()).resolves.toBe(0);
    await page.locator('select').selectOption('all-dungeons');
    await page.getByRole('button', { name: 'Debuffs' }).click();
    await page.getByPlaceholder('Search name, mob, tag…').fill('zzz');
    await expect(page.locator('.empty').innerText()).resolves.toBe('No mechanics match.');
    await page.getByPlaceholder('Search name, mob, tag…').fill('bleed');
    await expect(page.locator('.lhead .count').textContent()).resolves.toBe('1 card');
    await page.close();
  });

  test('raid instances and encounters appear as options and narrow the tiles', async () => {
    const { page } = await openFixture('scope=raid&cards=raid');
    await expect(page.locator('optgroup[label="Raids"] option').allTextContents()).resolves.toEqual([
      'All Raids',
      'Ashen Crown',
      '\u00a0\u00a0— Ash Queen',
      'Spire of Night',
      '\u00a0\u00a0— Gloom Twins',
      '\u00a0\u00a0— The Hollow King',
    ]);
    await page.locator('select').selectOption('e:Spire of Night::Gloom Twins');
    await page.getByRole('button', { name: 'Caster' }).click();
    await expect(headings(page)).resolves.toEqual(['Boss mechanics 1']);
    await page.close();
  });
});

describe('learn entries in the real app', () => {
  test('"Dungeon" and "Raid" show the library with the shipped cards', async () => {
    const shipped = JSON.parse(readFileSync(join(REPO_ROOT, 'packages/data/mechanics.json'), 'utf8')) as { cards: Record<string, { kind?: string }> };
    const kinds = Object.values(shipped.cards).map((c) => c.kind);
    const raidCount = kinds.filter((k) => k === 'encounter').length;
    const dungeonCount = kinds.length - raidCount;
    const label = (n: number) => `${n} ${n === 1 ? 'card' : 'cards'}`;

    const page = await built.session.browser.newPage({ viewport: { width: 1280, height: 800 } });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(app.url);
    // A rail section shows its items while it is hovered or current.
    await page.locator('.rail .head', { hasText: 'Learn' }).hover();
    await page.locator('[data-tour="learn-dungeon"]').click();
    await expect(page.locator('.library h2').textContent()).resolves.toBe('Mechanics Library');
    await expect(page.locator('.lhead .count').textContent()).resolves.toBe(label(dungeonCount));
    await expect(page.locator('select[aria-label="Scope"]').inputValue()).resolves.toBe('all-dungeons');
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'learn-dungeon.png') });
    await page.getByPlaceholder('Search name, mob, tag…').fill('x');

    await page.locator('[data-tour="learn-raid"]').click();
    await expect(page.locator('select[aria-label="Scope"]').inputValue()).resolves.toBe('all-raids');
    // Only the scope resets; the search text stays.
    await expect(page.getByPlaceholder('Search name, mob, tag…').inputValue()).resolves.toBe('x');
    await page.getByPlaceholder('Search name, mob, tag…').fill('');
    if (raidCount === 0) await expect(page.locator('.empty p').first().textContent()).resolves.toBe('No raid mechanics curated yet.');
    else await expect(page.locator('.lhead .count').textContent()).resolves.toBe(label(raidCount));
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'learn-raid.png') });

    await page.locator('.tile').first().click({ position: { x: 200, y: 50 } });
    await expect(dialog(page).locator('.mcard .name').count()).resolves.toBe(1);
    await page.keyboard.press('Escape');
    await page.locator('.rail .head', { hasText: 'Review' }).click();
    await expect(page.locator('.library').count()).resolves.toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });
});
