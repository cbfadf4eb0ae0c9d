// The live channel in Chromium: two desktop pages (fake shell) signed in as two users against the fake
// service. The host's run and the applicant's Looking Card make both pages go live; an application and
// an acceptance arrive as notices in the bell without any reload; the new group chats, markup kept as text;
// junk and a dropped socket are ridden out.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Backend } from '../src/lib/online/conventions';
import { GroupFinderApi } from '../src/lib/groups/api';
import { seedGroups } from './fake-service/groups';
import { liveBook, liveUrl } from './fake-service/live';
import { startFakeService, type FakeService } from './fake-service';
import { APP_DIR, skipTour, useAppInBrowser } from './harness';

const TEST_DIST = join(APP_DIR, 'dist-test');
const SHOTS = join(APP_DIR, 'e2e-artifacts');
const missing = !existsSync(join(TEST_DIST, 'index.html'));

const browser = useAppInBrowser(TEST_DIST);
let fake: FakeService;
let shellScript = '';
const tmp = mkdtempSync(join(tmpdir(), 'quellmir-live-'));

beforeAll(async () => {
  if (missing) return;
  await build({
    configFile: false,
    logLevel: 'error',
    build: {
      outDir: tmp,
      emptyOutDir: true,
      lib: { entry: join(APP_DIR, 'e2e/pages/fake-shell-init.ts'), formats: ['iife'], name: 'fakeShellInit', fileName: () => 'shell.js' },
    },
  });
  shellScript = readFileSync(join(tmp, 'shell.js'), 'utf8');
  fake = await startFakeService({ origins: [browser.server.url.replace(/\/$/, '')] });
  mkdirSync(SHOTS, { recursive: true });
}, 120_000);

afterAll(async () => {
  await fake?.close();
  rmSync(tmp, { recursive: true, force: true });
});

const HOST = 'live-host';
const APPLICANT = 'live-appl';
const character = (id: string, name: string, cls: string, spec: string) => ({ id, region: 'eu', realm: 'Draenor', realmSlug: 'draenor', name, class: cls, spec, verified: true });

function tokensOf(sub: string) {
  return fake.tokens.issue({ sub, username: sub }, fake.clientId, true) as Record<string, string>;
}

function apiAs(token: string) {
  return new GroupFinderApi(new Backend({ apiBase: `${fake.url}/`, session: { configured: true, getAccessToken: async () => token } }));
}

/** A desktop page in its own browser context, signed in as `sub` through a stored session. */
async function openAs(sub: string, tokens: Record<string, string>): Promise<{ page: Page; errors: string[] }> {
  const context = await browser.session.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript({ content: shellScript });
  await skipTour(page);
  await page.addInitScript(
    ({ api, client, live, record }) => {
      Object.assign(window, { __QUELLMIR_TEST_DEPLOYMENT__: { API_BASE: api, IDENTITY_PROVIDER_BASE: api, OAUTH_CLIENT_ID: client, LIVE_CHANNEL_URL: live } });
      localStorage.setItem('wow.auth.v1', JSON.stringify(record));
    },
    {
      api: fake.url,
      client: fake.clientId,
      live: liveUrl(fake),
      record: { accessToken: tokens.access_token, idToken: tokens.id_token, refreshToken: tokens.refresh_token, expiresAt: Date.now() + 3_600_000 },
    },
  );
  await page.goto(browser.server.url);
  return { page, errors };
}

const bell = (page: Page) => page.getByRole('dialog', { name: 'Notifications' });
const segment = (page: Page) => page.getByTestId('group-finder-status');
const waitLabel = (page: Page, label: string) =>
  page.waitForFunction((want) => document.querySelector('[data-testid=group-finder-status]')?.getAttribute('aria-label') === want, label, { timeout: 20_000 });

/** Opens the bell, waits for a notice line holding `text`, and answers the group notices' lines. */
async function bellGroupNotices(page: Page, text: string): Promise<string[]> {
  await page.locator('button.bell').click();
  await bell(page).locator('li.item .line', { hasText: text }).first().waitFor({ timeout: 20_000 });
  const texts = await bell(page).locator('li.item .line').allTextContents();
  return texts.filter((t) => / · /.test(t) && !/^New run/.test(t));
}

const board = (page: Page) => page.getByRole('region', { name: 'Run Board' });
const runCard = (page: Page) => board(page).getByRole('article', { name: 'Skyreach +10' });

async function toGroups(page: Page) {
  await page.locator('.rail').getByText('Groups', { exact: true }).first().click();
  await page.getByRole('region', { name: 'Group Finder' }).waitFor();
}

