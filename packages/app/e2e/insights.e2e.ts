// The Insights tab in Chromium over real logs: what it shows equals the evaluation of the real parser and
// pipeline run here; import, export, the clipboard, storage across a reload, the editor's keys and outside text.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import type { BrowserContext, Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { AnalyticsRegistry } from '../src/lib/analysis/analytics/registry';
import { EMBEDDED_MECHANICS } from '../src/lib/analysis/mechanics';
import type { RunReport } from '../src/lib/analysis/report';
import { coreAvailable, loadCore } from '../src/lib/analysis/testing';
import { loadPresetLibrary, presetApplies, type CustomMetricRule, type MetricPreset, type MetricsReport } from '../src/lib/metrics';
import { specInfo } from '../src/lib/specs';
import { ruleStats, windowChips } from '../src/lib/views/insights/rule-text';
import type { FromWorker } from '../src/lib/workers/messages';
import { defaultExtensions } from '../src/lib/workers/parse/extensions';
import { ParseWorker } from '../src/lib/workers/parse/handler';
import type { CoreExports } from '../src/lib/workers/parse/pipeline';
import { focusedName, focusOutside, REAL_LOGS, usePageInBrowser } from './harness';

const KEY = join(REAL_LOGS, 'mplus-df-10.1-dated', 'WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz');
const RAID = join(REAL_LOGS, 'raid-manaforge-2026', 'enc-3133-pull-1-fractillus.log.gz');
const SHOTS = process.env.QUELLMIR_SCREENSHOTS;
const ready = existsSync(KEY) && existsSync(RAID) && coreAvailable();
if (!ready) console.warn(`skipping the Insights browser test: needs ${KEY}, ${RAID} and the built parser core`);

/** The log parsed here by the worker's own handler, and rules evaluated over one of its runs. */
async function parsedHere(bytes: Uint8Array) {
  const sent: FromWorker[] = [];
  const worker = new ParseWorker(
    { loadCore: async () => (await loadCore()) as unknown as CoreExports, loadBundle: async () => EMBEDDED_MECHANICS, registry: new AnalyticsRegistry(), extensions: defaultExtensions },
    (m) => sent.push(m),
  );
  await worker.handle({ type: 'parse', payload: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer });
  const report = sent.find((m) => m.type === 'report')?.report as RunReport;
  return {
    report,
    async evaluate(rules: CustomMetricRule[], runIndex: number): Promise<MetricsReport> {
      await worker.handle({ type: 'evaluateMetrics', id: 1, rules, runIndex });
      const answer = sent.at(-1)!;
      if (answer.type !== 'metricsResult') throw new Error(JSON.stringify(answer));
      return answer.report as MetricsReport;
    },
  };
}

/** One preset for each of the first `n` distinct specs of the roster. */
function presetsForRoster(roster: { specId?: number }[], n: number): MetricPreset[] {
  const presets = loadPresetLibrary();
  const out: MetricPreset[] = [];
  for (const entry of roster) {
    const info = specInfo(entry.specId);
    if (!info) continue;
    const p = presets.find(
      (x) => !out.includes(x) && presetApplies(x).some((a) => a.class === info.className && a.spec === info.specName) && x.metric.target !== 'enemies',
    );
    if (p) out.push(p);
    if (out.length === n) break;
  }
  return out;
}

const built = usePageInBrowser('insights', { esWorkers: true, skip: !ready });

async function openPage(context: BrowserContext, log: string): Promise<{ page: Page; errors: string[] }> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // The log is served from memory, never copied into the project.
  await page.route('**/log.txt', (route) => route.fulfill({ status: 200, contentType: 'text/plain', body: gunzipSync(readFileSync(log)) }));
  await page.goto(`${built.server.url}insights.html`);
  await page.waitForFunction(() => document.title === 'ready');
  return { page, errors };
}

type Opened = { runIndex: number; owner: { name: string; unitId: number } | null; firstMs: number; roster: { specId?: number }[] };
const openLog = (page: Page, runIndex?: number): Promise<Opened> =>
  page.evaluate((i) => (window as never as { insightsTest: { open(u: string, i?: number): Promise<Opened> } }).insightsTest.open('./log.txt', i), runIndex);

async function watchPreset(page: Page, preset: MetricPreset) {
  await page.getByLabel('Search metrics').fill(preset.name);
  const item = page.locator(`li.item[data-key="p:${preset.id}"]`);
  await item.getByRole('button', { name: '+ watch' }).click();
  await expect.poll(() => item.getByRole('button', { name: '✓ watching' }).count()).toBe(1);
  await page.getByLabel('Search metrics').fill('');
}

const storedList = (page: Page, key: string): Promise<CustomMetricRule[]> => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? '[]'), key);

/** Every rule block's statistics and chips equal the evaluation computed here. */
async function expectBlocksEqual(page: Page, expected: MetricsReport, rules: CustomMetricRule[], firstMs: number) {
  const blocks = page.locator('.rule');
  await expect.poll(() => blocks.count()).toBe(rules.length);
  const ownerId = expected.owner?.unitId ?? null;
  for (let i = 0; i < rules.length; i++) {
    const result = expected.results[i]!;
    expect(result.ruleId).toBe(rules[i]!.id);
    const s = ruleStats(result);
    const block = blocks.nth(i);
    // A preset with no sourced cooldown stays "—" once evaluated, so wait on each block's own figures.
    await expect.poll(() => block.locator('.stats span').allTextContents()).toEqual([s.count, s.total, s.pct, s.longest]);
    const { chips, more } = windowChips(result.windows, firstMs, ownerId);
    const shown = await block.locator('.chip').allTextContents();
    expect(shown).toEqual([...chips.map((c) => c.text), ...(more > 0 ? [`+${more} more`] : [])]);
  }
  const handed = await page.evaluate(() => (window as never as { insightsTest: { windows(): unknown[] } }).insightsTest.windows().length);
  expect(handed).toBe(expected.results.reduce((n, r) => n + r.windows.length, 0));
}

