// The Overview, Role Review and Mechanics views in Chromium, over reports computed here by the real parser
// and pipeline: a fixture log whose names hold markup, the sample key, and real logs.
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import type { RunReport } from '../src/lib/analysis/report';
import { log, units } from '../src/lib/analysis/testing/log-builder';
import { realBytes } from '../src/lib/analysis/testing/real-text';
import { readdirSync } from 'node:fs';
import { FREEHOLD, RAID_DIR, ULDAMAN_DATED, joinedRaidPulls, realLogsPresent } from '../src/lib/views/testing/real-logs';
import { coreAvailable, reportOf } from '../src/lib/views/testing/report';
import { APP_DIR, usePageInBrowser } from './harness';

const SHOTS = process.env.QUELLMIR_SCREENSHOTS;
const SAMPLE = join(APP_DIR, 'public', 'sample', 'Quellmir_Skyreach_7_anonymized.txt.bin');
const TABS = ['overview', 'role', 'mechanics'] as const;

const MARKUP = '<img src=x onerror=window.__pwned=1>';
/** A short timed key whose player, spell and boss names hold markup. */
function markupLog(): string {
  const mage = { ...units.player('x', 1), name: `${MARKUP}-Realm` };
  const priest = { ...units.player('Healer', 2), name: 'Priest<b>bold</b>-Realm' };
  const mob = units.npc(76132, 'Soaring Chakram Master');
  const b = log().header().zoneChange(0, 1209, 'Skyreach', 8).challengeStart(1000, 'Skyreach', 1209, 161, 7, [9]);
  for (let s = 2; s <= 20; s++) {
    b.damage(s * 1000, mage, mob, { spellId: 133, spellName: `Fireball${MARKUP}`, amount: 50_000 });
    // A known avoidable mechanic, written under a name with markup.
    b.damage(s * 1000 + 100, mob, priest, { spellId: 86292, spellName: `Shield<svg onload=window.__pwned=2>`, amount: 9000 });
  }
  b.encounterStart(5000, 1698, `Boss<script>window.__pwned=3</script>`, 8).encounterEnd(15_000, 1698, `Boss<script>window.__pwned=3</script>`, 8, true, 10_000);
  b.unitEvent(6000, 'SPELL_INTERRUPT', mage, mob, [2139, `Counterspell${MARKUP}`, 64], '152814', '"Shadow Bolt"', '32');
  b.unitDied(18_000, priest);
  b.challengeEnd(21_000, 1209, 1, 7, 20_000);
  return b.text();
}

// Each log is parsed once for the whole file.
const reports = new Map<string, Promise<RunReport>>();
const cachedReport = (key: string, bytes: () => Uint8Array) => {
  if (!reports.has(key)) reports.set(key, reportOf(bytes()));
  return reports.get(key)!;
};
const sampleReport = () => cachedReport('sample', () => gunzipSync(readFileSync(SAMPLE)));
const uldamanReport = () => cachedReport('uldaman', () => realBytes(ULDAMAN_DATED));

const skip = !coreAvailable() ? 'the wasm parser is not built' : '';
const built = usePageInBrowser('views', { skip: !!skip });

type ViewsApi = {
  load(r: RunReport): void;
  show(tab: string, run?: number, options?: object): number;
  seeks: Array<{ ms: number; label?: string; seekMs: number; highlight: { startMs: number; endMs: number; label?: string }; seq: number }>;
  celebrations: Array<{ kind: string; stars: number; label: string }>;
  chimes(): number;
  sound(on: boolean): void;
};
declare const views: ViewsApi;

/** The page gets the one run it shows (as run 0): a whole report is slow to hand over. */
async function openPage(full: RunReport, run = 0): Promise<{ page: Page; errors: string[] }> {
  const report = { ...full, runs: [full.runs[run]!] };
  const page = await built.session.browser.newPage({ viewport: { width: 800, height: 1000 } });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${built.server.url}views.html`);
  await page.waitForFunction(() => document.title === 'ready');
  await page.evaluate((r) => views.load(r), report);
  return { page, errors };
}

const show = (page: Page, tab: string, run = 0, options: object = {}) =>
  page.evaluate(([t, r, o]) => views.show(t as string, r as number, o as object), [tab, run, options] as const);
const runIndex = (report: RunReport, pick: (r: RunReport['runs'][number]) => boolean) => report.runs.findIndex(pick);

async function shot(page: Page, name: string) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`), fullPage: true });
}

