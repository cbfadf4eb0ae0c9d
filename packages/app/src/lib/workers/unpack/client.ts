// Page side of the unpack worker: one worker per log, ended once it answered.
import { MAX_INPUT_BYTES } from '../../parser';
import { gunzipToBlob } from './gunzip';
import { groupMembers, inflateMembers, joinPieces, splitMembers, type Member } from './members';
import type { UnpackAnswer, UnpackRequest } from './messages';

/** The part of a Worker used here, so tests can hand in a fake. */
export interface UnpackWorkerLike {
  postMessage(message: UnpackRequest, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror?: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

export function createUnpackWorker(): UnpackWorkerLike | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./index.ts', import.meta.url), { type: 'module', name: 'unpack' });
}

/**
 * Unpacks gzip bytes into a Blob in a worker, so a large log's inflation never blocks the page; the caller's
 * bytes are copied, not taken. Where no worker can run, or the worker fails to start, it unpacks here.
 */
export function gunzipOffThread(bytes: Uint8Array, create: () => UnpackWorkerLike | null = createUnpackWorker): Promise<Blob> {
  let worker: UnpackWorkerLike | null;
  try {
    worker = create();
  } catch {
    worker = null;
  }
  if (!worker) return gunzipToBlob(bytes);
  const w = worker;
  return new Promise<Blob>((resolve, reject) => {
    const end = () => {
      w.onmessage = null;
      if (w.onerror !== undefined) w.onerror = null;
      w.terminate();
    };
    w.onmessage = (e) => {
      const a = e.data as UnpackAnswer;
      end();
      if (a && 'blob' in a && a.blob instanceof Blob) resolve(a.blob);
      else reject(new Error(a && 'error' in a && typeof a.error === 'string' ? a.error : 'log could not be unpacked: no answer'));
    };
    w.onerror = (e) => {
      e.preventDefault?.();
      end();
      gunzipToBlob(bytes).then(resolve, reject);
    };
    const gz = bytes.slice().buffer;
    try {
      w.postMessage({ id: 1, gz }, [gz]);
    } catch {
      end();
      gunzipToBlob(bytes).then(resolve, reject);
    }
  });
}

/** An unpacked log: its contents as Blobs in order, and the same bytes whole when they were unpacked in pieces. */
export interface UnpackedLog {
  parts: Blob[];
  bytes: ArrayBuffer | null;
}

/** Workers for a split log: the parse worker starts at the same time, so one core is left to it. */
export function unpackWorkerCount(): number {
  const cores = typeof navigator !== 'undefined' && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 2;
  return Math.max(1, Math.min(4, cores - 1));
}

/**
 * Unpacks gzip bytes that may still be on their way. The workers start at once, so they are ready when the
 * bytes arrive. A file cut into members that carry their lengths is unpacked a run of members per worker,
 * and the first worker joins the pieces; any other file goes through `gunzipOffThread` as one stream.
 * Either way a broken file rejects with the whole-file unpack's message.
 */
export async function unpackLog(
  bytes: Uint8Array | Promise<Uint8Array>,
  create: () => UnpackWorkerLike | null = createUnpackWorker,
  count = unpackWorkerCount(),
): Promise<UnpackedLog> {
  const workers: (UnpackWorkerLike | null)[] = [];
  for (let i = 0; i < count; i++) {
    try {
      workers.push(create());
    } catch {
      workers.push(null);
    }
  }
  try {
    const gz = await bytes;
    const members = splitMembers(gz, MAX_INPUT_BYTES);
    if (!members) {
      for (const w of workers) if (w) endWorker(w);
      return { parts: [await gunzipOffThread(gz, create)], bytes: null };
    }
    const groups = groupMembers(members, workers.length);
    const pieces = await Promise.all(groups.map((g, i) => unpackGroup(workers[i], gz, g)));
    const parts = pieces.map((p) => p.blob);
    if (pieces.length === 1) return { parts, bytes: pieces[0].bytes };
    // A worker that answered is alive to join; when none did, the join runs here.
    const joiner = pieces.find((p) => p.by !== null)?.by ?? null;
    return { parts, bytes: await joinOffThread(joiner, pieces.map((p) => p.bytes)) };
  } finally {
    for (const w of workers) if (w) endWorker(w);
  }
}

function endWorker(w: UnpackWorkerLike): void {
  w.onmessage = null;
  if (w.onerror !== undefined) w.onerror = null;
  try {
    w.terminate();
  } catch {
    // Already ended.
  }
}

interface Piece {
  blob: Blob;
  bytes: ArrayBuffer;
  /** The worker that unpacked it; null when it was unpacked here. */
  by: UnpackWorkerLike | null;
}

async function unpackHere(gz: Uint8Array, group: Member[]): Promise<Piece> {
  const out = await inflateMembers(gz, group);
  return { blob: new Blob([out as BlobPart]), bytes: out.buffer as ArrayBuffer, by: null };
}

/**
 * Answers the worker's one reply, or runs `here` when the worker is missing, fails to start or cannot
 * take the message. The worker is left running for the caller to end.
 */
function ask<T>(worker: UnpackWorkerLike | null, message: UnpackRequest, transfer: Transferable[], take: (a: UnpackAnswer) => T | null, here: () => Promise<T>): Promise<T> {
  if (!worker) return here();
  const w = worker;
  return new Promise<T>((resolve, reject) => {
    const quiet = () => {
      w.onmessage = null;
      if (w.onerror !== undefined) w.onerror = null;
    };
    w.onmessage = (e) => {
      quiet();
      const a = e.data as UnpackAnswer;
      const got = a ? take(a) : null;
      if (got !== null) resolve(got);
      else reject(new Error(a && 'error' in a && typeof a.error === 'string' ? a.error : 'log could not be unpacked: no answer'));
    };
    w.onerror = (e) => {
      e.preventDefault?.();
      quiet();
      here().then(resolve, reject);
    };
    try {
      w.postMessage(message, transfer);
    } catch {
      quiet();
      here().then(resolve, reject);
    }
  });
}

/** One run of members in its worker, or on this thread when the worker cannot do it. */
function unpackGroup(worker: UnpackWorkerLike | null, gz: Uint8Array, group: Member[]): Promise<Piece> {
  const from = group[0].start;
  const last = group[group.length - 1];
  const piece = gz.slice(from, last.start + last.length).buffer;
  const members = group.map((m) => ({ ...m, start: m.start - from }));
  return ask(
    worker,
    { id: 1, gz: piece, members },
    [piece],
    (a) => ('blob' in a && a.blob instanceof Blob && a.bytes instanceof ArrayBuffer ? { blob: a.blob, bytes: a.bytes, by: worker } : null),
    () => unpackHere(gz, group),
  );
}

/**
 * The pieces as one buffer, joined in a worker so the page's thread does not copy the whole log. The pieces
 * are handed over: when that worker fails after taking them there are no bytes, and the parse reads the Blobs.
 */
async function joinOffThread(worker: UnpackWorkerLike | null, pieces: ArrayBuffer[]): Promise<ArrayBuffer | null> {
  try {
    return await ask(
      worker,
      { id: 2, join: pieces },
      pieces,
      (a) => ('joined' in a && a.joined instanceof ArrayBuffer ? a.joined : null),
      // A handed-over piece reads as empty; an empty log takes the Blobs' road just the same.
      async () => (pieces.some((p) => p.byteLength === 0) ? null : joinPieces(pieces)),
    );
  } catch {
    return null;
  }
}
