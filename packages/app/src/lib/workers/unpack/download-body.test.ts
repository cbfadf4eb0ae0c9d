import { describe, expect, it } from 'vitest';
import { downloadWithProgress } from './download-body';

const streamOf = (...chunks: number[]) =>
  new ReadableStream<Uint8Array>({
    start(c) {
      chunks.forEach((n, i) => c.enqueue(new Uint8Array(n).fill(i + 1)));
      c.close();
    },
  });

describe('downloadWithProgress', () => {
  it('joins the chunks and reports the received share after each one', async () => {
    const seen: number[] = [];
    const body = await downloadWithProgress('/x', (f) => seen.push(f), async () =>
      new Response(streamOf(2, 3, 5), { headers: { 'content-length': '10' } }),
    );
    expect(Array.from(body)).toEqual([1, 1, 2, 2, 2, 3, 3, 3, 3, 3]);
    expect(seen).toEqual([0.2, 0.5, 1]);
  });

  it.each([
    ['no length', {}],
    ['an unreadable length', { 'content-length': 'many' }],
  ])('reports no progress with %s', async (_name, headers) => {
    const seen: number[] = [];
    const body = await downloadWithProgress('/x', (f) => seen.push(f), async () => new Response(streamOf(4), { headers }));
    expect(body.length).toBe(4);
    expect(seen).toEqual([]);
  });

  it('caps progress at 1 when the length understates the body', async () => {
    const seen: number[] = [];
    await downloadWithProgress('/x', (f) => seen.push(f), async () => new Response(streamOf(4, 4), { headers: { 'content-length': '4' } }));
    expect(seen).toEqual([1, 1]);
  });

  it('takes the whole body at once when there is no stream', async () => {
    const res = new Response(new Uint8Array([7, 8]));
    Object.defineProperty(res, 'body', { value: null });
    expect(Array.from(await downloadWithProgress('/x', () => {}, async () => res))).toEqual([7, 8]);
  });

  it('fails with the status of a reply that is not OK, and passes network errors through', async () => {
    await expect(downloadWithProgress('/x', () => {}, async () => new Response('gone', { status: 503 }))).rejects.toThrow('download failed (503)');
    await expect(downloadWithProgress('/x', () => {}, async () => Promise.reject(new TypeError('Failed to fetch')))).rejects.toThrow('Failed to fetch');
  });
});
