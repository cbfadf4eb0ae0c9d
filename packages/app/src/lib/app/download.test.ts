import { describe, expect, it } from 'vitest';
import { downloadWithProgress } from './download';
import { advancePhases, progressStatus } from './progress';
import { sharedReplayCode } from './entry';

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

describe('phase progress', () => {
  it.each([
    { name: 'a later phase completes the earlier ones', from: {}, phase: 'segment', ratio: 0.5, to: { read: 1, parse: 1, segment: 0.5 } },
    { name: 'a phase never goes backwards', from: { read: 1, parse: 0.7 }, phase: 'parse', ratio: 0.2, to: { read: 1, parse: 0.7 } },
    { name: 'an unknown phase only sets itself', from: { read: 0.5 }, phase: 'upload', ratio: 0.3, to: { read: 0.5, upload: 0.3 } },
    { name: 'a nonsense ratio counts as 0', from: {}, phase: 'read', ratio: Number.NaN, to: { read: 0 } },
  ] as { name: string; from: Record<string, number>; phase: string; ratio: number; to: Record<string, number> }[])('$name', ({ from, phase, ratio, to }) => {
    expect(advancePhases(from, phase, ratio)).toEqual(to);
  });

  it('writes the status as the phase key and a whole percentage', () => {
    expect(progressStatus('parse', 0.409)).toBe('parse 40%');
    expect(progressStatus('summary', 1)).toBe('summary 100%');
  });
});

describe('page entry', () => {
  it.each([
    ['/r/AbC_9-x', 'AbC_9-x'],
    ['/r/AbC_-1/', 'AbC_-1'],
    ['//evil.example/r/AbC_-1', 'AbC_-1'],
    ['/r/AbC_-1!', null],
    ['/r/AbC%20-1', null],
    ['/r/AbC+-1', null],
    ['/r/AbC~-1', null],
    ['/r/AbC_-1?x=1', null],
    ['/r/Äb', null],
    ['/r/abc///', 'abc'],
    ['/app/r/xyz', 'xyz'],
    ['/r/', null],
    ['/r', null],
    ['/r/a.b', null],
    ['/r/abc/more', null],
    ['/', null],
    ['', null],
  ])('%s → %s', (path, code) => {
    expect(sharedReplayCode(path)).toBe(code);
  });
});
