import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiResult } from './request';
import { browserTimers, type LiveChatMessage, type LiveHandler, type LiveMessage } from './live-channel';
import { LiveWiring, POKE_EVERY_MS, type ChatChannelInfo, type PageEvents } from './live-wiring.svelte';
import { GroupNotices } from './notices.svelte';
import type { LookingCard, LookingList, RunCard, RunCardList } from './records';
import { GroupActivity, LiveStatus } from './stores.svelte';

const ME = 'me-sub';
const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);

function runCard(id: string, over: Partial<RunCard> = {}): RunCard {
  return {
    id,
    ownerSub: 'host',
    ownerHandle: 'Hostly',
    runType: 'timed-completion',
    dungeon: 'Skyreach',
    keyLevel: 10,
    neededRoles: { tank: 1, healer: 1, dps: 3 },
    status: 'open',
    roster: [],
    reviewOffered: false,
    lowerGearedWelcome: false,
    createdAt: 1,
    updatedAt: 2,
    ...over,
  };
}

const member = (sub: string) => ({ sub, handle: sub, role: 'dps', character: { id: 'c', region: 'eu', realm: 'R', realmSlug: 'r', name: 'N', class: 'Mage', spec: 'Fire', verified: true } });
const looking = (id: string, expiresAt: number) => ({ id, sub: ME, expiresAt }) as LookingCard;

class Emitter implements PageEvents {
  fns = { visible: new Set<() => void>(), focus: new Set<() => void>(), online: new Set<() => void>() };
  private on(kind: keyof Emitter['fns'], fn: () => void) {
    this.fns[kind].add(fn);
    return () => this.fns[kind].delete(fn);
  }
  onVisible = (fn: () => void) => this.on('visible', fn);
  onFocus = (fn: () => void) => this.on('focus', fn);
  onOnline = (fn: () => void) => this.on('online', fn);
  fire(kind: keyof Emitter['fns']) {
    for (const f of this.fns[kind]) f();
  }
  get listening() {
    return this.fns.visible.size + this.fns.focus.size + this.fns.online.size;
  }
}

function world(start: Partial<{ groups: boolean; signedIn: boolean; configured: boolean; ready: boolean }> = {}) {
  const cond = $state({ groups: true, signedIn: true, configured: true, ready: true, ...start });
  const activity = new GroupActivity();
  const status = new LiveStatus();
  const notices = new GroupNotices(() => Date.now());
  const server = {
    mine: [] as LookingCard[],
    runCards: [] as RunCard[],
    fail: false,
    lookingCalls: 0,
    runCardCalls: 0,
    extended: 0,
    left: 0,
  };
  const answer = <T>(value: T): Promise<ApiResult<T>> => Promise.resolve(server.fail ? { ok: false, error: 'HTTP 500' } : { ok: true, value });
  const api = {
    listLookingCards: () => {
      server.lookingCalls += 1;
      // Like the service, an expired card is no longer listed.
      const mine = server.mine.filter((c) => c.expiresAt > Date.now());
      return answer<LookingList>({ mine, pool: mine, mySub: ME });
    },
    listRunCards: () => {
      server.runCardCalls += 1;
      return answer<RunCardList>({ runCards: server.runCards, mySub: ME, myApplications: {}, pendingByCard: {}, inbox: [] });
    },
    extendAllLookingCards: async () => {
      server.extended += 1;
      server.mine = server.mine.map((c) => ({ ...c, expiresAt: c.expiresAt + 60 * 60_000 }));
      return true;
    },
    leaveAllLookingCards: async () => {
      server.left += 1;
      server.mine = [];
      return true;
    },
  };
  const channel = {
    handler: null as LiveHandler | null,
    starts: 0,
    stops: 0,
    start(h: LiveHandler) {
      this.handler = h;
      this.starts += 1;
    },
    stop() {
      this.handler = null;
      this.stops += 1;
    },
  };
  const chat = { received: [] as LiveChatMessage[], channels: [] as ChatChannelInfo[][], setChannels: (l: ChatChannelInfo[]) => chat.channels.push(l), receive: (m: LiveChatMessage) => chat.received.push(m) };
  const events = new Emitter();
  const env = { inFront: false, notified: [] as Array<[string, string]>, chimes: 0, asked: 0 };
  const wiring = new LiveWiring({
    channel,
    activity,
    status,
    notices,
    chat: () => chat,
    api,
    groups: () => cond.groups,
    signedIn: () => cond.signedIn,
    configured: () => cond.configured,
    ready: () => cond.ready,
    mySub: () => ME,
    inFront: () => env.inFront,
    notifyUser: (t, b) => env.notified.push([t, b]),
    askPermission: () => (env.asked += 1),
    chime: () => (env.chimes += 1),
    now: () => Date.now(),
    timers: browserTimers,
    events,
  });
  const unmount = wiring.mount();
  return { cond, activity, status, notices, server, channel, chat, events, env, wiring, unmount };
}

