import { afterEach, describe, expect, it, vi } from 'vitest';
import { Backend, GATE_TEXT, SIGNED_OUT, attempt, expectDescriptor, trimBase, type ConfiguredTest, type TokenSource } from './conventions';
import { recordingFetch } from './testing';
import { deploymentFromEnv, insecureUrlReason } from '../config/deployment-env';

const session = (token: string | null, configured = true): TokenSource => ({ configured, getAccessToken: async () => token });

describe('configured tests', () => {
  // Each row: API base, sign-in configured, the test, the text expected (null: go on).
  const cases: Array<[string, boolean, ConfiguredTest, string | null]> = [
    ['', true, 'account', GATE_TEXT.sharing],
    ['', false, 'account', GATE_TEXT.sharing],
    ['https://api.example.test', false, 'account', GATE_TEXT.sharing],
    ['https://api.example.test', true, 'account', null],
    ['', true, 'backend', GATE_TEXT.noBackend],
    ['https://api.example.test', false, 'backend', null],
    ['', false, 'none', null],
  ];
  it.each(cases)('base %j, sign-in configured %s, %s → %j', (apiBase, configured, test, text) => {
    const b = new Backend({ apiBase, session: session('t', configured), fetch: recordingFetch().fetch });
    expect(b.gate(test, GATE_TEXT.sharing)).toBe(text);
  });
});

describe('URLs', () => {
  it('drops one trailing slash from the base', () => {
    expect(trimBase('https://a.test/')).toBe('https://a.test');
    expect(new Backend({ apiBase: 'https://a.test/' }).url('/api/x')).toBe('https://a.test/api/x');
  });

  it.each([
    ['/api/blobs/1', 'https://api.test/api/blobs/1'],
    ['https://bucket.test/obj?sig=1', 'https://bucket.test/obj?sig=1'],
    ['http://127.0.0.1:9/obj', 'http://127.0.0.1:9/obj'],
  ])('descriptor %j is fetched from %j', (value, url) => {
    expect(new Backend({ apiBase: 'https://api.test' }).descriptorUrl(value)).toBe(url);
  });

  it('with no base, paths go to the page origin', () => {
    expect(new Backend({ apiBase: '' }).url('/api/run-stats')).toBe('/api/run-stats');
  });
});

describe('bearer rule', () => {
  it('adds the bearer only when asked', async () => {
    const { calls, fetch } = recordingFetch();
    const b = new Backend({ apiBase: 'https://api.test', fetch, session: session('tok') });
    await b.request('POST', '/api/a', { json: { x: 1 }, bearer: true });
    await b.request('POST', '/api/b', { json: { x: 1 } });
    expect(calls[0].headers).toEqual({ Authorization: 'Bearer tok', 'Content-Type': 'application/json' });
    expect(calls[0].body).toBe('{"x":1}');
    expect(calls[1].headers).toEqual({ 'Content-Type': 'application/json' });
  });

  it('a bearer request to an address on another host is refused and sends nothing', async () => {
    const { calls, fetch } = recordingFetch();
    const b = new Backend({ apiBase: 'https://api.test', fetch, session: session('tok') });
    const r = await attempt(async () => ({ ok: true as const, a: await b.request('GET', 'https://evil.test/api/x', { bearer: true }) }));
    expect(r).toEqual({ ok: false, error: 'the sign-in token goes to the service only' });
    await b.request('GET', 'https://api.test/api/x', { bearer: true });
    expect(calls.map((c) => [c.url, c.headers.Authorization])).toEqual([['https://api.test/api/x', 'Bearer tok']]);
  });

  it('signed out: the operation fails with "signed out" and sends nothing', async () => {
    for (const s of [session(null), null]) {
      const { calls, fetch } = recordingFetch();
      const b = new Backend({ apiBase: 'https://api.test', fetch, session: s });
      const r = await attempt(async () => {
        await b.json('GET', '/api/verify/me', { bearer: true });
        return { ok: true as const };
      });
      expect(r).toEqual({ ok: false, error: SIGNED_OUT });
      expect(calls).toEqual([]);
    }
  });
});

