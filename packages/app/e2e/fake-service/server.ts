// A local stand-in for the online service, for tests only: a node http server on 127.0.0.1 at a random
// port with a route table. Route modules (see routes.ts) add their paths; the side door under /__test/
// (behind a per-start secret) lets a test pick the next user, seed state, bend answers and read the
// recorded requests.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { randomBytes } from 'node:crypto';
import type { Socket } from 'node:net';
import { createRequire } from 'node:module';
import type { WebSocket, WebSocketServer as SocketServer } from 'ws';

// Loaded through Node's own resolution: a test bundled for the browser condition would get the package's
// browser stub, which has no server.
const { WebSocketServer } = createRequire(import.meta.url)('ws') as { WebSocketServer: typeof SocketServer };
import { ALL_ROUTES } from './routes';
import { TokenBook, type FakeUser } from './tokens';

export type { FakeUser } from './tokens';

export interface FakeRequest {
  method: string;
  /** Path without the query. */
  path: string;
  query: URLSearchParams;
  headers: Record<string, string>;
  body: Buffer;
  /** Path parameters from the route pattern (":name" segments). */
  params: Record<string, string>;
  text(): string;
  /** The body as JSON, or undefined when it is not JSON. */
  json(): unknown;
  /** The form fields of an application/x-www-form-urlencoded body. */
  form(): URLSearchParams;
}

export interface FakeAnswer {
  status?: number;
  headers?: Record<string, string>;
  /** A string or bytes go out as they are; anything else as JSON. Absent: no body. */
  body?: unknown;
}

export type Handler = (req: FakeRequest, fake: FakeService) => FakeAnswer | Promise<FakeAnswer>;

/** A WebSocket route: gets each accepted socket with its request's path, query and headers. */
export type SocketHandler = (socket: WebSocket, req: { path: string; query: URLSearchParams; headers: Record<string, string> }) => void;

/** Decides before an upgrade: null lets it through, a number refuses it with that HTTP status. */
export type SocketGate = () => number | null;

/** A side-door call added by a route module: gets the JSON body, answers like a route (204 when nothing). */
export type SideDoorOp = (input: Record<string, unknown>) => FakeAnswer | void;

/** A bent answer for one route, set through the side door or in-process. */
export interface Override {
  method: string;
  /** Exact path, or a route pattern with ":name" segments. */
  path: string;
  status?: number;
  body?: unknown;
  headers?: Record<string, string>;
  /** Milliseconds to wait before answering (or before the other effects). */
  delayMs?: number;
  /** In-process only: wait for this before answering (a test lets the answer go when it is ready). */
  until?: Promise<unknown>;
  /** Never answer (the socket stays open until the service closes). */
  hang?: boolean;
  /** Close the connection without an answer. */
  drop?: boolean;
  /** How many requests it applies to; absent: until cleared. */
  times?: number;
  /**
   * Answer the status and headers (with the whole body's length, or `declaredLength`) and this many bytes
   * of the body, then fall silent with the connection open.
   */
  stallAfter?: number;
  /** The Content-Length announced with `stallAfter`. */
  declaredLength?: number;
  /**
   * A JSON body this many bytes long, streamed as the client reads it (never held whole) and stopped when
   * the client goes away; chunked, without a length, when `chunked`.
   */
  hugeBytes?: number;
  chunked?: boolean;
}

export interface Recorded {
  method: string;
  path: string;
  query: string;
  headers: Record<string, string>;
  body: string;
  /** Milliseconds since the service started. */
  at: number;
}

/** A route module registers its routes on the service; one line in routes.ts adds it. */
export type RouteModule = (fake: FakeService) => void;

export interface FakeOptions {
  /** Page origins allowed by CORS, besides the desktop shell's own "quellmir://localhost". */
  origins?: string[];
  /** Side-door secret; a random one per start when absent. */
  secret?: string;
  /** Route modules; defaults to every module of routes.ts. */
  routes?: RouteModule[];
  /** Registered OAuth client id. */
  clientId?: string;
  /** Registered redirect URIs, besides the desktop one and each origin + "/". */
  redirectUris?: string[];
  /** Access-token lifetime in seconds. */
  tokenLifetimeSec?: number;
}

interface Route {
  method: string;
  parts: string[];
  handler: Handler;
}