/** Lets effects run and the fake service's promises settle. */
async function settle(ms = 0) {
  flushSync();
  await vi.advanceTimersByTimeAsync(ms);
  flushSync();
  await vi.advanceTimersByTimeAsync(0);
  flushSync();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

describe('activation', () => {
  it('runs the channel exactly while the switch, the sign-in, its configuration and some activity all hold', async () => {
    const w = world();
    await settle();
    expect(w.channel.starts).toBe(0);
    // In a group: the refreshes that follow each change keep it so.
    w.server.runCards = [runCard('g', { roster: [member('host'), member(ME)] })];
    w.status.bumpBoard();
    await settle();
    expect([w.channel.starts, w.channel.stops, w.env.asked]).toEqual([1, 0, 1]);
    for (const key of ['groups', 'signedIn', 'configured'] as const) {
      w.cond[key] = false;
      await settle();
      expect(w.channel.handler, key).toBeNull();
      expect(w.events.listening, key).toBe(0);
      w.cond[key] = true;
      await settle();
      expect(w.channel.handler, key).not.toBeNull();
    }
    expect([w.channel.starts, w.channel.stops]).toEqual([4, 3]);
    w.server.runCards = [];
    w.status.bumpBoard();
    await settle();
    expect([w.channel.starts, w.channel.stops]).toEqual([4, 4]);
    w.server.mine = [looking('l1', T0 + 60 * 60_000)];
    await w.wiring.refreshLooking();
    await settle();
    w.unmount();
    expect([w.channel.starts, w.channel.stops, w.events.listening]).toEqual([5, 5, 0]);
  });
});

describe('the message handler', () => {
  const board = (event: string, card?: RunCard): LiveMessage => ({ type: 'lfg-board', runCardId: 'rc1', event, card });

  it.each([
    ['application', 'inbox', 'New applicant · Timed Completion · Skyreach +10', 'Someone applied to your run.', 'Quellmir — new applicant', 0],
    ['accepted', 'check', "You're in! · Timed Completion · Skyreach +10", 'Accepted by Hostly.', "Quellmir — you're in", 1],
    ['declined', 'block', 'Application declined · Timed Completion · Skyreach +10', 'Your application was declined.', 'Quellmir — application declined', 0],
    ['run-updated', 'refresh', 'Run updated · Timed Completion · Skyreach +10', 'A run you joined was locked or changed.', 'Quellmir — run updated', 0],
    ['roster-full', 'party', 'Group ready · Timed Completion · Skyreach +10', 'Your group is full — ready to begin!', 'Quellmir — group ready', 1],
  ])('board event %s: notice, chime and notification', (event, icon, title, detail, notification, chimes) => {
    const w = world();
    w.wiring.handle(board(event, runCard('rc1')));
    expect(w.notices.events).toEqual([{ id: `rc1:${event}`, runCardId: 'rc1', icon, title, detail, at: T0, seen: false }]);
    expect(w.env.chimes).toBe(chimes);
    expect(w.env.notified).toEqual([[notification, detail]]);
    w.unmount();
  });

  it('names "your run" without a card, and an acceptance without a host handle', () => {
    const w = world();
    w.wiring.handle(board('accepted'));
    expect(w.notices.events[0]).toMatchObject({ title: "You're in! · your run", detail: 'You were accepted into the run.' });
    w.unmount();
  });

  it('an unknown event adds no notice; two "application" events leave one, the newer first; in front nothing is raised', async () => {
    const w = world();
    w.env.inFront = true;
    w.wiring.handle(board('renamed', runCard('rc1')));
    expect(w.notices.events).toEqual([]);
    w.wiring.handle(board('application'));
    w.wiring.handle({ type: 'lfg-board', runCardId: 'rc2', event: 'declined' });
    vi.setSystemTime(T0 + 5000);
    w.wiring.handle(board('application', runCard('rc1')));
    expect(w.notices.events.map((e) => [e.id, e.at])).toEqual([
      ['rc1:application', T0 + 5000],
      ['rc2:declined', T0],
    ]);
    expect(w.env.notified).toEqual([]);
    w.unmount();
  });

  it('a match is noticed, chimed and raised; a 13th match drops the oldest', () => {
    const w = world();
    w.wiring.handle({ type: 'lfg-match', card: runCard('m0', { ownerHandle: '' }), reason: 'Fits your healer card' });
    expect(w.notices.matches[0]).toEqual({
      id: 'm0', runType: 'timed-completion', label: 'Timed Completion', dungeon: 'Skyreach', keyLevel: 10, ownerHandle: null, reason: 'Fits your healer card', at: T0, seen: false,
    });
    expect(w.env.notified).toEqual([['Quellmir — group match', 'Timed Completion · Skyreach +10. Fits your healer card.']]);
    for (let i = 1; i <= 12; i++) w.wiring.handle({ type: 'lfg-match', card: runCard(`m${i}`), reason: 'r' });
    expect(w.notices.matches.map((m) => m.id)).toEqual(Array.from({ length: 12 }, (_, i) => `m${12 - i}`));
    expect(w.env.chimes).toBe(13);
    w.unmount();
  });

  it('hands chat lines to the chat and raises a notification only for other users', () => {
    const w = world();
    const line = (authorSub: string, body: string): LiveMessage => ({
      type: 'lfg-chat',
      message: { id: `x${authorSub}`, runCardId: 'rc1', authorSub, authorHandle: `<i>${authorSub}</i>`, body, createdAt: 1 },
    });
    w.wiring.handle(line(ME, 'my own line'));
    w.wiring.handle(line('other', '😀'.repeat(130)));
    expect(w.chat.received.map((m) => m.authorSub)).toEqual([ME, 'other']);
    expect(w.env.notified).toEqual([['Quellmir — <i>other</i>', '😀'.repeat(120)]]);
    expect(w.env.chimes).toBe(0);
    w.unmount();
  });
});

describe('refreshing the Group Finder state', () => {
  it('reads cards and groups when the conditions first hold, sets the chat channels, and ignores failures', async () => {
    const w = world({ ready: false });
    w.server.mine = [looking('l1', T0 + 50 * 60_000), looking('l2', T0 + 20 * 60_000)];
    w.server.runCards = [
      runCard('own', { ownerSub: ME, roster: [member(ME)] }),
      runCard('joined', { status: 'locked', dungeon: '', roster: [member('host'), member(ME)] }),
      runCard('gone', { status: 'cancelled', roster: [member(ME)] }),
      runCard('other', { roster: [member('host')] }),
    ];
    await settle();
    expect([w.server.lookingCalls, w.server.runCardCalls]).toEqual([0, 0]);
    w.cond.ready = true;
    await settle();
    expect([w.activity.activeCards, w.activity.soonestCardExpiry, w.activity.ownsOpenRun, w.activity.inGroups]).toEqual([2, T0 + 20 * 60_000, true, 2]);
    expect(w.chat.channels.at(-1)).toEqual([
      { id: 'own', title: 'Timed Completion · Skyreach +10', status: 'open', members: 1 },
      { id: 'joined', title: 'Timed Completion +10', status: 'locked', members: 2 },
    ]);
    // A list far longer than a call's argument limit still gives its soonest expiry.
    const many = Array.from({ length: 300_000 }, (_, k) => looking(`m${k}`, T0 + (k === 123_456 ? 5 : 90) * 60_000));
    w.server.mine = many;
    await w.wiring.refreshLooking();
    expect([w.activity.activeCards, w.activity.soonestCardExpiry]).toEqual([300_000, T0 + 5 * 60_000]);
    w.server.fail = true;
    w.server.mine = [];
    await w.wiring.refreshLooking();
    await w.wiring.refreshGroups();
    expect(w.activity.activeCards).toBe(300_000);
    w.unmount();
  });

  it('reloads groups on every board bump, and not while signed out', async () => {
    const w = world();
    await settle();
    const before = w.server.runCardCalls;
    w.status.bumpBoard();
    await settle();
    w.status.bumpBoard();
    await settle();
    expect(w.server.runCardCalls).toBe(before + 2);
    w.cond.signedIn = false;
    await settle();
    w.status.bumpBoard();
    await settle();
    expect(w.server.runCardCalls).toBe(before + 2);
    w.unmount();
  });
});

describe('pokes', () => {
  it('skips a poke 2 s after another unless forced', async () => {
    const w = world();
    await settle();
    const rev = w.status.boardRev;
    w.wiring.poke(false);
    await settle(2000);
    w.wiring.poke(false);
    expect(w.status.boardRev).toBe(rev + 1);
    w.wiring.poke(true);
    expect(w.status.boardRev).toBe(rev + 2);
    await settle(3000);
    w.wiring.poke(false);
    expect(w.status.boardRev).toBe(rev + 3);
    w.unmount();
  });

  it('pokes on visible, focus, online (forced) and every 30 s (forced) only while the channel is active', async () => {
    const w = world();
    w.server.mine = [looking('l1', T0 + 60 * 60_000)];
    await settle();
    expect(w.channel.starts).toBe(1);
    const rev = () => w.status.boardRev;
    const r0 = rev();
    w.events.fire('visible');
    w.events.fire('focus');
    expect(rev()).toBe(r0 + 1);
    w.events.fire('online');
    expect(rev()).toBe(r0 + 2);
    await settle(POKE_EVERY_MS);
    expect(rev()).toBe(r0 + 3);
    w.server.mine = [];
    await w.wiring.refreshLooking();
    await settle();
    expect(w.channel.stops).toBe(1);
    await settle(POKE_EVERY_MS * 2);
    w.events.fire('online');
    expect(rev()).toBe(r0 + 3);
    w.unmount();
  });
});

describe('the still-looking prompt', () => {
  it('shows at once for a card expiring in 2 minutes, hides 20 s after the expiry and refreshes looking', async () => {
    // Without the channel there are no pokes, so the one refresh after the expiry is the prompt's.
    const w = world({ configured: false });
    const expiry = T0 + 2 * 60_000;
    w.server.mine = [looking('l1', expiry)];
    await settle();
    expect(w.wiring.promptOpen).toBe(true);
    expect(w.env.notified).toEqual([['Quellmir — still looking?', 'Open Quellmir to stay in the group pool.']]);
    const calls = w.server.lookingCalls;
    await settle(expiry + 20_000 - Date.now() - 1);
    expect([w.wiring.promptOpen, w.server.lookingCalls]).toEqual([true, calls]);
    await settle(1);
    expect([w.wiring.promptOpen, w.server.lookingCalls, w.activity.activeCards]).toEqual([false, calls + 1, 0]);
    w.unmount();
  });

  it('a shown prompt still closes on time when a poke meanwhile finds the card gone', async () => {
    const w = world();
    const expiry = T0 + 2 * 60_000;
    w.server.mine = [looking('l1', expiry)];
    await settle();
    expect([w.wiring.promptOpen, w.channel.starts]).toEqual([true, 1]);
    // The 30-s pokes see the card gone at the expiry, which stops the channel.
    await settle(expiry - T0 + POKE_EVERY_MS);
    expect([w.activity.activeCards, w.channel.stops, w.wiring.promptOpen]).toEqual([0, 1, false]);
    w.unmount();
  });

  it('after "Yes, keep me in" the later expiry prompts again 3 minutes before it', async () => {
    const w = world();
    w.env.inFront = true;
    w.server.mine = [looking('l1', T0 + 60_000)];
    await settle();
    expect(w.wiring.promptOpen).toBe(true);
    await w.wiring.keepLooking();
    await settle();
    const newExpiry = T0 + 61 * 60_000;
    expect([w.server.extended, w.wiring.promptOpen, w.activity.soonestCardExpiry]).toEqual([1, false, newExpiry]);
    await settle(newExpiry - 180_000 - Date.now() - 1);
    expect(w.wiring.promptOpen).toBe(false);
    await settle(1);
    expect(w.wiring.promptOpen).toBe(true);
    expect(w.env.notified).toEqual([]);
    await w.wiring.leavePool();
    await settle();
    expect([w.server.left, w.wiring.promptOpen, w.activity.activeCards]).toEqual([1, false, 0]);
    w.unmount();
  });
});

describe('GroupNotices', () => {
  it('counts unseen entries of both lists, marks them seen only when something was unseen, and dismisses by id', () => {
    const n = new GroupNotices(() => T0);
    n.add({ id: 'a', runType: 't', label: 'T', dungeon: null, keyLevel: null, ownerHandle: null, reason: 'r' });
    n.addEvent({ id: 'a:accepted', runCardId: 'a', icon: 'check', title: 't', detail: 'd' });
    expect(n.unseen).toBe(2);
    n.markSeen();
    const [matches, events] = [n.matches, n.events];
    n.markSeen();
    expect([n.unseen, n.matches === matches, n.events === events]).toEqual([0, true, true]);
    n.dismiss('a');
    n.dismissEvent('a:accepted');
    n.dismiss('missing');
    expect([n.matches, n.events]).toEqual([[], []]);
  });
});
