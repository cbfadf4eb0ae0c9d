import { describe, expect, it } from 'vitest';
import { GroupFinderApi } from './api';
import { Backend } from '../online/conventions';
import { apiRequest } from './request';
import { GROUP_LISTS_MAX, readAgreement, readCount } from './records';

interface Sent {
  url: string;
  method?: string;
  headers: Record<string, string>;
  body?: string;
}

function context(answer: (url: string) => Response | Promise<Response>, base = 'https://api.example/', token: string | null = 't0k') {
  const sent: Sent[] = [];
  const ctx = new Backend({
    apiBase: base,
    session: { configured: true, getAccessToken: async () => token },
    fetch: async (url, init = {}) => {
      sent.push({ url, method: init.method, headers: init.headers as Record<string, string>, body: init.body as string | undefined });
      return answer(url);
    },
  });
  return { ctx, sent };
}

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

describe('apiRequest', () => {
  it('joins base and path with one slash and sends the bearer and JSON body', async () => {
    const { ctx, sent } = context(() => json(200, { x: 1 }));
    expect(await apiRequest(ctx, 'POST', '/api/lfg/looking', { a: 1 })).toEqual({ ok: true, value: { x: 1 } });
    expect(sent).toEqual([
      {
        url: 'https://api.example/api/lfg/looking',
        method: 'POST',
        headers: { Authorization: 'Bearer t0k', 'Content-Type': 'application/json' },
        body: '{"a":1}',
      },
    ]);
  });

  it('sends no body and no content type without a body', async () => {
    const { ctx, sent } = context(() => json(200, {}));
    await apiRequest(ctx, 'GET', '/api/characters');
    expect(sent[0].headers).toEqual({ Authorization: 'Bearer t0k' });
    expect(sent[0].body).toBeUndefined();
  });

  it.each([
    ['no base', '', 't', 'no backend configured'],
    ['no token', 'https://api.example', null, 'signed out'],
  ])('%s fails without a request', async (_name, base, token, error) => {
    const { ctx, sent } = context(() => json(200, {}), base, token);
    expect(await apiRequest(ctx, 'GET', '/api/characters')).toEqual({ ok: false, error });
    expect(sent).toEqual([]);
  });

  const answers: Array<[string, () => Response, unknown]> = [
    ['204 has no value', () => new Response(null, { status: 204 }), { ok: true }],
    ['500 without a body names the request', () => new Response('oops', { status: 500 }), { ok: false, error: 'GET /api/lfg/looking → 500' }],
    ['500 with an error text passes it on', () => json(500, { error: 'db down' }), { ok: false, error: 'db down' }],
    ['409 without anything is a conflict', () => new Response('', { status: 409 }), { ok: false, error: 'conflict' }],
    ['409 with needsHandle', () => json(409, { error: 'choose a handle', needsHandle: true }), { ok: false, error: 'choose a handle', needsHandle: true }],
    [
      '409 agreement with only runType gets the defaults',
      () => json(409, { needsAgreement: true, runType: 'route-lab' }),
      { ok: false, error: 'conflict', agreement: { runType: 'route-lab', label: 'route-lab', agreementVersion: 1, agreement: [] } },
    ],
    [
      '409 agreement carries its lines',
      () => json(409, { error: 'agree first', needsAgreement: true, runType: 'route-lab', label: 'Tech Lab', agreementVersion: 3, agreement: ['one', 'two'] }),
      { ok: false, error: 'agree first', agreement: { runType: 'route-lab', label: 'Tech Lab', agreementVersion: 3, agreement: ['one', 'two'] } },
    ],
    ['409 needsAgreement without runType has no agreement', () => json(409, { needsAgreement: true }), { ok: false, error: 'conflict' }],
  ];
  it.each(answers)('%s', async (_name, answer, result) => {
    const { ctx } = context(answer);
    expect(await apiRequest(ctx, 'GET', '/api/lfg/looking')).toEqual(result);
  });

  it('turns a non-JSON 2xx and a network failure into their messages', async () => {
    const bad = await apiRequest(context(() => new Response('<html>', { status: 200 })).ctx, 'GET', '/api/characters');
    expect(bad.ok).toBe(false);
    expect(bad.ok ? '' : bad.error).toMatch(/JSON/);
    const down = await apiRequest(context(() => Promise.reject(new TypeError('Failed to fetch'))).ctx, 'GET', '/api/characters');
    expect(down).toEqual({ ok: false, error: 'Failed to fetch' });
  });
});

