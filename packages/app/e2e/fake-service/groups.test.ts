// The Group Finder client against the fake service over loopback: two users, their state kept apart.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Backend } from '../../src/lib/online/conventions';
import { AccountClient } from '../../src/lib/groups/account-client';
import { AccountLinkFlow } from '../../src/lib/groups/account-link.svelte';
import { GroupFinderApi } from '../../src/lib/groups/api';
import { seedGroups } from './groups';
import { startFakeService, type FakeService } from './index';

let fake: FakeService;

beforeAll(async () => {
  fake = await startFakeService();
});
afterAll(() => fake.close());

function as(sub: string, username = sub) {
  const token = fake.tokens.issue({ sub, username }, fake.clientId, false).access_token as string;
  const backend = new Backend({ apiBase: `${fake.url}/`, session: { configured: true, getAccessToken: async () => token } });
  const visits: string[] = [];
  const account = new AccountClient(backend, {
    desktop: true,
    origin: () => 'quellmir://localhost',
    // The browser stand-in: visiting the link page links the account.
    openExternal: async (url) => {
      visits.push(url);
      await fetch(url);
    },
    navigate: () => {},
  });
  return { api: new GroupFinderApi(backend), account, visits };
}

const ARMORY = { name: 'Thessa', realm: 'Argent Dawn', region: 'eu', class: 'Priest', spec: 'Holy', ilvl: 612 };

describe('characters and the armory', () => {
  it('adds by hand and by lookup, keeps each user apart, and removes', async () => {
    seedGroups(fake, { armory: { configured: true, realms: [{ slug: 'argent-dawn', name: 'Argent Dawn' }], characters: [ARMORY] } });
    const a = as('char-a');
    const b = as('char-b');
    expect(await a.api.listRealms('eu')).toEqual({ ok: true, value: { configured: true, realms: [{ slug: 'argent-dawn', name: 'Argent Dawn' }] } });
    const found = await a.api.lookupCharacter('eu', 'Argent Dawn', 'thessa');
    expect(found).toEqual({ ok: true, value: { character: ARMORY } });
    const added = await a.api.addLookedUpCharacter('eu', 'Argent Dawn', 'Thessa');
    expect(added.ok && added.value).toMatchObject({ name: 'Thessa', verified: false, realmSlug: 'argent-dawn' });
    const manual = await a.api.addCharacter({ region: 'us', name: 'Brakk', realm: 'Stormrage', class: 'Warrior', spec: 'Protection' });
    expect(manual.ok && manual.value).toMatchObject({ name: 'Brakk', verified: false });
    expect((await a.api.addCharacter({ region: 'us', name: '', realm: 'x', class: 'Mage', spec: 'Fire' })).ok).toBe(false);
    expect((await b.api.listCharacters()).ok && (await b.api.listCharacters())).toEqual({ ok: true, value: { characters: [] } });
    const id = added.ok ? added.value!.id : '';
    expect(await a.api.removeCharacter(id)).toEqual({ ok: true });
    const left = await a.api.listCharacters();
    expect(left.ok && left.value!.characters.map((c) => c.name)).toEqual(['Brakk']);
  });

  it('answers a missing character and an armory switched off as failures', async () => {
    const a = as('char-c');
    expect(await a.api.lookupCharacter('eu', 'Argent Dawn', 'Nobody')).toEqual({ ok: false, error: 'Character not found on the Armory.' });
    seedGroups(fake, { armory: { configured: false } });
    expect(await a.api.listRealms('eu')).toEqual({ ok: true, value: { configured: false, realms: [] } });
    seedGroups(fake, { armory: { configured: true } });
  });
});

