// The Group Finder page of the desktop app (fake shell) against the seeded fake service, tried as users
// would: the pools and inbox of a seeded world, posting a Looking Card, hosting a run, a second user's
// application from the inbox accepted on the board, the refresh cool-down and the message toast.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { groupsWorld, seedGroups } from './fake-service/groups';
import { pilotSeed } from './fake-service/groups-seed';
import { SHOTS, useGroupsDesktop } from './groups-harness';

const desk = useGroupsDesktop('quellmir-group-finder-');

/** The desktop page signed in as `sub`, on the Group Finder, after its first load. */
const openAs = (sub: string) => desk.open({ sub, height: 900, tourSeen: true, awaitCards: true });

/** The desktop page on the Groups section with no stored session, pointed at the fake or at no service. */
const openSignedOut = (withBackend: boolean) => desk.open({ withBackend, height: 900, tourSeen: true });

/** The role counts shown on a pool card, in role order. */
async function poolCounts(page: Page, name: string): Promise<number[]> {
  const card = page.getByRole('article', { name: `${name} pool` });
  return (await card.locator('.count').allTextContents()).map((t) => Number(t.trim()));
}

const NAMES: Record<string, string> = {
  'growth-vault': 'Growth Vault',
  'timed-completion': 'Timed Completion',
  'progression-push': 'Progression Push',
  'route-lab': 'Tech Lab',
};

