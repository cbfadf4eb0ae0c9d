// The built page (test build) against a fake service that answers wrong, huge, slow, silent or hostile: each
// case ends in a bounded, clear outcome, and the page's longest task (what a frame waits for) stays short.
// Timeouts are met on the page's own clock, moved on by the test.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { startFakeService, type FakeService } from './fake-service';
import { seedShare } from './fake-service/comments';
import { seedGroups } from './fake-service/groups';
import { pilotSeed } from './fake-service/groups-seed';
import { ABSURD_COMPARISON, ABSURD_RECEIPT, heatComparison, longHostileThread } from './fake-service/hostile';
import { APP_DIR, REAL_LOGS, buildFakeShellScript, launchBrowser, serveStatic, type BrowserSession, type StaticServer } from './harness';

const TEST_DIST = join(APP_DIR, 'dist-test');
const SHOTS = join(APP_DIR, 'e2e-artifacts');
const DATED = join(REAL_LOGS, 'mplus-df-10.1-dated');
// The smallest key: the shared page's cases are about the page, not the parse.
const VORTEX = join(DATED, 'WoWCombatLog-051323_095734_10_the-vortex-pinnacle.txt.gz');
const FREEHOLD = join(DATED, 'WoWCombatLog-050923_172619_7_freehold.txt.gz');
const ready = existsSync(join(TEST_DIST, 'index.html')) && existsSync(VORTEX) && existsSync(FREEHOLD);
if (!ready) console.warn('hostile-service browser test skipped: needs dist-test (npm run build:test) and the dated real logs');

/**
 * The bound on the longest task the page runs while it takes a hostile answer in, in ms: no frame is drawn
 * while one runs. The engine times the tasks itself, so the page's faked clock does not touch the figure.
 * Far below the freezes these answers caused (frames of 5.6 s, a page stuck for minutes), and above what
 * the bounded page takes on a machine busy with other builds (up to about 1.8 s).
 */
const LONGEST_TASK_MS = 2500;
/** Texts a figure or record of the wrong type or range would have shown. */
const ABSURD = /\[object Object\]|Invalid Date|NaN|Infinity|\de\+\d|undefined/;

function watchTasks(): void {
  const w = window as unknown as { __longestTask: number };
  w.__longestTask = 0;
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__longestTask = Math.max(w.__longestTask, e.duration);
    }).observe({ type: 'longtask', buffered: true });
  } catch {
    // No long-task timing in this engine.
  }
}
const longestTask = (page: Page) => page.evaluate(() => (window as unknown as { __longestTask: number }).__longestTask);
const resetTasks = (page: Page) => page.evaluate(() => ((window as unknown as { __longestTask: number }).__longestTask = 0));

