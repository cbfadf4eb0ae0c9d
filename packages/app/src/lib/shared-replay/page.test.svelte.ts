// The shared-replay page's state against the fake service over loopback, with a stand-in parse worker
// and a bounded unpack of real gzip bytes.
import { gzipSync } from 'node:zlib';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { RUN_SWITCHES, startFakeService, type FakeService } from '../../../e2e/fake-service';
import { seedShare, threadOf } from '../../../e2e/fake-service/comments';
import type { RunReport } from '../analysis/report';
import { gunzipWithin } from '../history/gzip';
import { ShareClient } from '../online/share';
import type { ParseHandlers } from '../workers/ParseWorkerClient';
import type { ParsePayload } from '../workers/messages';
import { SharedReplayState, type PageDeps, type PageSession, type PageWorker } from './page.svelte';

let fake: FakeService;
beforeAll(async () => {
  fake = await startFakeService();
});
afterAll(() => fake.close());
beforeEach(() => {
  fake.state.clear();
  fake.recorded.length = 0;
});

const LOG = 'line one\nline two\n';
const report = (deaths: number): RunReport =>
  ({
    runs: [{ firstMs: 1000, overall: [{ id: 'deaths.recap', title: '', role: 'all', value: { deaths: Array(deaths).fill({}) } }] }],
  }) as unknown as RunReport;

class StandInWorker implements PageWorker {
  payload: ParsePayload | null = null;
  handlers: ParseHandlers = {};
  terminated = false;
  failWith: string | null = null;
  parse(payload: ParsePayload, handlers: ParseHandlers = {}) {
    this.payload = payload;
    this.handlers = handlers;
    return this.failWith ? Promise.reject(new Error(this.failWith)) : Promise.resolve({} as never);
  }
  getReplayModel(): Promise<never> {
    return Promise.reject(new Error('not here'));
  }
  terminate() {
    this.terminated = true;
  }
}

function world(o: { signedInAs?: string; configured?: boolean; limit?: number; failParse?: string; brokenSession?: boolean; stallMs?: number } = {}) {
  const token = o.signedInAs ? (fake.tokens.issue({ sub: o.signedInAs }, fake.clientId, false).access_token as string) : null;
  const calls = { init: 0, login: [] as unknown[][] };
  const session: PageSession = {
    configured: o.configured ?? true,
    init: async () => {
      calls.init++;
      if (o.brokenSession) throw new Error('storage refused');
    },
    getAccessToken: async () => token,
    login: async (...args) => void calls.login.push(args),
  };
  const share = new ShareClient({ apiBase: fake.url, session, timing: o.stallMs ? { stallMs: o.stallMs } : {} });
  const workers: StandInWorker[] = [];
  const deps: PageDeps = {
    session,
    fetchSharedRun: (c, t) => share.fetchSharedRun(c, t),
    gunzip: (bytes) => gunzipWithin(bytes, o.limit ?? 1 << 20),
    createWorker: () => {
      const w = new StandInWorker();
      w.failWith = o.failParse ?? null;
      workers.push(w);
      return w;
    },
    here: () => '/r/abc?from=chat',
  };
  return { page: new SharedReplayState(deps), calls, workers, token };
}

const share = (o: { log?: Uint8Array; discussion?: boolean } = {}) =>
  seedShare(fake, { owner: 'owner', logGz: o.log ?? gzipSync(LOG), discussion: o.discussion });

