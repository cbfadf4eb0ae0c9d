// The Deaths tab of the built app over real logs: one card per player death, at the time its own line
// gives, and no broken text for a log whose time stamps carry no year.
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { afterAll, describe, expect, test } from 'vitest';
import { textLines } from '../src/lib/analysis/testing/real-text';
import { REAL_LOGS, skipTour, useAppInBrowser } from './harness';

const DATED = join(REAL_LOGS, 'mplus-df-10.1-dated', 'WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz');
const UNDERROT = join(REAL_LOGS, 'mplus-df-10.1-dated', 'WoWCombatLog-051023_160438_14_the-underrot.txt.gz');
const UNDATED = join(REAL_LOGS, 'mplus-df-10.1', 'WoWCombatLog-050923_172619_7_freehold.txt.gz');
const RAID_DIR = join(REAL_LOGS, 'raid-manaforge-2026');
const present = existsSync(DATED) && existsSync(UNDERROT) && existsSync(UNDATED) && existsSync(RAID_DIR);
if (!present) console.warn(`real logs not found under ${REAL_LOGS}; skipping`);
const SHOTS = process.env.QUELLMIR_SCREENSHOTS;

const app = useAppInBrowser();
const tmp = mkdtempSync(join(tmpdir(), 'quellmir-deaths-'));
afterAll(() => rmSync(tmp, { recursive: true, force: true }));

const unquote = (s: string) => (s.startsWith('"') && s.endsWith('"') ? s.slice(1, -1) : s);
const clock = (ms: number) => {
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
};

/**
 * From the log's own lines: the run starts at its first CHALLENGE_MODE_START, else its first
 * ENCOUNTER_START; each player death is a UNIT_DIED line on a player not flagged unconscious.
 */
function expectedDeaths(bytes: Uint8Array): { clock: string; name: string }[] {
  const lines = textLines(bytes);
  const start = lines.find((l) => l.fields[0] === 'CHALLENGE_MODE_START') ?? lines.find((l) => l.fields[0] === 'ENCOUNTER_START')!;
  return lines
    .filter((l) => l.line >= start.line && l.fields[0] === 'UNIT_DIED' && l.fields[5]!.startsWith('Player-') && l.fields[9] === '0')
    .map((l) => ({ clock: clock(l.ms - start.ms), name: unquote(l.fields[6]!) }));
}

/** The seven raid pulls, one after the other in time order, as one log. */
function joinedRaid(): Uint8Array {
  const pulls = readdirSync(RAID_DIR)
    .filter((f) => f.endsWith('.log.gz'))
    .map((f) => gunzipSync(readFileSync(join(RAID_DIR, f))))
    .map((bytes) => ({ bytes, first: textLines(bytes.subarray(0, 4096))[0]!.ms }))
    .sort((a, b) => a.first - b.first);
  const parts = pulls.flatMap((p) => (p.bytes.at(-1) === 0x0a ? [p.bytes] : [p.bytes, Buffer.from('\n')]));
  return Buffer.concat(parts);
}

async function openDeaths(bytes: Uint8Array, name: string): Promise<{ page: Page; errors: string[] }> {
  const path = join(tmp, name);
  writeFileSync(path, bytes);
  const page = await app.session.browser.newPage({ viewport: { width: 1400, height: 900 } });
  await skipTour(page);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(app.server.url);
  await page.setInputFiles('input[type=file]', path);
  await page.getByTestId('report').waitFor({ timeout: 180_000 });
  await page.locator('[data-tour="deaths"]').click();
  await page.getByTestId('deaths-view').waitFor();
  await builtToTheEnd(page);
  return { page, errors };
}

/** Scrolls down the list as a reader would, until every card and every chart is built. */
async function builtToTheEnd(page: Page): Promise<void> {
  const done = await page.getByTestId('deaths-view').evaluate(async (v) => {
    for (let i = 0; i < 2000; i++) {
      const next = v.querySelector('[data-testid=death-slot], [data-testid=autopsy-slot]');
      if (!next) return true;
      next.scrollIntoView({ block: 'center' });
      await new Promise((r) => setTimeout(r, 20));
    }
    return false;
  });
  if (!done) throw new Error('the deaths list never finished building');
}

const shown = (page: Page) =>
  page.getByTestId('death-card').evaluateAll((cards) =>
    cards.map((c) => ({ clock: c.querySelector('.time')!.textContent!, name: c.querySelector('.name')!.textContent! })),
  );

