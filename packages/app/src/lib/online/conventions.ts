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

/** A failure raised inside an operation; its message is what the view shows. */
export class OnlineError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'OnlineError';
  }
}

/** The failure of every bearer operation while nobody is signed in. */
export const SIGNED_OUT = 'signed out';

const KiB = 1024;
const MiB = 1024 * KiB;

/**
 * How much of an answer is read, per kind of answer. Each is far above any real one (a thread of a few
 * hundred comments is some tens of KB), so only a broken or hostile service meets it; the answer is then
 * refused before it is parsed.
 */
export const ANSWER_CAPS = {
  /** One small record: a comment, the profile, the lock, a share, backup or verify answer, a bug report's receipt. */
  record: 256 * KiB,
  /** A shared run's record: its meta and its download descriptor. */
  sharedRun: 1 * MiB,
  /** The run-statistics comparison. */
  comparison: 1 * MiB,
  /** The verified-credit list. */
  credit: 1 * MiB,
  /** A discussion's comments. */
  comments: 4 * MiB,
  /** Any Group Finder answer (the pools, the run board, applications, characters, realms). */
  groups: 4 * MiB,
  /** The body of a refusal (a status other than 2xx), read for its error text. */
  refusal: 64 * KiB,
} as const;

/** The waits of every request; a test hands shorter ones. */
export interface Timing {
  /** From the request to the answer's status line. */
  answerMs: number;
  /** An answer's body that brings less than `stallBytes` in this long has stalled. */
  stallMs: number;
  stallBytes: number;
  /** A JSON answer whole, from its status line on. */
  jsonMs: number;
  /** A download whole, from its status line on. */
  downloadMs: number;
  /** A request with a body waits, besides `answerMs`, as long as sending the body at this rate takes. */
  sendBytesPerSec: number;
}

export const TIMING: Timing = {
  answerMs: 30_000,
  stallMs: 20_000,
  stallBytes: 4 * KiB,
  jsonMs: 60_000,
  downloadMs: 600_000,
  sendBytesPerSec: 32 * KiB,
};

const seconds = (ms: number) => (ms < 1000 ? `${Math.round(ms)} ms` : `${Math.round(ms / 1000)} s`);
const megabytes = (n: number) => (n >= MiB ? `${Math.round(n / MiB)} MB` : `${Math.round(n / KiB)} KB`);

/** A failure a later attempt may not meet (a timeout, a stall, a lost connection). */
export class TransientError extends OnlineError {
  constructor(message: string) {
    super(message);
    this.name = 'TransientError';
  }
}

/** True for a failure worth offering a retry: a timeout or stall, or the network itself (fetch's TypeError). */
export function isTransient(err: unknown): boolean {
  return err instanceof TransientError || err instanceof TypeError;
}

/**
 * An id placed in a request path: one that is empty, "." or "..", or holds a slash, would name another
 * path once the URL is resolved (".." survives `encodeURIComponent`), so it is refused before any request.
 */
export function isPathId(id: unknown): id is string {
  return typeof id === 'string' && id.length <= 256 && id !== '.' && id !== '..' && id.trim() !== '' && !/[\/\\\u0000-\u001f]/.test(id);
}

/** The encoded path segment of an id; throws "invalid <what>" for one `isPathId` refuses. */
export function pathSegment(id: unknown, what: string): string {
  if (!isPathId(id)) throw new OnlineError(`invalid ${what}`);
  return encodeURIComponent(id);
}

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
  /** The waits of `TIMING`, some shortened (tests). */
  timing?: Partial<Timing>;
}

/** One trailing "/" removed, as every base is used. */
export function trimBase(base: string): string {
  return base.endsWith('/') ? base.slice(0, -1) : base;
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
  /** For `json`: the most of the answer that is read (`ANSWER_CAPS.record` by default). */
  maxBytes?: number;
}

/** A client's view of the backend: base URL, fetch and the session, with the shared rules over them. */
export class Backend {
  readonly apiBase: string;
  readonly session: TokenSource | null;
  readonly timing: Timing;
  private readonly fetcher: FetchLike;

  constructor(options: BackendOptions = {}) {
    this.apiBase = trimBase(options.apiBase ?? API_BASE);
    this.session = options.session ?? null;
    this.timing = { ...TIMING, ...options.timing };
    const given = options.fetch ?? ((input, init) => fetch(input, init));
    this.fetcher = (input, init) => this.send(given, input, init);
  }