describe.skipIf(missing)('the live channel between two users', () => {
  test('as new users would: the applicant goes live, applies and agrees; the host sees it without Refresh and accepts; the applicant hears of it', async () => {
    const host = 'page-host';
    const applicant = 'page-appl';
    seedGroups(fake, {
      users: {
        [host]: { handle: 'Hosty', characters: [character('ph-c', 'Tankard', 'Warrior', 'Protection')], agreements: ['timed-completion'] },
        [applicant]: { handle: 'Mirel', characters: [character('pa-c', 'Mendra', 'Priest', 'Holy')] },
      },
    });
    const hostTokens = tokensOf(host);
    const hostApi = apiAs(hostTokens.access_token);
    expect((await hostApi.createRunCard({ runType: 'timed-completion', dungeon: 'Skyreach', keyLevel: 10, neededRoles: { tank: 0, healer: 1, dps: 0 }, characterId: 'ph-c', ownerRole: 'tank' })).ok).toBe(true);

    const h = await openAs(host, hostTokens);
    const a = await openAs(applicant, tokensOf(applicant));
    await toGroups(h.page);
    await toGroups(a.page);
    await waitLabel(h.page, 'Group Finder: looking, connected');

    const gf = a.page.getByRole('region', { name: 'Group Finder' });
    await gf.getByRole('button', { name: /Mendra/ }).click();
    await gf.getByRole('button', { name: /Find a group/ }).click();
    await gf.getByRole('radio', { name: /Timed Completion/ }).click();
    await gf.getByRole('button', { name: 'Start Looking' }).click();
    await waitLabel(a.page, 'Group Finder: looking, connected');
    await gf.getByText('● Live').waitFor();

    await runCard(a.page).waitFor();
    await runCard(a.page).getByRole('button', { name: 'Apply' }).click();
    const picker = runCard(a.page).getByRole('group', { name: 'Choose a character' });
    if (await picker.count()) await picker.getByRole('button', { name: /Mendra/ }).click();
    await a.page.getByRole('dialog', { name: 'Run agreement' }).getByRole('button', { name: 'Agree & apply' }).click();
    await runCard(a.page).getByText('Applied').waitFor();

    // No Refresh on the host's side: the push reloads the board and rings the bell.
    const toggle = runCard(h.page).getByRole('button', { name: /Applications/ });
    await expect.poll(() => toggle.textContent(), { timeout: 20_000 }).toMatch(/Applications\s*1/);
    await toggle.click();
    await runCard(h.page).getByRole('list', { name: 'Applications' }).getByRole('button', { name: 'Accept' }).click();

    await runCard(a.page).getByText("You're in ✓").waitFor({ timeout: 20_000 });
    expect(await bellGroupNotices(a.page, "You're in!")).toContain("You're in! · Timed Completion · Skyreach +10");
    await a.page.screenshot({ path: join(SHOTS, 'live-page-accepted.png') });

    // Now in a group together: the chat bubble opens straight into the one channel on both sides.
    const chatOf = async (page: Page) => {
      const panel = page.getByRole('region', { name: 'Group chat' });
      if (!(await panel.count())) await page.getByRole('button', { name: 'Open group chat' }).click({ timeout: 20_000 });
      await expect(page.getByRole('button', { name: 'Back to groups' }).count()).resolves.toBe(0);
      return panel;
    };
    const bodies = (page: Page) => page.getByRole('region', { name: 'Group chat' }).locator('.messages li .body').allTextContents();
    const aChat = await chatOf(a.page);
    const hChat = await chatOf(h.page);
    await aChat.getByPlaceholder('Message your group…').fill('Hi! Bringing a Holy priest.');
    await a.page.keyboard.press('Enter');
    const reply = 'Welcome <b>x</b> & <a href="y">z</a>\nsee you at 8';
    await expect.poll(() => bodies(h.page), { timeout: 20_000 }).toEqual(['Hi! Bringing a Holy priest.']);
    await hChat.getByPlaceholder('Message your group…').fill(reply);
    await hChat.getByRole('button', { name: 'Send' }).click();
    for (const page of [a.page, h.page]) await expect.poll(() => bodies(page), { timeout: 20_000 }).toEqual(['Hi! Bringing a Holy priest.', reply]);
    // The reply's markup is text on both sides, and each side's own line carries no handle.
    for (const chat of [aChat, hChat]) await expect(chat.locator('.messages b, .messages a').count()).resolves.toBe(0);
    await expect(aChat.locator('.messages li').nth(0).getAttribute('data-own')).resolves.toBe('true');
    await expect(aChat.locator('.messages li').nth(1).locator('.handle').textContent()).resolves.toBe('Hosty');
    await a.page.screenshot({ path: join(SHOTS, 'live-chat.png') });
    expect([...h.errors, ...a.errors]).toEqual([]);
    await h.page.context().close();
    await a.page.context().close();
  }, 300_000);

  test("the segment's titles, the bell's notices and opening one, the token kept out of the record, junk frames and a dropped socket", async () => {
    seedGroups(fake, {
      users: {
        [HOST]: { handle: 'Hostly', characters: [character('h-c', 'Tankard', 'Warrior', 'Protection')], agreements: ['timed-completion'] },
        [APPLICANT]: { handle: 'Applo', characters: [character('a-c', 'Mendra', 'Priest', 'Holy')], agreements: ['timed-completion'] },
      },
    });
    const hostTokens = tokensOf(HOST);
    const applTokens = tokensOf(APPLICANT);
    const hostApi = apiAs(hostTokens.access_token);
    const applApi = apiAs(applTokens.access_token);
    expect((await hostApi.createRunCard({ runType: 'timed-completion', dungeon: 'Skyreach', keyLevel: 10, neededRoles: { tank: 0, healer: 1, dps: 0 }, characterId: 'h-c', ownerRole: 'tank' })).ok).toBe(true);
    expect((await applApi.postLookingCard({ characterId: 'a-c', runType: 'timed-completion', roles: ['healer'], keyMin: 2, keyMax: 15 })).ok).toBe(true);
    const cards = await hostApi.listRunCards();
    const cardId = cards.ok ? cards.value!.runCards.find((c) => c.ownerSub === HOST)!.id : '';

    const host = await openAs(HOST, hostTokens);
    const appl = await openAs(APPLICANT, applTokens);
    await waitLabel(host.page, 'Group Finder: looking, connected');
    await waitLabel(appl.page, 'Group Finder: looking, connected');
    expect(await segment(appl.page).textContent()).toContain('Live');
    expect(await segment(appl.page).getAttribute('title')).toBe('Group Finder — looking · 1 card · live');
    expect(await segment(host.page).getAttribute('title')).toBe('Group Finder — looking · hosting a run · live');
    await appl.page.locator('header.topbar').screenshot({ path: join(SHOTS, 'live-segment.png') });
    // The token went over the handshake only: the fake kept each connection without it.
    expect(JSON.stringify(liveBook(fake).connections)).not.toContain(applTokens.access_token);

    expect((await applApi.apply(cardId, 'healer', 'a-c')).ok).toBe(true);
    expect(await bellGroupNotices(host.page, 'New applicant')).toEqual(['New applicant · Timed Completion · Skyreach +10']);
    await host.page.keyboard.press('Escape');

    expect((await hostApi.accept(cardId, APPLICANT)).ok).toBe(true);
    const applNotices = await bellGroupNotices(appl.page, 'Group ready');
    expect(applNotices).toContain("You're in! · Timed Completion · Skyreach +10");
    expect(applNotices).toContain('Group ready · Timed Completion · Skyreach +10');
    expect(await bell(appl.page).locator('li.item .sub').allTextContents()).toContain('Accepted by Hostly.');
    await bell(appl.page).screenshot({ path: join(SHOTS, 'live-bell.png') });
    // Opening the notice dismisses it and shows the Groups section.
    await bell(appl.page).locator('li.item button.main', { hasText: "You're in!" }).click();
    await appl.page.getByRole('region', { name: 'Group Finder' }).waitFor();
    await appl.page.locator('button.bell').click();
    expect(await bell(appl.page).locator('li.item .line').allTextContents()).not.toContain("You're in! · Timed Completion · Skyreach +10");
    await appl.page.keyboard.press('Escape');

    // Junk text and a binary frame change nothing; a cut socket comes back within the first back-off.
    const side = (op: string, body: object) =>
      fetch(`${fake.url}/__test/${op}`, { method: 'POST', headers: { 'x-test-secret': fake.secret }, body: JSON.stringify(body) });
    await side('live/push', { sub: APPLICANT, text: '<script>alert(1)</script>' });
    await side('live/push', { sub: APPLICANT, binary: Buffer.from('\u0000\u00ff').toString('base64') });
    await side('live/push', { sub: APPLICANT, frame: { type: 'lfg-board', runCardId: cardId, event: 'renamed' } });
    await side('live/drop', { sub: APPLICANT });
    await waitLabel(appl.page, 'Group Finder: looking, disconnected');
    await waitLabel(appl.page, 'Group Finder: looking, connected');
    await appl.page.locator('button.bell').click();
    expect(await bell(appl.page).locator('li.item .line').allTextContents()).toEqual(expect.not.arrayContaining([expect.stringMatching(/renamed|script/)]));
    expect([...host.errors, ...appl.errors]).toEqual([]);
    await host.page.context().close();
    await appl.page.context().close();
  }, 300_000);
});
