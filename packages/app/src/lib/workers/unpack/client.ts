// Page side of the unpack worker: one worker per log, ended once it answered.
import { gunzipToBlob } from './gunzip';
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