describe('the bearer goes where fetch goes', () => {
  // The pages the client runs in: the desktop program's own scheme, a web page, and a page whose
  // origin is opaque ("null"). Each URL is resolved against the document's base URL, as fetch does.
  const DESKTOP = 'quellmir://localhost/';
  const WEB = 'https://app.test/r/abc';
  const OPAQUE = 'file:///opt/quellmir/index.html';
  afterEach(() => vi.unstubAllGlobals());
  const onPage = (baseURI: string, origin = new URL(baseURI).origin) => {
    vi.stubGlobal('document', { baseURI });
    vi.stubGlobal('location', { href: baseURI, origin });
  };

  // URL, and whether it lands on https://api.test from the desktop page, the web page, the opaque page.
  const cases: Array<[string, boolean, boolean, boolean]> = [
    ['https://api.test/api/x', true, true, true],
    ['HTTPS://API.TEST:443/api/x', true, true, true],
    ['https://api.test/api/../../x', true, true, true],
    ['https://api.test/..%2F..%2Fevil.test', true, true, true],
    // Backslashes are slashes in an https URL: this one stays on the API host.
    ['https://api.test\\@evil.test/x', true, true, true],
    // "https:" without slashes is relative only to an https document.
    ['https:evil.test/x', false, false, false],
    ['https:api.test/x', true, false, true],
    ['https:\\\\evil.test\\x', false, false, false],
    ['https:/\\evil.test/x', false, false, false],
    // Scheme-relative: the document's scheme, never the API's.
    ['//evil.test/x', false, false, false],
    ['//api.test/x', false, true, false],
    ['/\\evil.test/x', false, false, false],
    // Paths and dot segments land on the page, not on the API.
    ['/api/x', false, false, false],
    ['../api/x', false, false, false],
    ['..//evil.test/x', false, false, false],
    ['', false, false, false],
    ['httpevil.test/x', false, false, false],
    // User info: the host after "@" is the one asked; credentials are refused even on the API host.
    ['https://api.test@evil.test/x', false, false, false],
    ['https://evil.test@api.test/x', false, false, false],
    ['https://:pw@api.test/x', false, false, false],
    // Other ports, schemes and hosts.
    ['https://api.test:8443/x', false, false, false],
    ['http://api.test/x', false, false, false],
    ['wss://api.test/x', false, false, false],
    ['https://api.test./x', false, false, false],
    ['https://api.test.evil.test/x', false, false, false],
    ['javascript:fetch("https://api.test")', false, false, false],
    ['data:text/plain,https://api.test/', false, false, false],
  ];
  it.each(cases)('%j: desktop %s, web %s, opaque %s', (url, desktop, web, opaque) => {
    const b = new Backend({ apiBase: 'https://api.test' });
    // The desktop page's origin as its web view reports it (the URL parser here would say "null").
    const pages: Array<[string, string?]> = [[DESKTOP, 'quellmir://localhost'], [WEB], [OPAQUE, 'null']];
    const got = pages.map(([base, origin]) => {
      onPage(base, origin);
      return b.isApiOrigin(url);
    });
    expect(got).toEqual([desktop, web, opaque]);
  });

  it('with no API base the API is the page’s own origin, and an opaque one is like no other', () => {
    const own = new Backend({ apiBase: '' });
    onPage(WEB);
    // "https:evil.test/x" on an https page is a path of the page itself.
    expect(['/api/x', 'https://app.test/x', 'https:evil.test/x', '//evil.test/x'].map((u) => own.isApiOrigin(u))).toEqual([true, true, true, false]);
    onPage(OPAQUE, 'null');
    expect(['/api/x', 'file:///opt/quellmir/api/x'].map((u) => own.isApiOrigin(u))).toEqual([false, false]);
  });

  it('a worker resolves against its own address', () => {
    vi.stubGlobal('location', { href: 'https://app.test/assets/worker.js', origin: 'https://app.test' });
    expect(new Backend({ apiBase: '' }).isApiOrigin('/api/x')).toBe(true);
    expect(new Backend({ apiBase: '' }).isApiOrigin('//evil.test/api/x')).toBe(false);
  });

  it('a hostile descriptor gets no token, on a page whose origin is opaque too', async () => {
    onPage(OPAQUE, 'null');
    const { calls, fetch } = recordingFetch(() => new Response(new Uint8Array([1])));
    const b = new Backend({ apiBase: 'https://api.test', fetch, session: session('tok') });
    for (const target of ['https:evil.test/x', 'https:\\\\evil.test\\x', 'https://evil.test@api.test/x']) {
      await b.upload('direct', target, new Uint8Array([1]), (s) => `upload → ${s}`);
      await b.download('direct', target, (s) => `download → ${s}`, 'given');
      const r = await attempt(async () => ({ ok: true as const, a: await b.request('GET', target, { bearer: true }) }));
      expect(r).toEqual({ ok: false, error: 'the sign-in token goes to the service only' });
    }
    expect(calls.filter((c) => 'Authorization' in c.headers)).toEqual([]);
  });
});