describe.skipIf(skip !== '')('review views', () => {
  test('names with markup from the log show as text in every view and create no element', async () => {
    const report = await reportOf(new TextEncoder().encode(markupLog()));
    const run = report.runs.findIndex((r) => r.run.dungeonName === 'Skyreach');
    const { page, errors } = await openPage(report, run);
    for (const tab of TABS) {
      await show(page, tab);
      const text = await page.locator('#root').innerText();
      expect(text, tab).toContain(MARKUP);
      await expect(page.locator('#root img, #root script, #root svg[onload], #root b:text-is("bold")').count()).resolves.toBe(0);
    }
    // Every name reached the page: the boss, the spells, both players.
    await show(page, 'overview');
    const overview = await page.locator('#root').innerText();
    expect(overview).toContain('Boss<script>window.__pwned=3</script>');
    expect(overview).toContain('Shield<svg onload=window.__pwned=2>');
    expect(overview).toContain('Priest<b>bold</b>-Realm');
    await show(page, 'role');
    await expect(page.locator('#root').innerText()).resolves.toContain(`Log owner: ${MARKUP}-Realm`);
    await expect(page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).resolves.toBeUndefined();
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the sample key celebrates a personal best once, and chimes only with the sound on', async () => {
    const report = await sampleReport();
    const run = runIndex(report, (r) => r.run.dungeonName === 'Skyreach');
    const { page, errors } = await openPage(report, run);
    await show(page, 'overview');
    const first = await page.evaluate(() => ({ list: [...views.celebrations], chimes: views.chimes() }));
    expect(first.list).toEqual([{ kind: 'pb', stars: expect.any(Number), label: 'Skyreach +7' }]);
    expect(first.chimes).toBe(0);
    // Reopening the run, here or after a reload, celebrates no more.
    await show(page, 'overview');
    await page.reload();
    await page.waitForFunction(() => document.title === 'ready');
    await page.evaluate((r) => views.load(r), { ...report, runs: [report.runs[run]!] });
    await show(page, 'overview');
    await expect(page.evaluate(() => views.celebrations.length)).resolves.toBe(0);
    await shot(page, 'views-sample-overview');

    // A fresh profile with the sound on chimes with the celebration.
    const fresh = await openPage(report, run);
    await fresh.page.evaluate(() => views.sound(true));
    await show(fresh.page, 'overview');
    await expect(fresh.page.evaluate(() => [views.celebrations.length, views.chimes()])).resolves.toEqual([1, 1]);
    expect([...errors, ...fresh.errors]).toEqual([]);
    await page.close();
    await fresh.page.close();
  });

  test.skipIf(!realLogsPresent())('Uldaman +10: moments and a clickable highlight seek with their times and labels', async () => {
    const report = await uldamanReport();
    const run = runIndex(report, (r) => r.run.dungeonName?.startsWith('Uldaman') === true);
    const result = report.runs[run]!;
    const { page, errors } = await openPage(report, run);
    await show(page, 'overview');
    const moments = page.locator('[data-card="moments"] button.moment');
    const count = await moments.count();
    expect(count).toBeGreaterThan(6);
    const first = moments.first();
    const label = await first.locator('.label').innerText();
    const kind = (await first.locator('.icon').innerText()) === '⚔' ? 'pull' : 'death';
    await first.click();
    const [seek] = await page.evaluate(() => views.seeks);
    expect(seek!.label).toBe(`${kind}: ${label}`);
    expect(seek!.seekMs).toBe(seek!.ms - 10_000);
    expect(seek!.highlight).toEqual({ startMs: seek!.ms - 10_000, endMs: seek!.ms, label: seek!.label });
    // The moment's m:ss is its time since the run's first record.
    const clock = await first.locator('.clock').innerText();
    const s = Math.round((seek!.ms - result.firstMs!) / 1000);
    expect(clock).toBe(`${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`);

    const clickable = page.locator('[data-card="highlights"] button.highlight');
    if ((await clickable.count()) > 0) {
      const title = await clickable.first().locator('b').innerText();
      await clickable.first().click();
      await expect(page.evaluate(() => views.seeks.at(-1)!.label)).resolves.toBe(title);
    }
    for (const tab of TABS) {
      await show(page, tab);
      await shot(page, `views-uldaman-${tab}`);
    }
    expect(errors).toEqual([]);
    await page.close();
  });

  test.skipIf(!realLogsPresent())('the untouched Freehold key: times and rates read "—", moments seek nowhere, no NaN, undefined, null or 0 DPS', async () => {
    const report = await reportOf(realBytes(FREEHOLD));
    const run = runIndex(report, (r) => r.run.dungeonName === 'Freehold');
    const { page, errors } = await openPage(report, run);
    for (const tab of [...TABS, 'deaths', 'pulls']) {
      await show(page, tab);
      const text = await page.locator('#root').innerText();
      expect(text, tab).not.toMatch(/NaN|undefined|null|\b0(\.0)? ?(DPS|HPS)\b|over 0:00/i);
      await shot(page, `views-freehold-${tab}`);
    }
    // Its stamps have no year: the rates and the span are unknown, the amounts are not.
    await show(page, 'role');
    await expect(page.locator('[data-card="damage"] .big').innerText()).resolves.toMatch(/^— overall DPS · [\d.]+[KMB] over —$/);
    const rows = await page.locator('[data-card="damage"] .bars .label').allInnerTexts();
    expect(rows.length).toBeGreaterThan(0);
    for (const label of rows) expect(label).toMatch(/^[\d.]+[KMB]? · — dps$/);
    await expect(page.locator('[data-card="healing"] .big b').innerText()).resolves.toBe('—');
    await show(page, 'pulls');
    const starts = await page.locator('#root .time').allInnerTexts();
    expect(starts.length).toBeGreaterThan(0);
    expect(new Set(starts)).toEqual(new Set(['—']));
    await show(page, 'overview');
    const clocks = await page.locator('[data-card="moments"] .clock').allInnerTexts();
    expect(clocks.length).toBeGreaterThan(0);
    expect(new Set(clocks)).toEqual(new Set(['—']));
    await expect(page.locator('[data-card="moments"] button.moment:not([disabled])').count()).resolves.toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  test.skipIf(!realLogsPresent())('the lens re-renders the role advice and is kept; "?" marks show their tip on keyboard focus', async () => {
    const report = await uldamanReport();
    const run = runIndex(report, (r) => r.run.dungeonName?.startsWith('Uldaman') === true);
    const { page, errors } = await openPage(report, run);
    await show(page, 'mechanics');
    const select = page.getByLabel('Lens');
    await select.selectOption('all');
    await expect(page.locator('.hint').innerText()).resolves.toBe('showing advice for every role');
    await expect(page.evaluate(() => localStorage.getItem('wow.mechanicsLens'))).resolves.toBe('all');
    const roles = await page.locator('.role-advice .role').allInnerTexts();
    await select.selectOption('tank');
    const tankRoles = await page.locator('.role-advice .role').allInnerTexts();
    expect(new Set(tankRoles).size <= 1 && tankRoles.every((r) => r === 'tank')).toBe(true);
    expect(roles.length).toBeGreaterThanOrEqual(tankRoles.length);
    // A new view of the run starts from the stored lens.
    await show(page, 'mechanics');
    await expect(select.inputValue()).resolves.toBe('tank');

    // A mechanic with a card opens the one details overlay.
    const details = page.getByRole('button', { name: 'Details' }).first();
    if ((await details.count()) > 0) {
      await details.click();
      const dialog = page.getByRole('dialog', { name: 'Mechanic details' });
      await dialog.waitFor();
      await page.keyboard.press('Escape');
      await expect(dialog.count()).resolves.toBe(0);
    }

    await show(page, 'role');
    await page.locator('button.help').first().focus();
    await expect(page.locator('.app-tip').innerText()).resolves.not.toBe('');
    await page.keyboard.press('Tab');
    await expect(page.locator('.app-tip').count()).resolves.toBeLessThanOrEqual(1);
    expect(errors).toEqual([]);
    await page.close();
  });

  test.skipIf(!realLogsPresent())('the seven raid pulls joined: every tab without NaN, undefined or null', async () => {
    const files = readdirSync(RAID_DIR).filter((f) => f.endsWith('.log.gz')).map((f) => join(RAID_DIR, f));
    const report = await reportOf(joinedRaidPulls(files));
    const run = runIndex(report, (r) => r.run.contentType === 'raid');
    const { page, errors } = await openPage(report, run);
    for (const tab of TABS) {
      await show(page, tab);
      expect(await page.locator('#root').innerText(), tab).not.toMatch(/NaN|undefined|null/);
      await shot(page, `views-raid-${tab}`);
    }
    await show(page, 'overview');
    await expect(page.locator('[data-card="moments"] button.moment .badge').count()).resolves.toBe(7);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the two comparison cards from a comparison record; an encounter bar never narrower than 0.6 %', async () => {
    const report = await sampleReport();
    const run = runIndex(report, (r) => r.run.dungeonName === 'Skyreach');
    const { page, errors } = await openPage(report, run);
    const comparison = {
      sampleSize: 41,
      dungeon: 'Skyreach',
      keyLevel: 7,
      duration: { you: 1_500_000, median: 1_620_000, betterThanPct: 62 },
      raidDps: { you: 410_000, median: 455_000, betterThanPct: 31 },
      deaths: { you: 1, median: 3 },
      encounters: {
        axisMs: 1_800_000,
        sampleSize: 41,
        rows: [
          { name: 'Ranjit', heat: [0.1, 0.9, 0.3, 0], medianStartMs: 300_000, youStartMs: 280_000, youEndMs: 281_000 },
          { name: 'High Sage Viryx', heat: [0, 0.2, 1, 0.4], medianStartMs: 1_400_000, youStartMs: 1_350_000, youEndMs: 1_500_000 },
        ],
      },
    };
    await show(page, 'overview', 0, { comparison });
    const compare = page.locator('[data-card="compare"]');
    await expect(compare.locator('h3').innerText()).resolves.toBe('How this run compares · Skyreach +7 · vs 41 other runs');
    await expect(compare.locator('li').allInnerTexts()).resolves.toEqual([
      expect.stringMatching(/^Time\s+25:00\s+median 27:00\s+faster than 62%$/),
      expect.stringMatching(/^Raid DPS\s+410\.0K\s+median 455\.0K\s+higher than 31%$/),
      expect.stringMatching(/^Deaths\s+1\s+median 3\s+at or below average$/),
    ]);
    const timing = page.locator('[data-card="timing"]');
    await expect(timing.locator('h3').innerText()).resolves.toBe('Encounter timing vs others · same route · 41 runs');
    const widths = await timing.locator('.you').evaluateAll((els) => els.map((e) => (e as HTMLElement).style.width));
    expect(widths[0]).toBe('0.6%');
    expect(parseFloat(widths[1]!)).toBeCloseTo((150_000 / 1_800_000) * 100, 3);
    await expect(timing.locator('.you').first().getAttribute('title')).resolves.toBe('you: 4:40–4:41');
    await expect(timing.locator('.tick').first().getAttribute('title')).resolves.toBe('median start 5:00');
    await shot(page, 'views-sample-compare');
    // Without a comparison both cards are gone.
    await show(page, 'overview');
    await expect(page.locator('[data-card="compare"], [data-card="timing"]').count()).resolves.toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  test.skipIf(!existsSync(SAMPLE))('without a seek callback a moment offers no seek', async () => {
    const report = await sampleReport();
    const { page } = await openPage(report);
    await show(page, 'overview', 0, { noSeek: true });
    await expect(page.locator('[data-card="moments"] button.moment:not([disabled])').count()).resolves.toBe(0);
    await expect(page.locator('[data-card="highlights"] button').count()).resolves.toBe(0);
    await page.close();
  });
});