describe('cards, agreements and applications', () => {
  it('runs a host and an applicant through agreement, apply, accept and the invite list', async () => {
    const host = as('host-1', 'Hosty');
    const guest = as('guest-1', 'Guesty');
    const hc = await host.api.addCharacter({ region: 'eu', name: 'Ana', realm: 'Argent Dawn', class: 'Paladin', spec: 'Protection' });
    const gc = await guest.api.addCharacter({ region: 'eu', name: 'Bo', realm: 'Twisting Nether', class: 'Druid', spec: 'Restoration' });
    const hostChar = hc.ok ? hc.value!.id : '';
    const guestChar = gc.ok ? gc.value!.id : '';

    const card = { runType: 'route-lab', dungeon: 'Skyreach', keyLevel: 12, neededRoles: { tank: 1, healer: 1, dps: 3 }, characterId: hostChar, ownerRole: 'tank' };
    const refused = await host.api.createRunCard(card);
    expect(refused.ok).toBe(false);
    expect(!refused.ok && refused.agreement).toMatchObject({ runType: 'route-lab', label: 'Tech Lab', agreementVersion: 1 });
    expect(!refused.ok && refused.agreement?.agreement).toHaveLength(4);
    expect(await host.api.acceptAgreement('route-lab')).toEqual({ ok: true });
    expect(await host.api.createRunCard(card)).toEqual({ ok: true });

    expect(await guest.api.postLookingCard({ characterId: guestChar, runType: 'route-lab', roles: ['healer'], keyMin: 10, keyMax: 15 })).toEqual({ ok: true });
    const board = await guest.api.listRunCards();
    expect(board.ok).toBe(true);
    const run = board.ok ? board.value!.runCards.find((r) => r.ownerSub === 'host-1')! : null;
    expect(run?.roster.map((m) => [m.handle, m.role])).toEqual([['Hosty', 'tank']]);
    expect(board.ok && board.value!.inbox.map((m) => m.card.id)).toEqual([run!.id]);

    await guest.api.acceptAgreement('route-lab');
    expect(await guest.api.apply(run!.id, 'healer', guestChar)).toEqual({ ok: true });
    const apps = await host.api.listApplications(run!.id);
    expect(apps.ok && apps.value!.applications.map((a) => [a.sub, a.role, a.status])).toEqual([['guest-1', 'healer', 'pending']]);
    expect((await guest.api.listApplications(run!.id)).ok).toBe(false);
    expect(await host.api.accept(run!.id, 'guest-1')).toEqual({ ok: true });
    const invite = await host.api.inviteList(run!.id);
    expect(invite).toEqual({ ok: true, value: { text: '/invite Bo-twisting-nether', invites: ['Bo-twisting-nether'] } });
    const mine = await guest.api.listRunCards();
    expect(mine.ok && mine.value!.myApplications[run!.id]).toBe('accepted');

    expect(await host.api.setRunCardStatus(run!.id, 'locked')).toEqual({ ok: true });
    expect(await host.api.deleteRunCard(run!.id)).toEqual({ ok: true });
    const after = await guest.api.listRunCards();
    expect(after.ok && after.value!.runCards.some((r) => r.id === run!.id)).toBe(false);
  });

  it('extends and leaves looking cards; a user without a handle is refused with needsHandle', async () => {
    const a = as('looker-1');
    const c = await a.api.addCharacter({ region: 'eu', name: 'Cy', realm: 'Draenor', class: 'Mage', spec: 'Frost' });
    const cid = c.ok ? c.value!.id : '';
    await a.api.postLookingCard({ characterId: cid, runType: 'growth-vault', roles: ['dps'], keyMin: 2, keyMax: 25 });
    const before = await a.api.listLookingCards();
    const expires = before.ok ? before.value!.mine[0].expiresAt : 0;
    expect(await a.api.extendAllLookingCards()).toBe(true);
    const after = await a.api.listLookingCards();
    expect(after.ok && after.value!.mine[0].expiresAt).toBeGreaterThan(expires);
    expect(await a.api.leaveAllLookingCards()).toBe(true);
    const gone = await a.api.listLookingCards();
    expect(gone.ok && gone.value!.mine).toEqual([]);

    seedGroups(fake, { users: { 'looker-1': { handle: null } } });
    const refused = await a.api.postLookingCard({ characterId: cid, runType: 'growth-vault', roles: ['dps'], keyMin: 2, keyMax: 25 });
    expect(refused).toMatchObject({ ok: false, needsHandle: true });
  });

  it('counts the posted clean runs: timed with at most one failure, once per run hash', async () => {
    const a = as('clean-1');
    for (const r of [
      { runHash: 'aaaaaaaa', timed: true, mechanicFailures: 1 },
      { runHash: 'aaaaaaaa', timed: true, mechanicFailures: 0 },
      { runHash: 'bbbbbbbb', timed: false, mechanicFailures: 0 },
      { runHash: 'cccccccc', timed: true, mechanicFailures: 2 },
    ]) {
      expect(await a.api.postCleanRun(r)).toEqual({ ok: true });
    }
    expect(await a.api.cleanRunCount()).toEqual({ ok: true, value: { count: 1 } });
    expect(await as('clean-2').api.cleanRunCount()).toEqual({ ok: true, value: { count: 0 } });
  });
});

describe('the game-account link', () => {
  it('links through the stand-in visit, then imports every candidate', async () => {
    const u = as('link-1');
    const cands = [
      { name: 'Aela', realm: 'Argent Dawn', realmSlug: 'argent-dawn', class: 'Hunter', spec: 'Marksmanship' },
      { name: 'Borin', realm: 'Argent Dawn', realmSlug: 'argent-dawn', class: 'Warrior', spec: 'Fury' },
    ];
    seedGroups(fake, { users: { 'link-1': { link: { candidates: cands, slotsLeft: 5 } } } });
    const flow = new AccountLinkFlow(() => u.account, { now: () => Date.now(), sleep: (ms) => new Promise((r) => setTimeout(r, Math.min(ms, 10))) });
    let changed = 0;
    await flow.start('eu', () => void changed++);
    expect(u.visits).toHaveLength(1);
    expect([flow.phase, flow.error, flow.notice, changed]).toEqual(['idle', null, 'Synced 2 characters from Battle.net.', 1]);
    const chars = await u.api.listCharacters();
    expect(chars.ok && chars.value!.characters.map((c) => [c.name, c.verified])).toEqual([
      ['Aela', true],
      ['Borin', true],
    ]);
    expect(await u.account.status()).toEqual({ ok: true, value: { linked: true, region: 'eu', configured: true } });
    await u.account.unlink();
    expect((await u.account.status()).ok && (await u.account.status())).toMatchObject({ value: { linked: false } });
  });

  it('gives the programmed account answers: needsRelink, no slotsLeft, already imported', async () => {
    const u = as('link-2');
    seedGroups(fake, {
      users: {
        'link-2': {
          link: {
            linked: true,
            needsRelink: true,
            slotsLeft: null,
            candidates: [{ name: 'Cid', realm: 'Draenor', realmSlug: 'draenor', class: 'Mage' }],
            imported: ['draenor|cid'],
          },
        },
      },
    });
    expect(await u.account.account()).toEqual({
      ok: true,
      value: { linked: true, needsRelink: true, candidates: [{ name: 'Cid', realm: 'Draenor', realmSlug: 'draenor', class: 'Mage', alreadyImported: true }] },
    });
  });
});