describe.skipIf(!present)('Deaths tab on real logs', () => {
  test('the dated Uldaman key: a card per player death at its line\'s time, each with its chart', async () => {
    const bytes = gunzipSync(readFileSync(DATED));
    const want = expectedDeaths(bytes);
    expect(want.length).toBeGreaterThan(0);
    const { page, errors } = await openDeaths(bytes, 'uldaman.txt');
    await expect(page.getByTestId('deaths-view').locator('h3').innerText()).resolves.toBe(`Deaths · ${want.length}`);
    await expect(shown(page)).resolves.toEqual(want);
    await expect(page.getByTestId('autopsy-chart').count()).resolves.toBe(want.length);
    await expect(page.getByTestId('death-card').getByRole('button', { name: '▶ review' }).count()).resolves.toBe(want.length);
    const text = await page.getByTestId('deaths-view').innerText();
    expect(text).not.toMatch(/NaN|undefined|null/);
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'deaths-uldaman.png') });
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the untouched Freehold key has no times: "—", no jump, no broken text', async () => {
    const bytes = gunzipSync(readFileSync(UNDATED));
    const want = expectedDeaths(bytes);
    const { page, errors } = await openDeaths(bytes, 'freehold.txt');
    await expect(shown(page)).resolves.toEqual(want.map((d) => ({ ...d, clock: '—' })));
    await expect(page.getByRole('button', { name: '▶ review' }).count()).resolves.toBe(0);
    await expect(page.getByTestId('autopsy-chart').count()).resolves.toBe(0);
    const text = await page.getByTestId('deaths-view').innerText();
    expect(text).not.toMatch(/NaN|undefined|null/);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the seven raid pulls joined: one raid run with every pull\'s deaths', async () => {
    const bytes = joinedRaid();
    const want = expectedDeaths(bytes);
    const { page, errors } = await openDeaths(bytes, 'raid.log');
    await expect(shown(page)).resolves.toEqual(want);
    await expect(page.getByTestId('autopsy-chart').count()).resolves.toBe(want.length);
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'deaths-raid.png') });
    expect(errors).toEqual([]);
    await page.close();
  });

  test('"Open another log" leaves nothing of the last one, and the next log\'s deaths seek its own replay', async () => {
    const { page, errors } = await openDeaths(gunzipSync(readFileSync(DATED)), 'uldaman.txt');
    const clock = page.getByTestId('replay-clock');
    await clock.waitFor({ timeout: 60_000 });
    await page.getByTestId('death-card').getByRole('button', { name: '▶ review' }).last().click();
    await expect.poll(() => clock.innerText(), { timeout: 10_000 }).not.toMatch(/^0:00 \//);

    await page.getByRole('button', { name: 'Open another log' }).click();
    await page.getByRole('heading', { name: 'Drop a combat log to analyze' }).waitFor();
    const left = {
      report: await page.getByTestId('report').count(),
      deathCards: await page.getByTestId('death-card').count(),
      replay: await page.getByTestId('replay').count(),
      runSelector: await page.locator('.run-select').count(),
    };
    expect(left).toEqual({ report: 0, deathCards: 0, replay: 0, runSelector: 0 });
    await expect(page.locator('aside.panel').innerText()).resolves.toContain('Load a log to see analysis here');

    const underrot = gunzipSync(readFileSync(UNDERROT));
    const path = join(tmp, 'underrot.txt');
    writeFileSync(path, underrot);
    await page.setInputFiles('input[type=file]', path);
    await page.getByTestId('report').waitFor({ timeout: 180_000 });
    await page.locator('[data-tour="deaths"]').click();
    await page.getByTestId('deaths-view').waitFor();
    await builtToTheEnd(page);
    await expect(shown(page)).resolves.toEqual(expectedDeaths(underrot));
    // The new replay starts at its own beginning, not at the last log's seek.
    await clock.waitFor({ timeout: 60_000 });
    await expect(clock.innerText()).resolves.toMatch(/^0:00 \//);
    await page.getByTestId('death-card').getByRole('button', { name: '▶ review' }).first().click();
    await expect.poll(() => clock.innerText(), { timeout: 10_000 }).not.toMatch(/^0:00 \//);
    expect(errors).toEqual([]);
    await page.close();
  });
});