describe('uploads and downloads', () => {
  const bytes = new Uint8Array([31, 139, 8]);
  // mode, target, expected URL, whether Authorization is sent
  const cases: Array<[string, string, string, boolean]> = [
    ['direct', '/api/runs/h/log', 'https://api.test/api/runs/h/log', true],
    ['presigned', 'https://bucket.test/put?sig=x', 'https://bucket.test/put?sig=x', false],
    ['', '/api/runs/h/log', 'https://api.test/api/runs/h/log', false],
  ];

  it.each(cases)('upload mode %j to %j', async (mode, target, url, auth) => {
    const { calls, fetch } = recordingFetch(() => new Response(null, { status: 200 }));
    const b = new Backend({ apiBase: 'https://api.test', fetch, session: session('tok') });
    await b.upload(mode, target, bytes, (s) => `upload log → ${s}`);
    expect(calls[0]).toMatchObject({ url, method: 'PUT', body: bytes });
    expect(calls[0].headers['Content-Type']).toBe('application/gzip');
    expect('Authorization' in calls[0].headers).toBe(auth);
  });

  it.each(cases)('download mode %j from %j', async (mode, target, url, auth) => {
    const { calls, fetch } = recordingFetch(() => new Response(bytes));
    const b = new Backend({ apiBase: 'https://api.test', fetch, session: session(null) });
    expect(await b.download(mode, target, (s) => `download → ${s}`, 'given')).toEqual(bytes);
    expect(calls[0].url).toBe(url);
    expect(calls[0].headers.Authorization === 'Bearer given').toBe(auth);
  });

  // A "direct" descriptor pointing away from the API never carries the token there.
  it.each([
    ['https://api.test/api/blobs/1', true],
    ['/api/blobs/1', true],
    ['https://evil.test/api/blobs/1', false],
    ['https://api.test.evil.test/x', false],
    ['http://api.test/x', false],
    ['https://api.test:8443/x', false],
    ['https://user@evil.test/x', false],
  ])('direct transfer to %j carries the bearer: %s', async (target, auth) => {
    const { calls, fetch } = recordingFetch(() => new Response(bytes));
    const b = new Backend({ apiBase: 'https://api.test', fetch, session: session('tok') });
    await b.upload('direct', target, bytes, (s) => `upload log → ${s}`);
    await b.download('direct', target, (s) => `download → ${s}`, 'given');
    await b.download('direct', target, (s) => `download → ${s}`);
    expect(calls.map((c) => 'Authorization' in c.headers)).toEqual([auth, auth, auth]);
  });

  it('a download past its bound stops with the given text, whether or not the answer declares its size', async () => {
    const chunks = (n: number) =>
      new ReadableStream<Uint8Array>({
        start(c) {
          for (let i = 0; i < n; i++) c.enqueue(new Uint8Array(4));
          c.close();
        },
      });
    const limit = { maxBytes: 10, tooLarge: 'too large' };
    const run = async (answer: () => Response) =>
      attempt(async () => ({ ok: true as const, n: (await new Backend({ apiBase: 'https://api.test', fetch: async () => answer() }).download('', '/x', (s) => `download → ${s}`, null, limit)).length }));
    expect(await run(() => new Response(chunks(2)))).toEqual({ ok: true, n: 8 });
    expect(await run(() => new Response(chunks(3)))).toEqual({ ok: false, error: 'too large' });
    expect(await run(() => new Response(chunks(1000)))).toEqual({ ok: false, error: 'too large' });
    expect(await run(() => new Response(new Uint8Array(11), { headers: { 'Content-Length': '11' } }))).toEqual({ ok: false, error: 'too large' });
  });

  it('a direct download without a known token goes without a bearer', async () => {
    const { calls, fetch } = recordingFetch(() => new Response(bytes));
    const b = new Backend({ apiBase: 'https://api.test', fetch, session: session(null) });
    await b.download('direct', '/api/x', (s) => `download → ${s}`);
    expect(calls[0].headers).toEqual({});
  });

  it('a refused transfer fails with the caller’s text', async () => {
    const { fetch } = recordingFetch(() => new Response('no', { status: 403 }));
    const b = new Backend({ apiBase: 'https://api.test', fetch, session: session('tok') });
    const r = await attempt(async () => {
      await b.upload('direct', '/api/x', bytes, (s) => `upload report → ${s}`);
      return { ok: true as const };
    });
    expect(r).toEqual({ ok: false, error: 'upload report → 403' });
  });
});

