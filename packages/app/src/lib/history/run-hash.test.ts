import { describe, expect, it } from 'vitest';
import type { Run } from '../analysis/runs/types';
import { fnv1a32, isRunHash, runHash, runHashText } from './run-hash';
import { gunzipBytes, gunzipJson, gzipBytes } from './gzip';

function result(run: Partial<Run>, firstMs: number, lastMs: number) {
  return { run: { contentType: 'other', affixes: [], ...run } as Run, firstMs, lastMs };
}

describe('runHash', () => {
  it.each([
    ['mplus|Test|1|161|7||||1000|2000', '5431bf2d'],
    ['abc', '1a47e90b'],
    ['', '811c9dc5'],
  ])('FNV-1a of %j is %s', (text, hash) => {
    expect(fnv1a32(text)).toBe(hash);
  });

  it('hashes UTF-16 code units, not UTF-8 bytes', () => {
    // One astral character is two code units; hashing its UTF-8 bytes would give another value.
    let h = 0x811c9dc5;
    for (const u of [0xd83d, 0xde00]) h = Math.imul(h ^ u, 0x01000193) >>> 0;
    expect(fnv1a32('\u{1F600}')).toBe(h.toString(16).padStart(8, '0'));
  });

  it.each([
    ['an M+ run', result({ contentType: 'mplus', dungeonName: 'Test', mapId: 1, challengeModeId: 161, keystoneLevel: 7 }, 1000, 2000), 'mplus|Test|1|161|7||||1000|2000'],
    [
      'a raid run',
      result({ contentType: 'raid', instanceId: 2810, instanceName: 'Manaforge Omega', difficultyId: 14 }, 1771290000123, 1771290400456),
      'raid|||||2810|Manaforge Omega|14|1771290000123|1771290400456',
    ],
    ['a synthetic run', result({ synthetic: true }, 0, 0), 'other||||||||0|0'],
    ['fractional times', result({}, 0.5, 1e21), 'other||||||||0.5|1000000000000000000000'],
  ])('%s', (_name, r, text) => {
    expect(runHashText(r)).toBe(text);
    expect(runHash(r)).toBe(fnv1a32(text));
  });

  it.each([
    ['NaN times (from the worker)', Number.NaN],
    ['null times (from stored JSON)', null],
  ])('a run without times adds its records\' digest: %s', (_n, none) => {
    const raid = { contentType: 'raid' as const, instanceId: 2810, instanceName: 'Manaforge Omega', difficultyId: 14 };
    const pull = (digest: string) => ({ ...result(raid, none as number, none as number), linesDigest: digest });
    expect(runHashText(pull('0123456789abcdef'))).toBe('raid|||||2810|Manaforge Omega|14|||0123456789abcdef');
    expect(runHash(pull('0123456789abcdef'))).not.toBe(runHash(pull('fedcba9876543210')));
    // A dated run keeps the key it always had, digest or not.
    expect(runHashText({ ...result(raid, 1, 2), linesDigest: 'ff' })).toBe('raid|||||2810|Manaforge Omega|14|1|2');
  });

  it('ignores everything but the identifying fields and the times', () => {
    const a = result({ contentType: 'mplus', dungeonName: 'X', keystoneLevel: 5, startIdx: 0, endIdx: 10, completed: true }, 1, 2);
    const b = result({ contentType: 'mplus', dungeonName: 'X', keystoneLevel: 5, startIdx: 40, endIdx: 50, affixes: [9] }, 1, 2);
    expect(runHash(a)).toBe(runHash(b));
    expect(runHash(a)).not.toBe(runHash(result({ ...a.run }, 1, 3)));
  });

  it.each([
    ['5431bf2d', true],
    ['00000000', true],
    ['5431BF2D', false],
    ['5431bf2', false],
    ['5431bf2d0', false],
    ['../5431b', false],
    ['5431bf2d/', false],
    [42, false],
  ])('isRunHash(%j) is %s', (v, ok) => {
    expect(isRunHash(v)).toBe(ok);
  });
});

describe('gzip', () => {
  it('round-trips bytes and writes a gzip stream', async () => {
    const text = 'COMBAT_LOG_VERSION,22\n'.repeat(5000);
    const gz = await gzipBytes(new TextEncoder().encode(text));
    expect([gz[0], gz[1]]).toEqual([0x1f, 0x8b]);
    expect(gz.length).toBeLessThan(text.length / 10);
    expect(new TextDecoder().decode(await gunzipBytes(gz))).toBe(text);
    expect(await gunzipBytes(await gzipBytes(new Uint8Array(0)))).toEqual(new Uint8Array(0));
  });

  it('compresses only the view it is given, to the same bytes as the file read back through a Blob', async () => {
    const text = new TextEncoder().encode('5/9/2023 17:26:19.123  SPELL_CAST_SUCCESS,Player-1-A,"Ann"\n'.repeat(3000));
    const around = new Uint8Array(text.length + 8).fill(0x41);
    around.set(text, 4);
    const view = around.subarray(4, 4 + text.length);
    const viaBlob = new Uint8Array(
      await new Response(new Blob([text]).stream().pipeThrough(new CompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>)).arrayBuffer(),
    );
    const gz = await gzipBytes(view);
    expect(gz).toEqual(viaBlob);
    expect(await gunzipBytes(gz.subarray(0))).toEqual(text);
    expect(view.byteLength).toBe(text.length);
  });

  it('rejects garbage and truncated streams; gunzipJson answers null', async () => {
    const gz = await gzipBytes(new TextEncoder().encode(JSON.stringify({ runs: [] })));
    await expect(gunzipBytes(new Uint8Array([1, 2, 3]))).rejects.toBeDefined();
    await expect(gunzipBytes(gz.slice(0, gz.length - 6))).rejects.toBeDefined();
    expect(await gunzipJson(gz)).toEqual({ runs: [] });
    expect(await gunzipJson(gz.slice(0, 12))).toBeNull();
    expect(await gunzipJson(await gzipBytes(new TextEncoder().encode('{not json')))).toBeNull();
  });
});
