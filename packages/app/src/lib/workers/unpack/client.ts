// Page side of the unpack worker: one worker per log, ended once it answered.
import { MAX_INPUT_BYTES } from '../../parser';
import { gunzipToBlob } from './gunzip';
import { groupMembers, inflateMembers, splitMembers, type Member } from './members';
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

/**
 * An unpacked log: its bytes in pieces, in order, when it was unpacked side by side (null for one stream),
 * and its contents as Blobs in order. For pieces the Blobs are made only when `parts` is first called;
 * the workers end once they are. Call it once the pieces are out of the way.
 */
export interface UnpackedLog {
  pieces: ArrayBuffer[] | null;
  parts(): Promise<Blob[]>;
}

/** Workers for a split log: the parse worker starts at the same time, so one core is left to it. */
export function unpackWorkerCount(): number {
  const cores = typeof navigator !== 'undefined' && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 2;
  return Math.max(1, Math.min(4, cores - 1));
}

/**
 * Unpacks gzip bytes that may still be on their way. The workers start at once, so they are ready when the
 * bytes arrive. A file cut into members that carry their lengths is unpacked a run of members per worker:
 * this resolves as soon as every run's bytes are here, and the Blobs follow on request. Any other file
 * goes through `gunzipOffThread` as one stream. Either way a broken file rejects with the whole-file
 * unpack's message.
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
  const endAll = () => {
    for (const w of workers) if (w) endWorker(w);
  };
  try {
    const gz = await bytes;
    const members = splitMembers(gz, MAX_INPUT_BYTES);
    if (!members) {
      endAll();
      const whole = [await gunzipOffThread(gz, create)];
      return { pieces: null, parts: async () => whole };
    }
    const runs = groupMembers(members, workers.length).map((g, i) => unpackGroup(workers[i], gz, g));
    const pieces = await Promise.all(runs.map((r) => r.bytes));
    let parts: Promise<Blob[]> | null = null;
    return {
      pieces,
      parts: () => {
        if (!parts) {
          parts = Promise.all(runs.map((r) => r.blob()));
          void parts.then(endAll, endAll);
        }
        return parts;
      },
    };
  } catch (err) {
    endAll();
    throw err;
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
  bytes: Promise<ArrayBuffer>;
  blob(): Promise<Blob>;
}

/** A run of members unpacked here: the Blob is made before the bytes are handed on. */
async function unpackHere(gz: Uint8Array, group: Member[]): Promise<{ bytes: ArrayBuffer; blob: Blob }> {
  const out = await inflateMembers(gz, group);
  return { blob: new Blob([out as BlobPart]), bytes: out.buffer as ArrayBuffer };
}

/**
 * One run of members in its worker, which answers its bytes, and its Blob when asked. Whatever the worker cannot
 * give (it is missing, fails to start, cannot take the message or is lost between its answers) is
 * unpacked here from the page's own copy of the file. A failure the worker reports rejects both.
 */
function unpackGroup(worker: UnpackWorkerLike | null, gz: Uint8Array, group: Member[]): Piece {
  let local: Promise<{ bytes: ArrayBuffer; blob: Blob }> | null = null;
  const here = () => (local ??= unpackHere(gz, group));
  if (!worker) return { bytes: here().then((p) => p.bytes), blob: () => here().then((p) => p.blob) };
  const w = worker;
  let gotBytes!: (b: ArrayBuffer | Promise<ArrayBuffer>) => void;
  let gotBlob!: (b: Blob | Promise<Blob>) => void;
  let failed!: (err: Error) => void;
  const bytes = new Promise<ArrayBuffer>((resolve, reject) => {
    gotBytes = resolve;
    failed = reject;
  });
  const blob = new Promise<Blob>((resolve) => (gotBlob = resolve));
  // A failure reaches the caller through the bytes; the Blob's copy of it is not needed.
  blob.catch(() => {});
  let stage: 'bytes' | 'blob' | 'done' = 'bytes';
  const quiet = () => {
    stage = 'done';
    w.onmessage = null;
    if (w.onerror !== undefined) w.onerror = null;
  };
  const lost = () => {
    if (stage === 'bytes') {
      gotBytes(here().then((p) => p.bytes));
      gotBlob(here().then((p) => p.blob));
    } else if (stage === 'blob') {
      gotBlob(here().then((p) => p.blob));
    }
    quiet();
  };
  w.onmessage = (e) => {
    const a = e.data as UnpackAnswer;
    if (stage === 'bytes' && a && 'bytes' in a && a.bytes instanceof ArrayBuffer) {
      stage = 'blob';
      gotBytes(a.bytes);
    } else if (stage === 'blob' && a && 'blob' in a && a.blob instanceof Blob) {
      gotBlob(a.blob);
      quiet();
    } else if (stage === 'bytes') {
      const err = new Error(a && 'error' in a && typeof a.error === 'string' ? a.error : 'log could not be unpacked: no answer');
      failed(err);
      gotBlob(Promise.reject(err));
      quiet();
    } else {
      lost();
    }
  };
  w.onerror = (e) => {
    e.preventDefault?.();
    lost();
  };
  const from = group[0].start;
  const last = group[group.length - 1];
  const piece = gz.slice(from, last.start + last.length).buffer;
  const members = group.map((m) => ({ ...m, start: m.start - from }));
  try {
    w.postMessage({ id: 1, gz: piece, members }, [piece]);
  } catch {
    lost();
  }
  let asked = false;
  const ask = () => {
    if (asked || stage !== 'blob') return;
    asked = true;
    try {
      w.postMessage({ id: 1, makeBlob: true }, []);
    } catch {
      lost();
    }
  };
  return {
    bytes,
    blob: () => {
      ask();
      return blob;
    },
  };
}