describe('answers', () => {
  const run = (answer: Response) =>
    attempt(async () => ({
      ok: true as const,
      value: await new Backend({ apiBase: 'https://api.test', fetch: async () => answer }).json('GET', '/api/x'),
    }));

  it.each([
    ['204 has no body', new Response(null, { status: 204 }), { ok: true, value: null }],
    ['JSON is parsed', new Response('{"a":1}'), { ok: true, value: { a: 1 } }],
    ['non-2xx names the request', new Response('x', { status: 500 }), { ok: false, error: 'GET /api/x → 500' }],
    ['not JSON is a clear error', new Response('<html>'), { ok: false, error: 'GET /api/x: the answer is not JSON' }],
  ])('%s', async (_name, answer, expected) => {
    expect(await run(answer)).toEqual(expected);
  });

  it('a network failure becomes its message', async () => {
    const b = new Backend({ apiBase: 'https://api.test', fetch: async () => Promise.reject(new TypeError('Failed to fetch')) });
    expect(await attempt(async () => ({ ok: true as const, v: await b.json('GET', '/api/x') }))).toEqual({
      ok: false,
      error: 'Failed to fetch',
    });
  });

  it('checks a descriptor’s shape', async () => {
    expect(expectDescriptor({ mode: 'direct', log: '/a', report: '/b' }, 'upload', ['log', 'report'])).toEqual({
      mode: 'direct',
      log: '/a',
      report: '/b',
    });
    expect(await attempt(async () => ({ ok: true as const, d: expectDescriptor({ mode: 'direct' }, 'upload', ['log']) }))).toEqual({
      ok: false,
      error: 'unexpected answer: upload.log is missing',
    });
    expect(await attempt(async () => ({ ok: true as const, d: expectDescriptor([], 'upload', ['log']) }))).toEqual({
      ok: false,
      error: 'unexpected answer: upload is not an object',
    });
  });
});

describe('deployment settings from the environment', () => {
  it.each([
    ['QUELLMIR_API_BASE', 'https://api.example.test', true],
    ['QUELLMIR_API_BASE', 'http://127.0.0.1:4100', true],
    ['QUELLMIR_API_BASE', 'http://localhost:4100', true],
    ['QUELLMIR_API_BASE', 'http://[::1]:4100', true],
    ['QUELLMIR_API_BASE', 'http://api.example.test', false],
    ['QUELLMIR_API_BASE', 'http://127.0.0.1.evil.test', false],
    ['QUELLMIR_API_BASE', 'ftp://api.example.test', false],
    ['QUELLMIR_API_BASE', 'not a url', false],
    ['QUELLMIR_LIVE_CHANNEL_URL', 'wss://live.example.test/ws', true],
    ['QUELLMIR_LIVE_CHANNEL_URL', 'ws://127.0.0.1:4100/ws', true],
    ['QUELLMIR_LIVE_CHANNEL_URL', 'ws://live.example.test/ws', false],
    ['QUELLMIR_LIVE_CHANNEL_URL', 'https://live.example.test/ws', false],
    ['QUELLMIR_IDENTITY_PROVIDER_BASE', 'http://idp.example.test', false],
    ['QUELLMIR_PUBLIC_SITE_BASE', 'http://site.example.test', false],
  ])('%s=%s accepted: %s', (name, value, ok) => {
    const read = () => deploymentFromEnv({ [name]: value });
    if (ok) expect(() => read()).not.toThrow();
    else expect(read).toThrow(/deployment settings refused/);
  });

  it('is empty by default, and the client id is not a URL', () => {
    expect(deploymentFromEnv({ QUELLMIR_OAUTH_CLIENT_ID: 'abc' })).toEqual({
      API_BASE: '',
      IDENTITY_PROVIDER_BASE: '',
      OAUTH_CLIENT_ID: 'abc',
      PUBLIC_SITE_BASE: '',
      LIVE_CHANNEL_URL: '',
    });
    expect(insecureUrlReason('API_BASE', '')).toBeNull();
  });
});
