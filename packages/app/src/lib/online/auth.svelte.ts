// The page's one sign-in session: authorization code with PKCE (S256) against the hosted identity
// provider, the token exchange, single-flight refresh, sign-out, and the user from the id token. In a
// plain browser the sign-in leaves the page and returns with `code`; in the desktop shell the native
// side captures the browser's redirect on loopback and the page stays where it is.
//
// Tokens are secrets: they live only in the session record (local storage `wow.auth.v1`), are sent only
// to the identity provider and as the API's bearer, and are never logged or shown.
import { IDENTITY_PROVIDER_BASE, OAUTH_CLIENT_ID } from '../config/deployment';
import { NativeBridge } from '../native/bridge';
import type { OAuthCapture } from '../native/types';
import { trimBase, type FetchLike, type TokenSource } from './conventions';

export const AUTH_KEY = 'wow.auth.v1';
export const PKCE_KEY = 'wow.auth.pkce';
export const RETURN_KEY = 'wow.auth.returnTo';
export const SCOPE = 'openid email profile';
export const DESKTOP_REDIRECT_URI = 'http://localhost:8765/';
export const REFRESH_MARGIN_MS = 60_000;
export const DEFAULT_LIFETIME_S = 3600;
/** Shown in the top bar when a sign-in got its code but could not be completed. */
export const SIGN_IN_FAILED_TEXT = 'Sign-in failed — please try again.';

export type AuthStatus = 'loading' | 'signed-in' | 'signed-out';

export interface AuthUser {
  sub: string;
  email?: string;
  username?: string;
}

/** The persisted session record. */
export interface SessionRecord {
  accessToken: string;
  idToken: string;
  refreshToken?: string;
  expiresAt: number;
}

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** The page's address and history, as far as sign-in needs them. */
export interface PageLocation {
  /** The full current URL. */
  href(): string;
  /** Leaves the page for another address. */
  assign(url: string): void;
  /** Changes the address without reloading (history replace). */
  replace(url: string): void;
}

export interface AuthBridge {
  isDesktop(): boolean;
  oauthCapture(authorizeUrl: string): Promise<OAuthCapture>;
  openExternal(url: string): Promise<void>;
}

export interface AuthOptions {
  identityProviderBase?: string;
  clientId?: string;
  fetch?: FetchLike;
  /** Local storage; null keeps the session for this page only. */
  local?: KeyValueStorage | null;
  /** Session storage (PKCE record and return path). */
  session?: KeyValueStorage | null;
  now?: () => number;
  /** Cryptographic random bytes. */
  random?: (n: number) => Uint8Array;
  sha256?: (bytes: Uint8Array) => Promise<Uint8Array>;
  bridge?: AuthBridge;
  location?: PageLocation | null;
}

export function base64url(bytes: Uint8Array): string {
  let bin = '';
  for (const b of bytes) bin += String.fromCharCode(b);
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function base64urlDecode(text: string): Uint8Array | null {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) return null;
  const pad = text.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (text.length % 4)) % 4);
  try {
    const bin = atob(pad);
    return Uint8Array.from(bin, (c) => c.charCodeAt(0));
  } catch {
    return null;
  }
}

/** The user an id token names: its payload's string `sub`, and `email` and the user name when strings. */
export function userFromIdToken(idToken: unknown): AuthUser | null {
  if (typeof idToken !== 'string') return null;
  const payload = idToken.split('.')[1];
  if (!payload) return null;
  const bytes = base64urlDecode(payload);
  if (!bytes) return null;
  let claims: unknown;
  try {
    claims = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    return null;
  }
  if (typeof claims !== 'object' || claims === null) return null;
  const c = claims as Record<string, unknown>;
  if (typeof c.sub !== 'string') return null;
  const user: AuthUser = { sub: c.sub };
  if (typeof c.email === 'string') user.email = c.email;
  if (typeof c['cognito:username'] === 'string') user.username = c['cognito:username'];
  return user;
}

