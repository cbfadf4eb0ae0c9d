import { createHash } from 'node:crypto';
import { describe, expect, it, vi } from 'vitest';
import {
  AUTH_KEY,
  AuthSession,
  PKCE_KEY,
  RETURN_KEY,
  SIGN_IN_FAILED_TEXT,
  base64url,
  codeChallenge,
  isSamePagePath,
  userFromIdToken,
  type AuthBridge,
  type KeyValueStorage,
  type SessionRecord,
} from './auth.svelte';
import type { OAuthCapture } from '../native/types';

const IDP = 'https://idp.example.test';
const CLIENT = 'client00000000000000000001';
const T0 = 1_750_000_000_000;

class MemStorage implements KeyValueStorage {
  map = new Map<string, string>();
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, v);
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
}

const sha256 = async (b: Uint8Array) => new Uint8Array(createHash('sha256').update(b).digest());
const part = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url');
const idToken = (claims: unknown) => `${part({ alg: 'none' })}.${part(claims)}.`;
const USER_TOKEN = idToken({ sub: 'u1', email: 'a@b.test', 'cognito:username': 'ann' });

interface Harness {
  s: AuthSession;
  local: MemStorage;
  tab: MemStorage;
  clock: { now: number };
  posts: URLSearchParams[];
  assigned: string[];
  replaced: string[];
  captures: string[];
  opened: string[];
  setHref(h: string): void;
}

type TokenAnswer = Response | Error | ((form: URLSearchParams) => Response | Promise<Response>);

function tokens(extra: Record<string, unknown> = {}): Response {
  return Response.json({ access_token: 'at-1', id_token: USER_TOKEN, refresh_token: 'rt-1', expires_in: 3600, ...extra });
}

function harness(opts: { answer?: TokenAnswer; desktop?: boolean; capture?: (url: string) => Promise<OAuthCapture>; href?: string; idp?: string } = {}): Harness {
  const local = new MemStorage();
  const tab = new MemStorage();
  const clock = { now: T0 };
  const posts: URLSearchParams[] = [];
  const assigned: string[] = [];
  const replaced: string[] = [];
  const captures: string[] = [];
  const opened: string[] = [];
  let href = opts.href ?? 'https://app.example.test/';
  let counter = 0;
  const bridge: AuthBridge = {
    isDesktop: () => opts.desktop ?? false,
    oauthCapture: (url) => {
      captures.push(url);
      return opts.capture ? opts.capture(url) : Promise.reject(new Error('no capture'));
    },
    openExternal: async (url) => {
      opened.push(url);
    },
  };
  const s = new AuthSession({
    identityProviderBase: opts.idp ?? IDP,
    clientId: CLIENT,
    local,
    session: tab,
    now: () => clock.now,
    random: (n) => Uint8Array.from({ length: n }, (_, i) => (i + counter++) & 0xff),
    sha256,
    bridge,
    location: {
      href: () => href,
      assign: (u) => assigned.push(u),
      replace: (u) => {
        replaced.push(u);
        href = new URL(u, href).toString();
      },
    },
    fetch: async (url, init) => {
      expect(url).toBe(`${IDP}/oauth2/token`);
      const form = new URLSearchParams(String(init?.body));
      posts.push(form);
      const a = opts.answer ?? tokens();
      if (a instanceof Error) throw a;
      if (typeof a === 'function') return a(form);
      return a.clone();
    },
  });
  return { s, local, tab, clock, posts, assigned, replaced, captures, opened, setHref: (h) => (href = h) };
}

function store(h: Harness, rec: Partial<SessionRecord> & Record<string, unknown>) {
  h.local.setItem(AUTH_KEY, JSON.stringify({ accessToken: 'at-0', idToken: USER_TOKEN, refreshToken: 'rt-0', expiresAt: T0 + 3_600_000, ...rec }));
}