  /**
   * One fetch that gives up once no answer has come in `answerMs` (longer for a body, as it must be sent
   * first): the request is aborted and the failure names it. A fetch that ignores the abort is left behind.
   */
  private async send(fetcher: FetchLike, url: string, init: RequestInit = {}): Promise<Response> {
    const abort = new AbortController();
    const outer = init.signal;
    if (outer?.aborted) abort.abort(outer.reason);
    else outer?.addEventListener('abort', () => abort.abort(outer.reason), { once: true });
    const wait = this.timing.answerMs + (1000 * sizeOf(init.body)) / this.timing.sendBytesPerSec;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        const what = `${init.method ?? 'GET'} ${this.shown(url)}`;
        reject(new TransientError(`${what}: no answer from the service in ${seconds(wait)}`));
        abort.abort();
      }, wait);
    });
    try {
      return await Promise.race([fetcher(url, { ...init, signal: abort.signal }), late]);
    } finally {
      clearTimeout(timer);
    }
  }

  /** A URL as failure texts show it: a path under the API base, else the host and path (never a query). */
  private shown(url: string): string {
    if (this.apiBase && url.startsWith(this.apiBase + '/')) return url.slice(this.apiBase.length).split('?')[0]!;
    try {
      const u = new URL(url, 'http://page.invalid');
      return u.host === 'page.invalid' ? u.pathname : u.host + u.pathname;
    } catch {
      return 'the request';
    }
  }

  /** An answer's JSON within its cap and the JSON wait, or null for 204 and an empty body. */
  readJson(answer: Response, what: string, maxBytes: number = ANSWER_CAPS.record): Promise<unknown> {
    return readJson(answer, what, maxBytes, this.timing);
  }

  /** A refusal's JSON body (for its `error`), or null when it is not JSON or does not come in time. */
  async refusalJson(answer: Response): Promise<unknown> {
    return readJson(answer, 'refusal', ANSWER_CAPS.refusal, { ...this.timing, jsonMs: Math.min(this.timing.jsonMs, 10_000) }).catch(() => null);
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
      const text = failText ? await failText(answer.status, answer) : `${method} ${path} → ${answer.status}`;
      void answer.body?.cancel().catch(() => {});
      throw refusal(answer.status, text);
    }
    return this.readJson(answer, `${method} ${path}`, options.maxBytes);
  }

  /** PUT of gzip bytes to a descriptor's URL; the bearer only for mode "direct". Throws `failText(status)`. */
  async upload(mode: unknown, target: unknown, bytes: Uint8Array, failText: (status: number) => string): Promise<void> {
    const url = this.descriptorUrl(expectString(target, 'upload URL'));
    const headers: Record<string, string> = { 'Content-Type': 'application/gzip' };
    if (mode === 'direct' && this.isApiOrigin(url)) Object.assign(headers, await this.authHeader());
    const answer = await this.fetcher(url, { method: 'PUT', headers, body: bytes as BodyInit });
    // The answer's body is not wanted: dropped, so a large or endless one is never read.
    void answer.body?.cancel().catch(() => {});
    if (!answer.ok) throw new OnlineError(failText(answer.status));
  }

  /**
   * GET of a descriptor's URL; the bearer only for mode "direct" and only when a token is known (`token`
   * given, else the session's, else none), and only to the API's own origin. Throws `failText(status)`,
   * `tooLarge` once the answer passes `maxBytes` (read no further than that), and a timeout's text once the
   * answer stalls or takes longer than `downloadMs` whole.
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
    if (!answer.ok) {
      void answer.body?.cancel().catch(() => {});
      throw refusal(answer.status, failText(answer.status));
    }
    const maxBytes = limit?.maxBytes ?? Number.MAX_SAFE_INTEGER;
    const tooLarge = limit?.tooLarge ?? 'download: the answer is too large';
    return readBounded(answer, { what: 'download', maxBytes, tooLarge, wholeMs: this.timing.downloadMs, timing: this.timing });
  }
}

/** The base `fetch` resolves a relative URL against: the document's base URL, or a worker's own address. */
function fetchBase(): string | undefined {
  const doc = (globalThis as { document?: { baseURI?: string } }).document;
  if (doc?.baseURI) return doc.baseURI;
  const here = (globalThis as { location?: { href?: string } }).location;
  return here?.href || undefined;
}

/** A refused request's failure: the service's own errors (5xx) may pass, so a retry is worth offering. */
function refusal(status: number, text: string): OnlineError {
  return status >= 500 ? new TransientError(text) : new OnlineError(text);
}

/** Bytes of a request body, for how long sending it may take; 0 when unknown. */
function sizeOf(body: BodyInit | null | undefined): number {
  if (typeof body === 'string') return body.length;
  if (body instanceof ArrayBuffer) return body.byteLength;
  if (ArrayBuffer.isView(body)) return body.byteLength;
  if (typeof Blob !== 'undefined' && body instanceof Blob) return body.size;
  return 0;
}

export interface ReadBounds {
  /** Names the request in the failure texts. */
  what: string;
  maxBytes: number;
  /** The text once the answer passes `maxBytes`. */
  tooLarge: string;
  /** Past `maxBytes`, answer the first `maxBytes` and drop the rest instead (a refusal's text). */
  head?: boolean;
  /** The longest the whole body may take. */
  wholeMs: number;
  timing: Pick<Timing, 'stallMs' | 'stallBytes'>;
}