describe('opening a share', () => {
  it('downloads, unpacks and parses the log in a worker of its own, then shows the first run', async () => {
    const code = share();
    threadOf(fake, code).locked = true;
    const { page, calls, workers, token } = world({ signedInAs: 'owner' });
    await page.load(code);
    expect(calls.init).toBe(1);
    expect(workers).toHaveLength(1);
    const file = workers[0].payload as File;
    expect([file.name, file.type, await file.text()]).toEqual(['shared-run.txt', 'text/plain', LOG]);
    expect(page.status).toBe('loading');
    workers[0].handlers.onReport?.(report(3));
    expect([page.status, page.deaths, page.run?.firstMs]).toEqual(['ready', 3, 1000]);
    expect([page.discussion, page.locked, page.viewerIsOwner, page.anonymized]).toEqual([true, true, true, false]);
    expect(fake.requests(`/api/shares/${code}`)[0].headers.authorization).toBe(`Bearer ${token}`);
  });

  it('asks a signed-out visitor to sign in when the share needs it, and comes back to the same path and query', async () => {
    const code = share();
    fake.state.set(RUN_SWITCHES.needsAuth, [code]);
    const { page, calls, workers } = world();
    await page.load(code);
    expect(page.status).toBe('needs-auth');
    expect(page.canSignIn).toBe(true);
    expect(workers).toHaveLength(0);
    await page.signIn();
    expect(calls.login).toEqual([[undefined, '/r/abc?from=chat']]);
    expect(fake.requests(`/api/shares/${code}`)[0].headers.authorization).toBeUndefined();
  });

  it('opens a public share even when the session cannot start', async () => {
    const code = share();
    const { page, workers } = world({ signedInAs: 'viewer', brokenSession: true });
    await page.load(code);
    expect(workers).toHaveLength(1);
    expect(fake.requests(`/api/shares/${code}`)[0].headers.authorization).toBeUndefined();
  });

  it('sends no token where sign-in is not configured', async () => {
    const code = share();
    fake.state.set(RUN_SWITCHES.needsAuth, [code]);
    const { page } = world({ signedInAs: 'viewer', configured: false });
    await page.load(code);
    expect([page.status, page.canSignIn]).toEqual(['needs-auth', false]);
  });

  it.each([
    { name: 'a revoked link', bend: (code: string) => fake.state.set(RUN_SWITCHES.revoked, [code]), error: 'this replay link is invalid or was revoked' },
    { name: 'bytes that are not gzip', log: new TextEncoder().encode('not gzip at all'), error: /^the shared log could not be unpacked: / },
    {
      name: 'a log that unpacks beyond the bound',
      log: gzipSync(Buffer.alloc(4 << 20, 'a')),
      error: 'the shared log could not be unpacked: the log unpacks to more than 1 MiB, too large to open here',
    },
    { name: 'a parse that fails', failParse: 'log too large to parse in memory', error: 'log too large to parse in memory' },
  ])('ends in "error" with a clear text for $name', async ({ bend, log, failParse, error }) => {
    const code = share({ log });
    bend?.(code);
    const { page, workers } = world({ failParse });
    await page.load(code);
    expect(page.status).toBe('error');
    expect(page.error).toMatch(error);
    expect(workers.length).toBe(failParse ? 1 : 0);
  });

  it('ends its worker when the page goes, and a report arriving after that changes nothing', async () => {
    const { page, workers } = world();
    await page.load(share());
    page.end();
    expect(workers[0].terminated).toBe(true);
    workers[0].handlers.onReport?.(report(0));
    expect([page.status, page.report]).toEqual(['loading', null]);
  });
});

describe("the fake's share seed side door", () => {
  it('seeds a share from a gzip log with its options, and refuses a seed without a log', async () => {
    const door = (body: unknown) =>
      fetch(`${fake.url}/__test/share`, { method: 'POST', headers: { 'x-test-secret': fake.secret }, body: JSON.stringify(body) });
    const seeded = await door({ owner: 'owner', logGzBase64: gzipSync(LOG).toString('base64'), signIn: true, locked: true });
    const { code } = (await seeded.json()) as { code: string };
    expect((await door({ owner: 'owner' })).status).toBe(400);
    const signedOut = world();
    await signedOut.page.load(code);
    expect(signedOut.page.status).toBe('needs-auth');
    const viewer = world({ signedInAs: 'viewer' });
    await viewer.page.load(code);
    expect([await (viewer.workers[0].payload as File).text(), viewer.page.locked, viewer.page.viewerIsOwner]).toEqual([LOG, true, false]);
  });
});

describe('bounded unpack', () => {
  it('gives back every byte within the bound and refuses one byte more', async () => {
    const text = 'x'.repeat(300_000);
    const gz = gzipSync(text);
    const pieces = await gunzipWithin(gz, 300_000);
    expect(await new Blob(pieces as BlobPart[]).text()).toBe(text);
    await expect(gunzipWithin(gz, 299_999)).rejects.toThrow('the log unpacks to more than 299,999 bytes, too large to open here');
  });
});

describe('a hostile or failing service', () => {
  beforeEach(() => fake.clearOverrides());

  it('a log download that promises more and falls silent ends in an error with Try again, which then loads', async () => {
    const code = share();
    fake.override({ method: 'GET', path: '/signed/:key', stallAfter: 5, body: gzipSync(LOG), declaredLength: 5_000_000, times: 1 });
    const { page, workers } = world({ stallMs: 400 });
    await page.load(code);
    expect([page.status, page.canRetry, page.error]).toEqual(['error', true, 'download: the answer stalled (less than 4 KB in 400 ms)']);
    expect(workers).toHaveLength(0);
    const again = page.load(code);
    await again;
    workers[0]!.handlers.onReport?.(report(0));
    expect([page.status, page.canRetry]).toEqual(['ready', false]);
  });

  it.each([
    ['a 200 MB share record', { method: 'GET', path: '/api/shares/:code', hugeBytes: 200 * 2 ** 20 }, 'the shared run: the answer is too large (over 1 MB)', false],
    ['a share record that is not JSON', { method: 'GET', path: '/api/shares/:code', body: '<html>' }, 'the shared run: the answer is not JSON', false],
    ['the service failing', { method: 'GET', path: '/api/shares/:code', status: 503, body: {} }, 'share 503', true],
  ])('%s: a clear error', async (_n, bend, error, retry) => {
    const code = share();
    fake.override({ ...bend, times: 1 });
    const { page } = world();
    await page.load(code);
    expect([page.status, page.error, page.canRetry]).toEqual(['error', error, retry]);
  });

  it('a code that would name another path is not asked for', async () => {
    const { page } = world();
    await page.load('..');
    expect([page.status, page.error]).toEqual(['error', 'this replay link is invalid or was revoked']);
    expect(fake.recorded).toEqual([]);
  });
});
