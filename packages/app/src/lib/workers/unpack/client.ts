// Page side of the unpack workers: one set per log, ended once it answered.
import { downloadWithProgress } from './download-body';
import type { FeedNews, FeedRequest } from './messages';
import { announcedSize } from './members';
import { endWorker, gunzipOffThread as gunzipWith, trustedSize, unpackLog as unpackWith, unpackWorkerCount, type ChunkSource, type UnpackedLog, type UnpackWorkerLike } from './split';

export { guessUnpackedSize, trustedSize, unpackWorkerCount, type ChunkSource, type UnpackedLog, type UnpackWorkerLike } from './split';

export function createUnpackWorker(): UnpackWorkerLike | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./index.ts', import.meta.url), { type: 'module', name: 'unpack' });
}

/** See `split.ts`; the workers are the page's own unless the caller hands in others. */
export function gunzipOffThread(bytes: Uint8Array, create: () => UnpackWorkerLike | null = createUnpackWorker): Promise<Blob> {
  return gunzipWith(bytes, create);
}

/** See `split.ts`; the workers are the page's own unless the caller hands in others. */
export function unpackLog(
  bytes: Uint8Array | Promise<Uint8Array>,
  create: () => UnpackWorkerLike | null = createUnpackWorker,
  count = unpackWorkerCount(),
  chunks?: ChunkSource,
  onGuess?: (bytes: number, first?: Uint8Array) => void,
): Promise<UnpackedLog> {
  return unpackWith(bytes, create, count, chunks, onGuess);
}

/** A download and unpack under way: `downloaded` settles as the download does, `unpacked` once every piece is here. */
export interface SampleDownload {
  downloaded: Promise<void>;
  unpacked: Promise<UnpackedLog>;
}

/**
 * Downloads a gzip file with `downloadWithProgress` and unpacks it as `unpackLog` does, except that the page
 * only passes each chunk on to the first unpack worker: that one finds the members and shares them out among
 * the others, over ports of their own, and itself. So the page's thread does nothing per member, and a member
 * waits for no turn of it. `onGuess` hears the likely unpacked size as `unpackLog` gives it. Where that worker
 * cannot be made, or fails before the pieces are here, the page unpacks the file as `unpackLog` does.
 */