/**
 * An answer's body, refused with `tooLarge` as soon as it passes `maxBytes` (whatever its header says),
 * and given up once less than `stallBytes` came in `stallMs` or it takes longer than `wholeMs`.
 */
export async function readBounded(answer: Response, b: ReadBounds): Promise<Uint8Array> {
  const declared = Number(answer.headers.get('content-length'));
  if (!b.head && Number.isFinite(declared) && declared > b.maxBytes) {
    void answer.body?.cancel().catch(() => {});
    throw new OnlineError(b.tooLarge);
  }
  let give = (_: Error) => {};
  const watchdog = new Promise<never>((_, reject) => (give = reject));
  watchdog.catch(() => {});
  const stalled = () => give(new TransientError(`${b.what}: the answer stalled (less than ${megabytes(b.timing.stallBytes)} in ${seconds(b.timing.stallMs)})`));
  let stallTimer = setTimeout(stalled, b.timing.stallMs);
  const wholeTimer = setTimeout(() => give(new TransientError(`${b.what}: the answer took longer than ${seconds(b.wholeMs)}`)), b.wholeMs);
  const reader = answer.body?.getReader();
  try {
    if (!reader) {
      const whole = new Uint8Array(await Promise.race([answer.arrayBuffer(), watchdog]));
      if (whole.byteLength > b.maxBytes && !b.head) throw new OnlineError(b.tooLarge);
      return whole.subarray(0, b.maxBytes);
    }
    const parts: Uint8Array[] = [];
    let size = 0;
    let sinceCheck = 0;
    for (;;) {
      const { done, value } = await Promise.race([reader.read(), watchdog]);
      if (done) break;
      if (size + value.byteLength > b.maxBytes) {
        if (!b.head) throw new OnlineError(b.tooLarge);
        parts.push(value.subarray(0, b.maxBytes - size));
        size = b.maxBytes;
        void reader.cancel().catch(() => {});
        break;
      }
      size += value.byteLength;
      parts.push(value);
      sinceCheck += value.byteLength;
      if (sinceCheck >= b.timing.stallBytes) {
        sinceCheck = 0;
        clearTimeout(stallTimer);
        stallTimer = setTimeout(stalled, b.timing.stallMs);
      }
    }
    if (parts.length === 1) return parts[0]!;
    const out = new Uint8Array(size);
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.byteLength;
    }
    return out;
  } catch (err) {
    void reader?.cancel().catch(() => {});
    throw err;
  } finally {
    clearTimeout(stallTimer);
    clearTimeout(wholeTimer);
  }
}

const utf8 = new TextDecoder();

/**
 * The answer's JSON, or null for 204 and an empty body; a body past `maxBytes`, one that stalls or takes
 * longer than `jsonMs`, or one that is not JSON gives a clear error.
 */
export async function readJson(
  answer: Response,
  what: string,
  maxBytes: number = ANSWER_CAPS.record,
  timing: Pick<Timing, 'stallMs' | 'stallBytes' | 'jsonMs'> = TIMING,
): Promise<unknown> {
  if (answer.status === 204) return null;
  const tooLarge = `${what}: the answer is too large (over ${megabytes(maxBytes)})`;
  const bytes = await readBounded(answer, { what, maxBytes, tooLarge, wholeMs: timing.jsonMs, timing });
  const text = utf8.decode(bytes);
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

// Fields of an answer, each checked to its type and a sane range: a field that fails is dropped (undefined)
// by these, and the reader decides whether its record can do without it.

/** The last time an answer may carry: years past any real record, long before a date stops showing. */
export const LATEST_EPOCH_MS = Date.UTC(2200, 0, 1);

/** An epoch time in milliseconds from 1970 to `LATEST_EPOCH_MS`. */
export function epochMs(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isFinite(v) && v >= 0 && v <= LATEST_EPOCH_MS ? v : undefined;
}

/** A finite number within [min, max]. */
export function numberIn(v: unknown, min: number, max: number): number | undefined {
  return typeof v === 'number' && Number.isFinite(v) && v >= min && v <= max ? v : undefined;
}

/** A whole number within [min, max]. */
export function wholeIn(v: unknown, min: number, max: number): number | undefined {
  return Number.isInteger(v) ? numberIn(v, min, max) : undefined;
}

/** A text shown to the user: one past `max` characters is cut there and ends in "…". */
export function shownText(v: unknown, max: number): string | undefined {
  if (typeof v !== 'string') return undefined;
  return v.length > max ? v.slice(0, max - 1) + '…' : v;
}

/** The first `max` entries of a list (a longer one is cut), or undefined for anything but a list. */
export function listUpTo(v: unknown, max: number): unknown[] | undefined {
  return Array.isArray(v) ? (v.length > max ? v.slice(0, max) : v) : undefined;
}

/** The `error` text of a refusal's body as shown (cut at 300 characters), or undefined without one. */
export function refusalText(body: unknown): string | undefined {
  return (isRecord(body) && shownText(body.error, 300)) || undefined;
}