describe('PKCE and the authorization request', () => {
  it('computes the RFC 7636 Appendix B challenge', async () => {
    expect(await codeChallenge('dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk', sha256)).toBe('E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM');
  });

  it('builds the authorize URL with its parameters in order, and a 64-character verifier', async () => {
    const h = harness();
    await h.s.login('Google');
    const url = new URL(h.assigned[0]);
    expect(url.origin + url.pathname).toBe(`${IDP}/oauth2/authorize`);
    expect([...url.searchParams.keys()]).toEqual([
      'response_type',
      'client_id',
      'redirect_uri',
      'scope',
      'code_challenge',
      'code_challenge_method',
      'state',
      'identity_provider',
    ]);
    expect(url.searchParams.get('redirect_uri')).toBe('https://app.example.test/');
    expect(url.searchParams.get('scope')).toBe('openid email profile');
    const pkce = JSON.parse(h.tab.getItem(PKCE_KEY)!);
    expect(pkce.verifier).toHaveLength(64);
    expect(pkce.state).toHaveLength(22);
    expect(url.searchParams.get('state')).toBe(pkce.state);
    expect(url.searchParams.get('code_challenge')).toBe(await codeChallenge(pkce.verifier, sha256));
    await h.s.login();
    expect(new URL(h.assigned[1]).searchParams.has('identity_provider')).toBe(false);
  });

  it('does nothing when sign-in is not configured', async () => {
    const h = harness({ idp: '' });
    await h.s.init();
    await h.s.login();
    expect([h.s.status, h.s.configured, h.assigned, h.tab.map.size]).toEqual(['signed-out', false, [], 0]);
  });
});

describe('return path', () => {
  it.each([
    ['/history?x=1', true],
    ['/', true],
    ['//other.host/x', false],
    ['/\\other.host', false],
    ['https://other.host/', false],
    ['history', false],
    [undefined, false],
  ])('%j is same-page: %s', (path, ok) => {
    expect(isSamePagePath(path)).toBe(ok);
  });

  it('is stored only when same-page, and followed after a good web return', async () => {
    const h = harness();
    await h.s.login(undefined, '//evil.test/');
    expect(h.tab.getItem(RETURN_KEY)).toBeNull();
    await h.s.login(undefined, '/r/abc');
    expect(h.tab.getItem(RETURN_KEY)).toBe('/r/abc');
    const { state } = JSON.parse(h.tab.getItem(PKCE_KEY)!);
    h.setHref(`https://app.example.test/?code=c1&state=${state}&keep=1#frag`);
    await h.s.init();
    expect(h.s.status).toBe('signed-in');
    expect(h.replaced).toEqual(['/?keep=1#frag']);
    expect(h.assigned.at(-1)).toBe('/r/abc');
    expect(h.tab.getItem(RETURN_KEY)).toBeNull();
  });

  it('a planted cross-origin return path is never followed', async () => {
    const h = harness();
    await h.s.login();
    const { state } = JSON.parse(h.tab.getItem(PKCE_KEY)!);
    h.tab.setItem(RETURN_KEY, '//evil.test/');
    h.setHref(`https://app.example.test/?code=c1&state=${state}`);
    await h.s.init();
    expect(h.s.status).toBe('signed-in');
    expect(h.assigned).toHaveLength(1); // only the authorize page
  });
});

