// gzip (RFC 1952) with the platform's compression streams.
import { mark } from '../diagnostics/trace';
import { unpackFailure } from '../parser';

/** The bytes as one chunk of a stream: reading them back from a Blob is very slow in some engines. */
function streamOf(bytes: Uint8Array): ReadableStream<Uint8Array> {
  return new ReadableStream<Uint8Array>({
    start(controller) {
      if (bytes.byteLength > 0) controller.enqueue(bytes);
      controller.close();
    },
  });
}

async function through(bytes: Uint8Array, stream: TransformStream<Uint8Array, Uint8Array>): Promise<Uint8Array> {
  // Response drains the reader while the source feeds the writer, so neither side stalls.
  const out = new Response(streamOf(bytes).pipeThrough(stream));
  return new Uint8Array(await out.arrayBuffer());
}

export async function gzipBytes(bytes: Uint8Array): Promise<Uint8Array> {
  mark('gzip-start');
  const out = await through(bytes, new CompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>);
  mark('gzip-end');
  return out;
}

/** gzip of the pieces joined, pulled one at a time as the compressor takes them, so they never all exist at once. */
export async function gzipPieces(pieces: Iterable<Uint8Array>): Promise<Uint8Array> {
  mark('gzip-start');
  const it = pieces[Symbol.iterator]();
  const source = new ReadableStream<Uint8Array>(
    {
      pull(controller) {
        const next = it.next();
        if (next.done) controller.close();
        else controller.enqueue(next.value);
      },
      cancel() {
        it.return?.();
      },
    },
    { highWaterMark: 1 },
  );
  const out = new Response(source.pipeThrough(new CompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>));
  const bytes = new Uint8Array(await out.arrayBuffer());
  mark('gzip-end');
  return bytes;
}

/** Rejects when the bytes are not a whole gzip stream. */
export function gunzipBytes(bytes: Uint8Array): Promise<Uint8Array> {
  return through(bytes, new DecompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>);
}

/**
 * gunzip that stops once more than `maxBytes` have come out, so a hostile upload cannot exhaust memory;
 * answers the unpacked bytes as the decoder's pieces, in order (a Blob or File takes them as they are).
 */
export async function gunzipWithin(bytes: Uint8Array, maxBytes: number): Promise<Uint8Array[]> {
  const stream = streamOf(bytes).pipeThrough(new DecompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>);
  const reader = stream.getReader();
  const pieces: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    let read: ReadableStreamReadResult<Uint8Array>;
    try {
      read = await reader.read();
    } catch (err) {
      throw new Error(unpackFailure(err));
    }
    const { done, value } = read;
    if (done) return pieces;
    total += value.byteLength;
    if (total > maxBytes) {
      await reader.cancel().catch(() => {});
      throw new Error(`the log unpacks to more than ${sizeText(maxBytes)}, too large to open here`);
    }
    pieces.push(value);
  }
}

function sizeText(bytes: number): string {
  const mib = bytes / 2 ** 20;
  return mib >= 1 ? `${Math.floor(mib).toLocaleString('en-US')} MiB` : `${bytes.toLocaleString('en-US')} bytes`;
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
