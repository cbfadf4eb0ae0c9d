// What every backend client shares: where the service is, when a client counts as configured, how the
// bearer token goes on, how transfer descriptors are used, and the result objects. Clients never throw to
// their callers; each operation runs inside `attempt`, which turns any thrown error into a failure.
import { API_BASE } from '../config/deployment';
import { isDesktop } from '../native/bridge';

/** Success of an operation: its payload as `value` unless the operation names it otherwise. */
export type Success<P extends object = Record<never, never>> = { ok: true } & P;
/** Failure of an operation; some operations add flags. */
export type Failure<F extends object = Record<never, never>> = { ok: false; error: string } & F;
export type Result<P extends object = Record<never, never>, F extends object = Record<never, never>> = Success<P> | Failure<F>;
/** The common case: the payload under `value`. */
export type ValueResult<T, F extends object = Record<never, never>> = Result<{ value: T }, F>;

/** Read-only switches, evaluated when read. */
export const FeatureSwitches = {
  /** Sign-in and the account features are always offered. */
  get accounts(): boolean {
    return true;
  },
  /** The Group Finder: inside the desktop shell only. */
  get groups(): boolean {
    return isDesktop();
  },
};

/** Texts of the configured tests, shown by the views as they are. */
export const GATE_TEXT = {
  verifiedCredit: 'verified credit not configured',
  cloudBackup: 'cloud backup not configured',
  sharing: 'sharing not configured',
  noBackend: 'no backend configured',
} as const;

/** The failure of every bearer operation while nobody is signed in. */
export const SIGNED_OUT = 'signed out';

/**
 * What a client must have before it sends anything: `account` needs the API and a configured sign-in,
 * `backend` the API only, `none` is always sent (to the page's own origin when there is no API base).
 */
export type ConfiguredTest = 'account' | 'backend' | 'none';

/** The part of the sign-in session the clients use. */
export interface TokenSource {
  readonly configured: boolean;
  getAccessToken(): Promise<string | null>;
}

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

export interface BackendOptions {
  /** Defaults to the deployment's `API_BASE`. */
  apiBase?: string;
  /** Defaults to the page's `fetch`. */
  fetch?: FetchLike;
  /** The sign-in session (or a stand-in); without one every bearer operation is signed out. */
  session?: TokenSource | null;
}

/** One trailing "/" removed, as every base is used. */
export function trimBase(base: string): string {
  return base.endsWith('/') ? base.slice(0, -1) : base;
}

/** A failure raised inside an operation; its message is what the view shows. */
export class OnlineError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'OnlineError';
  }
}

/** Message of anything thrown, for a failure result. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message || err.name || 'request failed';
  if (typeof err === 'string' && err) return err;
  return 'request failed';
}

/** Runs an operation; any thrown error becomes {ok: false, error: its message}. */
export async function attempt<R extends { ok: boolean }>(op: () => Promise<R>): Promise<R | Failure> {
  try {
    return await op();
  } catch (err) {
    return { ok: false, error: errorText(err) };
  }
}

export interface RequestOptions {
  /** Sent as JSON with `Content-Type` "application/json". */
  json?: unknown;
  /** A raw body (with its own content type in `headers`). */
  body?: BodyInit;
  /** Adds "Authorization: Bearer …" from the session; null from the session fails with "signed out". */
  bearer?: boolean;
  headers?: Record<string, string>;
  signal?: AbortSignal;
}

/** A client's view of the backend: base URL, fetch and the session, with the shared rules over them. */
export class Backend {
  readonly apiBase: string;
  readonly session: TokenSource | null;
  private readonly fetcher: FetchLike;

  constructor(options: BackendOptions = {}) {
    this.apiBase = trimBase(options.apiBase ?? API_BASE);
    this.session = options.session ?? null;
    this.fetcher = options.fetch ?? ((input, init) => fetch(input, init));
  }

  /** True when an API base is set. */
  get hasApi(): boolean {
    return this.apiBase !== '';
  }

  /** The configured test's failure text, or null when the client may go on. */
  gate(test: ConfiguredTest, accountText: string = GATE_TEXT.noBackend): string | null {
    if (test === 'none') return null;
    if (!this.hasApi) return test === 'account' ? accountText : GATE_TEXT.noBackend;
    if (test === 'account' && !this.session?.configured) return accountText;
    return null;
  }

  /** Absolute URL of an API path ("/api/…"); with no base this is the page's own origin. */
  url(path: string): string {
    return this.apiBase + path;
  }

  /** A descriptor's value: an absolute URL when it begins with "http", else a path under the API base. */
  descriptorUrl(value: string): string {
    return value.startsWith('http') ? value : this.apiBase + value;
  }

  /**
   * True when a URL lies on the API's own origin. A descriptor may name any host; the bearer token goes
   * only to ours, so a mistaken or hostile answer cannot send it elsewhere. The URL is resolved exactly
   * as `fetch` will resolve it: against the document's base URL, whatever the page's origin is.
   */
  isApiOrigin(url: string): boolean {
    const base = fetchBase();
    try {
      // With no API base the API is the page's own origin.
      const api = new URL(this.apiBase || base || '', base);
      const target = new URL(url, base);
      // An opaque origin ("null") is like no other, and a URL with credentials is none the service gives.
      if (api.origin === 'null' || target.username !== '' || target.password !== '') return false;
      return target.origin === api.origin;
    } catch {
      return false;
    }
  }

  /** The bearer header; throws "signed out" when the session has no token. */
  async authHeader(): Promise<Record<string, string>> {
    const token = this.session ? await this.session.getAccessToken() : null;
    if (!token) throw new OnlineError(SIGNED_OUT);
    return { Authorization: `Bearer ${token}` };
  }

