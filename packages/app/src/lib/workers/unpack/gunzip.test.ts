import { describe, expect, it } from 'vitest';
import { gunzipToBlob } from './gunzip';

async function gzip(bytes: Uint8Array): Promise<Uint8Array> {
  const stream = new Blob([bytes as BlobPart]).stream().pipeThrough(new CompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>);
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

describe('gunzipToBlob', () => {
  it('gives back every byte of a log larger than one stream chunk', async () => {
    const text = Array.from({ length: 40_000 }, (_, i) => `6/13/2026 21:30:36.406-5  SPELL_DAMAGE,Player-${i},"Ann"\n`).join('');
    const log = new TextEncoder().encode(text);
    const blob = await gunzipToBlob(await gzip(log));
    expect(blob.size).toBe(log.byteLength);
    expect(await blob.text()).toBe(text);
  });

  it('unpacks an empty log to an empty Blob', async () => {
    expect((await gunzipToBlob(await gzip(new Uint8Array()))).size).toBe(0);
  });

  it.each([
    ['not gzip at all', async () => new TextEncoder().encode('COMBAT_LOG_VERSION,22')],
    ['cut off before its end', async () => (await gzip(new TextEncoder().encode('x'.repeat(100_000)))).subarray(0, 40)],
    ['empty', async () => new Uint8Array()],
  ])('rejects bytes that are %s with a clear error', async (_, make) => {
    // In plain words, whatever the engine calls it (WebKit: "Extra bytes past the end" for a cut-off file).
    await expect(gunzipToBlob(await make())).rejects.toThrow('log could not be unpacked: the compressed file is cut short or damaged');
  });
});
