// The run board in Chromium against the fake service, with two users at once: a host and an applicant.
// The applicant applies, meets the run agreement, agrees and is applied; the host accepts, sees the
// roster and the invite list, locks and reopens, and deletes the run.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { startFakeService, type FakeService } from './fake-service';
import { seedGroups } from './fake-service/groups';
import { APP_DIR, usePageInBrowser } from './harness';

const SHOTS = join(APP_DIR, 'e2e-artifacts');
const built = usePageInBrowser('run-board', { appSvelteConfig: true });
let fake: FakeService;
let context: BrowserContext;
let errors: string[];

beforeAll(async () => {
  fake = await startFakeService({ origins: [built.server.url.replace(/\/$/, '')] });
  mkdirSync(SHOTS, { recursive: true });
});

afterAll(async () => {
  await fake?.close();
});

const character = (id: string, name: string, cls: string, spec: string, ilvl: number) => ({
  id, region: 'eu', realm: 'Argent Dawn', realmSlug: 'argent-dawn', name, class: cls, spec, ilvl, verified: true,
});
const HOST_CHAR = character('h1', 'Brannoc', 'Warrior', 'Protection', 630);

beforeEach(async () => {
  fake.state.clear();
  errors = [];
  const now = Date.now();
  seedGroups(fake, {
    users: {
      host: { handle: '<b>Host</b>', characters: [HOST_CHAR], agreements: ['timed-completion'] },
      ann: { handle: 'Ann', characters: [character('a1', 'Lowgear', 'Mage', 'Fire', 590), character('a2', 'Thessa', 'Priest', 'Holy', 625)] },
    },
    runCards: [
      {
        id: 'rc1', ownerSub: 'host', ownerHandle: '<b>Host</b>', runType: 'timed-completion', dungeon: 'Skyreach', keyLevel: 12,
        neededRoles: { tank: 1, healer: 1, dps: 3 }, minIlvl: 610, status: 'open',
        roster: [{ sub: 'host', handle: '<b>Host</b>', role: 'tank', character: HOST_CHAR }],
        reviewOffered: false, lowerGearedWelcome: false, createdAt: now, updatedAt: now,
      },
    ],
  });
  await context?.close();
  context = await built.session.browser.newContext({ viewport: { width: 1100, height: 820 }, permissions: ['clipboard-read', 'clipboard-write'] });
});

afterAll(async () => {
  await context?.close();
});

async function openAs(sub: string): Promise<Page> {
  const token = fake.tokens.issue({ sub, username: sub }, fake.clientId, false).access_token as string;
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(`${sub}: ${String(e)}`));
  await page.goto(`${built.server.url}run-board.html?${new URLSearchParams({ api: fake.url, token })}`);
  return page;
}

const board = (page: Page) => page.getByRole('region', { name: 'Run Board' });
const card = (page: Page) => board(page).getByRole('article', { name: 'Skyreach +12' });
const reload = (page: Page) => page.evaluate(() => (window as unknown as { state: { reload(): Promise<void> } }).state.reload());

