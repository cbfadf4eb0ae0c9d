// The replay in the built app on real logs: the dated Uldaman key, the seven raid pulls joined in time
// order, and an undated key; checked against the logs' own lines.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { afterAll, describe, expect, test } from 'vitest';
import { NO_TIMES_MESSAGE } from '../src/lib/analysis/replay/types';
import { stampMs, textLines, type TextLine } from '../src/lib/analysis/testing/real-text';
import { roleOfSpec } from '../src/lib/specs';
import { REAL_LOGS, openLogInApp, useAppInBrowser } from './harness';

const KEY = join(REAL_LOGS, 'mplus-df-10.1-dated', 'WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz');
const UNDATED = join(REAL_LOGS, 'mplus-df-10.1', 'WoWCombatLog-050923_172619_7_freehold.txt.gz');
const RAID_DIR = join(REAL_LOGS, 'raid-manaforge-2026');
const PULLS = [
  'enc-3130-pull-1-soulbinder-naazindhri', 'enc-3131-pull-1-loom-ithar', 'enc-3132-pull-1-forgeweaver-araz', 'enc-3133-pull-1-fractillus',
  'enc-3134-pull-1-nexus-king-salhadaar', 'enc-3135-pull-1-dimensius-the-all-devouring', 'enc-3135-pull-2-dimensius-the-all-devouring',
].map((n) => join(RAID_DIR, `${n}.log.gz`));
const present = [KEY, UNDATED, ...PULLS].every((f) => existsSync(f));
if (!present) console.warn(`real logs not found under ${REAL_LOGS}; skipping the replay on real logs`);

const app = useAppInBrowser();
const tmp = mkdtempSync(join(tmpdir(), 'quellmir-replay-real-'));
afterAll(() => rmSync(tmp, { recursive: true, force: true }));

/** The raid pulls as one log, in the order of their first time stamp. */
function joinedRaid(): Buffer {
  const texts = PULLS.map((f) => gunzipSync(readFileSync(f)));
  const first = (b: Buffer) => stampMs(b.subarray(0, b.indexOf(0x0a)).toString('latin1').split(/\s{2}/)[0]!);
  return Buffer.concat(texts.sort((a, b) => first(a) - first(b)));
}

function write(name: string, bytes: Buffer): string {
  const path = join(tmp, name);
  writeFileSync(path, bytes);
  return path;
}

/**
 * The players seen in `run` by the replay's card order (tank, healer, dps, other; then name), their specs
 * from every combatant line of `whole`.
 */
function cardOrderOf(run: TextLine[], whole: TextLine[] = run): string[] {
  const spec = new Map<string, number>();
  for (const { fields: f } of whole) {
    if (f[0] !== 'COMBATANT_INFO') continue;
    const list = f.findIndex((x) => x.startsWith('['));
    spec.set(f[1]!, Number(f[list - 1]));
  }
  const names = new Map<string, string>();
  for (const { fields: f } of run) {
    if (f[1]?.startsWith('Player-') && f[2]?.startsWith('"')) names.set(f[1], f[2].slice(1, -1));
    if (f[5]?.startsWith('Player-') && f[6]?.startsWith('"')) names.set(f[5], f[6].slice(1, -1));
  }
  const rank = (g: string) => ({ tank: 0, healer: 1, dps: 2 } as Record<string, number>)[roleOfSpec(spec.get(g)) ?? ''] ?? 3;
  return [...names.keys()].sort((a, b) => rank(a) - rank(b) || names.get(a)!.localeCompare(names.get(b)!)).map((g) => names.get(g)!);
}

/** Player deaths of the text (a player's line ending in 1 is Feign Death and the like). */
function playerDeaths(lines: TextLine[]): { ms: number; name: string }[] {
  return lines
    .filter(({ fields: f }) => f[0] === 'UNIT_DIED' && f[5]!.startsWith('Player-') && f.at(-1) !== '1')
    .map(({ ms, fields: f }) => ({ ms, name: f[6]!.slice(1, -1) }));
}

const open = (path: string) => openLogInApp(app, path);

