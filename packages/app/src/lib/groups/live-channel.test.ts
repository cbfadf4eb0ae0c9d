import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LATEST_EPOCH_MS } from '../online/conventions';
import { FRAME_MAX, LiveChannel, OPEN_TIMEOUT_MS, PING_INTERVAL_MS, browserTimers, readLiveFrame, type LiveMessage, type LiveSocket } from './live-channel';

const card = {
  id: 'rc1',
  ownerSub: 'host',
  ownerHandle: 'Hostly',
  runType: 'mythic-plus',
  dungeon: 'Somewhere',
  keyLevel: 10,
  neededRoles: { tank: 1, healer: 1, dps: 3 },
  status: 'open',
  roster: [],
  reviewOffered: false,
  lowerGearedWelcome: false,
  createdAt: 1,
  updatedAt: 2,
};
const chat = { id: 'm1', runCardId: 'rc1', authorSub: 'u2', authorHandle: 'Other', body: 'hi', createdAt: 5 };

class ScriptedSocket implements LiveSocket {
  readyState = 0;
  sent: string[] = [];
  closed = false;
  onopen: LiveSocket['onopen'] = null;
  onmessage: LiveSocket['onmessage'] = null;
  onclose: LiveSocket['onclose'] = null;
  onerror: LiveSocket['onerror'] = null;
  constructor(readonly url: string) {}
  send(data: string): void {
    if (this.readyState !== 1) throw new Error('not open');
    this.sent.push(data);
  }
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.readyState = 3;
    this.onclose?.({});
  }
  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }
  frame(data: unknown): void {
    this.onmessage?.({ data });
  }
  drop(): void {
    this.close();
  }
}

function setup(opts: { token?: () => Promise<string | null>; url?: string; configured?: boolean } = {}) {
  const sockets: ScriptedSocket[] = [];
  const status = { connected: false, boardRev: 0, setConnected(v: boolean) { this.connected = v; }, bumpBoard() { this.boardRev += 1; } };
  const got: LiveMessage[] = [];
  const ch = new LiveChannel({
    url: opts.url ?? 'wss://live.example.test/ws',
    configured: () => opts.configured ?? true,
    getAccessToken: opts.token ?? (async () => 'tok en/1'),
    status,
    openSocket: (url) => {
      const s = new ScriptedSocket(url);
      sockets.push(s);
      return s;
    },
    timers: browserTimers,
  });
  const last = () => sockets[sockets.length - 1];
  return { ch, sockets, status, got, last, handler: (m: LiveMessage) => got.push(m) };
}

/** Lets the token promise settle. */
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('readLiveFrame', () => {
  it.each([
    ['match with a run card', JSON.stringify({ type: 'lfg-match', card, reason: 'fits' }), 'lfg-match'],
    ['board event without card', JSON.stringify({ type: 'lfg-board', runCardId: 'rc1', event: 'application' }), 'lfg-board'],
    ['chat message', JSON.stringify({ type: 'lfg-chat', message: chat }), 'lfg-chat'],
    ['match without card', JSON.stringify({ type: 'lfg-match', reason: 'x' }), null],
    ['match with a card of the wrong shape', JSON.stringify({ type: 'lfg-match', card: { id: 'rc1' } }), null],
    ['board without runCardId', JSON.stringify({ type: 'lfg-board', event: 'accepted' }), null],
    ['board with a numeric runCardId', JSON.stringify({ type: 'lfg-board', runCardId: 7, event: 'accepted' }), null],
    ['chat with a body that is not text', JSON.stringify({ type: 'lfg-chat', message: { ...chat, body: { html: 1 } } }), null],
    ['chat without message', JSON.stringify({ type: 'lfg-chat' }), null],
    // Finite but past what a date can hold: the panel would throw on its time.
    ['chat with createdAt beyond any date', JSON.stringify({ type: 'lfg-chat', message: { ...chat, createdAt: 1e300 } }), null],
    ['chat with createdAt just past the last time an answer may carry', JSON.stringify({ type: 'lfg-chat', message: { ...chat, createdAt: LATEST_EPOCH_MS + 1 } }), null],
    ['chat with createdAt at that last time', JSON.stringify({ type: 'lfg-chat', message: { ...chat, createdAt: LATEST_EPOCH_MS } }), 'lfg-chat'],
    ['chat with a negative createdAt', JSON.stringify({ type: 'lfg-chat', message: { ...chat, createdAt: -1 } }), null],
    ['chat with a handle that is not text', JSON.stringify({ type: 'lfg-chat', message: { ...chat, authorHandle: ['x'] } }), null],
    ['a frame past the bound', JSON.stringify({ type: 'lfg-chat', message: { ...chat, body: 'x'.repeat(FRAME_MAX) } }), null],
    ['unknown type', JSON.stringify({ type: 'pong' }), null],
    ['junk text', '{not json', null],
    ['JSON array', '[1,2]', null],
    ['JSON null', 'null', null],
    ['binary frame', new ArrayBuffer(8), null],
  ])('%s', (_name, data, type) => {
    expect(readLiveFrame(data)?.type ?? null).toBe(type);
  });

  it('keeps a board card only when it is a run card', () => {
    const m = readLiveFrame(JSON.stringify({ type: 'lfg-board', runCardId: 'rc1', event: 'accepted', card: { junk: true } }));
    expect(m).toEqual({ type: 'lfg-board', runCardId: 'rc1', event: 'accepted' });
  });
});