describe('the Group Finder page', () => {
  test('the pools and the inbox show the seeded world; a handle holding markup stays text', async () => {
    const me = 'gf-viewer';
    const seed = pilotSeed({ me, now: Date.now(), seed: 11, myLooking: ['timed-completion', 'progression-push'], oddHandle: '<b>Bold</b>', runCards: 10 });
    // One open run by the player with the odd handle, so the inbox shows it.
    Object.assign(seed.runCards[0]!, { ownerSub: 'pilot-1', ownerHandle: '<b>Bold</b>', runType: 'timed-completion', status: 'open' });
    seedGroups(desk.fake, seed);
    const { page, errors } = await openAs(me);
    await page.getByRole('article', { name: 'Growth Vault pool' }).waitFor();

    for (const [type, name] of Object.entries(NAMES)) {
      // Counted from the seed's records: distinct characters per role among the type's cards, own ones too.
      const cards = seed.looking.filter((l) => l.runType === type);
      const per = (role: string) => new Set(cards.filter((l) => l.roles.includes(role)).map((l) => l.characterId)).size;
      await expect(poolCounts(page, name), name).resolves.toEqual(['tank', 'healer', 'dps', 'coach'].map(per));
      const own = page.getByRole('article', { name: `${name} pool` }).getByTestId('own');
      await expect(own.textContent(), name).resolves.toBe(String(cards.filter((l) => l.sub === me).length));
    }

    const inbox = page.getByRole('region', { name: 'Matches for you' });
    const expected = seed.runCards.filter((r) => r.status === 'open' && (r.runType === 'timed-completion' || r.runType === 'progression-push'));
    await expect(inbox.locator('li').count()).resolves.toBe(expected.length);
    await expect(inbox.locator('h3').textContent()).resolves.toContain(String(expected.length));
    const odd = inbox.locator('li', { hasText: 'by <b>Bold</b>' });
    await expect(odd.count()).resolves.toBeGreaterThan(0);
    await expect(inbox.locator('b').count()).resolves.toBe(0);
    await page.screenshot({ path: join(SHOTS, 'group-finder-pools.png'), fullPage: true });

    // The board waits for a refresh while not live; then its seats are the seeded rosters'.
    const board = page.getByRole('region', { name: 'Run Board' });
    await expect(board.textContent()).resolves.toContain("You're not live, so the board may be out of date.");
    await page.getByRole('button', { name: 'Refresh the board' }).click();
    await board.locator('.run-card').first().waitFor();
    const listed = seed.runCards.filter((r) => r.runType === 'timed-completion' || r.runType === 'progression-push');
    const seatsOf = (r: (typeof listed)[number]) =>
      Object.entries(r.neededRoles)
        .filter(([, n]) => n > 0)
        .map(([role, n]) => `${r.roster.filter((m) => m.role === role).length}/${n} ${role}`);
    const shown = await board.locator('.seat').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
    expect(shown.sort()).toEqual(listed.flatMap(seatsOf).sort());
    await expect(board.locator('.run-card').count()).resolves.toBe(listed.length);
    await page.screenshot({ path: join(SHOTS, 'group-finder-board.png'), fullPage: true });
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a long board, inbox and character list arrive whole after the first paint, in order, and their last entries are reachable by keyboard and find', async () => {
    const me = 'gf-long';
    const types = Object.keys(NAMES);
    // 30 characters, the first four in two pools each (the own cards go round the characters).
    const seed = pilotSeed({ me, now: Date.now(), seed: 5, myCharacters: 30, myLooking: Array.from({ length: 34 }, (_, i) => types[i % types.length]!), runCards: 90 });
    seedGroups(desk.fake, seed);
    const { page, errors } = await openAs(me);
    const inbox = page.getByRole('region', { name: 'Matches for you' });
    const board = page.getByRole('region', { name: 'Run Board' });
    await page.getByRole('button', { name: 'Refresh the board' }).click();
    await board.locator('.run-card').first().waitFor();
    const labels = () => board.locator('.run-card').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
    const early = await labels();

    const listed = seed.runCards.filter((r) => types.includes(r.runType));
    const inboxed = listed.filter((r) => r.status === 'open');
    await page.waitForFunction(
      ([cards, rows]) =>
        document.querySelectorAll('.run-card').length === cards && document.querySelectorAll('[aria-label="Matches for you"] li').length === rows,
      [listed.length, inboxed.length],
    );
    // Cards built later go after those built first; none is lost or doubled.
    const whole = await labels();
    expect(whole.slice(0, early.length)).toEqual(early);
    expect([...whole].sort()).toEqual(listed.map((r) => `${r.dungeon} +${r.keyLevel}`).sort());
    await expect(board.locator('h3 .count').textContent()).resolves.toBe(String(listed.length));
    await expect(inbox.locator('h3 .badge').textContent()).resolves.toBe(String(inboxed.length));

    // Every character, in the service's order, with its pools counted from the seed's own cards.
    const mine = seed.users[me]!.characters!;
    await page.waitForFunction((n) => document.querySelectorAll('[aria-label="Your Characters"] .char').length === n, mine.length);
    const chars = page.getByRole('region', { name: 'Your Characters' }).locator('.char');
    await expect(chars.locator('.name').allTextContents()).resolves.toEqual(mine.map((c) => c.name));
    const poolLine = (id: string) => {
      const own = [...new Set(seed.looking.filter((l) => l.sub === me && l.characterId === id).map((l) => l.runType))];
      return own.length === 0 ? 'Not looking' : own.length === 1 ? NAMES[own[0]!] : `${own.length} pools`;
    };
    await expect(chars.locator('.pool-state .muted').allTextContents()).resolves.toEqual(mine.map((c) => poolLine(c.id)));
    await expect(chars.nth(0).locator('.pdot').count()).resolves.toBe(2);

    // Tab from the last button of one card lands in the last card that has a button.
    const withButtons = board.locator('.run-card:has(button)');
    const n = await withButtons.count();
    expect(n).toBeGreaterThan(30);
    await withButtons.nth(n - 2).locator('button').last().focus();
    await page.keyboard.press('Tab');
    await expect(withButtons.nth(n - 1).evaluate((card) => card.contains(document.activeElement))).resolves.toBe(true);
    // The page's find, stepped through every match of the last inbox row's handle, reaches that row.
    const lastRow = inbox.locator('li').last();
    const who = (await lastRow.locator('.what .muted').textContent())!.trim();
    const reached = await lastRow.evaluate((row, text) => {
      const find = (window as unknown as { find(s: string): boolean }).find.bind(window);
      getSelection()?.removeAllRanges();
      while (find(text)) if (row.contains(getSelection()!.anchorNode)) return true;
      return false;
    }, who);
    expect(reached).toBe(true);
    await page.screenshot({ path: join(SHOTS, 'group-finder-long.png') });
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a user posts a Looking Card and hosts a run; a second user applies from the inbox; refresh cools down', async () => {
    const host = 'gf-host';
    const second = 'gf-second';
    const now = Date.now();
    const seed = pilotSeed({ me: host, now, seed: 5, myCharacters: 2, poolCards: 30, runCards: 0 });
    seed.users[host] = { ...seed.users[host], handle: 'Hosty', agreements: Object.keys(NAMES) };
    const helper = { id: 'sec-1', region: 'eu', realm: 'Draenor', realmSlug: 'draenor', name: 'Mirel', class: 'Priest', spec: 'Holy', ilvl: 620, verified: true };
    seed.users[second] = { handle: 'Second', characters: [helper], agreements: Object.keys(NAMES) };
    seedGroups(desk.fake, seed);
    const { page, errors } = await openAs(host);
    const gf = page.getByRole('region', { name: 'Group Finder' });
    const first = seed.users[host]!.characters![0]!;

    // Find a group: "None" disables Start Looking, "All" sends no dungeon list.
    await gf.locator('.list .char').nth(0).click();
    await gf.getByText(`What would you like to do with ${first.name}?`).waitFor();
    await gf.getByRole('button', { name: /Find a group/ }).click();
    await gf.getByRole('radio', { name: /Growth Vault/ }).click();
    await gf.getByRole('button', { name: 'None' }).click();
    await expect(gf.getByRole('button', { name: 'Start Looking' }).isDisabled()).resolves.toBe(true);
    await gf.getByRole('button', { name: 'All' }).click();
    await gf.getByLabel('Minimum key level').evaluate((el: HTMLInputElement) => {
      el.value = '8';
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await page.screenshot({ path: join(SHOTS, 'group-finder-find.png'), fullPage: true });
    await gf.getByRole('button', { name: 'Start Looking' }).click();
    await gf.locator('.cards li', { hasText: 'Growth Vault' }).waitFor();
    await expect(gf.locator('.cards li').textContent()).resolves.toMatch(/\+8 – \+25\s*all dungeons\s*60m left/);
    const mine = groupsWorld(desk.fake).looking.filter((l) => l.sub === host);
    expect(mine.map((l) => [l.runType, l.keyMin, l.keyMax, l.dungeons])).toEqual([['growth-vault', 8, 25, undefined]]);
    await expect(page.getByRole('article', { name: 'Growth Vault pool' }).getByTestId('own').textContent()).resolves.toBe('1');

    // Host a run with the other character; the panel then says the user is in a group.
    await gf.locator('.list .char').nth(1).click();
    await gf.getByRole('button', { name: /Host a run/ }).click();
    await expect(gf.getByRole('button', { name: 'Create run' }).isDisabled()).resolves.toBe(true);
    await gf.getByRole('radio', { name: 'Pit of Saron' }).click();
    await gf.getByLabel('Key level', { exact: true }).fill('9');
    await gf.getByText('Require a minimum item level').click();
    await gf.getByRole('spinbutton', { name: 'Minimum item level' }).fill('610');
    await page.screenshot({ path: join(SHOTS, 'group-finder-host.png'), fullPage: true });
    await gf.getByRole('button', { name: 'Create run' }).click();
    await gf.getByText('You\'re in a group — Pit of Saron +9.').waitFor();
    const run = groupsWorld(desk.fake).runCards.find((r) => r.ownerSub === host)!;
    expect([run.runType, run.dungeon, run.keyLevel, run.minIlvl, run.neededRoles]).toEqual(['timed-completion', 'Pit of Saron', 9, 610, { tank: 1, healer: 1, dps: 3 }]);

    // The second user looks for timed runs; the service's matching puts the host's run in the inbox.
    const { page: p2, errors: errors2 } = await openAs(second);
    const gf2 = p2.getByRole('region', { name: 'Group Finder' });
    await gf2.getByRole('button', { name: /Mirel/ }).click();
    await gf2.getByRole('button', { name: /Find a group/ }).click();
    await gf2.getByRole('button', { name: 'Start Looking' }).click();
    const row = p2.getByRole('region', { name: 'Matches for you' }).locator('li', { hasText: 'by Hosty' });
    await row.waitFor();
    await expect(row.textContent()).resolves.toContain('Pit of Saron');
    await row.getByRole('button', { name: 'Apply' }).click();
    await row.getByText('Applied').waitFor();
    expect(groupsWorld(desk.fake).applications.get(run.id)?.map((a) => [a.sub, a.role, a.character.id, a.status])).toEqual([[second, 'healer', 'sec-1', 'pending']]);
    await p2.screenshot({ path: join(SHOTS, 'group-finder-inbox.png'), fullPage: true });

    // The host's refresh loads the board and then cools down; the host accepts the application.
    const refresh = gf.getByRole('button', { name: 'Refresh the board' });
    await refresh.click();
    await page.waitForFunction(() => /↻ \d+s/.test(document.querySelector('[aria-label="Refresh the board"]')?.textContent ?? ''));
    await expect(refresh.isDisabled()).resolves.toBe(true);
    const own = page.getByRole('region', { name: 'Run Board' }).locator('.run-card.own');
    await own.getByRole('button', { name: /Applications/ }).click();
    await own.getByRole('button', { name: 'Accept' }).click();
    await own.getByRole('list', { name: 'Roster' }).getByText('Mirel', { exact: false }).waitFor();
    expect(groupsWorld(desk.fake).runCards.find((r) => r.id === run.id)!.roster.map((m) => m.sub)).toEqual([host, second]);
    await page.screenshot({ path: join(SHOTS, 'group-finder-accepted.png'), fullPage: true });
    expect([...errors, ...errors2]).toEqual([]);
    await p2.close();
    await page.close();
  });

  test('the gates: no service gives the build text only; signed out asks to sign in and loads nothing; signing out shows the gate again', async () => {
    const none = await openSignedOut(false);
    const gf = none.page.getByRole('region', { name: 'Group Finder' });
    await expect(gf.textContent()).resolves.toContain("Group coordination isn't available in this version of Quellmir yet.");
    await expect(gf.getByRole('button').count()).resolves.toBe(0);
    await none.page.close();

    desk.fake.recorded.length = 0;
    const out = await openSignedOut(true);
    const gf2 = out.page.getByRole('region', { name: 'Group Finder' });
    await gf2.getByText('Sign in to post Looking Cards and coordinate runs.').waitFor();
    await expect(gf2.getByRole('button', { name: 'Sign in' }).count()).resolves.toBe(1);
    await expect(gf2.getByRole('region', { name: 'Run Board' }).count()).resolves.toBe(0);
    expect(desk.fake.recorded.filter((r) => r.path.startsWith('/api/lfg') || r.path === '/api/characters')).toEqual([]);
    expect([...none.errors, ...out.errors]).toEqual([]);
    await out.page.close();

    // Signing out while the page is open brings the sign-in gate back.
    seedGroups(desk.fake, { users: { 'gf-leaver': { characters: [] } } });
    const { page, errors } = await openAs('gf-leaver');
    const gf3 = page.getByRole('region', { name: 'Group Finder' });
    await gf3.getByRole('region', { name: 'Your Characters' }).waitFor();
    await page.getByRole('button', { name: 'Account & Settings' }).click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await gf3.getByText('Sign in to post Looking Cards and coordinate runs.').waitFor();
    await expect(gf3.getByRole('region', { name: 'Your Characters' }).count()).resolves.toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a refusal shows in the toast as text, which goes on its own or by "Dismiss"', async () => {
    const me = 'gf-toast';
    seedGroups(desk.fake, { users: { [me]: { characters: [{ id: 't-1', region: 'eu', realm: 'Draenor', realmSlug: 'draenor', name: 'Vyn', class: 'Mage', spec: 'Fire', verified: false }] } } });
    const { page, errors } = await openAs(me);
    const gf = page.getByRole('region', { name: 'Group Finder' });
    await gf.getByRole('button', { name: /Vyn/ }).click();
    await gf.getByRole('button', { name: /Find a group/ }).click();
    desk.fake.override({ method: 'POST', path: '/api/lfg/looking', status: 503, body: { error: '<i>Pools</i> are resting' } });
    await gf.getByRole('button', { name: 'Start Looking' }).click();
    const toast = page.getByRole('alert').filter({ hasText: 'Pools' });
    await toast.waitFor();
    await expect(toast.locator('.text').textContent()).resolves.toBe('<i>Pools</i> are resting');
    await expect(toast.locator('i').count()).resolves.toBe(0);
    await page.screenshot({ path: join(SHOTS, 'group-finder-toast.png') });
    await toast.getByRole('button', { name: 'Dismiss' }).click();
    await expect(toast.count()).resolves.toBe(0);

    desk.fake.clearOverrides();
    desk.fake.override({ method: 'POST', path: '/api/lfg/looking', status: 503, body: { error: 'still resting' } });
    await gf.getByRole('button', { name: 'Start Looking' }).click();
    await page.getByRole('alert').filter({ hasText: 'still resting' }).waitFor();
    // The message leaves on its own 5 s later.
    await page.getByRole('alert').filter({ hasText: 'still resting' }).waitFor({ state: 'detached', timeout: 9_000 });
    expect(errors).toEqual([]);
    desk.fake.clearOverrides();
    await page.close();
  });
});