/** The registered OAuth client of the fake (26 characters, like a real public client id). */
export const FAKE_CLIENT_ID = 'fakeclient0000000000000001';
export const DESKTOP_REDIRECT = 'http://localhost:8765/';
export const SHELL_ORIGIN = 'quellmir://localhost';

function splitPath(p: string): string[] {
  return p.split('/').filter((s) => s !== '');
}

function matchParts(pattern: string[], path: string[]): Record<string, string> | null {
  if (pattern.length !== path.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < pattern.length; i++) {
    if (pattern[i].startsWith(':')) params[pattern[i].slice(1)] = decodeURIComponent(path[i]);
    else if (pattern[i] !== path[i]) return null;
  }
  return params;
}

export class FakeService {
  readonly secret: string;
  readonly clientId: string;
  readonly origins: Set<string>;
  readonly redirectUris: Set<string>;
  readonly tokens: TokenBook;
  /** Free state for route modules, keyed by their own names; the side door's `seed` writes here. */
  readonly state = new Map<string, unknown>();
  readonly recorded: Recorded[] = [];
  url = '';
  port = 0;

  private readonly routes: Route[] = [];
  private readonly socketRoutes = new Map<string, SocketHandler>();
  private readonly socketGates = new Map<string, SocketGate>();
  private readonly sideDoorOps = new Map<string, SideDoorOp>();
  private readonly wss = new WebSocketServer({ noServer: true });
  private overrides: Override[] = [];
  private readonly sockets = new Set<Socket>();
  private readonly server: Server;
  private readonly started = Date.now();

