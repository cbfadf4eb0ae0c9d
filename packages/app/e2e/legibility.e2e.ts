// The app can be read: axe-core finds no serious violation on its pages; every number of the report stays
// whole at the four window sizes (screenshots in e2e-artifacts); a window too narrow for the side panel keeps
// the stage; and with the outside icon host out of reach every spec and spell still shows as letters.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { APP_DIR, buildFakeShellScript, REAL_LOGS, skipTour, useAppInBrowser } from './harness';
import { signedInDesktop, useServedWithFakeService } from './service-harness';

const DATED = join(REAL_LOGS, 'mplus-df-10.1-dated');
// A Death Knight, a Priest, a Druid, an Evoker and a Paladin; and two Shamans.
const UNDERROT = join(DATED, 'WoWCombatLog-051023_160438_14_the-underrot.txt.gz');
const VORTEX = join(DATED, 'WoWCombatLog-051323_095734_10_the-vortex-pinnacle.txt.gz');
const present = existsSync(UNDERROT) && existsSync(VORTEX);
if (!present) console.warn(`real logs not found under ${DATED}; skipping the report's checks`);
const TEST_DIST = join(APP_DIR, 'dist-test');
const SHOTS = join(APP_DIR, 'e2e-artifacts', 'legibility');
const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const TABS = ['overview', 'pulls', 'role', 'mechanics', 'deaths', 'insights'] as const;
const SIZES = [
  [900, 600],
  [1000, 700],
  [1280, 800],
  [1600, 1000],
] as const;

const app = useAppInBrowser();
const tmp = mkdtempSync(join(tmpdir(), 'quellmir-legibility-'));
let shellScript = '';
const logs: Record<string, string> = {};

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  shellScript = await buildFakeShellScript(join(tmp, 'shell'));
  if (!present) return;
  for (const [name, gz] of [['underrot', UNDERROT], ['vortex', VORTEX]]) {
    logs[name] = join(tmp, `${name}.txt`);
    writeFileSync(logs[name]!, gunzipSync(readFileSync(gz!)));
  }
});
afterAll(() => rmSync(tmp, { recursive: true, force: true }));

/** A fresh page past the tour and the sharing note, with its page errors. */
async function openPage(options: { width?: number; height?: number; shell?: boolean; context?: BrowserContext } = {}) {
  const { width = 1280, height = 800 } = options;
  const page = options.context ? await options.context.newPage() : await app.session.browser.newPage({ viewport: { width, height } });
  if (options.context) await page.setViewportSize({ width, height });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await skipTour(page);
  await page.addInitScript(() => {
    const record = JSON.parse(localStorage.getItem('wow.settings.v1') ?? '{}') as object;
    localStorage.setItem('wow.settings.v1', JSON.stringify({ ...record, madeChoice: true }));
  });
  if (options.shell) await page.addInitScript({ content: shellScript });
  await page.goto(app.server.url);
  await page.locator('.drop').waitFor();
  return { page, errors };
}

/** Loads a log and moves the replay to its middle, where cards, meters and feeds all show numbers. */
async function loadAtMiddle(page: Page, log: string) {
  await page.setInputFiles('input[type=file]', log);
  await page.locator('[data-testid=replay-clock]').waitFor({ timeout: 120_000 });
  const chart = page.locator('[data-testid=replay] .chart');
  const box = (await chart.boundingBox())!;
  await chart.click({ position: { x: box.width / 2, y: box.height / 2 } });
  await page.locator('[data-testid=player-card] .bar.power:not(.placeholder)').first().waitFor();
}

/** The serious and critical violations axe-core finds on the page, one line per element. */
async function axeViolations(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE });
  return page.evaluate(async () => {
    type Result = { violations: { id: string; impact?: string; nodes: { target: string[]; failureSummary?: string }[] }[] };
    const axe = (window as unknown as { axe: { run(ctx: Document, o: object): Promise<Result> } }).axe;
    const { violations } = await axe.run(document, { resultTypes: ['violations'] });
    return violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')} — ${n.failureSummary ?? ''}`));
  });
}

/**
 * Numbers of the workspace that a box cuts: a text holding a number (not digits inside a word, as a realm's
 * name has) that runs past an ancestor which clips it (overflow hidden or clip, or an ellipsis).
 */