describe('LiveChannel connecting', () => {
  it('opens one socket with the URL-encoded token and reports connected', async () => {
    const t = setup();
    t.ch.start(t.handler);
    t.ch.start(t.handler);
    await flush();
    expect(t.sockets).toHaveLength(1);
    expect(t.last().url).toBe('wss://live.example.test/ws?token=tok%20en%2F1');
    t.last().open();
    expect(t.status.connected).toBe(true);
    expect(t.status.boardRev).toBe(0);
  });

  it.each([
    ['sign-in not configured', { configured: false }],
    ['no address', { url: '' }],
    ['clear ws outside loopback', { url: 'ws://live.example.test/ws' }],
  ])('does nothing when %s', async (_n, opts) => {
    const t = setup(opts);
    t.ch.start(t.handler);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.sockets).toHaveLength(0);
  });

  it('accepts clear ws on loopback', async () => {
    const t = setup({ url: 'ws://127.0.0.1:4100/ws' });
    t.ch.start(t.handler);
    await flush();
    expect(t.sockets).toHaveLength(1);
  });

  it('closes a socket that never opens and tries again after the back-off; one that opens in time stays', async () => {
    const t = setup();
    t.ch.start(t.handler);
    await flush();
    const silent = t.last();
    await vi.advanceTimersByTimeAsync(OPEN_TIMEOUT_MS - 1);
    expect(silent.closed).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect([silent.closed, t.status.connected, t.sockets.length]).toEqual([true, false, 1]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.sockets).toHaveLength(2);
    t.last().open();
    await vi.advanceTimersByTimeAsync(OPEN_TIMEOUT_MS * 2);
    expect([t.last().closed, t.status.connected, t.sockets.length]).toEqual([false, true, 2]);
  });

  it('backs off 1, 2, 4, 8, 16, 30, 30 s over failed connections, then resets after an open and reloads the board once', async () => {
    const t = setup();
    t.ch.start(t.handler);
    await flush();
    const waits: number[] = [];
    for (let i = 0; i < 7; i++) {
      const before = t.sockets.length;
      t.last().drop();
      let waited = 0;
      while (t.sockets.length === before) {
        await vi.advanceTimersByTimeAsync(500);
        waited += 500;
        if (waited > 60_000) throw new Error('no reconnect');
      }
      waits.push(waited / 1000);
    }
    expect(waits).toEqual([1, 2, 4, 8, 16, 30, 30]);
    t.last().open();
    expect(t.ch.attempts).toBe(0);
    expect(t.status.boardRev).toBe(1);
    const before = t.sockets.length;
    t.last().drop();
    expect(t.status.connected).toBe(false);
    await vi.advanceTimersByTimeAsync(999);
    expect(t.sockets.length).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.sockets.length).toBe(before + 1);
  });

  it.each([
    ['no token', async () => null],
    ['the token lookup throws', async () => Promise.reject(new Error('boom'))],
  ])('retries with back-off when %s', async (_n, token) => {
    let calls = 0;
    const t = setup({ token: () => { calls++; return token(); } });
    t.ch.start(t.handler);
    await flush();
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toBe(2);
    await vi.advanceTimersByTimeAsync(1999);
    expect(calls).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toBe(3);
    expect(t.sockets).toHaveLength(0);
  });

  it('retries when the socket cannot be made', async () => {
    let n = 0;
    const t = setup();
    const ch = new LiveChannel({
      url: 'wss://live.example.test/ws',
      configured: () => true,
      getAccessToken: async () => 't',
      status: t.status,
      openSocket: () => {
        n++;
        throw new Error('refused wss://live.example.test/ws?token=t');
      },
      timers: browserTimers,
    });
    ch.start(t.handler);
    await vi.advanceTimersByTimeAsync(3000);
    expect(n).toBe(3);
    ch.stop();
  });

  it('closes a late open of a replaced socket and ignores its events', async () => {
    const t = setup();
    t.ch.start(t.handler);
    await flush();
    const old = t.last();
    t.ch.stop();
    t.ch.start(t.handler);
    await flush();
    const current = t.last();
    expect(current).not.toBe(old);
    old.closed = false;
    old.open();
    expect(old.closed).toBe(true);
    expect(t.status.connected).toBe(false);
    current.open();
    old.frame(JSON.stringify({ type: 'lfg-chat', message: chat }));
    expect(t.got).toHaveLength(0);
    expect(t.status.connected).toBe(true);
  });

  it('an error closes the socket and leads to a reconnect', async () => {
    const t = setup();
    t.ch.start(t.handler);
    await flush();
    t.last().open();
    t.last().onerror?.({});
    expect(t.last().closed).toBe(true);
    expect(t.status.connected).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.sockets).toHaveLength(2);
  });

  it('stop closes the socket, stays down and forgets the back-off', async () => {
    const t = setup();
    t.ch.start(t.handler);
    await flush();
    t.last().drop();
    await vi.advanceTimersByTimeAsync(1000);
    t.last().open();
    t.ch.stop();
    expect(t.last().closed).toBe(true);
    expect(t.status.connected).toBe(false);
    expect(t.ch.attempts).toBe(0);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(t.sockets).toHaveLength(2);
  });

  it('stop while the token is pending opens no socket', async () => {
    let release: (v: string) => void = () => {};
    const t = setup({ token: () => new Promise((r) => (release = r)) });
    t.ch.start(t.handler);
    t.ch.stop();
    release('tok');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.sockets).toHaveLength(0);
  });
});

