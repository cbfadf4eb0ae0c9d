import { describe, expect, it } from 'vitest';
import { EMBEDDED_MECHANICS, loadMechanicsBundle } from './bundle';

const served = { ...EMBEDDED_MECHANICS, version: 'aaaaaaaaaaaa' };

function fakeFetch(answer: () => Promise<Response>) {
  const calls: string[] = [];
  const f = ((url: string) => {
    calls.push(url);
    return answer();
  }) as unknown as typeof fetch;
  return { f, calls };
}

const json = (body: unknown, status = 200) => async () => new Response(JSON.stringify(body), { status });

describe('loadMechanicsBundle', () => {
  it('uses a well-formed served bundle', async () => {
    const { f, calls } = fakeFetch(json(served));
    const got = await loadMechanicsBundle({ apiBase: 'https://api.example/', fetch: f });
    expect(calls).toEqual(['https://api.example/api/mechanics']);
    expect(got.source).toBe('api');
    expect(got.bundle.version).toBe('aaaaaaaaaaaa');
  });

  it.each([
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch'))],
    ['a server error', json({ error: 'boom' }, 503)],
    ['a body that is not JSON', async () => new Response('<html>', { status: 200 })],
    ['JSON that is not an object', json([1, 2, 3])],
    ['a bundle without seed spells', json({ ...served, seed: { source: 'x' } })],
    ['a bundle without overlay', json({ ...served, overlay: undefined })],
    ['a seed row without a spell id', json({ ...served, seed: { spells: [{ npcId: 3 }] } })],
    ['removers of the wrong type', json({ ...served, removers: [] })],
    ['null', json(null)],
  ])('falls back to the embedded copy on %s', async (_name, answer) => {
    const { f } = fakeFetch(answer as () => Promise<Response>);
    const got = await loadMechanicsBundle({ apiBase: '', fetch: f });
    expect(got.source).toBe('embedded');
    expect(got.bundle).toBe(EMBEDDED_MECHANICS);
    expect(got.reason).toBeTruthy();
  });
});