function cutNumbers(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const NUMBER = /(?<![\p{L}\d])\d[\d,.:]*(?:[KMB%s]|ms)?(?![\p{L}\d])/u;
    const out: string[] = [];
    const root = document.querySelector('.workspace')!;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || !NUMBER.test(n.textContent ?? '') || getComputedStyle(el).visibility === 'hidden') continue;
      const range = document.createRange();
      range.selectNodeContents(n);
      const rects = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
      if (rects.length === 0) continue;
      for (let a: Element | null = el; a && a !== root; a = a.parentElement) {
        const overflow = getComputedStyle(a).overflowX;
        if (overflow !== 'hidden' && overflow !== 'clip') continue;
        const box = a.getBoundingClientRect();
        if (rects.some((r) => r.left < box.left - 1 || r.right > box.right + 1)) {
          out.push(`"${n.textContent!.trim().slice(0, 40)}" in .${[...el.classList].join('.')} cut by .${[...a.classList].join('.')}`);
          break;
        }
      }
    }
    return out;
  });
}

const tab = (page: Page, id: string) => page.locator(`[data-tour="${id}"]`);

/** Opens a review tab in the side panel (a click on the tab open already would collapse it). */
async function showTab(page: Page, id: string) {
  if ((await page.locator(`aside.panel.open .review-view[data-tab="${id}"]`).count()) === 0) await tab(page, id).click();
  await page.locator(`aside.panel.open .review-view[data-tab="${id}"]`).waitFor();
}

test('axe-core finds no serious violation on the start page', async () => {
  const { page, errors } = await openPage();
  // A fresh profile: the bell's badge shows "9+" in its critical look.
  await expect(page.getByTestId('bell-badge').innerText()).resolves.toBe('9+');
  expect(await axeViolations(page)).toEqual([]);
  expect(errors).toEqual([]);
  await page.close();
});

// One desktop page, cut off from every host but its own, over one real key, shared by the checks below: its
// icons, axe-core on each tab, the metric editor and the History, and its numbers at the four window sizes.
describe.skipIf(!present)('a real key without the outside hosts', () => {
  let context: BrowserContext;
  let page: Page;
  let errors: string[];
  const blocked = new Set<string>();

  beforeAll(async () => {
    context = await app.session.browser.newContext();
    const local = new URL(app.server.url).host;
    await context.route('**/*', (route) => {
      const url = new URL(route.request().url());
      if (url.host === local) return route.continue();
      blocked.add(url.host);
      return route.abort('internetdisconnected');
    });
    ({ page, errors } = await openPage({ width: 1280, height: 800, shell: true, context }));
    await loadAtMiddle(page, logs.underrot!);
  });
  afterAll(async () => {
    expect(errors).toEqual([]);
    await context?.close();
  });

  test('every spec shows its initials on its class colour, every spell chip its first letter; no image is an empty box', async () => {
    expect(blocked.size).toBeGreaterThan(0);
    const marks = await page.evaluate(() => {
      const shown = (e: Element) => e.getBoundingClientRect().width > 0;
      const text = (e: Element | null) => (e as HTMLElement | null)?.innerText.trim() ?? '';
      return {
        specs: [...document.querySelectorAll('.spec-icon')].filter(shown).map((e) => ({ label: e.getAttribute('aria-label'), text: text(e), img: e.querySelector('img') !== null })),
        chips: [...document.querySelectorAll('[data-testid=player-card] .chip, [data-testid=player-card] .cd')].filter(shown).map((e) => text(e.querySelector('.letter'))),
        broken: [...document.images].filter((i) => shown(i) && i.complete && i.naturalWidth === 0).map((i) => i.src),
      };
    });
    expect(marks.specs.length).toBeGreaterThan(5);
    for (const s of marks.specs) expect([s.text, s.img], s.label ?? '').toEqual([expect.stringMatching(/^[A-Z]{2}$/), false]);
    expect(marks.specs.map((s) => s.label)).toContain('Unholy Death Knight');
    expect(marks.chips.length).toBeGreaterThan(0);
    for (const letter of marks.chips) expect(letter).toMatch(/^[\p{Lu}\p{N}?]$/u);
    expect(marks.broken).toEqual([]);
    await page.screenshot({ path: join(SHOTS, 'offline-icons.png') });
  });

  test('axe-core finds no serious violation on each tab beside the replay, in the metric editor and on the History', async () => {
    for (const id of TABS) {
      await showTab(page, id);
      expect(await axeViolations(page), id).toEqual([]);
    }
    // General guidance that several mechanics share is read once.
    await showTab(page, 'mechanics');
    const tips = await page.locator('[data-card=avoidable] .tip').allInnerTexts();
    expect(tips.length).toBeGreaterThan(0);
    expect(new Set(tips).size).toBe(tips.length);
    await showTab(page, 'insights');
    await page.getByRole('button', { name: 'Create metric' }).click();
    await page.getByRole('dialog', { name: 'Create metric' }).waitFor();
    expect(await axeViolations(page), 'metric editor').toEqual([]);
    await page.getByRole('dialog', { name: 'Create metric' }).getByRole('button', { name: 'Cancel' }).click();
    await tab(page, 'history').click();
    await page.locator('.history .row').first().waitFor({ timeout: 30_000 });
    expect(await axeViolations(page), 'history').toEqual([]);
  });

  test.each(SIZES)('every number stays whole at %i×%i on every tab', async (width, height) => {
    await page.setViewportSize({ width, height });
    const cut: string[] = [];
    for (const id of TABS) {
      await showTab(page, id);
      cut.push(...(await cutNumbers(page)).map((c) => `${id}: ${c}`));
      await page.screenshot({ path: join(SHOTS, `${width}x${height}-${id}.png`) });
    }
    expect(cut).toEqual([]);
    // The whole page stays inside the window.
    await expect(page.evaluate(() => document.documentElement.scrollWidth)).resolves.toBeLessThanOrEqual(width);
  });

  test('every number stays whole in the compact cards at 900×600', async () => {
    await page.setViewportSize({ width: 900, height: 600 });
    await showTab(page, 'overview');
    await page.getByRole('button', { name: 'Compact player cards' }).click();
    expect(await cutNumbers(page)).toEqual([]);
    await page.locator('[data-testid=player-card]').first().scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(SHOTS, '900x600-compact-cards.png') });
    await page.getByRole('button', { name: 'Expand player cards' }).click();
  });
});