describe('GroupFinderApi', () => {
  const character = { id: 'c1', region: 'eu', realm: 'Argent Dawn', realmSlug: 'argent-dawn', name: 'Thessa', class: 'Priest', spec: 'Holy', verified: false };

  it('refuses an answer of the wrong shape and drops list entries that do not check out', async () => {
    const { ctx } = context((url) =>
      url.endsWith('/api/characters') ? json(200, { characters: [character, { id: 7 }, null] }) : json(200, { mine: 'x', pool: [], mySub: 's' }),
    );
    const api = new GroupFinderApi(ctx);
    expect(await api.listCharacters()).toEqual({ ok: true, value: { characters: [character] } });
    expect(await api.listLookingCards()).toEqual({ ok: false, error: 'GET /api/lfg/looking: unexpected answer' });
  });

  it('URL-encodes the armory query values', async () => {
    const { ctx, sent } = context(() => json(200, { character: { ...character, id: undefined } }));
    await new GroupFinderApi(ctx).lookupCharacter('eu', 'Argent Dawn', 'Thé&ssa');
    expect(sent[0].url).toBe('https://api.example/api/armory/character?region=eu&realm=Argent%20Dawn&name=Th%C3%A9%26ssa');
  });

  // An id or run type (one comes from a 409's agreement) never leaves its own path segment or adds a query.
  it.each([
    ['extendLookingCard', (a: GroupFinderApi) => a.extendLookingCard('a?x=1'), '/api/lfg/looking/a%3Fx%3D1/extend'],
    ['deleteRunCard', (a: GroupFinderApi) => a.deleteRunCard('#1'), '/api/lfg/run-cards/%231'],
    ['accept', (a: GroupFinderApi) => a.accept('r 1', 'sub:2'), '/api/lfg/run-cards/r%201/applications/sub%3A2/accept'],
    ['acceptAgreement', (a: GroupFinderApi) => a.acceptAgreement('mplus..x'), '/api/lfg/agreements/mplus..x'],
    ['listRealms', (a: GroupFinderApi) => a.listRealms('eu&admin=1'), '/api/armory/realms?region=eu%26admin%3D1'],
  ])('%s encodes its path values', async (_n, call, path) => {
    const { ctx, sent } = context(() => new Response(null, { status: 204 }));
    await call(new GroupFinderApi(ctx));
    expect(sent[0].url).toBe(`https://api.example${path}`);
  });

  // ".." survives encoding and would take the request (with the bearer) to the parent path.
  it.each([
    ['removeCharacter', (a: GroupFinderApi) => a.removeCharacter('..')],
    ['removeCharacter', (a: GroupFinderApi) => a.removeCharacter('../admin')],
    ['removeLookingCard', (a: GroupFinderApi) => a.removeLookingCard('.')],
    ['deleteRunCard', (a: GroupFinderApi) => a.deleteRunCard('')],
    ['withdraw', (a: GroupFinderApi) => a.withdraw(' ')],
    ['accept', (a: GroupFinderApi) => a.accept('r1', '..')],
    ['decline', (a: GroupFinderApi) => a.decline('a\\b', 's1')],
    ['listApplications', (a: GroupFinderApi) => a.listApplications('..')],
    ['inviteList', (a: GroupFinderApi) => a.inviteList('x/y')],
    ['acceptAgreement', (a: GroupFinderApi) => a.acceptAgreement('mplus/../../x')],
  ])('%s refuses a path-like id unsent', async (_n, call) => {
    const { ctx, sent } = context(() => new Response(null, { status: 204 }));
    expect(await call(new GroupFinderApi(ctx))).toEqual({ ok: false, error: 'invalid id' });
    expect(sent).toEqual([]);
  });

  it('leaves characterId out of an application without one', async () => {
    const { ctx, sent } = context(() => new Response(null, { status: 204 }));
    const api = new GroupFinderApi(ctx);
    await api.apply('r1', 'tank');
    await api.apply('r1', 'healer', 'c9');
    expect(sent.map((s) => s.body)).toEqual(['{"role":"tank"}', '{"role":"healer","characterId":"c9"}']);
  });

  // JSON null in an optional field is the field left out: the record stays, and reads as absent.
  it('keeps records whose optional fields are JSON null', async () => {
    const withNulls = { ...character, ilvl: null, avatar: null, lastSyncedAt: null };
    const looking = {
      id: 'l1', sub: 'me', handle: 'Me', characterId: 'c1', character: withNulls, runType: 'route-lab', roles: ['dps'],
      keyMin: null, keyMax: null, dungeons: null, openToReview: false, openToLowerGeared: false, createdAt: 1, expiresAt: 2,
    };
    const runCard = {
      id: 'r1', ownerSub: 'o', ownerHandle: 'O', runType: 'route-lab', dungeon: 'x', keyLevel: 10,
      neededRoles: { tank: 1, healer: 1, dps: 3, coach: null }, minIlvl: null, minCleanRuns: null, status: 'open',
      roster: [{ sub: 'o', handle: 'O', role: 'tank', character: withNulls }], reviewOffered: false, lowerGearedWelcome: false,
      broadcastAt: null, createdAt: 1, updatedAt: 2,
    };
    const { ctx } = context((url) => {
      if (url.endsWith('/api/characters')) return json(200, { characters: [withNulls] });
      if (url.endsWith('/api/lfg/looking')) return json(200, { mine: [looking], pool: [looking], mySub: 'me' });
      if (url.endsWith('/applications')) return json(200, { applications: [{ sub: 's', role: 'dps', character: withNulls, matchReason: null, note: null, status: 'pending' }] });
      return json(200, { runCards: [runCard], mySub: 'me', myApplications: null, pendingByCard: null, inbox: null });
    });
    const api = new GroupFinderApi(ctx);
    const chars = await api.listCharacters();
    expect(chars).toEqual({ ok: true, value: { characters: [character] } });
    const list = await api.listLookingCards();
    expect(list.ok && [list.value!.mine.length, list.value!.pool.length, 'keyMin' in list.value!.mine[0]!]).toEqual([1, 1, false]);
    const cards = await api.listRunCards();
    expect(cards.ok && [cards.value!.runCards.length, cards.value!.inbox, cards.value!.runCards[0]!.minIlvl]).toEqual([1, [], undefined]);
    const apps = await api.listApplications('r1');
    expect(apps.ok && apps.value!.applications.length).toBe(1);
  });

  // Each field of the wrong type or past a sane range is dropped, or its record left out; lists are bounded.
  describe('records from a hostile service', () => {
    const now = Date.UTC(2026, 0, 1);
    const runCard = (o: Record<string, unknown> = {}) => ({
      id: 'r1', ownerSub: 'o', ownerHandle: 'O', runType: 'route-lab', dungeon: 'Skyreach', keyLevel: 10,
      neededRoles: { tank: 1, healer: 1, dps: 3 }, status: 'open', roster: [], reviewOffered: false, lowerGearedWelcome: false,
      createdAt: now, updatedAt: now, ...o,
    });
    const looking = (o: Record<string, unknown> = {}) => ({
      id: 'l1', sub: 's', handle: 'H', characterId: 'c1', character, runType: 'route-lab', roles: ['dps'],
      openToReview: false, openToLowerGeared: false, createdAt: now, expiresAt: now + 3_600_000, ...o,
    });
    const cardsOf = async (cards: unknown[], extra: Record<string, unknown> = {}) => {
      const { ctx } = context(() => json(200, { runCards: cards, mySub: 'me', ...extra }));
      return new GroupFinderApi(ctx).listRunCards();
    };

    it.each([
      ['an id of ".."', { id: '..' }],
      ['an empty id', { id: '' }],
      ['a key level past any key', { keyLevel: 1e299 }],
      ['a fractional key level', { keyLevel: 10.5 }],
      ['a time a date cannot show', { createdAt: 1e300 }],
      ['a time of the wrong type', { updatedAt: 'yesterday' }],
      ['a dungeon that is not text', { dungeon: { html: '<b>x</b>' } }],
      ['more seats than a group', { neededRoles: { tank: 1, healer: 1, dps: 1e9 } }],
      ['a roster past any group', { roster: Array.from({ length: 41 }, (_, i) => ({ sub: `s${i}`, handle: 'h', role: 'dps', character })) }],
    ])('a run card with %s is left out', async (_n, change) => {
      expect(await cardsOf([runCard(change), runCard({ id: 'r2' })])).toMatchObject({ ok: true, value: { runCards: [{ id: 'r2' }] } });
    });

    it('drops optional figures out of range, cuts long texts, and keeps the record', async () => {
      const odd = { ...character, ilvl: 1e308, avatar: 'javascript:alert(1)', lastSyncedAt: -5 };
      const r = await cardsOf([runCard({ minIlvl: -1, minCleanRuns: 1e300, broadcastAt: 'soon', ownerHandle: 'H'.repeat(1000), roster: [{ sub: 's', handle: 'h', role: 'dps', character: odd }] })], {
        pendingByCard: { r1: -1, r2: 3 },
        inbox: [{ card: runCard({ id: 'r9' }), reason: 'x'.repeat(5000) }],
      });
      const v = r.ok ? r.value! : null;
      const card = v!.runCards[0]!;
      for (const key of ['minIlvl', 'minCleanRuns', 'broadcastAt']) expect(card).not.toHaveProperty(key);
      for (const key of ['ilvl', 'avatar', 'lastSyncedAt']) expect(card.roster[0]!.character).not.toHaveProperty(key);
      expect(card.ownerHandle).toBe('H'.repeat(63) + '…');
      expect(v!.pendingByCard).toEqual({ r2: 3 });
      expect(v!.inbox[0]!.reason).toHaveLength(500);
    });

    it('reads at most 500 run cards, 1,000 pool cards and 50 own cards', async () => {
      const many = await cardsOf(Array.from({ length: 700 }, (_, i) => runCard({ id: `r${i}` })));
      expect(many.ok && many.value!.runCards.length).toBe(GROUP_LISTS_MAX.runCards);
      const { ctx } = context(() =>
        json(200, { mine: Array.from({ length: 80 }, (_, i) => looking({ id: `m${i}` })), pool: Array.from({ length: 1500 }, (_, i) => looking({ id: `p${i}` })), mySub: 's' }),
      );
      const list = await new GroupFinderApi(ctx).listLookingCards();
      expect(list.ok && [list.value!.mine.length, list.value!.pool.length]).toEqual([GROUP_LISTS_MAX.mine, GROUP_LISTS_MAX.pool]);
    });

    it.each([
      ['an expiry a date cannot show', { expiresAt: 8.64e15 + 1 }],
      ['an unknown key level', { keyMin: -3 }],
    ])('a looking card with %s', async (_n, change) => {
      const { ctx } = context(() => json(200, { mine: [looking(change)], pool: [], mySub: 's' }));
      const list = await new GroupFinderApi(ctx).listLookingCards();
      // A required time out of range leaves the card out; an optional figure out of range is dropped.
      if ('expiresAt' in change) expect(list.ok && list.value!.mine).toEqual([]);
      else expect(list.ok && list.value!.mine[0]).not.toHaveProperty('keyMin');
    });

    it('a count past any sane figure and an agreement of too many lines', () => {
      expect(readCount({ count: 1e300 })).toBeNull();
      expect(readCount({ count: 3 })).toEqual({ count: 3 });
      const a = readAgreement({ needsAgreement: true, runType: 'route-lab', agreementVersion: 1e300, label: { x: 1 }, agreement: Array(30).fill('line') });
      expect(a).toEqual({ runType: 'route-lab', label: 'route-lab', agreementVersion: 1, agreement: Array(20).fill('line') });
    });
  });

  function withCards(mine: string[], failing: string[] = []) {
    const card = (id: string) => ({
      id, sub: 'me', handle: 'Me', characterId: 'c1', character, runType: 'route-lab', roles: ['dps'],
      openToReview: false, openToLowerGeared: false, createdAt: 1, expiresAt: 2,
    });
    return context((url) => {
      if (url.endsWith('/api/lfg/looking')) return json(200, { mine: mine.map(card), pool: [], mySub: 'me' });
      return failing.some((id) => url.includes(`/${id}/`) || url.endsWith(`/${id}`)) ? json(500, {}) : new Response(null, { status: 204 });
    });
  }

  it('extendAllLookingCards: none own → true without extending; one failing → false, the others still extended', async () => {
    const none = withCards([]);
    expect(await new GroupFinderApi(none.ctx).extendAllLookingCards()).toBe(true);
    expect(none.sent).toHaveLength(1);
    const some = withCards(['l1', 'l2', 'l3'], ['l2']);
    expect(await new GroupFinderApi(some.ctx).extendAllLookingCards()).toBe(false);
    expect(some.sent.slice(1).map((s) => s.url.replace('https://api.example', ''))).toEqual([
      '/api/lfg/looking/l1/extend',
      '/api/lfg/looking/l2/extend',
      '/api/lfg/looking/l3/extend',
    ]);
  });

  it('leaveAllLookingCards removes every own card; a failed list is false', async () => {
    const some = withCards(['l1', 'l2']);
    expect(await new GroupFinderApi(some.ctx).leaveAllLookingCards()).toBe(true);
    expect(some.sent.slice(1).map((s) => s.method)).toEqual(['DELETE', 'DELETE']);
    const down = context(() => json(500, {}));
    expect(await new GroupFinderApi(down.ctx).leaveAllLookingCards()).toBe(false);
  });
});