describe('the run board, host and applicant', () => {
  test('is dimmed until the first refresh, then lists the card with its seats and requirement', async () => {
    const ann = await openAs('ann');
    await expect.poll(() => board(ann).textContent()).toContain("You're not live, so the board may be out of date.");
    await ann.getByRole('button', { name: '↻ Refresh' }).click();
    await card(ann).waitFor();
    expect(await board(ann).locator('h3').textContent()).toMatch(/Run Board\s*1/);
    expect(await card(ann).getByLabel(/^\d\/\d /).evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')))).toEqual([
      '1/1 tank',
      '0/1 healer',
      '0/3 dps',
    ]);
    // Another user's handle is shown as text.
    expect(await card(ann).locator('.host').textContent()).toContain('<b>Host</b>');
    expect(await card(ann).locator('.host b').count()).toBe(0);
    expect(await card(ann).getByText('610+ ilvl').count()).toBe(1);
    expect(errors).toEqual([]);
  });

  test('apply → agreement → applied; the host accepts, sees the roster and invite list, locks, reopens and deletes', async () => {
    const host = await openAs('host');
    const ann = await openAs('ann');
    for (const p of [host, ann]) {
      await p.getByRole('button', { name: '↻ Refresh' }).click();
      await card(p).waitFor();
    }

    // The host's own card: nothing on the roster to invite yet.
    await card(host).getByRole('button', { name: 'Invite' }).click();
    await card(host).getByText('No one on the roster yet — accept applicants first.').waitFor();
    await card(host).getByRole('button', { name: 'Hide invite' }).click();

    // Two characters: the picker, with the one below the item level disabled.
    await card(ann).getByRole('button', { name: 'Apply' }).click();
    const picker = card(ann).getByRole('group', { name: 'Choose a character' });
    expect(await picker.getByRole('button', { name: /Lowgear/ }).isDisabled()).toBe(true);
    await picker.getByRole('button', { name: /Thessa/ }).click();
    const dialog = ann.getByRole('dialog', { name: 'Run agreement' });
    await dialog.waitFor();
    expect(await dialog.locator('h3').textContent()).toBe('Timed Completion — agreement');
    await ann.screenshot({ path: join(SHOTS, 'run-board-agreement.png') });
    // Escape cancels; the application is sent again from the board.
    await ann.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    await card(ann).getByRole('button', { name: 'Apply' }).click();
    await picker.getByRole('button', { name: /Thessa/ }).click();
    await dialog.getByRole('button', { name: 'Agree & apply' }).click();
    await card(ann).getByText('Applied').waitFor();
    expect(await card(ann).getByRole('button', { name: 'Withdraw' }).count()).toBe(1);

    // The host sees one pending application after a reload and accepts it.
    await reload(host);
    const toggle = card(host).getByRole('button', { name: /Applications/ });
    expect((await toggle.textContent())?.replace(/\s+/g, ' ').trim()).toBe('▸ Applications 1');
    await toggle.click();
    const apps = card(host).getByRole('list', { name: 'Applications' });
    expect(await apps.textContent()).toContain('Thessa fits the healer seat');
    await apps.getByRole('button', { name: 'Accept' }).click();
    await apps.getByText('accepted').waitFor();
    const roster = card(host).getByRole('list', { name: 'Roster' });
    expect((await roster.locator('li').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim())).toEqual([
      '630 Protection Warrior Brannoc-Argent Dawn',
      '625 Holy Priest Thessa-Argent Dawn',
    ]);

    // The invite list names the accepted player and copies.
    await card(host).getByRole('button', { name: 'Invite' }).click();
    expect(await card(host).locator('pre').first().textContent()).toBe('/invite Thessa-argent-dawn');
    // The mark lasts 1.5 s, so the page records it rather than the test racing it.
    await host.evaluate(() => {
      const seen: string[] = [];
      new MutationObserver(() => seen.push(document.querySelector('.run-card .invite button')?.textContent ?? '')).observe(document.body, {
        subtree: true,
        characterData: true,
        childList: true,
      });
      Object.assign(window, { seen });
    });
    await card(host).getByRole('button', { name: 'Copy invite list' }).click();
    await expect.poll(() => host.evaluate(() => (window as unknown as { seen: string[] }).seen.includes('Copied ✓'))).toBe(true);
    expect(await host.evaluate(() => navigator.clipboard.readText())).toBe('/invite Thessa-argent-dawn');
    await host.screenshot({ path: join(SHOTS, 'run-board-host.png'), fullPage: true });

    await card(host).getByRole('button', { name: 'Lock' }).click();
    await card(host).getByText('Locked', { exact: true }).waitFor();
    await card(host).getByRole('button', { name: 'Reopen' }).click();
    await card(host).getByText('Open', { exact: true }).waitFor();

    // The applicant is on the roster now.
    await reload(ann);
    await card(ann).getByText("You're in ✓").waitFor();
    await ann.screenshot({ path: join(SHOTS, 'run-board-member.png'), fullPage: true });

    await card(host).getByRole('button', { name: 'Delete' }).click();
    await board(host).getByText('No runs yet. Pick one of your characters above and choose “Host a run”.').waitFor();
    expect(errors).toEqual([]);
  });

  test('a second refusal after agreeing shows its text, with no second dialog', async () => {
    seedGroups(fake, { users: { ann: { characters: [character('a2', 'Thessa', 'Priest', 'Holy', 625)], extraRefusals: 1 } } });
    const ann = await openAs('ann');
    await ann.getByRole('button', { name: '↻ Refresh' }).click();
    // One character: Apply sends at once.
    await card(ann).getByRole('button', { name: 'Apply' }).click();
    const dialog = ann.getByRole('dialog', { name: 'Run agreement' });
    await dialog.getByRole('button', { name: 'Agree & apply' }).click();
    await ann.getByRole('alert').getByText('Please accept the run agreement first.').waitFor();
    expect(await dialog.isVisible()).toBe(false);
    expect(await card(ann).getByRole('button', { name: 'Apply' }).count()).toBe(1);
    expect(errors).toEqual([]);
  });
});
