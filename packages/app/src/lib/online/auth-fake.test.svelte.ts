// The sign-in session against the local fake service over real HTTP on loopback.
import { createHash } from 'node:crypto';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFakeService, type FakeService } from '../../../e2e/fake-service';
import { AUTH_KEY, AuthSession, PKCE_KEY, type KeyValueStorage } from './auth.svelte';
import type { OAuthCapture } from '../native/types';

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

let fake: FakeService;
beforeAll(async () => {
  fake = await startFakeService();
});
afterAll(() => fake.close());
beforeEach(() => {
  fake.clearOverrides();
  fake.recorded.length = 0;
});

/** What the browser and the native capture do: follow the authorize URL to its redirect and read the query. */
async function browserCapture(url: string): Promise<OAuthCapture> {
  const res = await fetch(url, { redirect: 'manual' });
  const to = new URL(res.headers.get('location') ?? 'http://localhost:8765/');
  const q = to.searchParams;
  return { code: q.get('code'), state: q.get('state'), error: q.get('error') };
}

function desktopSession(clock = { now: Date.now() }, capture = browserCapture) {
  const local = new MemStorage();
  const tab = new MemStorage();
  const s = new AuthSession({
    identityProviderBase: fake.url + '/',
    clientId: fake.clientId,
    local,
    session: tab,
    now: () => clock.now,
    sha256: async (b) => new Uint8Array(createHash('sha256').update(b).digest()),
    bridge: { isDesktop: () => true, oauthCapture: capture, openExternal: async () => {} },
    location: null,
  });
  return { s, local, tab, clock };
}

describe('sign-in session against the fake', () => {
  it('signs in through the capture and shows the user', async () => {
    fake.nextUser = { sub: 'u-7', email: 'seven@example.test', username: 'seven' };
    const { s, local } = desktopSession();
    await s.init();
    await s.login();
    expect(s.status).toBe('signed-in');
    expect(s.user).toEqual({ sub: 'u-7', email: 'seven@example.test', username: 'seven' });
    expect(JSON.parse(local.getItem(AUTH_KEY)!).refreshToken).toMatch(/^rt-/);
  });

  it('five concurrent getAccessToken near expiry send one refresh and share its token', async () => {
    const { s, clock } = desktopSession();
    await s.login();
    const before = await s.getAccessToken();
    clock.now += 3_600_000 - 30_000;
    fake.recorded.length = 0;
    fake.override({ method: 'POST', path: '/oauth2/token', delayMs: 100, times: 1 });
    const tokens = await Promise.all(Array.from({ length: 5 }, () => s.getAccessToken()));
    expect(new Set(tokens).size).toBe(1);
    expect(tokens[0]).not.toBe(before);
    expect(tokens[0]).toMatch(/^at-/);
    const posts = fake.requests('/oauth2/token', 'POST');
    expect(posts).toHaveLength(1);
    expect(new URLSearchParams(posts[0].body).get('grant_type')).toBe('refresh_token');
  });

  it('a dropped refresh signs out, so the menu says what the next request sees', async () => {
    const { s, clock, local } = desktopSession();
    await s.login();
    clock.now += 3_600_000;
    fake.override({ method: 'POST', path: '/oauth2/token', drop: true, times: 1 });
    expect(await s.getAccessToken()).toBeNull();
    expect([s.status, local.getItem(AUTH_KEY)]).toEqual(['signed-out', null]);
    expect(await s.getAccessToken()).toBeNull();
  });

  it('a refused refresh signs out', async () => {
    const { s, clock, local } = desktopSession();
    await s.login();
    clock.now += 3_600_000;
    fake.tokens.revokeAll();
    expect(await s.getAccessToken()).toBeNull();
    expect([s.status, local.getItem(AUTH_KEY)]).toEqual(['signed-out', null]);
  });

  it('refuses a reused code and a wrong verifier', async () => {
    let seen: OAuthCapture | null = null;
    let pkce = '';
    const first = desktopSession(undefined, async (url) => {
      pkce = first.tab.getItem(PKCE_KEY)!;
      return (seen = await browserCapture(url));
    });
    await first.s.login();
    expect(first.s.status).toBe('signed-in');
    fake.recorded.length = 0;

    // The same code, verifier and state once more: the code is spent.
    const replay = desktopSession(undefined, async () => {
      replay.tab.setItem(PKCE_KEY, pkce);
      return seen!;
    });
    await replay.s.login();
    expect([replay.s.status, replay.s.failure]).toEqual(['signed-out', 'Sign-in failed — please try again.']);

    // A fresh code exchanged with a verifier that is not the one behind the challenge.
    const wrong = desktopSession(undefined, async (url) => {
      const answer = await browserCapture(url);
      const rec = JSON.parse(wrong.tab.getItem(PKCE_KEY)!);
      const verifier = (rec.verifier[0] === 'A' ? 'B' : 'A') + rec.verifier.slice(1);
      wrong.tab.setItem(PKCE_KEY, JSON.stringify({ ...rec, verifier }));
      return answer;
    });
    await wrong.s.login();
    expect(wrong.s.status).toBe('signed-out');
    // Both reached the token endpoint and were refused there.
    expect(fake.requests('/oauth2/token', 'POST')).toHaveLength(2);
  });

  it('a token endpoint answering 500 leaves the failure text', async () => {
    fake.override({ method: 'POST', path: '/oauth2/token', status: 500, body: 'down', times: 1 });
    const { s } = desktopSession();
    await s.login();
    expect([s.status, s.failure]).toEqual(['signed-out', 'Sign-in failed — please try again.']);
  });
});