describe.skipIf(!ready)('the Insights tab in Chromium', () => {
  test('the Uldaman key: presets of its players and an own rule show the real evaluation; import, export, reload and keys', async () => {
    const context = await built.session.browser.newContext({ viewport: { width: 1100, height: 900 } });
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const { page, errors } = await openPage(context, KEY);
    const here = await parsedHere(gunzipSync(readFileSync(KEY)));
    const opened = await openLog(page);
    expect(here.report.runs[opened.runIndex]!.run.contentType).toBe('mplus');
    const owner = here.report.owner!;
    expect(await page.locator('h2').textContent()).toBe(`Custom metrics · you: ${owner.name}`);

    for (const p of presetsForRoster(opened.roster, 3)) await watchPreset(page, p);

    // An own rule through the editor: the preview names the log owner; Escape saves a valid editor.
    await page.getByRole('button', { name: 'Create metric' }).click();
    const editor = page.getByRole('dialog', { name: 'Create metric' });
    await expect.poll(() => editor.locator('.preview').textContent()).toBe(`Finds every window where you (${owner.name})'s Maelstrom is > 0.`);
    await editor.getByLabel(/^For/).selectOption('players');
    await editor.getByLabel(/^Resource/).selectOption({ label: 'Mana' });
    await editor.getByRole('spinbutton', { name: 'value' }).fill('40000');
    await editor.getByLabel(/^Is/).selectOption('<');
    await page.keyboard.press('Escape');
    await expect.poll(() => editor.count()).toBe(0);

    let rules = await storedList(page, 'customMetricRules');
    expect(rules.map((r) => r.label).at(-1)).toBe('players Mana < 40000');
    expect(rules).toHaveLength(4);
    await expectBlocksEqual(page, await here.evaluate(rules, opened.runIndex), rules, opened.firstMs);

    // An invalid editor closes on Escape with nothing changed. Opened by keyboard it takes the focus into
    // its first field and keeps Tab inside; closing gives the focus back to its button.
    await page.getByRole('button', { name: 'Create metric' }).focus();
    await page.keyboard.press('Enter');
    const keyed = page.getByRole('dialog', { name: 'Create metric' });
    const when = keyed.getByLabel(/^When/);
    await expect.poll(() => when.evaluate((el) => el === document.activeElement)).toBe(true);
    await when.selectOption('aura');
    expect(await focusOutside(page, keyed)).toBe(0);
    await page.keyboard.press('Escape');
    expect(await storedList(page, 'customMetricRules')).toEqual(rules);
    expect(await focusedName(page)).toBe('Create metric');

    // A pasted pack with one bad item and a rule labelled with markup.
    const markup = '<img src=x onerror="document.title=\'owned\'">bold';
    await page.getByRole('button', { name: 'Import' }).click();
    await page.getByLabel('Metrics JSON').fill(JSON.stringify({ rules: [{ label: markup, target: 'players', subject: { kind: 'aura', spellId: 1 } }, 'oops'] }));
    await page.locator('.panel').getByRole('button', { name: 'Import' }).click();
    await expect.poll(() => page.locator('p.status').textContent()).toBe('added 1 metric (saved to your library + active) · 1 skipped: item 2: not an object');
    await expect.poll(() => page.locator('.rule').count()).toBe(5);
    expect(await page.locator('.rule .text').nth(4).textContent()).toContain(markup);
    expect(await page.locator('.insights img').count()).toBe(0);
    expect(await page.locator('li.item .tag.saved').count()).toBe(2);

    // Export, copy, read the clipboard back.
    await page.getByRole('button', { name: 'Export' }).click();
    const exported = await page.getByLabel('Exported metrics JSON').inputValue();
    expect(JSON.parse(exported).rules).toHaveLength(5);
    await page.getByRole('button', { name: 'Copy to clipboard' }).click();
    await expect.poll(() => page.locator('.copied').count()).toBe(1);
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(exported);

    // A reload keeps the watchlist and the library.
    rules = await storedList(page, 'customMetricRules');
    const library = await storedList(page, 'customMetricLibrary');
    await page.reload();
    await page.waitForFunction(() => document.title === 'ready');
    await openLog(page);
    await expect.poll(() => page.locator('.rule').count()).toBe(5);
    expect(await storedList(page, 'customMetricRules')).toEqual(rules);
    expect(await page.locator('li.item .tag.saved').count()).toBe(library.length);
    await expectBlocksEqual(page, await here.evaluate(rules, opened.runIndex), rules, opened.firstMs);

    // Open a watched rule and take the picture with the editor open.
    await page.locator('.rule .text').first().click();
    await expect.poll(() => page.getByRole('dialog').count()).toBe(1);
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'insights-editor.png'), fullPage: false });
    await page.keyboard.press('Escape');
    expect(await page.title()).toBe('ready');
    expect(errors).toEqual([]);
    await context.close();
  });

  test('a raid pull: presets of its players show the real evaluation', async () => {
    const context = await built.session.browser.newContext({ viewport: { width: 1100, height: 900 } });
    const { page, errors } = await openPage(context, RAID);
    const here = await parsedHere(gunzipSync(readFileSync(RAID)));
    const opened = await openLog(page);
    for (const p of presetsForRoster(opened.roster, 3)) await watchPreset(page, p);
    const rules = await storedList(page, 'customMetricRules');
    expect(rules).toHaveLength(3);
    await expectBlocksEqual(page, await here.evaluate(rules, opened.runIndex), rules, opened.firstMs);
    expect(errors).toEqual([]);
    await context.close();
  });
});
