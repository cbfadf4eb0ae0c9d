// A share link opened in Chromium against the fake, as a new visitor would: sign-in when the share asks
// for it, the summary card against the log's own lines, other users' markup as text, the first comment
// after a display name, moment links and comment-at-moment, the gates, and no return to a foreign host.
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { beforeAll, afterAll, describe, expect, test } from 'vitest';
import { startFakeService, type FakeService } from './fake-service';
import { handles, seedComment } from './fake-service/comments';
import { APP_DIR, REAL_LOGS, useAppInBrowser } from './harness';

const TEST_DIST = join(APP_DIR, 'dist-test');
const SHOTS = join(APP_DIR, 'e2e-artifacts');
const DATED = join(REAL_LOGS, 'mplus-df-10.1-dated');
const ULDAMAN = join(DATED, 'WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz');
// The smallest key, where only the page's frame is looked at.
const VORTEX = join(DATED, 'WoWCombatLog-051323_095734_10_the-vortex-pinnacle.txt.gz');
const ready = existsSync(join(TEST_DIST, 'index.html')) && existsSync(ULDAMAN) && existsSync(VORTEX);
if (!ready) console.warn('shared-replay browser test skipped: needs dist-test (npm run build:test) and the dated Uldaman log');

/** The key as its own lines tell it: dungeon, level and time from the key's start and end, player deaths between. */
function keyFromLines(text: string) {
  const lines = text.split('\n');
  const start = lines.findIndex((l) => l.includes('  CHALLENGE_MODE_START,'));
  const end = lines.findIndex((l) => l.includes('  CHALLENGE_MODE_END,'));
  const [, dungeon, level] = /CHALLENGE_MODE_START,"([^"]*)",\d+,\d+,(\d+),/.exec(lines[start])!;
  const [, ms] = /CHALLENGE_MODE_END,\d+,\d+,\d+,(\d+),/.exec(lines[end])!;
  // A player's UNIT_DIED whose last field (unconscious on death, as Feign Death sets it) is 0.
  const deaths = lines.slice(start, end).filter((l) => /  UNIT_DIED,.*,Player-[^,]+,"[^"]*",0x[0-9a-f]+,0x[0-9a-f]+,0\r?$/.test(l)).length;
  const s = Math.floor(Number(ms) / 1000);
  return { dungeon, level: `+${level}`, time: `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`, deaths: String(deaths) };
}