describe('web sign-in return', () => {
  const failing: Array<[string, (h: Harness) => void, TokenAnswer | undefined, number]> = [
    ['state differs', (h) => h.setHref('https://app.example.test/?code=c1&state=other'), undefined, 0],
    ['state missing', (h) => h.setHref('https://app.example.test/?code=c1'), undefined, 0],
    ['no PKCE record', (h) => {
      h.tab.removeItem(PKCE_KEY);
      h.setHref('https://app.example.test/?code=c1&state=x');
    }, undefined, 0],
    ['token answer 500', (h) => h.setHref(`https://app.example.test/?code=c1&state=${JSON.parse(h.tab.getItem(PKCE_KEY)!).state}`), new Response('no', { status: 500 }), 1],
    ['network failure', (h) => h.setHref(`https://app.example.test/?code=c1&state=${JSON.parse(h.tab.getItem(PKCE_KEY)!).state}`), new TypeError('Failed to fetch'), 1],
    ['tokens missing', (h) => h.setHref(`https://app.example.test/?code=c1&state=${JSON.parse(h.tab.getItem(PKCE_KEY)!).state}`), Response.json({ access_token: 'a' }), 1],
    ['not JSON', (h) => h.setHref(`https://app.example.test/?code=c1&state=${JSON.parse(h.tab.getItem(PKCE_KEY)!).state}`), new Response('<html>'), 1],
  ];
  it.each(failing)('%s: signed out with the failure text, %i token requests', async (_n, arrange, answer, requests) => {
    const h = harness({ answer });
    await h.s.login();
    arrange(h);
    await h.s.init();
    expect(h.s.status).toBe('signed-out');
    expect(h.s.failure).toBe(SIGN_IN_FAILED_TEXT);
    expect(h.posts).toHaveLength(requests);
    expect(h.local.getItem(AUTH_KEY)).toBeNull();
    expect(new URL(h.replaced[0], 'https://x').searchParams.has('code')).toBe(false);
  });

  // Anyone can send a signed-in user a link with a code: it never ends their session.
  const crafted: Array<[string, string | null, number, (h: Harness) => Promise<void>, TokenAnswer | undefined]> = [
    ['a made-up code, no sign-in started here', null, 0, async (h) => h.setHref('https://app.example.test/r/abc?code=junk&keep=1#f'), undefined],
    ['a made-up code and state beside a sign-in started here', null, 0, async (h) => {
      await h.s.login(undefined, '/history');
      h.setHref('https://app.example.test/r/abc?code=junk&state=made-up&keep=1#f');
    }, undefined],
    // This tab's own sign-in that the provider then refuses: said so, but the session held stays.
    ['this tab’s sign-in refused by the provider', SIGN_IN_FAILED_TEXT, 1, async (h) => {
      await h.s.login(undefined, '/history');
      h.setHref(`https://app.example.test/r/abc?code=junk&state=${JSON.parse(h.tab.getItem(PKCE_KEY)!).state}&keep=1#f`);
    }, new Response('{"error":"invalid_grant"}', { status: 400 })],
    ['this tab’s sign-in answered without tokens', SIGN_IN_FAILED_TEXT, 1, async (h) => {
      await h.s.login();
      h.setHref(`https://app.example.test/r/abc?code=junk&state=${JSON.parse(h.tab.getItem(PKCE_KEY)!).state}&keep=1#f`);
    }, Response.json({ access_token: 'a' })],
  ];
  it.each(crafted)('signed in, %s: still signed in, failure %j, %i token requests', async (_n, failure, requests, arrange, answer) => {
    const h = harness({ answer });
    store(h, {});
    await arrange(h);
    await h.s.init();
    expect([h.s.status, h.s.user?.sub, h.s.failure, h.posts.length]).toEqual(['signed-in', 'u1', failure, requests]);
    expect(await h.s.getAccessToken()).toBe('at-0');
    expect(JSON.parse(h.local.getItem(AUTH_KEY)!).accessToken).toBe('at-0');
    expect(h.replaced).toEqual(['/r/abc?keep=1#f']);
    // Only the authorize page, if any: a failed return follows no return path.
    expect(h.assigned.filter((u) => !u.startsWith(IDP))).toEqual([]);
  });

  it('sends the exchange form, stores the record, and a second init restores it', async () => {
    const h = harness({ answer: tokens({ expires_in: undefined }) });
    await h.s.login();
    const { verifier, state } = JSON.parse(h.tab.getItem(PKCE_KEY)!);
    h.setHref(`https://app.example.test/?code=c1&state=${state}`);
    await h.s.init();
    expect(Object.fromEntries(h.posts[0])).toEqual({
      grant_type: 'authorization_code',
      client_id: CLIENT,
      code: 'c1',
      redirect_uri: 'https://app.example.test/',
      code_verifier: verifier,
    });
    expect(h.s.user).toEqual({ sub: 'u1', email: 'a@b.test', username: 'ann' });
    expect(JSON.parse(h.local.getItem(AUTH_KEY)!)).toEqual({ accessToken: 'at-1', idToken: USER_TOKEN, refreshToken: 'rt-1', expiresAt: T0 + 3_600_000 });
    expect(h.tab.getItem(PKCE_KEY)).toBeNull();
    await h.s.init();
    expect([h.s.status, h.posts.length]).toEqual(['signed-in', 1]);
  });
});

