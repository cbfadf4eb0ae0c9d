// The live channel of the fake service: a WebSocket at LIVE_PATH that takes "?token=<access token>", answers
// pings, fans chat lines out to the members of a run and pushes board events and matches when the groups
// routes call the hooks below. The side door (and `liveBook(fake)` in-process) pushes any frame, junk text or a
// binary frame, drops sockets and refuses upgrades. The token is never recorded: connections are kept with the
// query it was taken out of.
import type { WebSocket } from 'ws';
import { groupsWorld } from './groups';
import type { FakeService } from './server';

export const LIVE_PATH = '/live';
/** Close code for a missing or unknown token. */
export const LIVE_UNAUTHORIZED = 4401;

interface Conn {
  ws: WebSocket;
  sub: string;
}

export interface LiveConnection {
  path: string;
  /** The query with the token taken out. */
  query: string;
  sub: string | null;
  accepted: boolean;
  /** Milliseconds since the epoch. */
  at: number;
}

export interface LiveReceived {
  sub: string;
  text: string;
}

/** A frame to push: a value sent as JSON, a text sent as it is, or bytes sent as a binary frame. */
export type LiveFrame = { json: unknown } | { text: string } | { binary: Uint8Array };

export class LiveBook {
  readonly conns = new Set<Conn>();
  readonly connections: LiveConnection[] = [];
  readonly received: LiveReceived[] = [];
  /** Upgrades still to refuse: a count, Infinity for all, 0 for none. */
  refuse = 0;
  private nextMessage = 1;

  constructor(private readonly fake: FakeService) {}

  /** Sends a frame to every socket of `sub` (every socket when null); answers how many got it. */
  push(sub: string | null, frame: LiveFrame): number {
    let n = 0;
    for (const c of this.conns) {
      if (sub !== null && c.sub !== sub) continue;
      if (c.ws.readyState !== c.ws.OPEN) continue;
      if ('binary' in frame) c.ws.send(frame.binary, { binary: true });
      else c.ws.send('text' in frame ? frame.text : JSON.stringify(frame.json));
      n += 1;
    }
    return n;
  }

  /** Cuts the sockets of `sub` (every socket when null) without a closing handshake. */
  drop(sub: string | null): number {
    let n = 0;
    for (const c of [...this.conns]) {
      if (sub !== null && c.sub !== sub) continue;
      c.ws.terminate();
      this.conns.delete(c);
      n += 1;
    }
    return n;
  }

  connected(sub: string): boolean {
    for (const c of this.conns) if (c.sub === sub && c.ws.readyState === c.ws.OPEN) return true;
    return false;
  }

  gate(): number | null {
    if (this.refuse <= 0) return null;
    this.refuse -= 1;
    return 503;
  }

  accept(ws: WebSocket, path: string, query: URLSearchParams): void {
    const token = query.get('token') ?? '';
    const user = token ? this.fake.tokens.userOfAccess(token) : null;
    const kept = new URLSearchParams(query);
    kept.delete('token');
    const rest = kept.toString();
    this.connections.push({ path, query: rest ? `?${rest}` : '', sub: user?.sub ?? null, accepted: user !== null, at: Date.now() });
    if (!user) {
      ws.close(LIVE_UNAUTHORIZED, 'unauthorized');
      return;
    }
    const conn: Conn = { ws, sub: user.sub };
    this.conns.add(conn);
    ws.on('close', () => this.conns.delete(conn));
    ws.on('error', () => this.conns.delete(conn));
    ws.on('message', (data, binary) => {
      if (binary) return;
      const text = String(data);
      this.received.push({ sub: user.sub, text });
      this.onAction(conn, text);
    });
  }

  private onAction(conn: Conn, text: string): void {
    let v: unknown;
    try {
      v = JSON.parse(text);
    } catch {
      return;
    }
    if (!v || typeof v !== 'object') return;
    const a = v as Record<string, unknown>;
    if (a.action === 'ping') {
      conn.ws.send(JSON.stringify({ type: 'pong' }));
      return;
    }
    if (a.action !== 'chat' || typeof a.runCardId !== 'string' || typeof a.body !== 'string' || a.body.trim() === '') return;
    const w = groupsWorld(this.fake);
    const card = w.runCards.find((r) => r.id === a.runCardId && r.status !== 'cancelled');
    const author = card?.roster.find((m) => m.sub === conn.sub);
    if (!card || !author) return;
    const message = {
      id: `msg${this.nextMessage++}`,
      runCardId: card.id,
      authorSub: conn.sub,
      authorHandle: author.handle,
      body: a.body,
      createdAt: Date.now(),
    };
    // The client keeps no echo of its own: the sender gets the line back like everyone else.
    for (const sub of new Set(card.roster.map((m) => m.sub))) this.push(sub, { json: { type: 'lfg-chat', message } });
  }
}

const BOOK_KEY = 'live.book';

/** The live channel's state of a fake service, made on first use. */
export function liveBook(fake: FakeService): LiveBook {
  let book = fake.state.get(BOOK_KEY) as LiveBook | undefined;
  if (!book) {
    book = new LiveBook(fake);
    fake.state.set(BOOK_KEY, book);
  }
  return book;
}

/** The address a page is given as its live-channel setting. */
export function liveUrl(fake: FakeService): string {
  return `${fake.url.replace(/^http/, 'ws')}${LIVE_PATH}`;
}

interface BoardCard {
  id: string;
  ownerSub: string;
  roster: Array<{ sub: string }>;
}

/** Hook of the groups routes: a board event on `card` for the given users. */
export function liveBoard(fake: FakeService, card: BoardCard, event: string, subs: Iterable<string>): void {
  const book = fake.state.get(BOOK_KEY) as LiveBook | undefined;
  if (!book) return;
  for (const sub of new Set(subs)) book.push(sub, { json: { type: 'lfg-board', runCardId: card.id, event, card } });
}

/** Hook of the groups routes: a new run card that fits a Looking Card of `sub`. */
export function liveMatch(fake: FakeService, sub: string, card: unknown, reason: string): void {
  const book = fake.state.get(BOOK_KEY) as LiveBook | undefined;
  book?.push(sub, { json: { type: 'lfg-match', card, reason } });
}

const subOf = (input: Record<string, unknown>): string | null => (typeof input.sub === 'string' ? input.sub : null);

function frameOf(input: Record<string, unknown>): LiveFrame {
  if (typeof input.binary === 'string') return { binary: Buffer.from(input.binary, 'base64') };
  if (typeof input.text === 'string') return { text: input.text };
  if ('frame' in input) return { json: input.frame };
  throw new Error('give frame, text or binary (base64)');
}

export function liveRoutes(fake: FakeService): void {
  const book = liveBook(fake);
  fake.socket(LIVE_PATH, (ws, req) => book.accept(ws, req.path, req.query), () => book.gate());
  fake.sideDoorOp('POST live/push', (input) => ({ body: { sent: book.push(subOf(input), frameOf(input)) } }));
  fake.sideDoorOp('POST live/drop', (input) => ({ body: { dropped: book.drop(subOf(input)) } }));
  fake.sideDoorOp('POST live/refuse', (input) => {
    book.refuse = typeof input.count === 'number' ? Math.max(0, input.count) : Infinity;
  });
  fake.sideDoorOp('GET live/connections', () => ({ body: book.connections }));
}