test('a window too narrow for the side panel beside the stage closes it; opened, it lies over the stage', async () => {
  const { page, errors } = await openPage({ width: 500, height: 700 });
  const stageWidth = () => page.locator('main.stage').evaluate((e) => e.getBoundingClientRect().width);
  const panelWidth = () => page.locator('aside.panel').evaluate((e) => e.getBoundingClientRect().width);
  await page.getByRole('button', { name: 'Try a Sample Log' }).click();
  await page.locator('[data-testid=replay-clock]').waitFor({ timeout: 120_000 });
  const stage = await stageWidth();
  expect(stage).toBeGreaterThan(380);
  expect(await panelWidth()).toBe(0);
  await tab(page, 'role').click();
  await expect.poll(panelWidth).toBe(320);
  expect(await stageWidth()).toBe(stage);
  await expect(page.evaluate(() => document.documentElement.scrollWidth)).resolves.toBe(500);
  // The top bar's buttons stay in the window.
  const right = await page.getByRole('button', { name: 'Account & Settings' }).evaluate((e) => e.getBoundingClientRect().right);
  expect(right).toBeLessThanOrEqual(500);
  await page.screenshot({ path: join(SHOTS, '500x700-panel-over-stage.png') });
  // Widened past the room the panel needs, it sits beside the stage again.
  await page.setViewportSize({ width: 1280, height: 800 });
  await expect.poll(() => page.locator('aside.panel.over').count()).toBe(0);
  expect(await stageWidth()).toBeGreaterThanOrEqual(380);
  expect(errors).toEqual([]);
  await page.close();
});

describe.skipIf(!existsSync(join(TEST_DIST, 'index.html')))('the Group Finder, signed in against the fake service', () => {
  const served = useServedWithFakeService(TEST_DIST);

  test('axe-core finds no serious violation on its pools, characters and board', async () => {
    const page = await app.session.browser.newPage({ viewport: { width: 1280, height: 900 } });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await signedInDesktop(page, served.fake, shellScript, 'legible');
    await page.goto(served.server.url);
    await page.locator('.rail').getByText('Groups', { exact: true }).first().click();
    await page.getByRole('region', { name: 'Group Finder' }).waitFor();
    await page.waitForLoadState('networkidle');
    await page.screenshot({ path: join(SHOTS, 'group-finder.png') });
    expect(await axeViolations(page)).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });
});