describe('restoring', () => {
  it.each([
    ['a good record', JSON.stringify({ accessToken: 'a', idToken: USER_TOKEN, expiresAt: 1 }), 'signed-in'],
    ['an id token without a string sub', JSON.stringify({ accessToken: 'a', idToken: idToken({ sub: 5 }), expiresAt: 1 }), 'signed-out'],
    ['an id token that is not base64url JSON', JSON.stringify({ accessToken: 'a', idToken: 'x.%%%.y', expiresAt: 1 }), 'signed-out'],
    ['invalid JSON', '{', 'signed-out'],
    ['a wrong shape', JSON.stringify({ accessToken: 1 }), 'signed-out'],
  ])('%s → %s, without a request', async (_n, text, status) => {
    const h = harness();
    h.local.setItem(AUTH_KEY, text);
    await h.s.init();
    expect(h.s.status).toBe(status);
    expect(h.posts).toEqual([]);
    expect(h.local.getItem(AUTH_KEY)).toBe(text); // kept until the next clear or sign-in
  });

  it('reads the user claims only when they are strings', () => {
    expect(userFromIdToken(idToken({ sub: 's', email: 3, 'cognito:username': null }))).toEqual({ sub: 's' });
    expect(userFromIdToken('onlyone')).toBeNull();
    expect(userFromIdToken(idToken([1]))).toBeNull();
  });
});

describe('tokens and refresh', () => {
  it('answers the stored token until a minute before expiry, then refreshes keeping the refresh token', async () => {
    const h = harness({ answer: tokens({ refresh_token: undefined, access_token: 'at-2', expires_in: 100 }) });
    store(h, {});
    await h.s.init();
    h.clock.now = T0 + 3_600_000 - 60_001;
    expect(await h.s.getAccessToken()).toBe('at-0');
    h.clock.now += 1;
    expect(await h.s.getAccessToken()).toBe('at-2');
    expect(Object.fromEntries(h.posts[0])).toEqual({ grant_type: 'refresh_token', client_id: CLIENT, refresh_token: 'rt-0' });
    expect(JSON.parse(h.local.getItem(AUTH_KEY)!)).toMatchObject({ refreshToken: 'rt-0', expiresAt: h.clock.now + 100_000 });
  });

  it('five concurrent callers near expiry share one refresh', async () => {
    let release!: () => void;
    const gate = new Promise<void>((ok) => (release = ok));
    const h = harness({ answer: async () => (await gate, tokens({ access_token: 'at-9' })) });
    store(h, { expiresAt: T0 + 30_000 });
    await h.s.init();
    const all = Promise.all(Array.from({ length: 5 }, () => h.s.getAccessToken()));
    release();
    expect(await all).toEqual(Array(5).fill('at-9'));
    expect(h.posts).toHaveLength(1);
  });

  // The menu and every request agree: a failed refresh, a network one too, signs out.
  it.each([
    ['400', () => new Response('{"error":"invalid_grant"}', { status: 400 })],
    ['2xx without id_token', () => Response.json({ access_token: 'x' })],
    ['2xx without access_token', () => Response.json({ id_token: USER_TOKEN })],
    ['no answer (offline)', () => Promise.reject(new TypeError('offline'))],
  ])('refresh answered %s clears the session', async (_n, answer) => {
    const h = harness({ answer });
    store(h, { expiresAt: T0 });
    await h.s.init();
    expect(h.s.status).toBe('signed-in');
    expect(await h.s.getAccessToken()).toBeNull();
    expect([h.s.status, h.s.user, h.local.getItem(AUTH_KEY)]).toEqual(['signed-out', null, null]);
    expect(await h.s.getAccessToken()).toBeNull();
    expect(h.posts).toHaveLength(1);
  });

  it('without a refresh token an expired session is cleared without a request', async () => {
    const h = harness();
    store(h, { expiresAt: T0, refreshToken: undefined });
    await h.s.init();
    expect(await h.s.getAccessToken()).toBeNull();
    expect([h.s.status, h.posts.length, h.local.getItem(AUTH_KEY)]).toEqual(['signed-out', 0, null]);
  });

  it('signed out answers null', async () => {
    const h = harness();
    await h.s.init();
    expect(await h.s.getAccessToken()).toBeNull();
  });
});