  constructor(options: FakeOptions = {}) {
    this.secret = options.secret ?? randomBytes(16).toString('hex');
    this.clientId = options.clientId ?? FAKE_CLIENT_ID;
    this.origins = new Set([SHELL_ORIGIN, ...(options.origins ?? [])]);
    this.redirectUris = new Set([DESKTOP_REDIRECT, ...(options.redirectUris ?? [])]);
    for (const o of options.origins ?? []) this.redirectUris.add(o.replace(/\/$/, '') + '/');
    this.tokens = new TokenBook(options.tokenLifetimeSec ?? 3600);
    this.server = createServer((req, res) => void this.handle(req, res));
    // Idle connections kept well past any pause between two tests' requests: a client that reuses one just
    // as the server closes it fails a POST ("fetch failed"), which it does not retry.
    this.server.keepAliveTimeout = 60_000;
    this.server.on('connection', (s) => {
      this.sockets.add(s);
      s.on('close', () => this.sockets.delete(s));
    });
    this.server.on('upgrade', (req, socket, head) => {
      const url = new URL(req.url ?? '/', 'http://127.0.0.1');
      const handler = this.socketRoutes.get(url.pathname);
      const origin = req.headers.origin;
      if (!handler || (origin && !this.origins.has(origin))) {
        socket.destroy();
        return;
      }
      const refused = this.socketGates.get(url.pathname)?.() ?? null;
      if (refused !== null) {
        socket.end(`HTTP/1.1 ${refused} Refused\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
        return;
      }
      const headers: Record<string, string> = {};
      for (const [k, v] of Object.entries(req.headers)) if (typeof v === 'string') headers[k] = v;
      this.wss.handleUpgrade(req, socket, head, (ws) => handler(ws, { path: url.pathname, query: url.searchParams, headers }));
    });
    // A plain echo, to check that a page reaches loopback WebSockets at all.
    this.socket('/__echo', (ws) => ws.on('message', (data, binary) => ws.send(data, { binary })));
    for (const mod of options.routes ?? ALL_ROUTES) mod(this);
  }

  /** Adds a WebSocket route at an exact path; the gate may refuse an upgrade before it is accepted. */
  socket(path: string, handler: SocketHandler, gate?: SocketGate): void {
    this.socketRoutes.set(path, handler);
    if (gate) this.socketGates.set(path, gate);
  }

  /** Adds a side-door call "<METHOD> <name>" (for example "POST live/push"). */
  sideDoorOp(op: string, fn: SideDoorOp): void {
    this.sideDoorOps.set(op, fn);
  }

  async listen(): Promise<this> {
    await new Promise<void>((ok) => this.server.listen(0, '127.0.0.1', ok));
    const addr = this.server.address();
    this.port = typeof addr === 'object' && addr ? addr.port : 0;
    this.url = `http://127.0.0.1:${this.port}`;
    return this;
  }

  async close(): Promise<void> {
    for (const c of this.wss.clients) c.terminate();
    this.wss.close();
    for (const s of this.sockets) s.destroy();
    await new Promise<void>((ok) => this.server.close(() => ok()));
  }

  /** Adds a route; ":name" segments become `params.name`. Later routes do not shadow earlier ones. */
  route(method: string, pattern: string, handler: Handler): void {
    this.routes.push({ method: method.toUpperCase(), parts: splitPath(pattern), handler });
  }

  /** Bends the answers of one route (see `Override`). */
  override(o: Override): void {
    this.overrides.push({ ...o, method: o.method.toUpperCase() });
  }

  clearOverrides(): void {
    this.overrides = [];
  }

  /** The user the next authorization hands out. */
  set nextUser(user: FakeUser) {
    this.tokens.nextUser = user;
  }

  /** Recorded requests to a path (exact, or a pattern with ":name"), optionally of one method. */
  requests(path: string, method?: string): Recorded[] {
    const pattern = splitPath(path);
    return this.recorded.filter(
      (r) => (!method || r.method === method.toUpperCase()) && matchParts(pattern, splitPath(r.path)) !== null,
    );
  }

  /** The signed-in user of a request's bearer token, or null (missing, unknown or expired). */
  userOf(req: FakeRequest): FakeUser | null {
    const m = /^Bearer (.+)$/.exec(req.headers['authorization'] ?? '');
    return m ? this.tokens.userOfAccess(m[1]) : null;
  }

  /** The 401 answer routes give without a valid bearer. */
  static readonly unauthorized: FakeAnswer = { status: 401, body: { error: 'unauthorized' } };

  private cors(req: IncomingMessage, res: ServerResponse): void {
    const origin = req.headers.origin;
    if (!origin || !this.origins.has(origin)) return;
    res.setHeader('Access-Control-Allow-Origin', origin);
    res.setHeader('Vary', 'Origin');
    res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type, If-None-Match');
    res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, DELETE');
    res.setHeader('Access-Control-Expose-Headers', 'ETag');
    res.setHeader('Access-Control-Max-Age', '600');
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const chunks: Buffer[] = [];
    for await (const c of req) chunks.push(c as Buffer);
    const body = Buffer.concat(chunks);
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const method = (req.method ?? 'GET').toUpperCase();
    const headers: Record<string, string> = {};
    for (const [k, v] of Object.entries(req.headers)) if (typeof v === 'string') headers[k] = v;

    this.cors(req, res);
    if (method === 'OPTIONS') {
      res.writeHead(204).end();
      return;
    }
    if (url.pathname.startsWith('/__test/')) {
      this.sideDoor(method, url, headers, body, res);
      return;
    }
    this.recorded.push({
      method,
      path: url.pathname,
      query: url.search,
      headers,
      body: body.toString('utf8'),
      at: Date.now() - this.started,
    });

    const path = splitPath(url.pathname);
    const ov = this.takeOverride(method, path);
    if (ov?.delayMs) await new Promise((ok) => setTimeout(ok, ov.delayMs));
    if (ov?.until) await ov.until;
    if (ov?.hang) return;
    if (ov?.drop) {
      req.socket.destroy();
      return;
    }
    if (ov?.stallAfter !== undefined) {
      this.stall(res, ov);
      return;
    }
    if (ov?.hugeBytes !== undefined) {
      this.streamHuge(res, ov.hugeBytes, ov.chunked === true, ov.status ?? 200);
      return;
    }
    if (ov && (ov.status !== undefined || ov.body !== undefined)) {
      this.send(res, { status: ov.status ?? 200, body: ov.body, headers: ov.headers });
      return;
    }

    for (const r of this.routes) {
      if (r.method !== method) continue;
      const params = matchParts(r.parts, path);
      if (!params) continue;
      const freq: FakeRequest = {
        method,
        path: url.pathname,
        query: url.searchParams,
        headers,
        body,
        params,
        text: () => body.toString('utf8'),
        json: () => {
          try {
            return JSON.parse(body.toString('utf8'));
          } catch {
            return undefined;
          }
        },
        form: () => new URLSearchParams(body.toString('utf8')),
      };
      try {
        this.send(res, await r.handler(freq, this));
      } catch (err) {
        this.send(res, { status: 500, body: { error: String(err) } });
      }
      return;
    }
    this.send(res, { status: 404, body: { error: 'no such route' } });
  }

  private takeOverride(method: string, path: string[]): Override | undefined {
    const i = this.overrides.findIndex((o) => o.method === method && matchParts(splitPath(o.path), path) !== null);
    if (i < 0) return undefined;
    const o = this.overrides[i];
    if (o.times !== undefined) {
      o.times -= 1;
      if (o.times <= 0) this.overrides.splice(i, 1);
    }
    return o;
  }

  /** Headers and the first bytes of the body, then nothing more while the connection lasts. */
  private stall(res: ServerResponse, o: Override): void {
    const payload = typeof o.body === 'string' ? Buffer.from(o.body) : o.body instanceof Uint8Array ? Buffer.from(o.body) : Buffer.from(JSON.stringify(o.body ?? {}));
    res.writeHead(o.status ?? 200, { ...(o.headers ?? {}), 'Content-Length': String(o.declaredLength ?? payload.length) });
    res.flushHeaders();
    if (o.stallAfter) res.write(payload.subarray(0, o.stallAfter));
  }

  /** `{"pad":"xxxx…"}` of `bytes` bytes, written as fast as the client takes it. */
  private streamHuge(res: ServerResponse, bytes: number, chunked: boolean, status: number): void {
    const head = Buffer.from('{"pad":"');
    const tail = Buffer.from('"}');
    const filler = Buffer.alloc(64 * 1024, 0x78);
    res.writeHead(status, { 'Content-Type': 'application/json', ...(chunked ? {} : { 'Content-Length': String(bytes) }) });
    let left = bytes - head.length - tail.length;
    res.write(head);
    const pump = (): void => {
      while (left > 0) {
        const n = Math.min(left, filler.length);
        left -= n;
        if (!res.write(filler.subarray(0, n))) {
          res.once('drain', pump);
          return;
        }
      }
      res.end(tail);
    };
    res.on('close', () => (left = 0));
    pump();
  }

  private send(res: ServerResponse, a: FakeAnswer): void {
    const headers = { ...(a.headers ?? {}) };
    let payload: Buffer | undefined;
    if (typeof a.body === 'string') payload = Buffer.from(a.body, 'utf8');
    else if (a.body instanceof Uint8Array) payload = Buffer.from(a.body);
    else if (a.body !== undefined) {
      payload = Buffer.from(JSON.stringify(a.body), 'utf8');
      headers['Content-Type'] ??= 'application/json';
    }
    if (payload) headers['Content-Length'] = String(payload.length);
    res.writeHead(a.status ?? 200, headers);
    res.end(payload);
  }

  // The side door: every call needs the header x-test-secret (or ?secret=) with this start's secret.
  private sideDoor(method: string, url: URL, headers: Record<string, string>, body: Buffer, res: ServerResponse): void {
    if ((headers['x-test-secret'] ?? url.searchParams.get('secret')) !== this.secret) {
      this.send(res, { status: 403, body: { error: 'wrong test secret' } });
      return;
    }
    let input: Record<string, unknown> = {};
    try {
      if (body.length) input = JSON.parse(body.toString('utf8')) as Record<string, unknown>;
    } catch {
      this.send(res, { status: 400, body: { error: 'side-door body is not JSON' } });
      return;
    }
    const op = `${method} ${url.pathname.slice('/__test/'.length)}`;
    switch (op) {
      case 'POST next-user':
        this.nextUser = input as unknown as FakeUser;
        break;
      case 'POST seed':
        this.state.set(String(input.key), input.value);
        break;
      case 'POST override':
        this.override(input as unknown as Override);
        break;
      case 'DELETE override':
        this.clearOverrides();
        break;
      case 'GET requests':
        this.send(res, { body: this.recorded });
        return;
      case 'DELETE requests':
        this.recorded.length = 0;
        break;
      case 'POST authorize-error':
        this.tokens.nextAuthorizeError = typeof input.error === 'string' ? input.error : null;
        break;
      default: {
        const extra = this.sideDoorOps.get(op);
        if (!extra) {
          this.send(res, { status: 404, body: { error: `no side-door call ${op}` } });
          return;
        }
        let answer: FakeAnswer | void;
        try {
          answer = extra(input);
        } catch (err) {
          answer = { status: 400, body: { error: String(err) } };
        }
        this.send(res, answer ?? { status: 204 });
        return;
      }
    }
    this.send(res, { status: 204 });
  }
}

/** Starts a fake on 127.0.0.1 at a random port. */
export async function startFakeService(options: FakeOptions = {}): Promise<FakeService> {
  return new FakeService(options).listen();
}