/** A path on this page's own origin: "/" not followed by another "/" or a backslash. */
export function isSamePagePath(path: unknown): path is string {
  return typeof path === 'string' && path.startsWith('/') && path[1] !== '/' && path[1] !== '\\';
}

/** S256 code challenge of a verifier. */
export async function codeChallenge(verifier: string, sha256: (b: Uint8Array) => Promise<Uint8Array>): Promise<string> {
  return base64url(await sha256(new TextEncoder().encode(verifier)));
}

function readRecord(storage: KeyValueStorage | null, key: string): unknown {
  try {
    const text = storage?.getItem(key);
    return text == null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

function safe(fn: () => void): void {
  try {
    fn();
  } catch {
    // storage errors are ignored
  }
}

function isSessionRecord(v: unknown): v is SessionRecord {
  if (typeof v !== 'object' || v === null) return false;
  const r = v as Record<string, unknown>;
  return (
    typeof r.accessToken === 'string' &&
    typeof r.idToken === 'string' &&
    typeof r.expiresAt === 'number' &&
    (r.refreshToken === undefined || typeof r.refreshToken === 'string')
  );
}

function browserStorage(kind: 'localStorage' | 'sessionStorage'): KeyValueStorage | null {
  try {
    return typeof globalThis[kind] === 'undefined' ? null : globalThis[kind];
  } catch {
    return null;
  }
}

function browserLocation(): PageLocation | null {
  if (typeof location === 'undefined' || typeof history === 'undefined') return null;
  return {
    href: () => location.href,
    assign: (url) => location.assign(url),
    replace: (url) => history.replaceState(history.state, '', url),
  };
}

/** What a token answer gave: applied (signed in or not), or refused for missing tokens. */
type Applied = 'applied' | 'missing-tokens';

/** How a code exchange ended: signed in, not the return of a sign-in this tab started, or failed after it. */
type Exchanged = 'signed-in' | 'not-ours' | 'failed';

export class AuthSession implements TokenSource {
  status = $state<AuthStatus>('loading');
  user = $state<AuthUser | null>(null);
  /** Set when a sign-in got its code but failed after it; cleared by the next sign-in. */
  failure = $state<string | null>(null);
  /** True while a desktop capture waits for the browser's redirect. */
  pending = $state(false);

  readonly configured: boolean;
  private readonly idp: string;
  private readonly clientId: string;
  private readonly fetcher: FetchLike;
  private readonly local: KeyValueStorage | null;
  private readonly tab: KeyValueStorage | null;
  private readonly now: () => number;
  private readonly random: (n: number) => Uint8Array;
  private readonly sha256: (b: Uint8Array) => Promise<Uint8Array>;
  private readonly bridge: AuthBridge;
  private readonly page: PageLocation | null;
  private record: SessionRecord | null = null;
  private refreshing: Promise<string | null> | null = null;
  /** The authorization URL of the desktop capture in progress. */
  private pendingUrl: string | null = null;

  constructor(options: AuthOptions = {}) {
    this.idp = trimBase(options.identityProviderBase ?? IDENTITY_PROVIDER_BASE);
    this.clientId = options.clientId ?? OAUTH_CLIENT_ID;
    this.configured = this.idp !== '';
    this.fetcher = options.fetch ?? ((input, init) => fetch(input, init));
    this.local = options.local !== undefined ? options.local : browserStorage('localStorage');
    this.tab = options.session !== undefined ? options.session : browserStorage('sessionStorage');
    this.now = options.now ?? (() => Date.now());
    this.random = options.random ?? ((n) => crypto.getRandomValues(new Uint8Array(n)));
    this.sha256 =
      options.sha256 ?? (async (b) => new Uint8Array(await crypto.subtle.digest('SHA-256', b as BufferSource)));
    this.bridge = options.bridge ?? NativeBridge;
    this.page = options.location !== undefined ? options.location : browserLocation();
  }

  private get desktop(): boolean {
    return this.bridge.isDesktop();
  }

  private redirectUri(): string {
    if (this.desktop) return DESKTOP_REDIRECT_URI;
    const href = this.page?.href();
    return href ? `${new URL(href).origin}/` : '/';
  }

  /** Completes a web sign-in that returned with `code`, or restores the stored session. */
  async init(): Promise<void> {
    if (!this.configured) {
      this.status = 'signed-out';
      return;
    }
    const href = this.page?.href();
    const url = href ? new URL(href) : null;
    const code = url?.searchParams.get('code');
    if (url && code !== null && code !== undefined) {
      const outcome = await this.exchange(code, url.searchParams.get('state'));
      for (const k of ['code', 'state', 'error', 'error_description']) url.searchParams.delete(k);
      this.page!.replace(url.pathname + url.search + url.hash);
      if (outcome === 'signed-in') {
        this.failure = null;
      } else {
        // Anyone can make a link with a code: it never ends the session held here. A failure is told
        // for a sign-in this tab started, or to a visitor who is signed out and may have started one.
        this.restore();
        this.failure = outcome === 'failed' || this.status === 'signed-out' ? SIGN_IN_FAILED_TEXT : null;
      }
      const back = this.tab?.getItem(RETURN_KEY) ?? null;
      safe(() => this.tab?.removeItem(RETURN_KEY));
      if (isSamePagePath(back) && outcome === 'signed-in' && back !== url.pathname) {
        this.page!.assign(back);
      }
      return;
    }
    this.restore();
  }

  private restore(): void {
    const stored = readRecord(this.local, AUTH_KEY);
    if (isSessionRecord(stored)) {
      this.record = stored;
      this.user = userFromIdToken(stored.idToken);
      this.status = this.user ? 'signed-in' : 'signed-out';
    } else {
      this.record = null;
      this.user = null;
      this.status = 'signed-out';
    }
  }

  /** Starts a sign-in; `identityProvider` goes into the request as a hint, `returnTo` is where the web comes back. */
  async login(identityProvider?: string, returnTo?: string): Promise<void> {
    if (!this.configured) return;
    // A capture is already waiting for the browser: show its page again instead of starting over.
    if (this.desktop && this.pendingUrl) {
      await this.bridge.openExternal(this.pendingUrl).catch(() => {});
      return;
    }
    if (!this.desktop && isSamePagePath(returnTo)) safe(() => this.tab?.setItem(RETURN_KEY, returnTo));
    const verifier = base64url(this.random(48));
    const state = base64url(this.random(16));
    safe(() => this.tab?.setItem(PKCE_KEY, JSON.stringify({ verifier, state })));
    const challenge = await codeChallenge(verifier, this.sha256);
    const q = new URLSearchParams();
    q.set('response_type', 'code');
    q.set('client_id', this.clientId);
    q.set('redirect_uri', this.redirectUri());
    q.set('scope', SCOPE);
    q.set('code_challenge', challenge);
    q.set('code_challenge_method', 'S256');
    q.set('state', state);
    if (identityProvider) q.set('identity_provider', identityProvider);
    const authorizeUrl = `${this.idp}/oauth2/authorize?${q}`;

    if (!this.desktop) {
      this.page?.assign(authorizeUrl);
      return;
    }
    this.failure = null;
    this.pendingUrl = authorizeUrl;
    this.pending = true;
    let answer: OAuthCapture;
    try {
      answer = await this.bridge.oauthCapture(authorizeUrl);
    } catch {
      this.endPending();
      this.status = 'signed-out';
      return;
    }
    this.endPending();
    if (!answer || answer.error || typeof answer.code !== 'string') {
      this.status = 'signed-out';
      return;
    }
    if ((await this.exchange(answer.code, answer.state ?? null)) === 'signed-in') this.failure = null;
    else this.signInFailed();
  }

  private endPending(): void {
    this.pendingUrl = null;
    this.pending = false;
  }

  private signInFailed(): void {
    this.status = 'signed-out';
    this.failure = SIGN_IN_FAILED_TEXT;
  }

  private async exchange(code: string, state: string | null): Promise<Exchanged> {
    const pkce = readRecord(this.tab, PKCE_KEY) as { verifier?: unknown; state?: unknown } | null;
    safe(() => this.tab?.removeItem(PKCE_KEY));
    if (!pkce || typeof pkce.verifier !== 'string' || typeof pkce.state !== 'string' || state === null || state !== pkce.state) {
      return 'not-ours';
    }
    const form = new URLSearchParams();
    form.set('grant_type', 'authorization_code');
    form.set('client_id', this.clientId);
    form.set('code', code);
    form.set('redirect_uri', this.redirectUri());
    form.set('code_verifier', pkce.verifier);
    const answer = await this.postToken(form);
    if (answer === 'network' || answer === 'refused') return 'failed';
    return this.apply(answer, undefined) === 'applied' && this.status === 'signed-in' ? 'signed-in' : 'failed';
  }

  /** The token endpoint's JSON answer, or why there is none. */
  private async postToken(form: URLSearchParams): Promise<Record<string, unknown> | 'network' | 'refused'> {
    let res: Response;
    try {
      res = await this.fetcher(`${this.idp}/oauth2/token`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: form.toString(),
      });
    } catch {
      return 'network';
    }
    if (!res.ok) return 'refused';
    try {
      const body = await res.json();
      return typeof body === 'object' && body !== null && !Array.isArray(body) ? body : {};
    } catch {
      // A 2xx that is not JSON carries no tokens.
      return {};
    }
  }

  private apply(answer: Record<string, unknown>, usedRefresh: string | undefined): Applied {
    const { access_token, id_token, refresh_token, expires_in } = answer;
    if (typeof access_token !== 'string' || !access_token || typeof id_token !== 'string' || !id_token) {
      this.status = 'signed-out';
      return 'missing-tokens';
    }
    const lifetime = typeof expires_in === 'number' && Number.isFinite(expires_in) && expires_in > 0 ? expires_in : DEFAULT_LIFETIME_S;
    const record: SessionRecord = { accessToken: access_token, idToken: id_token, expiresAt: this.now() + lifetime * 1000 };
    const refresh = typeof refresh_token === 'string' && refresh_token ? refresh_token : usedRefresh;
    if (refresh) record.refreshToken = refresh;
    this.record = record;
    safe(() => this.local?.setItem(AUTH_KEY, JSON.stringify(record)));
    this.user = userFromIdToken(id_token);
    this.status = this.user ? 'signed-in' : 'signed-out';
    return 'applied';
  }

  /** Ends the session; on the web also the identity provider's. */
  logout(): void {
    this.clear();
    if (!this.desktop && this.configured && this.page) {
      const q = new URLSearchParams({ client_id: this.clientId, logout_uri: `${new URL(this.page.href()).origin}/` });
      this.page.assign(`${this.idp}/logout?${q}`);
    }
  }

  private clear(): void {
    safe(() => this.local?.removeItem(AUTH_KEY));
    this.record = null;
    this.user = null;
    this.status = 'signed-out';
  }

  /** A valid access token, refreshed when it is within a minute of expiry; null when there is none. */
  async getAccessToken(): Promise<string | null> {
    if (!this.record) return null;
    if (this.now() < this.record.expiresAt - REFRESH_MARGIN_MS) return this.record.accessToken;
    return this.refresh();
  }

  private refresh(): Promise<string | null> {
    if (this.refreshing) return this.refreshing;
    const used = this.record?.refreshToken;
    if (!used) {
      this.clear();
      return Promise.resolve(null);
    }
    this.refreshing = (async () => {
      try {
        const form = new URLSearchParams();
        form.set('grant_type', 'refresh_token');
        form.set('client_id', this.clientId);
        form.set('refresh_token', used);
        const answer = await this.postToken(form);
        // Any failure, a network one too, ends the session: the menu then says what requests see.
        if (answer === 'network' || answer === 'refused' || this.apply(answer, used) === 'missing-tokens') {
          this.clear();
          return null;
        }
        return this.record?.accessToken ?? null;
      } finally {
        this.refreshing = null;
      }
    })();
    return this.refreshing;
  }
}

/** The page's one session. */
export const auth = new AuthSession();