export function downloadSample(
  url: string,
  onProgress: (fraction: number) => void,
  onGuess?: (bytes: number, first?: Uint8Array) => void,
  create: () => UnpackWorkerLike | null = createUnpackWorker,
  count = unpackWorkerCount(),
  fetchImpl?: (url: string) => Promise<Response>,
): SampleDownload {
  const made = (): UnpackWorkerLike | null => {
    try {
      return create();
    } catch {
      return null;
    }
  };
  const ID = 1;
  let lead: UnpackWorkerLike | null = null;
  let over = false;
  const send = (m: FeedRequest, transfer: Transferable[] = []) => {
    if (!lead || over) return;
    try {
      lead.postMessage(m, transfer);
    } catch {
      lost();
    }
  };
  // The size the file's first header announces is read here, so the parse worker hears it without waiting
  // for the unpack worker to start; a guess from the first member's ratio comes from that worker.
  let heard = false;
  const guess = (n: number, first?: Uint8Array) => {
    if (heard) return;
    heard = true;
    try {
      onGuess?.(n, first);
    } catch {
      // Only a hint.
    }
  };
  let head: Uint8Array | null = new Uint8Array(0);
  const readHeader = (chunk: Uint8Array, total: number) => {
    if (!head) return;
    const h: Uint8Array = new Uint8Array(head.byteLength + chunk.byteLength);
    h.set(head);
    h.set(chunk, head.byteLength);
    head = h;
    if (h.byteLength < 12 || h.byteLength < 12 + (h[10] | (h[11] << 8))) return;
    head = null;
    const size = trustedSize(announcedSize(h), total);
    if (size !== null) guess(size);
  };
  const bytes = downloadWithProgress(url, onProgress, fetchImpl, (chunk, total) => {
    readHeader(chunk.subarray(0, 1 << 16), total);
    send({ id: ID, chunk, total });
  });
  bytes.then(
    () => send({ id: ID, end: true }),
    () => send({ id: ID, fail: true }),
  );
  const downloaded = bytes.then(() => {});
  lead = typeof MessageChannel === 'undefined' ? null : made();
  if (!lead) return { downloaded, unpacked: unpackLog(bytes, create, count, undefined, guess) };
  const workers: UnpackWorkerLike[] = [lead];
  const peers: MessagePort[] = [];
  for (let i = 1; i < count; i++) {
    const w = made();
    if (!w) continue;
    const channel = new MessageChannel();
    try {
      w.postMessage({ id: ID, peer: channel.port2 }, [channel.port2]);
    } catch {
      endWorker(w);
      continue;
    }
    workers.push(w);
    peers.push(channel.port1);
  }
  const endAll = () => workers.forEach(endWorker);

  let unpackedDone: ((log: UnpackedLog) => void) | null = null;
  let unpackedFailed: ((err: Error) => void) | null = null;
  const unpacked = new Promise<UnpackedLog>((ok, fail) => ((unpackedDone = ok), (unpackedFailed = fail)));
  let partsAsked: { ok: (parts: Blob[]) => void; fail: (err: Error) => void } | null = null;
  let pieces: ArrayBuffer[] | null | undefined;
  let piecesSize = 0;
  const sizeOf = (p: ArrayBuffer[]) => p.reduce((n, b) => n + b.byteLength, 0);
  /** The Blobs without the worker: from the pieces while they are still here (not handed on), else unpacked anew. */
  const blobsHere = (): Promise<Blob[]> =>
    pieces && sizeOf(pieces) === piecesSize ? Promise.resolve([new Blob(pieces)]) : bytes.then((gz) => gunzipWith(gz, create)).then((b) => [b]);
  /** The worker is gone: before the pieces, the page unpacks the file itself; after them, their Blobs are made here. */
  function lost(): void {
    if (over) return;
    over = true;
    endAll();
    if (pieces === undefined) unpackLog(bytes, create, count, undefined, guess).then((l) => unpackedDone?.(l), (err) => unpackedFailed?.(err));
    else if (partsAsked) blobsHere().then(partsAsked.ok, partsAsked.fail);
  }
  let parts: Promise<Blob[]> | null = null;
  /** The Blobs, or one File of them made by the worker when `as` names it; the first call decides. */
  const askParts = (as?: { name: string; type: string }): Promise<Blob[]> =>
    (parts ??= new Promise<Blob[]>((ok, no) => {
      if (over) return void blobsHere().then(ok, no);
      partsAsked = { ok: (p) => (endAll(), ok(p)), fail: no };
      send(as ? { id: ID, parts: true, name: as.name, type: as.type } : { id: ID, parts: true });
    }));
  const askFile = (name: string, type: string): Promise<File> =>
    askParts({ name, type }).then((p) => {
      const [only] = p;
      return p.length === 1 && only instanceof File && only.name === name && only.type === type ? only : new File(p, name, { type });
    });
  /** The load is over without the Blobs: the workers and the copies they keep go now. */
  const release = () => {
    if (over || partsAsked) return;
    over = true;
    endAll();
  };
  lead.onmessage = (e) => {
    const m = e.data as FeedNews | null;
    if (over || !m || typeof m !== 'object' || m.id !== ID) return;
    if ('guess' in m) guess(m.guess, m.first ? new Uint8Array(m.first) : undefined);
    else if ('pieces' in m) {
      pieces = m.pieces;
      piecesSize = m.pieces ? sizeOf(m.pieces) : 0;
      unpackedDone?.({ pieces: m.pieces, parts: () => askParts(), file: askFile, release });
    } else if ('parts' in m) {
      over = true;
      partsAsked?.ok(m.parts);
    } else if ('error' in m) {
      over = true;
      endAll();
      // A failed download fails with its own error, as on the page.
      bytes.then(
        () => {
          const err = new Error(m.error);
          unpackedFailed?.(err);
          partsAsked?.fail(err);
        },
        (err) => unpackedFailed?.(err),
      );
    }
  };
  lead.onerror = (e) => {
    e.preventDefault?.();
    lost();
  };
  // A failed download ends the workers here, whether or not the first one still answers.
  bytes.catch((err) => {
    if (over) return;
    over = true;
    endAll();
    unpackedFailed?.(err);
  });
  send({ id: ID, feed: true, peers }, peers);
  return { downloaded, unpacked };
}
