import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeService, FakeService, s256 } from './index';

let fake: FakeService;
const ORIGIN = 'http://127.0.0.1:5999';

beforeAll(async () => {
  fake = await startFakeService({
    origins: [ORIGIN],
    routes: [
      (f) => f.route('GET', '/api/things/:id', (req) => ({ body: { id: req.params.id, user: f.userOf(req)?.sub ?? null } })),
      ...(await import('./routes')).ALL_ROUTES,
    ],
  });
});
afterAll(() => fake.close());

const side = (path: string, init: RequestInit = {}, secret = fake.secret) =>
  fetch(`${fake.url}/__test/${path}`, { ...init, headers: { 'x-test-secret': secret, 'content-type': 'application/json' } });

describe('fake service core', () => {
  it('routes with parameters, records requests and answers 404 elsewhere', async () => {
    const r = await fetch(`${fake.url}/api/things/a%20b?x=1`);
    expect(await r.json()).toEqual({ id: 'a b', user: null });
    expect((await fetch(`${fake.url}/api/nothing`)).status).toBe(404);
    expect(fake.requests('/api/things/:id', 'GET').map((q) => q.query)).toContain('?x=1');
  });

  it('answers CORS for the given origins and the shell only', async () => {
    const pre = (origin: string) =>
      fetch(`${fake.url}/api/things/1`, {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'PUT', 'Access-Control-Request-Headers': 'authorization' },
      });
    for (const origin of [ORIGIN, 'quellmir://localhost']) {
      const r = await pre(origin);
      expect(r.status).toBe(204);
      expect(r.headers.get('access-control-allow-origin')).toBe(origin);
      expect(r.headers.get('access-control-allow-headers')).toMatch(/Authorization, Content-Type, If-None-Match/);
      expect(r.headers.get('access-control-allow-methods')).toBe('GET, POST, PUT, DELETE');
      expect(r.headers.get('access-control-expose-headers')).toBe('ETag');
    }
    expect((await pre('http://evil.test')).headers.get('access-control-allow-origin')).toBeNull();
  });

  it('echoes over a WebSocket for an allowed origin only', async () => {
    const { WebSocket } = await import('ws');
    const echo = (origin: string) =>
      new Promise<string>((ok, fail) => {
        const ws = new WebSocket(`${fake.url.replace('http', 'ws')}/__echo`, { origin });
        ws.on('open', () => ws.send('hello'));
        ws.on('message', (d) => (ok(String(d)), ws.close()));
        ws.on('error', fail);
      });
    expect(await echo(ORIGIN)).toBe('hello');
    await expect(echo('http://evil.test')).rejects.toThrow();
  });

  it('keeps the side door shut without the secret', async () => {
    expect((await side('requests', {}, 'wrong')).status).toBe(403);
    expect((await side('requests')).status).toBe(200);
  });

  it('bends answers per route: status and body, a count, a delay, a drop and a hang', async () => {
    await side('override', { method: 'POST', body: JSON.stringify({ method: 'GET', path: '/api/things/:id', status: 500, body: 'boom', times: 1 }) });
    const bent = await fetch(`${fake.url}/api/things/1`);
    expect([bent.status, await bent.text()]).toEqual([500, 'boom']);
    expect((await fetch(`${fake.url}/api/things/1`)).status).toBe(200);

    fake.override({ method: 'GET', path: '/api/things/slow', delayMs: 150, times: 1 });
    const t0 = Date.now();
    expect((await fetch(`${fake.url}/api/things/slow`)).status).toBe(200);
    expect(Date.now() - t0).toBeGreaterThanOrEqual(100);

    fake.override({ method: 'GET', path: '/api/things/drop', drop: true, times: 1 });
    await expect(fetch(`${fake.url}/api/things/drop`)).rejects.toThrow();

    fake.override({ method: 'GET', path: '/api/things/hang', hang: true, times: 1 });
    await expect(fetch(`${fake.url}/api/things/hang`, { signal: AbortSignal.timeout(200) })).rejects.toThrow();
  });
});

