// The live channel: one WebSocket to the online service that pushes matches, board events and chat lines.
// Socket, clock and timers are injected so the reconnect and ping rules run under fake timers in tests.
import { insecureUrlReason } from '../config/deployment-env';
import { epochMs, shownText } from '../online/conventions';
import { isRunCard, type RunCard } from './records';

export interface LiveChatMessage {
  id: string;
  runCardId: string;
  authorSub: string;
  authorHandle: string;
  body: string;
  createdAt: number;
}

export type LiveMessage =
  | { type: 'lfg-match'; card: RunCard; reason: string }
  | { type: 'lfg-board'; runCardId: string; event: string; card?: RunCard }
  | { type: 'lfg-chat'; message: LiveChatMessage };

export type LiveHandler = (message: LiveMessage) => void;

/** The part of a WebSocket the channel uses. */
export interface LiveSocket {
  readonly readyState: number;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  send(data: string): void;
  close(): void;
}

export interface LiveTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface LiveStatusSink {
  setConnected(v: boolean): void;
  bumpBoard(): void;
}

export interface LiveChannelDeps {
  /** The live-channel address (a deployment setting); empty means none. */
  url: string;
  /** The sign-in is configured. */
  configured(): boolean;
  getAccessToken(): Promise<string | null>;
  status: LiveStatusSink;
  openSocket(url: string): LiveSocket;
  timers: LiveTimers;
}

export const PING_INTERVAL_MS = 480_000;
/** A socket that has not opened in this long is closed, and the channel reconnects as after any close. */
export const OPEN_TIMEOUT_MS = 20_000;
/** A frame longer than this (in characters) is not read: no real message comes near it. */
export const FRAME_MAX = 256 * 1024;
/** A chat line as shown: the compose area takes 1,000 characters; another client's longer line is cut. */
const CHAT_BODY_MAX = 2000;
const HANDLE_MAX = 64;
const ID_MAX = 256;
const MAX_BACKOFF_MS = 30_000;
const OPEN = 1;

