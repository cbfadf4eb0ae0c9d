// gunzip for logs that go straight on to the parse worker.
import { unpackFailure } from '../../parser';

/**
 * Unpacks gzip bytes into a Blob without joining them in page memory: the worker reads the Blob
 * back in slices, so the whole log never has to sit in a JS buffer. Rejects on a broken stream.
 */
export async function gunzipToBlob(bytes: Uint8Array): Promise<Blob> {
  const stream = new Blob([bytes as BlobPart]).stream().pipeThrough(new DecompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>);
  try {
    return await new Response(stream).blob();
  } catch (err) {
    throw new Error(`log could not be unpacked: ${unpackFailure(err)}`);
  }
}
