// The Pulls tab in Chromium over reports computed here by the real parser and pipeline: the dated Uldaman key,
// the seven raid pulls joined in time order and the undated Freehold key; checked against the logs' own lines.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import type { RunResult } from '../src/lib/analysis/report';
import { realBytes, realLogs, textLines } from '../src/lib/analysis/testing/real-text';
import { FREEHOLD, ULDAMAN_DATED, joinedRaidPulls, realLogsPresent, textMoments } from '../src/lib/views/testing/real-logs';
import { coreAvailable, reportOf } from '../src/lib/views/testing/report';
import { usePageInBrowser } from './harness';

const SHOTS = process.env.QUELLMIR_SCREENSHOTS;
const skip = !coreAvailable() ? 'the wasm parser is not built' : !realLogsPresent() ? 'the real logs are absent' : '';
if (skip) console.warn(`skipping the Pulls browser test: ${skip}`);

const built = usePageInBrowser('pulls', { skip: !!skip });

declare const pulls: { show(r: RunResult): void; seeks: Array<{ ms: number; label?: string; window?: { startMs: number; endMs: number } }> };

async function openRun(run: RunResult): Promise<{ page: Page; errors: string[] }> {
  const page = await built.session.browser.newPage({ viewport: { width: 760, height: 1000 } });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${built.server.url}pulls.html`);
  await page.waitForFunction(() => document.title === 'ready');
  await page.evaluate((r) => pulls.show(r), run);
  return { page, errors };
}

const heading = async (page: Page) => ((await page.locator('h3').textContent()) ?? '').replace(/\s+/g, ' ').trim();
const seeks = (page: Page) => page.evaluate(() => pulls.seeks.slice());

async function shot(page: Page, name: string) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`), fullPage: true });
}

describe.skipIf(skip !== '')('the Pulls tab', () => {
  test('the Uldaman key lists its segments; its bosses carry the outcome of their end lines; a row seeks with its window', async () => {
    const report = await reportOf(realBytes(ULDAMAN_DATED));
    const run = report.runs.find((r) => r.run.contentType === 'mplus')!;
    const { page, errors } = await openRun(run);
    const segments = run.segments.map((s) => s.segment);
    expect(await heading(page)).toMatch(new RegExp(`^Pulls · ${segments.length}( \\d+% forces)?$`));
    const rows = page.locator('button.row');
    expect(await rows.count()).toBe(segments.length);

    const lines = textLines(realBytes(ULDAMAN_DATED)).filter((l) => l.ms >= run.run.startMs! && l.ms <= run.run.endMs!);
    const bosses = textMoments(lines).filter((m) => m.kind === 'boss');
    expect(bosses.length).toBeGreaterThan(0);
    const bossRows = page.locator('button.row.boss');
    expect(await bossRows.count()).toBe(bosses.length);
    for (let k = 0; k < bosses.length; k++) {
      const text = await bossRows.nth(k).innerText();
      expect(text).toContain(bosses[k]!.label);
      expect(text).toContain(bosses[k]!.outcome === 'kill' ? '✓ kill' : '✗ wipe');
    }
    expect(await page.locator('#root').innerText()).not.toContain('NaN');

    const first = segments[0]!;
    await rows.first().click();
    const name = first.kind === 'encounter' ? first.name : (first.mdt?.title ?? 'trash');
    expect(await seeks(page)).toEqual([
      { ms: first.startMs, label: `${first.kind === 'encounter' ? 'boss' : 'pull'}: ${name}`, window: { startMs: first.startMs, endMs: first.endMs } },
    ]);
    await shot(page, 'pulls-uldaman');
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the seven raid pulls: six bosses, five killed, Dimensius with two pulls that expand into Pull 1 and Pull 2', async () => {
    const report = await reportOf(joinedRaidPulls(realLogs('raid-manaforge-2026')));
    const run = report.runs.find((r) => Array.isArray(r.bosses))!;
    const { page, errors } = await openRun(run);
    expect(await heading(page)).toBe('Bosses · 6');
    const groups = page.locator('.group');
    expect(await groups.count()).toBe(6);
    expect(await page.locator('.bossline .badge.good').count()).toBe(5);
    const dimensius = groups.filter({ hasText: 'Dimensius' });
    expect(await dimensius.locator('button.row.boss').innerText()).toContain('2 pulls');
    await dimensius.getByRole('button', { name: 'Show attempts' }).click();
    const attempts = dimensius.locator('button.attempt');
    expect(await attempts.count()).toBe(2);
    expect(await attempts.nth(0).innerText()).toContain('Pull 1');
    expect(await attempts.nth(1).innerText()).toContain('Pull 2');
    await attempts.nth(1).click();
    const boss = run.bosses!.find((b) => b.name.includes('Dimensius'))!;
    expect(await seeks(page)).toEqual([
      { ms: boss.attempts[1]!.startMs, label: `${boss.name} · pull 2`, window: { startMs: boss.attempts[1]!.startMs, endMs: boss.attempts[1]!.endMs } },
    ]);
    await shot(page, 'pulls-raid');
    // Every other boss has one attempt and no expand button.
    expect(await page.getByRole('button', { name: 'Show attempts' }).count()).toBe(1);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the undated Freehold key shows "—" for unknown times and does not seek; a raid without bosses says so', async () => {
    const report = await reportOf(realBytes(FREEHOLD));
    const run = report.runs.find((r) => r.run.contentType === 'mplus') ?? report.runs[0]!;
    const { page, errors } = await openRun(run);
    const text = await page.locator('#root').innerText();
    expect(text).not.toContain('NaN');
    if (run.segments.length > 0) {
      expect(text).toContain('—');
      await page.locator('button.row').first().click({ force: true });
      expect(await seeks(page)).toEqual([]);
    }
    await page.evaluate((r) => pulls.show(r), { ...run, bosses: [] });
    expect(await page.locator('#root').innerText()).toContain('No boss encounters detected in this session.');
    expect(await page.locator('button.row').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });
});