describe('fake identity provider', () => {
  const verifier = 'dBjftJeZ4CVP-mJ92K9WSxI1fXsRjZ2vhbnFQrvzSWQm3sUJQFMuZ5TYKtnzqiGd'.slice(0, 64);
  const authorize = async (params: Record<string, string>) => {
    const q = new URLSearchParams({
      response_type: 'code',
      client_id: fake.clientId,
      redirect_uri: 'http://localhost:8765/',
      scope: 'openid email profile',
      code_challenge: s256(verifier),
      code_challenge_method: 'S256',
      state: 'st',
      ...params,
    });
    return fetch(`${fake.url}/oauth2/authorize?${q}`, { redirect: 'manual' });
  };
  const token = (fields: Record<string, string>) =>
    fetch(`${fake.url}/oauth2/token`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ client_id: fake.clientId, ...fields }),
    });
  const codeOf = async () => new URL((await authorize({})).headers.get('location')!).searchParams.get('code')!;

  it('redirects only to a registered URI, with the code and the echoed state', async () => {
    const ok = await authorize({});
    expect(ok.status).toBe(302);
    const to = new URL(ok.headers.get('location')!);
    expect(to.origin + to.pathname).toBe('http://localhost:8765/');
    expect(to.searchParams.get('state')).toBe('st');
    expect(to.searchParams.get('code')).toMatch(/^[\w-]+$/);
    const bad = await authorize({ redirect_uri: 'http://evil.test/' });
    expect([bad.status, bad.headers.get('location')]).toEqual([400, null]);
    expect((await authorize({ client_id: 'other' })).status).toBe(400);
  });

  it('exchanges a code once, with the right verifier and redirect URI', async () => {
    const exchange = (code: string, extra: Record<string, string> = {}) =>
      token({ grant_type: 'authorization_code', code, redirect_uri: 'http://localhost:8765/', code_verifier: verifier, ...extra });

    const code = await codeOf();
    const good = await exchange(code);
    expect(good.status).toBe(200);
    const body = (await good.json()) as Record<string, string>;
    expect(Object.keys(body).sort()).toEqual(['access_token', 'expires_in', 'id_token', 'refresh_token', 'token_type']);
    const claims = JSON.parse(Buffer.from(body.id_token.split('.')[1], 'base64url').toString());
    expect(claims).toMatchObject({ sub: 'user-0001', email: 'first@example.test', 'cognito:username': 'first' });
    expect(body.id_token.split('.')).toHaveLength(3);

    expect((await exchange(code)).status).toBe(400); // reused
    expect((await exchange(await codeOf(), { code_verifier: verifier.replace(/.$/, 'x') })).status).toBe(400);
    expect((await exchange(await codeOf(), { redirect_uri: 'http://127.0.0.1:8765/' })).status).toBe(400);

    const refreshed = await token({ grant_type: 'refresh_token', refresh_token: body.refresh_token });
    const again = (await refreshed.json()) as Record<string, string>;
    expect(again.access_token).not.toBe(body.access_token);
    expect(again.refresh_token).toBeUndefined();
    expect((await token({ grant_type: 'refresh_token', refresh_token: 'nope' })).status).toBe(400);

    // The issued bearer is known to routes.
    const me = await fetch(`${fake.url}/api/things/1`, { headers: { Authorization: `Bearer ${again.access_token}` } });
    expect(((await me.json()) as { user: string }).user).toBe('user-0001');
  });

  it('hands out the next user picked through the side door, and a cancelled authorization', async () => {
    await side('next-user', { method: 'POST', body: JSON.stringify({ sub: 'u2' }) });
    const code = await codeOf();
    const r = await token({ grant_type: 'authorization_code', code, redirect_uri: 'http://localhost:8765/', code_verifier: verifier });
    const claims = JSON.parse(Buffer.from(((await r.json()) as { id_token: string }).id_token.split('.')[1], 'base64url').toString());
    expect(claims.sub).toBe('u2');
    expect(claims.email).toBeUndefined();

    await side('authorize-error', { method: 'POST', body: JSON.stringify({ error: 'access_denied' }) });
    const to = new URL((await authorize({})).headers.get('location')!);
    expect([to.searchParams.get('error'), to.searchParams.get('code'), to.searchParams.get('state')]).toEqual(['access_denied', null, 'st']);
  });
});