describe('LiveChannel messages, ping and chat', () => {
  async function connected() {
    const t = setup();
    t.ch.start(t.handler);
    await flush();
    t.last().open();
    return t;
  }

  it('hands valid messages to the handler; match and board reload the board, chat does not; junk is skipped', async () => {
    const t = await connected();
    const s = t.last();
    s.frame('garbage');
    s.frame(new Uint8Array([1, 2, 3]));
    s.frame(JSON.stringify({ type: 'lfg-board', event: 'x' }));
    s.frame(JSON.stringify({ type: 'lfg-board', runCardId: 'rc1', event: 'something-new' }));
    s.frame(JSON.stringify({ type: 'lfg-match', card, reason: 'fits' }));
    s.frame(JSON.stringify({ type: 'lfg-chat', message: chat }));
    expect(t.got.map((m) => m.type)).toEqual(['lfg-board', 'lfg-match', 'lfg-chat']);
    expect(t.status.boardRev).toBe(2);
    expect(t.status.connected).toBe(true);
  });

  it('a throwing handler does not stop later messages', async () => {
    const t = setup();
    let n = 0;
    t.ch.start(() => {
      n++;
      throw new Error('view fault');
    });
    await flush();
    t.last().open();
    t.last().frame(JSON.stringify({ type: 'lfg-chat', message: chat }));
    t.last().frame(JSON.stringify({ type: 'lfg-chat', message: chat }));
    expect(n).toBe(2);
  });

  it('pings every 480 s while connected and stops pinging after a close', async () => {
    const t = await connected();
    const s = t.last();
    await vi.advanceTimersByTimeAsync(PING_INTERVAL_MS - 1);
    expect(s.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.sent).toEqual(['{"action":"ping"}']);
    await vi.advanceTimersByTimeAsync(PING_INTERVAL_MS);
    expect(s.sent).toHaveLength(2);
    s.drop();
    await vi.advanceTimersByTimeAsync(PING_INTERVAL_MS);
    expect(s.sent).toHaveLength(2);
  });

  it('sendChat sends compact JSON with keys in order when open', async () => {
    const t = await connected();
    expect(t.ch.sendChat('rc1', 'hello "you"')).toBe(true);
    expect(t.last().sent).toEqual(['{"action":"chat","runCardId":"rc1","body":"hello \\"you\\""}']);
  });

  it('sendChat while not open answers false, queues nothing and starts one connection attempt', async () => {
    const t = setup();
    t.ch.start(t.handler);
    await flush();
    const s = t.last();
    expect(t.ch.sendChat('rc1', 'early')).toBe(false);
    s.drop();
    expect(t.ch.sendChat('rc1', 'again')).toBe(false);
    await flush();
    expect(t.sockets).toHaveLength(2);
    t.last().open();
    expect(t.last().sent).toEqual([]);
  });

  it('sendChat answers false when sending throws', async () => {
    const t = await connected();
    t.last().send = () => {
      throw new Error('gone');
    };
    expect(t.ch.sendChat('rc1', 'x')).toBe(false);
  });
});
