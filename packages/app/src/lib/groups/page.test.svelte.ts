// The Group Finder page's state against the fake service over loopback, with the page's timers in hand.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFakeService, type FakeService } from '../../../e2e/fake-service';
import { groupsWorld, seedGroups } from '../../../e2e/fake-service/groups';
import { pilotSeed } from '../../../e2e/fake-service/groups-seed';
import { Backend } from '../online/conventions';
import { GroupFinderApi } from './api';
import { DEFAULT_RUN_TYPE, GroupFinderPageState, PAGE_TEXTS, type PageTimers } from './page.svelte';
import type { Character, LookingCard } from './records';
import { GroupActivity, LiveStatus } from './stores.svelte';
import { DUNGEONS, RUN_TYPES } from './vocabulary';

/** Timers that move only when told to. */
class HandTimers implements PageTimers {
  at = 1_000_000;
  #next = 1;
  #due = new Map<number, { at: number; fn: () => void }>();
  now = () => this.at;
  setTimeout = (fn: () => void, ms: number) => {
    const id = this.#next++;
    this.#due.set(id, { at: this.at + ms, fn });
    return id;
  };
  clearTimeout = (h: unknown) => void this.#due.delete(h as number);
  /** Moves the clock, running what falls due on the way, in order. */
  advance(ms: number): void {
    const end = this.at + ms;
    for (;;) {
      const first = [...this.#due.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!first) break;
      this.#due.delete(first[0]);
      this.at = first[1].at;
      first[1].fn();
    }
    this.at = end;
  }
  get pending(): number {
    return this.#due.size;
  }
}

let fake: FakeService;
beforeAll(async () => {
  fake = await startFakeService();
});
afterAll(() => fake.close());
beforeEach(() => {
  fake.recorded.length = 0;
  fake.clearOverrides();
});

function pageAs(sub: string, opts: { signedIn?: () => boolean } = {}) {
  const token = fake.tokens.issue({ sub, username: sub }, fake.clientId, false).access_token as string;
  const backend = new Backend({ apiBase: fake.url, session: { configured: true, getAccessToken: async () => token } });
  const api = new GroupFinderApi(backend);
  const timers = new HandTimers();
  const chime = vi.fn();
  const activity = new GroupActivity();
  const live = new LiveStatus();
  const page = new GroupFinderPageState({ api, timers, chime, activity, live, signedIn: opts.signedIn ?? (() => true) });
  return { page, api, timers, chime, activity, live };
}

/** Seeds a fresh world around `me`; the pool and run cards of earlier tests are replaced. */
function world(me: string, o: Partial<Parameters<typeof pilotSeed>[0]> = {}) {
  const seed = pilotSeed({ me, now: Date.now(), ...o });
  seedGroups(fake, seed);
  return seed;
}

/** Distinct characters per role over the cards, counted straight from the seeded records. */
function tally(cards: readonly LookingCard[]) {
  const roles: Record<string, Set<string>> = { tank: new Set(), healer: new Set(), dps: new Set(), coach: new Set() };
  for (const c of cards) for (const r of c.roles) roles[r]?.add(c.characterId);
  return { tank: roles.tank!.size, healer: roles.healer!.size, dps: roles.dps!.size, coach: roles.coach!.size };
}

const char = (id: string, over: Partial<Character> = {}): Character => ({
  id,
  region: 'eu',
  realm: 'Draenor',
  realmSlug: 'draenor',
  name: `N${id}`,
  class: 'Priest',
  spec: 'Holy',
  verified: false,
  ...over,
});

describe('reload', () => {
  it('asks the four lists at once and fills the page; the pool cards count own cards, the host form does not', async () => {
    const me = 'pg-load';
    const seed = world(me, { myLooking: ['growth-vault', 'route-lab'] });
    const { page, activity } = pageAs(me);
    await page.open();
    const gets = fake.recorded.filter((r) => r.method === 'GET').map((r) => r.path).sort();
    expect(gets).toEqual(['/api/characters', '/api/lfg/clean-runs', '/api/lfg/looking', '/api/lfg/run-cards']);
    expect(page.characters.map((c) => c.id)).toEqual(seed.users[me]!.characters!.map((c) => c.id));
    expect([page.mySub, page.myCards.length, page.cardCharacterId]).toEqual([me, 2, seed.users[me]!.characters![0]!.id]);

    for (const pc of page.poolCards) {
      const all = seed.looking.filter((l) => l.runType === pc.runType);
      expect(pc.counts, pc.runType).toMatchObject(tally(all));
      expect(pc.own, pc.runType).toBe(all.filter((l) => l.sub === me).length);
    }
    page.setHost({ runType: 'growth-vault' });
    const others = seed.looking.filter((l) => l.runType === 'growth-vault' && l.sub !== me);
    expect(page.hostCounts).toMatchObject({ ...tally(others), characters: new Set(others.map((l) => l.characterId)).size });

    const soonest = Math.min(...seed.looking.filter((l) => l.sub === me).map((l) => l.expiresAt));
    expect([activity.activeCards, activity.soonestCardExpiry, activity.ownsOpenRun]).toEqual([2, soonest, false]);
    expect(page.loading).toBe(false);
  });

  it('does nothing while signed out; a failed run-card list shows its text, the others fail silently', async () => {
    let signedIn = false;
    const { page } = pageAs('pg-fail', { signedIn: () => signedIn });
    await page.open();
    expect(fake.recorded.length).toBe(0);
    signedIn = true;
    fake.override({ method: 'GET', path: '/api/lfg/run-cards', status: 500 });
    fake.override({ method: 'GET', path: '/api/characters', status: 500 });
    await page.reload();
    expect([page.message, page.loading]).toEqual(['GET /api/lfg/run-cards → 500', false]);
  });

  it('consumes the account link\'s return with the reload as its "changed"', async () => {
    const me = 'pg-return';
    seedGroups(fake, { users: { [me]: { characters: [char('r1')] } } });
    const { api, timers, activity, live } = pageAs(me);
    const consumeReturnIfAny = vi.fn(async (changed: () => Promise<void> | void) => {
      await changed();
    });
    const page = new GroupFinderPageState({ api, timers, chime: () => {}, activity, live, signedIn: () => true, consumeReturnIfAny });
    await page.open();
    expect(consumeReturnIfAny).toHaveBeenCalledWith(page.reload);
    expect([fake.requests('/api/characters', 'GET').length, page.characters.length]).toEqual([2, 1]);
  });

  it('keeps the card character among the characters: a removed one gives way to the first', async () => {
    const me = 'pg-cardchar';
    seedGroups(fake, { users: { [me]: { characters: [char('k1'), char('k2')] } } });
    const { page } = pageAs(me);
    await page.reload();
    page.select('k2');
    expect(page.cardCharacterId).toBe('k2');
    seedGroups(fake, { users: { [me]: { characters: [char('k1')] } } });
    await page.reload();
    expect(page.cardCharacterId).toBe('k1');
    seedGroups(fake, { users: { [me]: { characters: [] } } });
    await page.reload();
    expect(page.cardCharacterId).toBe(null);
  });
});

describe('the chime', () => {
  it('stays silent for what the first load finds and sounds for a new inbox entry later, once', async () => {
    const me = 'pg-chime';
    const seed = world(me, { myLooking: ['timed-completion'] });
    const { page, chime } = pageAs(me);
    await page.reload();
    const first = page.inbox.length;
    expect(first).toBe(seed.runCards.filter((r) => r.runType === 'timed-completion' && r.status === 'open').length);
    expect(chime).not.toHaveBeenCalled();

    const host = seed.runCards[0]!;
    groupsWorld(fake).runCards.push({ ...host, id: 'rc-new', runType: 'timed-completion', status: 'open', roster: host.roster.slice(0, 1) });
    await page.reload();
    expect([page.inbox.length, chime.mock.calls.length]).toEqual([first + 1, 1]);
    await page.reload();
    expect(chime).toHaveBeenCalledTimes(1);
  });
});

describe('the refresh button and the board settle', () => {
  it('cools down for 20 one-second ticks; a press meanwhile does nothing', async () => {
    const me = 'pg-cool';
    world(me);
    const { page, timers } = pageAs(me);
    expect([page.boardLoaded, page.refreshLabel]).toEqual([false, '↻ Refresh']);
    await page.refresh();
    expect([page.boardLoaded, page.coolDown, page.refreshLabel, page.refreshDisabled]).toEqual([true, 20, '↻ 20s', true]);
    expect(page.refreshTitle).toBe('Refresh available in 20s');
    const asked = fake.requests('/api/lfg/run-cards', 'GET').length;
    timers.advance(5_000);
    await page.refresh();
    expect([page.coolDown, fake.requests('/api/lfg/run-cards', 'GET').length]).toEqual([15, asked]);
    timers.advance(14_000);
    expect([page.coolDown, page.refreshDisabled]).toEqual([1, true]);
    timers.advance(1_000);
    expect([page.coolDown, page.refreshDisabled, page.refreshLabel, timers.pending]).toEqual([0, false, '↻ Refresh', 0]);
    expect(page.refreshTitle).toBe('Load the current board (briefly disabled after each press)');
  });

  it('reloads once, 350 ms after the last board change, and then refreshes the board', async () => {
    const me = 'pg-settle';
    world(me);
    const { page, timers, live } = pageAs(me);
    const afterReload = vi.fn();
    page.connectBoard({ afterReload });
    for (let i = 0; i < 3; i++) {
      live.bumpBoard();
      page.boardRevChanged(live.boardRev);
      timers.advance(300);
    }
    page.boardRevChanged(live.boardRev);
    expect(fake.requests('/api/lfg/run-cards', 'GET').length).toBe(0);
    timers.advance(50);
    await vi.waitFor(() => expect(afterReload).toHaveBeenCalledTimes(1));
    expect(fake.requests('/api/lfg/run-cards', 'GET').length).toBe(1);
  });
});

describe('the message', () => {
  it('goes 5 s after it was set; a newer one restarts the time', () => {
    const { page, timers } = pageAs('pg-msg');
    page.setMessage('one');
    timers.advance(4_000);
    page.setMessage('two');
    timers.advance(4_000);
    expect(page.message).toBe('two');
    timers.advance(1_000);
    expect(page.message).toBe(null);
  });
});

describe('characters and the panel', () => {
  it.each([
    { n: 6, search: 'zzz', listed: 6, shown: false },
    { n: 7, search: 'zzz', listed: 0, shown: true },
    { n: 7, search: '  N3 ', listed: 1, shown: true },
    { n: 7, search: 'DRAENOR priest', listed: 7, shown: true },
  ])('$n characters, search "$search": $listed listed', async ({ n, search, listed, shown }) => {
    const me = `pg-search-${n}`;
    seedGroups(fake, { users: { [me]: { characters: Array.from({ length: n }, (_, i) => char(String(i + 1))) } } });
    const { page } = pageAs(me);
    await page.reload();
    page.search = search;
    expect([page.characters.length, page.listedCharacters.length, page.showSearch]).toEqual([n, listed, shown]);
  });

  it('selecting sets the card character and resets the find form to the spec role; selecting again closes', async () => {
    const me = 'pg-select';
    seedGroups(fake, { users: { [me]: { characters: [char('t', { class: 'Warrior', spec: 'Protection' }), char('u', { class: 'Priest', spec: 'Made Up' })] } } });
    const { page } = pageAs(me);
    await page.reload();
    page.managerOpen = true;
    page.select('t');
    expect([page.selectedId, page.cardCharacterId, page.managerOpen, page.mode, page.find.roles]).toEqual(['t', 't', false, 'choose', ['tank']]);
    page.chooseFind();
    page.setAllDungeons(false);
    page.select('u');
    expect([page.mode, page.find.roles, page.find.dungeons.size, page.find.keyMin, page.find.keyMax]).toEqual(['choose', ['dps'], 8, 2, 25]);
    page.select('u');
    expect([page.selectedId, page.panelCharacter]).toEqual([null, null]);
  });
});

describe('a character\'s Looking Cards', () => {
  it.each([
    { op: 'extendCard' as const, path: '/api/lfg/looking/:id/extend', method: 'POST' },
    { op: 'removeCard' as const, path: '/api/lfg/looking/:id', method: 'DELETE' },
  ])('$op reloads on success; a refusal neither reloads nor shows a message', async ({ op, path, method }) => {
    const me = `pg-${op}`;
    world(me, { myLooking: ['route-lab'] });
    const { page } = pageAs(me);
    await page.reload();
    const card = page.myCards[0]!;
    const lists = () => fake.requests('/api/lfg/looking', 'GET').length;
    fake.override({ method, path, status: 500, body: { error: 'nope' }, times: 1 });
    const before = lists();
    await page[op](card.id);
    expect([lists(), page.message]).toEqual([before, null]);
    await page[op](card.id);
    expect(lists()).toBe(before + 1);
    if (op === 'removeCard') expect(page.myCards).toEqual([]);
    else expect(page.myCards[0]!.expiresAt).toBeGreaterThan(card.expiresAt);
  });
});

describe('the find form', () => {
  it('pulls one slider back to the other and spans the band between them', () => {
    const { page } = pageAs('pg-slide');
    page.setKeyMax(10);
    page.setKeyMin(14);
    expect([page.find.keyMin, page.find.keyMax]).toEqual([10, 10]);
    page.setKeyMin(4);
    page.setKeyMax(3);
    expect([page.find.keyMin, page.find.keyMax]).toEqual([4, 4]);
    page.setKeyMax(25);
    expect(page.keyBand).toEqual({ from: 2 / 23, to: 1 });
  });

  it('"None" disables Start Looking; all 8 dungeons send no list, fewer send the chosen ones', async () => {
    const me = 'pg-find';
    seedGroups(fake, { users: { [me]: { characters: [char('f1', { class: 'Druid', spec: 'Restoration' })] } }, looking: [], runCards: [] });
    const { page, activity } = pageAs(me);
    await page.reload();
    page.select('f1');
    page.chooseFind();
    page.setAllDungeons(false);
    expect([page.canStartLooking, page.dungeonCountText]).toEqual([false, '0/8']);
    page.setAllDungeons(true);
    expect([page.canStartLooking, page.dungeonCountText]).toEqual([true, 'Any dungeon']);
    await page.startLooking();
    const sent = () => JSON.parse(fake.requests('/api/lfg/looking', 'POST').at(-1)!.body) as Record<string, unknown>;
    expect(sent()).toEqual({ characterId: 'f1', runType: DEFAULT_RUN_TYPE, roles: ['healer'], keyMin: 2, keyMax: 25 });
    expect([page.myCards.length, activity.activeCards]).toEqual([1, 1]);

    page.toggleDungeon(DUNGEONS[0]);
    page.setFind({ runType: RUN_TYPES[0] });
    await page.startLooking();
    expect(sent().dungeons).toEqual(DUNGEONS.slice(1));
    expect(page.dungeonCountText).toBe('7/8');
  });

  it('refuses without a card character, and shows the service refusal', async () => {
    const me = 'pg-find-err';
    seedGroups(fake, { users: { [me]: { characters: [] } } });
    const { page } = pageAs(me);
    await page.reload();
    await page.startLooking();
    expect(page.message).toBe(PAGE_TEXTS.noCardCharacter);
    seedGroups(fake, { users: { [me]: { characters: [char('e1')] } } });
    await page.reload();
    page.select('e1');
    page.setFind({ runType: 'no-such-type' });
    await page.startLooking();
    expect(page.message).toBe('unknown run type');
  });
});

describe('the host form', () => {
  it('refuses locally, then creates the run, resets and reloads', async () => {
    const me = 'pg-host';
    seedGroups(fake, { users: { [me]: { characters: [char('h1', { class: 'Paladin', spec: 'Holy' })], agreements: [...RUN_TYPES] } }, runCards: [] });
    const { page, activity } = pageAs(me);
    await page.reload();
    await page.createRun();
    expect(page.message).toBe(PAGE_TEXTS.noHostCharacter);
    page.select('h1');
    page.chooseHost();
    expect(page.canCreateRun).toBe(false);
    await page.createRun();
    expect(page.message).toBe(PAGE_TEXTS.noDungeonOrKey);
    page.setHost({ dungeon: 'Skyreach', keyText: '12', coachSeat: true, ilvlOn: true, ilvlText: '0', cleanOn: true, cleanText: '3' });
    expect(page.canCreateRun).toBe(true);
    await page.createRun();
    const body = JSON.parse(fake.requests('/api/lfg/run-cards', 'POST').at(-1)!.body) as Record<string, unknown>;
    expect(body).toEqual({
      runType: DEFAULT_RUN_TYPE,
      dungeon: 'Skyreach',
      keyLevel: 12,
      neededRoles: { tank: 1, healer: 1, dps: 3, coach: 1 },
      characterId: 'h1',
      minCleanRuns: 3,
      ownerRole: 'healer',
    });
    expect([page.mode, page.host.dungeon, page.message, activity.ownsOpenRun]).toEqual(['choose', null, null, true]);
    expect(page.group?.dungeon).toBe('Skyreach');
  });

  it('counts the matching pool by type, key level and dungeon as typed', async () => {
    const me = 'pg-hostcount';
    const mk = (id: string, sub: string, roles: string[], keyMin: number, keyMax: number, dungeons?: string[]): LookingCard => ({
      id, sub, handle: sub, characterId: `${sub}-${id}`, character: char(`${sub}-${id}`), runType: 'route-lab', roles, keyMin, keyMax,
      ...(dungeons ? { dungeons } : {}), openToReview: false, openToLowerGeared: false, createdAt: 0, expiresAt: Date.now() + 3_600_000,
    });
    seedGroups(fake, {
      users: { [me]: { characters: [char('m1')] } },
      looking: [mk('a', 'x', ['tank'], 2, 10), mk('b', 'y', ['healer', 'coach'], 8, 20, ['Skyreach']), mk('c', me, ['dps'], 2, 25)],
    });
    const { page } = pageAs(me);
    await page.reload();
    const counts = (patch: Parameters<typeof page.setHost>[0]) => {
      page.setHost(patch);
      const c = page.hostCounts;
      return [c.tank, c.healer, c.dps, c.coach, c.characters, c.players];
    };
    expect(counts({ runType: 'route-lab' })).toEqual([1, 1, 0, 1, 2, 2]);
    expect(counts({ keyText: '12' })).toEqual([0, 1, 0, 1, 1, 1]);
    expect(counts({ keyText: '', dungeon: 'Pit of Saron' })).toEqual([1, 0, 0, 0, 1, 1]);
    expect(page.poolCards.find((p) => p.runType === 'route-lab')!.counts.dps).toBe(1);
  });
});

describe('the inbox', () => {
  it('offers "Apply" until the user hosts, "In a group" while hosting, and "Apply" again once the run is cancelled', async () => {
    const me = 'pg-inbox';
    const seed = world(me, { myLooking: ['progression-push'], runCards: 20 });
    seedGroups(fake, { users: { [me]: { agreements: [...RUN_TYPES] } } });
    const { page, api } = pageAs(me);
    await page.reload();
    const match = page.inbox[0]!;
    expect(match).toBeDefined();
    expect(page.inboxState(match.card)).toBe('apply');

    page.select(seed.users[me]!.characters![0]!.id);
    page.chooseHost();
    page.setHost({ dungeon: 'Skyreach', keyText: '5' });
    await page.createRun();
    expect(page.inboxState(match.card)).toBe('in-group');
    await api.deleteRunCard(page.group!.id);
    await page.reload();
    expect(page.inboxState(match.card)).toBe('apply');

    await page.applyFromInbox(match.card);
    expect(page.inboxState(match.card)).toBe('applied');
    const wc = groupsWorld(fake);
    const app = wc.applications.get(match.card.id)!.find((a) => a.sub === me)!;
    app.status = 'accepted';
    await page.reload();
    expect(page.inboxState(match.card)).toBe('member');
  });

  it('hands the apply to the board with the default character when the board is connected', async () => {
    const me = 'pg-inbox-board';
    world(me, { myLooking: ['growth-vault', 'timed-completion', 'progression-push', 'route-lab'], runCards: 12 });
    const { page } = pageAs(me);
    await page.reload();
    const apply = vi.fn(async () => {});
    page.connectBoard({ apply });
    const card = page.inbox[0]!.card;
    await page.applyFromInbox(card);
    const fitting = page.myCards.find((l) => l.runType === card.runType)!.characterId;
    expect(apply).toHaveBeenCalledWith(card, expect.any(String));
    // The own Looking Card that fits the card names the character, unless its item level falls short.
    if (card.minIlvl === undefined) expect(apply.mock.calls[0]).toEqual([card, fitting]);
  });
});