describe('desktop sign-in', () => {
  const captureOf = (url: string, over: Partial<OAuthCapture> = {}): OAuthCapture => ({
    code: 'c-desk',
    state: new URL(url).searchParams.get('state'),
    error: null,
    ...over,
  });

  it('captures the redirect on loopback and exchanges the code in place', async () => {
    const h = harness({ desktop: true, capture: async (url) => captureOf(url) });
    await h.s.init();
    await h.s.login(undefined, '/somewhere');
    expect(h.captures).toHaveLength(1);
    expect(new URL(h.captures[0]).searchParams.get('redirect_uri')).toBe('http://localhost:8765/');
    expect(h.posts[0].get('redirect_uri')).toBe('http://localhost:8765/');
    expect([h.s.status, h.s.failure, h.assigned, h.tab.getItem(RETURN_KEY)]).toEqual(['signed-in', null, [], null]);
  });

  it.each([
    ['cancelled in the browser', async (u: string) => captureOf(u, { code: null, error: 'access_denied' }), null, 0],
    ['capture rejected', async () => Promise.reject('sign-in timed out'), null, 0],
    ['answer without code', async (u: string) => captureOf(u, { code: null }), null, 0],
    ['state differs', async (u: string) => captureOf(u, { state: 'forged' }), SIGN_IN_FAILED_TEXT, 0],
  ])('%s: signed out, with the failure text only after a code', async (_n, capture, failure, requests) => {
    const h = harness({ desktop: true, capture });
    await h.s.init();
    await h.s.login();
    expect([h.s.status, h.s.failure, h.posts.length, h.s.pending]).toEqual(['signed-out', failure, requests, false]);
  });

  it('a second "Sign in" while waiting reopens the page and starts no second capture', async () => {
    let answer!: (c: OAuthCapture) => void;
    const h = harness({ desktop: true, capture: () => new Promise((ok) => (answer = ok)) });
    await h.s.init();
    const first = h.s.login();
    await vi.waitFor(() => expect(h.captures).toHaveLength(1));
    const pkce = h.tab.getItem(PKCE_KEY);
    expect(h.s.pending).toBe(true);
    await h.s.login();
    expect(h.captures).toHaveLength(1);
    expect(h.opened).toEqual([h.captures[0]]);
    expect(h.tab.getItem(PKCE_KEY)).toBe(pkce);
    answer(captureOf(h.captures[0]));
    await first;
    expect([h.s.status, h.s.pending]).toEqual(['signed-in', false]);
  });

  it('signs out without leaving the page', async () => {
    const h = harness({ desktop: true });
    store(h, {});
    await h.s.init();
    h.s.logout();
    expect([h.s.status, h.assigned, h.local.getItem(AUTH_KEY)]).toEqual(['signed-out', [], null]);
  });
});

it('web sign-out clears and goes to the provider’s logout', async () => {
  const h = harness();
  store(h, {});
  await h.s.init();
  h.s.logout();
  expect(h.local.getItem(AUTH_KEY)).toBeNull();
  expect(h.assigned).toEqual([`${IDP}/logout?client_id=${CLIENT}&logout_uri=${encodeURIComponent('https://app.example.test/')}`]);
});

it('base64url has no padding', () => {
  expect(base64url(new Uint8Array([255, 254]))).toBe('__4');
});