describe.skipIf(!ready)('the built page against a hostile service', () => {
  const tmp = mkdtempSync(join(tmpdir(), 'quellmir-hostile-'));
  let server: StaticServer;
  let fake: FakeService;
  let browser: BrowserSession;
  let shellScript = '';
  let origin = '';
  const figures: string[] = [];

  beforeAll(async () => {
    server = await serveStatic(TEST_DIST);
    origin = server.url.replace(/\/$/, '');
    fake = await startFakeService({ origins: [origin] });
    browser = await launchBrowser();
    shellScript = await buildFakeShellScript(join(tmp, 'shell'));
    mkdirSync(SHOTS, { recursive: true });
  });
  afterAll(async () => {
    console.log(`hostile service, longest task per case:\n  ${figures.join('\n  ')}`);
    await browser?.close();
    await fake?.close();
    await server?.close();
    rmSync(tmp, { recursive: true, force: true });
  });
  beforeEach(() => {
    fake.clearOverrides();
    fake.recorded.length = 0;
  });

  interface OpenOptions {
    /** Signed in as this user through a stored session. */
    sub?: string;
    /** The page's timers on a clock the test moves on. */
    clock?: boolean;
    /** Inside the fake desktop shell. */
    shell?: boolean;
    settings?: Record<string, unknown>;
  }

  async function open(path: string, o: OpenOptions = {}): Promise<{ page: Page; errors: string[] }> {
    const page = await browser.browser.newPage({ viewport: { width: 1280, height: 900 } });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('dialog', (d) => {
      errors.push('dialog: ' + d.message());
      void d.dismiss();
    });
    if (o.clock) await page.clock.install();
    await page.addInitScript(watchTasks);
    if (o.shell) await page.addInitScript({ content: shellScript });
    const tokens = o.sub ? (fake.tokens.issue({ sub: o.sub, username: o.sub }, fake.clientId, true) as Record<string, string>) : undefined;
    await page.addInitScript(
      ({ deployment, settings, record }) => {
        (window as unknown as Record<string, unknown>).__QUELLMIR_TEST_DEPLOYMENT__ = deployment;
        localStorage.setItem('wow.settings.v1', JSON.stringify(settings));
        if (record) localStorage.setItem('wow.auth.v1', JSON.stringify(record));
      },
      {
        deployment: { API_BASE: fake.url, IDENTITY_PROVIDER_BASE: fake.url, OAUTH_CLIENT_ID: fake.clientId, PUBLIC_SITE_BASE: origin },
        settings: { tourSeen: true, madeChoice: true, ...o.settings },
        record: tokens && { accessToken: tokens.access_token, idToken: tokens.id_token, refreshToken: tokens.refresh_token, expiresAt: Date.now() + 3_600_000 },
      },
    );
    await page.goto(origin + path);
    return { page, errors };
  }

  async function checkTasks(page: Page, name: string): Promise<void> {
    const ms = await longestTask(page);
    figures.push(`${name}: ${Math.round(ms)} ms`);
    expect(ms, `${name}: longest task`).toBeLessThan(LONGEST_TASK_MS);
  }

  const alert = (page: Page) => page.getByRole('alert').first();

  test('a 200 MB share answer is refused at its bound, with a message', async () => {
    const code = seedShare(fake, { owner: 'owner', logGz: readFileSync(VORTEX) });
    // Held back a moment, so what is timed is the answer and not the page's start.
    fake.override({ method: 'GET', path: '/api/shares/:code', hugeBytes: 200 * 2 ** 20, chunked: true, delayMs: 2000 });
    const { page, errors } = await open(`/r/${code}`);
    await page.getByText('Loading shared replay…').waitFor();
    await page.waitForTimeout(500);
    await resetTasks(page);
    await alert(page).waitFor();
    expect(await alert(page).textContent()).toBe('the shared run: the answer is too large (over 1 MB)');
    // Refused for good: nothing to try again.
    expect(await page.getByRole('button', { name: 'Try again' }).count()).toBe(0);
    await page.screenshot({ path: join(SHOTS, 'hostile-share-too-large.png') });
    await checkTasks(page, 'share answer of 200 MB');
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a download that promises more and falls silent, then a share answer that never comes: each ends on its message, and Try again opens the run', async () => {
    const code = seedShare(fake, { owner: 'owner', logGz: readFileSync(VORTEX) });
    fake.override({ method: 'GET', path: '/signed/:key', stallAfter: 100, body: readFileSync(VORTEX), declaredLength: 5_000_000, times: 1 });
    const { page, errors } = await open(`/r/${code}`, { clock: true });
    await expect.poll(() => fake.requests('/signed/:key', 'GET').length, { timeout: 30_000 }).toBe(1);
    await page.getByText('Loading shared replay…').waitFor();
    await page.waitForTimeout(500);
    await resetTasks(page);
    await page.clock.fastForward(21_000);
    await alert(page).waitFor();
    expect(await alert(page).textContent()).toBe('download: the answer stalled (less than 4 KB in 20 s)');
    await page.screenshot({ path: join(SHOTS, 'hostile-download-stalled.png') });

    fake.override({ method: 'GET', path: '/api/shares/:code', hang: true, times: 1 });
    await page.getByRole('button', { name: 'Try again' }).click();
    await expect.poll(() => fake.requests('/api/shares/:code', 'GET').length).toBe(2);
    await page.clock.fastForward(31_000);
    await alert(page).waitFor();
    expect(await alert(page).textContent()).toBe(`GET /api/shares/${code}: no answer from the service in 30 s`);
    await page.screenshot({ path: join(SHOTS, 'hostile-share-no-answer.png') });
    await checkTasks(page, 'stalled download and silent share');

    await page.getByRole('button', { name: 'Try again' }).click();
    await page.locator('.run-summary').waitFor({ timeout: 90_000 });
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a thread of 20,000 comments, hostile ones among them, is drawn as it comes into view', async () => {
    const code = seedShare(fake, { owner: 'owner', logGz: readFileSync(VORTEX), discussion: true });
    const { page, errors } = await open(`/r/${code}`, { sub: 'viewer' });
    await page.getByText('No comments yet', { exact: false }).waitFor({ timeout: 90_000 });
    await page.getByTestId('replay-clock').waitFor({ timeout: 60_000 });
    await page.waitForTimeout(1000);
    await resetTasks(page);

    // The next poll (the page shown again) gets the long thread, from a service that never answers 304.
    fake.override({ method: 'GET', path: '/api/shares/:code/comments', body: longHostileThread(20_000) });
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    const discussion = page.getByTestId('discussion');
    await discussion.locator('li.comment').first().waitFor();
    await page.waitForTimeout(500);
    const drawn = await discussion.locator('li.comment').count();
    expect(drawn).toBeLessThanOrEqual(160);
    await discussion.getByText('Older comments are not shown: the thread shows its latest 2,000.').waitFor();
    expect(await discussion.locator('*').count()).toBeLessThan(5000);
    await checkTasks(page, 'a thread of 20,000 comments arriving');
    await discussion.getByText('Older comments are not shown', { exact: false }).scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(SHOTS, 'hostile-thread-arrived.png') });

    // Scrolled to its end, the thread draws on, down to the newest, with only the good hostile entries.
    await resetTasks(page);
    for (let i = 0; i < 60 && (await discussion.locator('li.more').count()) > 0; i++) {
      await discussion.locator('li.more').scrollIntoViewIfNeeded();
      await page.waitForTimeout(50);
    }
    expect(await discussion.locator('li.comment').count()).toBe(2000);
    const bodies = await discussion.locator('li.comment .body').allTextContents();
    expect(bodies.slice(-2)).toEqual(['comment 1', 'comment 7']);
    expect(await discussion.textContent()).not.toMatch(ABSURD);
    await page.screenshot({ path: join(SHOTS, 'hostile-thread-long.png') });
    await checkTasks(page, 'the same thread scrolled to its end');
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the Overview draws long heat lists at the strip’s width and leaves out absurd figures', async () => {
    const sane = { you: 1_500_000, median: 1_620_000, betterThanPct: 62 };
    const comparison = { ...ABSURD_COMPARISON, duration: sane, encounters: (heatComparison(32, 5000) as { encounters: unknown }).encounters };
    // Answered once the report and its replay are on screen, so what is timed is the comparison's drawing.
    let release = () => {};
    const until = new Promise<void>((ok) => (release = ok));
    fake.override({ method: 'POST', path: '/api/run-stats', body: { comparison }, until });
    const { page, errors } = await open('/', { settings: { shareStats: true, anonymizeShared: true } });
    const file = join(tmp, 'WoWCombatLog-freehold.txt');
    writeFileSync(file, gunzipSync(readFileSync(FREEHOLD)));
    await page.locator('.drop input[type=file]').setInputFiles(file);
    await page.getByTestId('replay-clock').waitFor({ timeout: 120_000 });
    await expect.poll(() => fake.requests('/api/run-stats', 'POST').length, { timeout: 30_000 }).toBe(1);
    await page.waitForTimeout(2000);
    await resetTasks(page);
    release();
    // A plain selector: a wait by text walks the whole page's text on the page's own thread.
    await page.waitForSelector('[data-card="timing"]', { timeout: 30_000 });
    await page.waitForTimeout(500);

    const compare = page.locator('[data-card="compare"]');
    expect(await compare.locator('li .label').allTextContents()).toEqual(['Time']);
    expect(await compare.locator('small').textContent()).toBe('· Freehold +7');
    const timing = page.locator('[data-card="timing"]');
    expect(await timing.locator('li').count()).toBe(32);
    // Each strip is one element whose background holds at most a cell per 2 px of its width.
    const strips = await timing.locator('.strip').evaluateAll((els) =>
      // The engine writes each hard-edged cell as two stops of its colour.
      els.map((el) => ({ width: el.clientWidth, cells: (getComputedStyle(el).backgroundImage.split(/rgba?\(/).length - 1) / 2, children: el.children.length })),
    );
    expect(strips).toHaveLength(32);
    for (const st of strips) expect([st.cells > 0, st.cells <= Math.floor(st.width / 2), st.children]).toEqual([true, true, 2]);
    const cells = strips.reduce((n, st) => n + st.cells, 0);
    expect(await timing.textContent()).not.toMatch(ABSURD);
    expect(await compare.textContent()).not.toMatch(ABSURD);
    await timing.screenshot({ path: join(SHOTS, 'hostile-overview-timing.png') });
    await checkTasks(page, `the Overview with 32 × 5,000 heat values (${cells} cells drawn)`);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a bug report answered never, then with a receipt no report can have: a timeout message, then a plain thanks', async () => {
    const { page, errors } = await open('/', { clock: true });
    await page.waitForSelector('.drop');
    await page.waitForTimeout(1000);
    await resetTasks(page);
    fake.override({ method: 'POST', path: '/api/bug-reports', hang: true, times: 1 });
    await page.getByRole('button', { name: 'Report Bug' }).click();
    const dialog = page.getByRole('dialog', { name: 'Report a bug' });
    await dialog.locator('textarea').fill('the numbers look wrong');
    await dialog.getByRole('button', { name: 'Send report' }).click();
    await expect.poll(() => fake.requests('/api/bug-reports', 'POST').length).toBe(1);
    await page.clock.fastForward(31_000);
    await dialog.getByRole('alert').waitFor();
    expect(await dialog.getByRole('alert').textContent()).toBe('POST /api/bug-reports: no answer from the service in 30 s');

    fake.override({ method: 'POST', path: '/api/bug-reports', body: ABSURD_RECEIPT, times: 1 });
    await dialog.getByRole('button', { name: 'Send report' }).click();
    await dialog.getByRole('status').waitFor();
    expect(await dialog.getByRole('status').textContent()).toBe('Thanks — report sent.');
    await page.screenshot({ path: join(SHOTS, 'hostile-bug-report.png') });
    await checkTasks(page, 'bug report');
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the Group Finder with a board of thousands, hostile cards among them, lists a bounded board of sane cards', async () => {
    const me = 'gf-hostile';
    // No own Looking Card: the board lists every card it was given.
    const seed = pilotSeed({ me, now: Date.now(), seed: 3, myLooking: [], runCards: 800, others: 40 });
    const base = seed.runCards[0]!;
    const hostile = [
      { ...base, id: '..', dungeon: 'Parent path' },
      { ...base, id: 'rc-absurd-level', keyLevel: 1e299 },
      { ...base, id: 'rc-absurd-time', createdAt: 'yesterday' },
      { ...base, id: 'rc-object-dungeon', dungeon: { html: '<b>x</b>' } },
      { ...base, id: 'rc-long-handle', ownerHandle: 'H'.repeat(100_000) },
      { ...base, id: 'rc-odd-ilvl', roster: base.roster.map((m) => ({ ...m, character: { ...m.character, ilvl: 1e308 } })) },
    ];
    seedGroups(fake, { ...seed, runCards: [...(hostile as unknown as typeof seed.runCards), ...seed.runCards] });
    const { page, errors } = await open('/', { sub: me, shell: true });
    await page.locator('.rail').getByText('Groups', { exact: true }).first().click();
    await page.getByRole('region', { name: 'Group Finder' }).waitFor();
    await page.waitForTimeout(1500);
    await resetTasks(page);
    const board = page.getByRole('region', { name: 'Run Board' });
    await page.getByRole('button', { name: 'Refresh the board' }).click();
    await board.locator('.run-card').first().waitFor();
    // Built in slices until the whole (bounded) list is there.
    let last = -1;
    for (let n = await board.locator('.run-card').count(); n !== last; n = await board.locator('.run-card').count()) {
      last = n;
      await page.waitForTimeout(300);
    }
    const count = Number(await board.locator('h3 .count').textContent());
    // The service's first 500 are read, and the four of them that do not check out are left out.
    expect(count).toBe(500 - 4);
    expect(last).toBe(count);
    const labels = await board.locator('.run-card').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label') ?? ''));
    expect(labels.some((l) => l.startsWith('Parent path'))).toBe(false);
    expect(await board.textContent()).not.toMatch(ABSURD);
    expect(await page.locator('[data-testid="group-finder"], main').first().textContent()).not.toMatch(/H{300}/);
    await page.screenshot({ path: join(SHOTS, 'hostile-group-finder.png') });
    await checkTasks(page, `a board of ${seed.runCards.length + hostile.length} cards (${count} listed)`);
    expect(errors).toEqual([]);
    await page.close();
  });
});
