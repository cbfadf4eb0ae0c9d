import { describe, expect, it, vi } from 'vitest';
import type { RemovalDiscovery } from '../analysis/discoveries';
import { DISCOVERIES_KEY, discoveryHook, readDiscoveries, recordDiscoveries, uploadDiscoveries, type DiscoveryStorage, type UploadResult } from '.';

const found = (over: Partial<RemovalDiscovery> = {}): RemovalDiscovery => ({
  removerSpellId: 4987, removerName: 'Cleanse', removedSpellId: 3001, removedName: 'Hex', reason: 'unknown-debuff',
  occurrences: 2, firstMs: 100, lastMs: 200, sampleSource: 'Mender-Realm', via: 'dispel', ...over,
});

function memory(initial: Record<string, string> = {}): DiscoveryStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return { data, getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v) };
}

describe('the local record', () => {
  it('merges a pair two parses reported: summed occurrences, two parses, the newer last time and reason', () => {
    const storage = memory();
    recordDiscoveries(storage, [found()], 1000);
    const list = recordDiscoveries(storage, [found({ occurrences: 3, lastMs: 900, reason: 'capability-gap' }), found({ removedSpellId: 5, occurrences: 9 })], 2000);
    expect(list.map((d) => [d.removedSpellId, d.occurrences, d.seenInRuns, d.recordedAt, d.lastMs, d.reason])).toEqual([
      [5, 9, 1, 2000, 200, 'unknown-debuff'],
      [3001, 5, 2, 1000, 900, 'capability-gap'],
    ]);
    expect(Object.keys(JSON.parse(storage.data[DISCOVERIES_KEY]!))).toEqual(['4987:3001', '4987:5']);
  });

  it.each([
    ['not JSON', '{oops'],
    ['a list', '[1,2]'],
    ['an entry of the wrong shape', JSON.stringify({ '4987:3001': { occurrences: 'many' } })],
    ['an entry under a key that is not its own', `{"__proto__":${JSON.stringify({ ...found(), seenInRuns: 1, recordedAt: 1 })}}`],
  ])('reads %s as empty', (_name, raw) => {
    expect(readDiscoveries(memory({ [DISCOVERIES_KEY]: raw })).size).toBe(0);
    expect(recordDiscoveries(memory({ [DISCOVERIES_KEY]: raw }), [found()], 5).map((d) => d.seenInRuns)).toEqual([1]);
  });

  it('survives storage that throws', () => {
    const broken: DiscoveryStorage = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('quota'); } };
    expect(recordDiscoveries(broken, [found()], 5)).toHaveLength(1);
    expect(recordDiscoveries(null, [found()], 5)).toHaveLength(1);
  });
});

describe('the upload', () => {
  const request = (fetch: typeof globalThis.fetch, o: { apiBase?: string; discoveries?: RemovalDiscovery[] } = {}) =>
    uploadDiscoveries({ apiBase: o.apiBase ?? 'https://api.test', fetch, runId: 'run-1', discoveries: o.discoveries ?? [found()], appVersion: '1.2.3' });
  const answer = (status: number, body: unknown) => vi.fn(async () => new Response(JSON.stringify(body), { status }));

  it('posts the run id, the list and the version as JSON, without a sign-in header', async () => {
    const fetch = answer(200, { promoted: ['4987:3001', 'x'], bundleVersion: 'abc' });
    expect(await request(fetch)).toEqual({ sent: true, promoted: 2, bundleVersion: 'abc' });
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect([url, init.method, init.headers]).toEqual(['https://api.test/api/removal-discoveries', 'POST', { 'Content-Type': 'application/json' }]);
    expect(JSON.parse(init.body as string)).toEqual({ runId: 'run-1', discoveries: [found()], appVersion: '1.2.3' });
  });

  it.each<[string, () => ReturnType<typeof vi.fn>, { apiBase?: string; discoveries?: RemovalDiscovery[] }, UploadResult, boolean]>([
    ['an empty list', () => answer(200, {}), { discoveries: [] }, { sent: false }, false],
    ['an empty API base', () => answer(200, {}), { apiBase: '' }, { sent: false }, false],
    ['an error status', () => answer(503, {}), {}, { sent: false, error: 'HTTP 503' }, true],
    ['a failed request', () => vi.fn(async () => { throw new TypeError('network down'); }), {}, { sent: false, error: 'network down' }, true],
    ['an answer that is not JSON', () => vi.fn(async () => new Response('<html>', { status: 200 })), {}, { sent: false, error: expect.any(String) }, true],
  ])('%s', async (_name, make, o, expected, requested) => {
    const fetch = make();
    expect(await request(fetch as unknown as typeof globalThis.fetch, o)).toEqual(expected);
    expect(fetch.mock.calls.length > 0).toBe(requested);
  });
});

describe('the app hook', () => {
  it('records and uploads a parse\'s discoveries; an empty list is neither stored nor uploaded', async () => {
    const storage = memory();
    const fetch = vi.fn(async () => new Response(JSON.stringify({ promoted: [] }), { status: 200 }));
    const results: UploadResult[] = [];
    const hook = discoveryHook({ storage, apiBase: 'https://api.test', fetch, appVersion: '1', now: () => 7, sharing: () => ({ allowed: true, anonymize: false }), onUploaded: (r) => results.push(r) });
    hook('run-a', []);
    expect([storage.data[DISCOVERIES_KEY], fetch.mock.calls.length]).toEqual([undefined, 0]);
    hook('run-b', [found()]);
    await vi.waitFor(() => expect(results).toHaveLength(1));
    expect(readDiscoveries(storage).get('4987:3001')!.recordedAt).toBe(7);
    expect(JSON.parse((fetch.mock.calls[0] as unknown as [string, RequestInit])[1].body as string).runId).toBe('run-b');
  });

  it('keeps the local record and makes no request with the shipped empty API base', async () => {
    const { API_BASE } = await import('../config/deployment');
    const storage = memory();
    const fetch = vi.fn();
    const results: UploadResult[] = [];
    discoveryHook({ storage, apiBase: API_BASE, fetch, appVersion: '1', now: () => 1, sharing: () => ({ allowed: true, anonymize: false }), onUploaded: (r) => results.push(r) })('run', [found()]);
    await vi.waitFor(() => expect(results).toEqual([{ sent: false }]));
    expect([fetch.mock.calls.length, readDiscoveries(storage).size]).toEqual([0, 1]);
  });

  // Each row: sharing allowed, anonymize, whether a request goes out, the sample source it carries.
  it.each([
    [false, false, false, null],
    [false, true, false, null],
    [true, false, true, 'Mender-Realm'],
    [true, true, true, ''],
  ])('sharing allowed %s, anonymize %s: uploads %s with source %j; the local record always keeps it', async (allowed, anonymize, requested, source) => {
    const storage = memory();
    const fetch = vi.fn(async () => new Response(JSON.stringify({ promoted: [] }), { status: 200 }));
    const hook = discoveryHook({ storage, apiBase: 'https://api.test', fetch, appVersion: '1', now: () => 7, sharing: () => ({ allowed, anonymize }) });
    hook('run', [found()]);
    await new Promise((r) => setTimeout(r, 0));
    expect(fetch.mock.calls.length > 0).toBe(requested);
    if (requested) {
      const body = (fetch.mock.calls[0] as unknown as [string, RequestInit])[1].body as string;
      expect(JSON.parse(body).discoveries[0].sampleSource).toBe(source);
      if (anonymize) expect(body).not.toContain('Mender');
    }
    expect(readDiscoveries(storage).get('4987:3001')!.sampleSource).toBe('Mender-Realm');
  });
});