const clock = (page: Page) => page.locator('[data-testid=replay-clock]').innerText();
const cardNames = (page: Page) => page.locator('[data-testid=player-card]').evaluateAll((els) => els.map((e) => e.getAttribute('data-name')));
const mss = (text: string) => {
  const [m, s] = text.split(':').map(Number);
  return (m! * 60 + s!) * 1000;
};

describe.skipIf(!present)('the replay on real logs', () => {
  test('the dated Uldaman key: cards, death markers, review jump, playback and seek', async () => {
    const bytes = gunzipSync(readFileSync(KEY));
    const lines = textLines(bytes);
    const { page, errors } = await open(write('uldaman.txt', bytes));
    await page.locator('[data-testid=replay-clock]').waitFor({ timeout: 240_000 });
    await expect(cardNames(page)).resolves.toEqual(cardOrderOf(lines));
    const deaths = playerDeaths(lines);
    expect(deaths.length).toBeGreaterThan(0);
    await expect(page.locator('[data-testid=replay] .mark.death').count()).resolves.toBe(deaths.length);

    // Enter on a death marker jumps there less the 10 s lead-in; 10 s of play brings it into the kill feed.
    const firstMs = lines.find((l) => l.fields[0] === 'CHALLENGE_MODE_START')!.ms;
    const death = deaths[0]!;
    const marker = page.locator('[data-testid=replay]').getByRole('button', { name: `death ${death.name}`, exact: true }).first();
    await marker.focus();
    await page.keyboard.press('Enter');
    const at = mss((await clock(page)).split(' / ')[0]!);
    expect(Math.abs(at - (death.ms - 10_000 - firstMs))).toBeLessThanOrEqual(1000);
    await expect(page.locator('[data-testid=kill-feed]').innerText()).resolves.not.toContain(death.name);
    await page.getByRole('button', { name: '4×' }).click();
    await page.getByRole('button', { name: 'play', exact: true }).click();
    await page.waitForFunction(
      ([name]) => document.querySelector('[data-testid=kill-feed]')?.textContent?.includes(name as string),
      [death.name],
      { timeout: 30_000 },
    );
    await page.getByRole('button', { name: 'pause', exact: true }).click();
    await expect(page.locator('[data-testid=cast-feed] .crow').count()).resolves.toBeGreaterThan(0);
    await page.screenshot({ path: join(tmp, 'uldaman.png') });
    if (process.env.QUELLMIR_SHOTS) await page.screenshot({ path: join(process.env.QUELLMIR_SHOTS, 'replay-uldaman.png') });

    // A click on the chart scrubs to its moment.
    const chart = page.locator('[data-testid=replay] .chart');
    const box = (await chart.boundingBox())!;
    await chart.click({ position: { x: box.width / 2, y: box.height / 2 } });
    const half = mss((await clock(page)).split(' / ')[0]!);
    const total = mss((await clock(page)).split(' / ')[1]!);
    expect(Math.abs(half - total / 2)).toBeLessThanOrEqual(total * 0.01 + 1000);
    expect(await page.locator('main').innerText()).not.toMatch(/NaN/);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('seven raid pulls joined: every player, an encounter box per pull with kill or wipe, the deaths', async () => {
    const bytes = joinedRaid();
    const { page, errors } = await open(write('raid.log', bytes));
    await page.locator('[data-testid=replay-clock]').waitFor({ timeout: 240_000 });
    // The seven pulls make one raid run: every player of the text, one encounter box per pull.
    const lines = textLines(bytes);
    await expect(cardNames(page)).resolves.toEqual(cardOrderOf(lines));
    const ends = lines.filter((l) => l.fields[0] === 'ENCOUNTER_END');
    expect(ends.length).toBe(7);
    await expect(page.locator('[data-testid=replay] .enc').count()).resolves.toBe(7);
    await expect(page.locator('[data-testid=replay] .enc.kill').count()).resolves.toBe(ends.filter((l) => l.fields[5] === '1').length);
    await expect(page.locator('[data-testid=replay] .mark.death').count()).resolves.toBe(playerDeaths(lines).length);
    await page.getByRole('button', { name: 'play', exact: true }).click();
    await page.waitForFunction(() => !document.querySelector('[data-testid=replay-clock]')?.textContent?.startsWith('0:00'), null, { timeout: 30_000 });
    if (process.env.QUELLMIR_SHOTS) await page.screenshot({ path: join(process.env.QUELLMIR_SHOTS, 'replay-raid.png') });
    expect(errors).toEqual([]);
    await page.close();
  });

  test('after a raid pull played at 8× to its end, the next log starts at 0:00 and 1×; its report is a few Tabs deep', async () => {
    const { page, errors } = await open(write('dimensius.log', gunzipSync(readFileSync(PULLS[6]!))));
    const speed = (page: Page) => page.locator('[data-testid=replay] .controls .cbtn.active').innerText();
    await page.locator('[data-testid=replay-clock]').waitFor({ timeout: 240_000 });
    await page.getByRole('button', { name: '8×' }).click();
    // Ten seconds before the end, then played at 8× until it stops there.
    const slider = page.getByRole('slider', { name: 'replay position' });
    await slider.focus();
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.getByRole('button', { name: 'play', exact: true }).click();
    await page.getByRole('button', { name: 'play', exact: true }).waitFor({ timeout: 30_000 });
    const [at, end] = (await clock(page)).split(' / ');
    expect(at).toBe(end);

    await page.getByRole('button', { name: 'Open another log' }).click();
    await page.setInputFiles('input[type=file]', write('uldaman.txt', gunzipSync(readFileSync(KEY))));
    await page.locator('[data-testid=replay-clock]').waitFor({ timeout: 240_000 });
    await expect(clock(page)).resolves.toMatch(/^0:00 \/ /);
    await expect(speed(page)).resolves.toBe('1×');

    // Every stop of the page's Tab order, from its start round to the first again: the timeline's marks
    // take one, and the player cards and "Open another log" come within a bounded number of presses.
    await page.locator('body').focus();
    const stops: { name: string; where: string }[] = [];
    for (let i = 0; i < 400; i++) {
      await page.keyboard.press('Tab');
      const stop = await page.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        if (!el || el === document.body) return null;
        const where = el.closest('[data-testid=player-card]') ? 'card' : el.closest('.lanes') ? 'marks' : 'other';
        const path: string[] = [];
        for (let e: Element | null = el; e && e !== document.body; e = e.parentElement) path.push(`${e.tagName}:${[...(e.parentElement?.children ?? [])].indexOf(e)}`);
        return { name: path.join('/'), where, label: el.getAttribute('aria-label') ?? el.textContent?.trim() ?? '' };
      });
      if (stop === null) continue;
      if (stops.some((s) => s.name === stop.name)) break;
      stops.push(stop);
    }
    const firstCard = stops.findIndex((s) => s.where === 'card');
    expect(stops.filter((s) => s.where === 'marks')).toHaveLength(1);
    expect(firstCard).toBeGreaterThan(0);
    expect(firstCard).toBeLessThan(80);
    expect(stops.length).toBeLessThan(150);
    expect(stops.some((s) => (s as { label?: string }).label === 'Open another log')).toBe(true);

    // The key's own moment and speed come back after a visit to another section.
    await slider.focus();
    await page.keyboard.press('PageUp');
    await page.keyboard.press('PageUp');
    await page.getByRole('button', { name: '4×' }).click();
    await page.locator('button.head[title="Learn"]').click();
    await expect(page.locator('[data-testid=replay]').count()).resolves.toBe(0);
    await page.locator('button.head[title="Review"]').click();
    await page.locator('[data-testid=replay-clock]').waitFor();
    await expect(clock(page)).resolves.toMatch(/^2:00 \/ /);
    await expect(speed(page)).resolves.toBe('4×');
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the undated Freehold key: "Replay unavailable: " with the reason, and no Retry that could not help', async () => {
    const { page, errors } = await open(write('freehold.txt', gunzipSync(readFileSync(UNDATED))));
    const replay = page.locator('[data-testid=replay]');
    await replay.getByText(`Replay unavailable: ${NO_TIMES_MESSAGE}`).waitFor({ timeout: 120_000 });
    await expect(page.getByRole('button', { name: '↻ Retry' }).count()).resolves.toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });
});
