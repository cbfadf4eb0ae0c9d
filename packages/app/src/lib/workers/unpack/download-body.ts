type FetchLike = (url: string) => Promise<Response>;

/**
 * Fetches the body as bytes; with a known length, reports the received fraction after each chunk.
 * `onChunk` sees each chunk as it arrives (the whole body once where there is no stream), with the length
 * the response announced (0 when it announced none).
 */
export async function downloadWithProgress(
  url: string,
  onProgress: (fraction: number) => void,
  fetchImpl: FetchLike = (u) => fetch(u),
  onChunk?: (chunk: Uint8Array, total: number) => void,
): Promise<Uint8Array> {
  const res = await fetchImpl(url);
  if (!res.ok) throw new Error(`download failed (${res.status})`);
  const length = Number(res.headers.get('content-length') ?? '');
  const total = Number.isFinite(length) && length > 0 ? length : 0;
  if (!res.body) {
    const whole = new Uint8Array(await res.arrayBuffer());
    onChunk?.(whole, total);
    return whole;
  }
  const reader = res.body.getReader();
  const chunks: Uint8Array[] = [];
  let received = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    received += value.byteLength;
    onChunk?.(value, total);
    if (total > 0) onProgress(Math.min(1, received / total));
  }
  return joinBytes(chunks);
}

/** The chunks one after another in one array. */
export function joinBytes(chunks: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.byteLength, 0));
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.byteLength;
  }
  return out;
}