describe.skipIf(!ready)('a share link in the test build', () => {
  const app = useAppInBrowser(TEST_DIST);
  let fake: FakeService;
  let logGz: Buffer;
  let origin: string;

  beforeAll(async () => {
    origin = app.server.url.replace(/\/$/, '');
    fake = await startFakeService({ origins: [origin] });
    logGz = readFileSync(ULDAMAN);
    mkdirSync(SHOTS, { recursive: true });
  });
  afterAll(() => fake?.close());

  /** A share of the key seeded through the fake's side door. */
  async function seed(options: { signIn?: boolean; discussion?: boolean; anonymized?: boolean }, log = logGz): Promise<string> {
    const res = await fetch(`${fake.url}/__test/share`, {
      method: 'POST',
      headers: { 'x-test-secret': fake.secret },
      body: JSON.stringify({ owner: 'owner-1', logGzBase64: log.toString('base64'), ...options }),
    });
    return ((await res.json()) as { code: string }).code;
  }

  async function open(path: string, signIn = true): Promise<{ page: Page; errors: string[] }> {
    const page = await app.session.browser.newPage({ viewport: { width: 1280, height: 900 } });
    const deployment = { API_BASE: fake.url, PUBLIC_SITE_BASE: origin, ...(signIn ? { IDENTITY_PROVIDER_BASE: fake.url, OAUTH_CLIENT_ID: fake.clientId } : {}) };
    await page.addInitScript((d) => {
      (window as unknown as Record<string, unknown>).__QUELLMIR_TEST_DEPLOYMENT__ = d;
      localStorage.setItem('wow.settings.v1', JSON.stringify({ tourSeen: true }));
    }, deployment);
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('dialog', (d) => {
      errors.push('dialog: ' + d.message());
      void d.dismiss();
    });
    page.on('response', (r) => {
      if (r.status() >= 400 && r.url().startsWith(origin)) errors.push(`${r.status()} ${r.url()}`);
    });
    await page.goto(origin + path);
    return { page, errors };
  }

  const card = (page: Page, term: string) => page.locator(`.run-summary dt:text-is("${term}") + dd`).textContent();
  const clock = async (page: Page) => (await page.getByTestId('replay-clock').textContent())!.split(' / ')[0];

  test('signs a new visitor in, shows the key as its lines give it, and opens its discussion', async () => {
    const code = await seed({ signIn: true });
    handles(fake).set('mallory', '<b>Mallory</b>');
    seedComment(fake, code, { body: '<img src=x onerror=alert(1)> watch @1:05 <b>here</b>', authorSub: 'mallory' });
    const { page, errors } = await open(`/r/${code}?from=chat`);

    await page.getByText('This run was shared for discussion — sign in to view it and join the conversation.').waitFor();
    await page.screenshot({ path: join(SHOTS, 'shared-replay-needs-auth.png') });
    fake.nextUser = { sub: 'visitor-1', email: 'visitor@example.test' };
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.locator('.run-summary').waitFor({ timeout: 90_000 });
    expect(new URL(page.url()).pathname + new URL(page.url()).search).toBe(`/r/${code}?from=chat`);

    const want = keyFromLines(gunzipSync(logGz).toString('utf8'));
    const shown = {
      dungeon: await page.locator('.run-summary .title').textContent(),
      level: await page.locator('.run-summary .tag').textContent(),
      time: (await card(page, 'Key time'))!.split(' / ')[0],
      deaths: await card(page, 'Deaths'),
    };
    expect(shown).toEqual(want);

    // Another user's markup is text, nothing of it becomes an element.
    const comment = page.locator('li.comment').first();
    await comment.waitFor();
    expect(await comment.locator('.author').textContent()).toBe('<b>Mallory</b>');
    expect(await comment.locator('.body').textContent()).toContain('<img src=x onerror=alert(1)> watch @1:05 <b>here</b>');
    expect(await page.locator('li.comment img, li.comment b').count()).toBe(0);

    // A moment link moves the replay there, less the lead-in.
    await page.getByTestId('replay-clock').waitFor({ timeout: 60_000 });
    await comment.getByRole('button', { name: '@1:05' }).click();
    await expect.poll(() => clock(page)).toBe('0:55');
    await page.screenshot({ path: join(SHOTS, 'shared-replay-ready.png'), fullPage: true });

    // Comment on the moment on screen, then the display-name prompt, then the post without a second click.
    await page.getByRole('button', { name: 'comment on this moment' }).click();
    const area = page.getByPlaceholder('Add a comment…  (@1:52 links a moment)');
    expect(await area.inputValue()).toBe('@0:55 ');
    await area.fill('@0:55 interrupt missed here');
    await page.getByRole('button', { name: 'Comment', exact: true }).click();
    await page.getByText('Pick a display name to comment:').waitFor();
    await page.getByPlaceholder('display name').fill('Newcomer');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.locator('li.comment .author', { hasText: 'Newcomer' }).waitFor();
    const posts = fake.requests(`/api/shares/${code}/comments`, 'POST');
    expect(posts.map((r) => JSON.parse(r.body))).toEqual([
      { body: '@0:55 interrupt missed here', atMs: 55_000 },
      { body: '@0:55 interrupt missed here', atMs: 55_000 },
    ]);
    await page.screenshot({ path: join(SHOTS, 'shared-replay-posted.png'), fullPage: true });
    expect(errors).toEqual([]);
    await page.close();
  });

  test('an anonymized share without a discussion has the tag, no thread and no comment-at-moment action', async () => {
    const code = await seed({ discussion: false, anonymized: true }, readFileSync(VORTEX));
    const { page, errors } = await open(`/r/${code}/`);
    await page.getByTestId('replay-clock').waitFor({ timeout: 90_000 });
    expect(await page.getByTestId('discussion').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'comment on this moment' }).count()).toBe(0);
    expect(await page.locator('[data-frame="shared"] > .topbar .tag').allTextContents()).toEqual(['Shared replay', 'Anonymized']);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('sign-in not configured: the note instead of the button', async () => {
    const code = await seed({ signIn: true });
    const { page, errors } = await open(`/r/${code}`, false);
    await page.getByText('Sign-in isn’t available here.').waitFor();
    expect(await page.getByRole('button', { name: 'Sign in' }).count()).toBe(0);
    expect(await page.getByRole('link', { name: 'Go to Quellmir →' }).getAttribute('href')).toBe(`${origin}/`);
    await page.screenshot({ path: join(SHOTS, 'shared-replay-no-sign-in.png') });
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a share opened at //evil.example/r/<code> ends on the site itself after sign-in', async () => {
    const code = await seed({ signIn: true });
    const { page, errors } = await open(`//evil.example/r/${code}`);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByTestId('signed-in-dot').waitFor({ timeout: 60_000 });
    const at = new URL(page.url());
    expect([at.origin, at.pathname, at.search]).toEqual([origin, '/', '']);
    expect(errors).toEqual([]);
    await page.close();
  });
});