  /** One request under the API base (or to an absolute URL). Never reads the answer. */
  async request(method: string, pathOrUrl: string, options: RequestOptions = {}): Promise<Response> {
    const headers: Record<string, string> = { ...(options.headers ?? {}) };
    const url = /^https?:/.test(pathOrUrl) ? pathOrUrl : this.url(pathOrUrl);
    if (options.bearer && !this.isApiOrigin(url)) throw new OnlineError('the sign-in token goes to the service only');
    if (options.bearer) Object.assign(headers, await this.authHeader());
    let body: BodyInit | undefined = options.body;
    if (options.json !== undefined) {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(options.json);
    }
    return this.fetcher(url, { method, headers, body, signal: options.signal });
  }

  /**
   * A JSON request whose answer must be 2xx: otherwise throws `failText(status, answer)` (default
   * "METHOD path → status"). Answers the parsed JSON, or null for 204 and an empty body.
   */
  async json(
    method: string,
    path: string,
    options: RequestOptions = {},
    failText?: (status: number, answer: Response) => string | Promise<string>,
  ): Promise<unknown> {
    const answer = await this.request(method, path, options);
    if (!answer.ok) {
      throw new OnlineError(failText ? await failText(answer.status, answer) : `${method} ${path} → ${answer.status}`);
    }
    return readJson(answer, `${method} ${path}`);
  }

  /** PUT of gzip bytes to a descriptor's URL; the bearer only for mode "direct". Throws `failText(status)`. */
  async upload(mode: unknown, target: unknown, bytes: Uint8Array, failText: (status: number) => string): Promise<void> {
    const url = this.descriptorUrl(expectString(target, 'upload URL'));
    const headers: Record<string, string> = { 'Content-Type': 'application/gzip' };
    if (mode === 'direct' && this.isApiOrigin(url)) Object.assign(headers, await this.authHeader());
    const answer = await this.fetcher(url, { method: 'PUT', headers, body: bytes as BodyInit });
    if (!answer.ok) throw new OnlineError(failText(answer.status));
  }

  /**
   * GET of a descriptor's URL; the bearer only for mode "direct" and only when a token is known (`token`
   * given, else the session's, else none), and only to the API's own origin. Throws `failText(status)`,
   * and `tooLarge` once the answer passes `maxBytes` (read no further than that).
   */
  async download(
    mode: unknown,
    target: unknown,
    failText: (status: number) => string,
    token?: string | null,
    limit?: { maxBytes: number; tooLarge: string },
  ): Promise<Uint8Array> {
    const url = this.descriptorUrl(expectString(target, 'download URL'));
    const headers: Record<string, string> = {};
    if (mode === 'direct' && this.isApiOrigin(url)) {
      const known = token !== undefined ? token : this.session ? await this.session.getAccessToken() : null;
      if (known) headers.Authorization = `Bearer ${known}`;
    }
    const answer = await this.fetcher(url, { method: 'GET', headers });
    if (!answer.ok) throw new OnlineError(failText(answer.status));
    if (!limit) return new Uint8Array(await answer.arrayBuffer());
    return readCapped(answer, limit.maxBytes, limit.tooLarge);
  }
}

/** The base `fetch` resolves a relative URL against: the document's base URL, or a worker's own address. */
function fetchBase(): string | undefined {
  const doc = (globalThis as { document?: { baseURI?: string } }).document;
  if (doc?.baseURI) return doc.baseURI;
  const here = (globalThis as { location?: { href?: string } }).location;
  return here?.href || undefined;
}

/** An answer's body, refused with `tooLarge` as soon as it passes `maxBytes` (whatever its header says). */
export async function readCapped(answer: Response, maxBytes: number, tooLarge: string): Promise<Uint8Array> {
  const declared = Number(answer.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > maxBytes) {
    void answer.body?.cancel().catch(() => {});
    throw new OnlineError(tooLarge);
  }
  if (!answer.body) return new Uint8Array(await answer.arrayBuffer());
  const reader = answer.body.getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > maxBytes) {
      void reader.cancel().catch(() => {});
      throw new OnlineError(tooLarge);
    }
    parts.push(value);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.byteLength;
  }
  return out;
}

/** The answer's JSON, or null for 204 and an empty body; a body that is not JSON gives a clear error. */
export async function readJson(answer: Response, what: string): Promise<unknown> {
  if (answer.status === 204) return null;
  const text = await answer.text();
  if (text.trim() === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    throw new OnlineError(`${what}: the answer is not JSON`);
  }
}

// Shape checks for answers: a wrong shape is a failure with a text naming what was wrong.

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export function expectRecord(v: unknown, what: string): Record<string, unknown> {
  if (!isRecord(v)) throw new OnlineError(`unexpected answer: ${what} is not an object`);
  return v;
}

export function expectString(v: unknown, what: string): string {
  if (typeof v !== 'string' || v === '') throw new OnlineError(`unexpected answer: ${what} is missing`);
  return v;
}

export function expectArray(v: unknown, what: string): unknown[] {
  if (!Array.isArray(v)) throw new OnlineError(`unexpected answer: ${what} is not a list`);
  return v;
}

/** A transfer descriptor from an answer: its `mode` and the named file entries. */
export function expectDescriptor<K extends string>(
  v: unknown,
  what: string,
  files: readonly K[],
): { mode: string } & Record<K, string> {
  const rec = expectRecord(v, what);
  const out: Record<string, string> = { mode: typeof rec.mode === 'string' ? rec.mode : '' };
  for (const f of files) out[f] = expectString(rec[f], `${what}.${f}`);
  return out as { mode: string } & Record<K, string>;
}