/** The wait before reconnect number `attempt` (0-based): 1, 2, 4, 8, 16, then 30 s. */
export function backoffMs(attempt: number): number {
  return Math.min(MAX_BACKOFF_MS, 1000 * 2 ** Math.min(attempt, 16));
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === 'string';
const isId = (v: unknown): v is string => isText(v) && v !== '' && v.length <= ID_MAX;

function readChatMessage(v: unknown): LiveChatMessage | null {
  if (!isObj(v)) return null;
  const { id, runCardId, authorSub } = v;
  const authorHandle = shownText(v.authorHandle, HANDLE_MAX);
  const body = shownText(v.body, CHAT_BODY_MAX);
  // A time a date cannot show would stop the panel where it formats the time.
  const createdAt = epochMs(v.createdAt);
  if (!isId(id) || !isId(runCardId) || !isText(authorSub) || authorSub.length > ID_MAX) return null;
  if (authorHandle === undefined || body === undefined || createdAt === undefined) return null;
  return { id, runCardId, authorSub, authorHandle, body, createdAt };
}

/** One received frame as a message, or null for anything that is not a known, well-formed text frame. */
export function readLiveFrame(data: unknown): LiveMessage | null {
  if (typeof data !== 'string' || data.length > FRAME_MAX) return null;
  let v: unknown;
  try {
    v = JSON.parse(data);
  } catch {
    return null;
  }
  if (!isObj(v)) return null;
  switch (v.type) {
    case 'lfg-match':
      if (!isRunCard(v.card)) return null;
      return { type: 'lfg-match', card: v.card, reason: shownText(v.reason, 500) ?? '' };
    case 'lfg-board': {
      if (!isId(v.runCardId)) return null;
      const out: LiveMessage = { type: 'lfg-board', runCardId: v.runCardId, event: isText(v.event) && v.event.length <= 64 ? v.event : '' };
      if (isRunCard(v.card)) out.card = v.card;
      return out;
    }
    case 'lfg-chat': {
      const message = readChatMessage(v.message);
      return message ? { type: 'lfg-chat', message } : null;
    }
    default:
      return null;
  }
}

/** The address with the token; it carries a credential, so it is never logged nor put into an error text. */
function addressWithToken(base: string, token: string): string {
  return `${base}?token=${encodeURIComponent(token)}`;
}

export class LiveChannel {
  private socket: LiveSocket | null = null;
  private stopped = true;
  private attempt = 0;
  private connecting = false;
  private pingTimer: unknown = null;
  private reconnectTimer: unknown = null;
  private openTimer: unknown = null;
  private handler: LiveHandler | null = null;

  constructor(private readonly d: LiveChannelDeps) {}

  /** Outside loopback only a TLS address is used. */
  private usable(): boolean {
    return this.d.url !== '' && insecureUrlReason('LIVE_CHANNEL_URL', this.d.url) === null;
  }

  start(handler: LiveHandler): void {
    if (!this.d.configured() || !this.usable()) return;
    this.handler = handler;
    this.stopped = false;
    void this.connect();
  }

  stop(): void {
    this.stopped = true;
    this.handler = null;
    this.stopPing();
    if (this.reconnectTimer !== null) {
      this.d.timers.clearTimeout(this.reconnectTimer);
      this.reconnectTimer = null;
    }
    this.stopOpenTimer();
    this.d.status.setConnected(false);
    const s = this.socket;
    this.socket = null;
    if (s) {
      try {
        s.close();
      } catch {
        // already gone
      }
    }
    this.attempt = 0;
  }

  /** False when the line could not go out now; it is not queued, but a connection attempt starts. */
  sendChat(runCardId: string, body: string): boolean {
    const s = this.socket;
    if (!s || s.readyState !== OPEN) {
      void this.connect();
      return false;
    }
    try {
      s.send(JSON.stringify({ action: 'chat', runCardId, body }));
      return true;
    } catch {
      return false;
    }
  }

  /** Reconnects since the last open (for the status and tests). */
  get attempts(): number {
    return this.attempt;
  }

  private async connect(): Promise<void> {
    if (this.stopped || this.socket || this.connecting) return;
    this.connecting = true;
    try {
      const token = await this.d.getAccessToken();
      if (this.stopped || this.socket) return;
      if (!token) {
        this.scheduleReconnect();
        return;
      }
      const s = this.d.openSocket(addressWithToken(this.d.url, token));
      this.socket = s;
      this.wire(s);
      this.stopOpenTimer();
      this.openTimer = this.d.timers.setTimeout(() => {
        this.openTimer = null;
        if (this.socket !== s || s.readyState === OPEN) return;
        // Never opened: given up, and tried again after the back-off.
        this.socket = null;
        try {
          s.close();
        } catch {
          // nothing more to end
        }
        this.d.status.setConnected(false);
        this.scheduleReconnect();
      }, OPEN_TIMEOUT_MS);
    } catch {
      this.scheduleReconnect();
    } finally {
      this.connecting = false;
    }
  }

  private wire(s: LiveSocket): void {
    s.onopen = () => {
      if (this.socket !== s) {
        try {
          s.close();
        } catch {
          // a replaced socket; nothing to keep
        }
        return;
      }
      this.stopOpenTimer();
      const reconnected = this.attempt > 0;
      this.attempt = 0;
      this.d.status.setConnected(true);
      if (reconnected) this.d.status.bumpBoard();
      this.startPing(s);
    };
    s.onmessage = (ev) => {
      if (this.socket !== s) return;
      try {
        const msg = readLiveFrame(ev?.data);
        if (!msg) return;
        if (msg.type !== 'lfg-chat') this.d.status.bumpBoard();
        this.handler?.(msg);
      } catch {
        // a faulty handler must not take the channel down
      }
    };
    s.onclose = () => {
      if (this.socket !== s) return;
      this.stopOpenTimer();
      this.socket = null;
      this.d.status.setConnected(false);
      this.stopPing();
      this.scheduleReconnect();
    };
    s.onerror = () => {
      try {
        s.close();
      } catch {
        // closing is best effort; onclose does the rest
      }
    };
  }

  private startPing(s: LiveSocket): void {
    this.stopPing();
    this.pingTimer = this.d.timers.setInterval(() => {
      if (this.socket !== s) return;
      try {
        s.send('{"action":"ping"}');
      } catch {
        // the close event follows
      }
    }, PING_INTERVAL_MS);
  }

  private stopOpenTimer(): void {
    if (this.openTimer !== null) {
      this.d.timers.clearTimeout(this.openTimer);
      this.openTimer = null;
    }
  }

  private stopPing(): void {
    if (this.pingTimer !== null) {
      this.d.timers.clearInterval(this.pingTimer);
      this.pingTimer = null;
    }
  }

  private scheduleReconnect(): void {
    if (this.stopped) return;
    const delay = backoffMs(this.attempt);
    this.attempt += 1;
    if (this.reconnectTimer !== null) this.d.timers.clearTimeout(this.reconnectTimer);
    this.reconnectTimer = this.d.timers.setTimeout(() => {
      this.reconnectTimer = null;
      void this.connect();
    }, delay);
  }
}

/** The program's own timers and WebSocket. */
export const browserTimers: LiveTimers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (h) => globalThis.clearInterval(h as ReturnType<typeof setInterval>),
};

export function openBrowserSocket(url: string): LiveSocket {
  return new WebSocket(url) as unknown as LiveSocket;
}
