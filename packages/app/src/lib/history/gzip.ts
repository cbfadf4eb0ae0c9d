// gzip (RFC 1952) with the platform's compression streams.
import { mark } from '../diagnostics/trace';

async function through(bytes: Uint8Array, stream: TransformStream<Uint8Array, Uint8Array>): Promise<Uint8Array> {
  // Blob.stream() feeds the writer while Response drains the reader, so neither side stalls.
  const out = new Response(new Blob([bytes as BlobPart]).stream().pipeThrough(stream));
  return new Uint8Array(await out.arrayBuffer());
}

export async function gzipBytes(bytes: Uint8Array): Promise<Uint8Array> {
  mark('gzip-start');
  const out = await through(bytes, new CompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>);
  mark('gzip-end');
  return out;
}

/** Rejects when the bytes are not a whole gzip stream. */
export function gunzipBytes(bytes: Uint8Array): Promise<Uint8Array> {
  return through(bytes, new DecompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>);
}

/** gunzip, UTF-8 decode and JSON parse; null when any step fails. */
export async function gunzipJson<T = unknown>(bytes: Uint8Array): Promise<T | null> {
  try {
    return JSON.parse(new TextDecoder().decode(await gunzipBytes(bytes))) as T;
  } catch {
    return null;
  }
}

export function gzipJson(value: unknown): Promise<Uint8Array> {
  return gzipBytes(new TextEncoder().encode(JSON.stringify(value)));
}
