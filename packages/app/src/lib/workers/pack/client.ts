// Page side of the pack worker: one worker per carved run, ended once it answered.
import { mark } from '../../diagnostics/trace';
import type { PackAnswer, PackRequest } from './messages';
import { packCarvedRunLog, type PackedRunLog } from './pack';

export type { PackedRunLog } from './pack';

/** The part of a Worker used here, so tests can hand in a fake. */
export interface PackWorkerLike {
  postMessage(message: PackRequest, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror?: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

export function createPackWorker(): PackWorkerLike | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./index.ts', import.meta.url), { type: 'module', name: 'pack' });
}

export interface PackOptions {
  create?: () => PackWorkerLike | null;
  /** How long a worker may take before the page does the work itself; by default generous for the file's size. */
  limitMs?: number;
  setTimer?: (cb: () => void, ms: number) => unknown;
  clearTimer?: (timer: unknown) => void;
}

function readAnswer(a: unknown): PackedRunLog {
  const answer = a as PackAnswer | null;
  if (answer && typeof answer === 'object' && 'error' in answer && typeof answer.error === 'string') throw new Error(answer.error);
  if (!answer || typeof answer !== 'object' || !('count' in answer) || !Number.isSafeInteger(answer.count) || answer.count < 0) {
    throw new Error('pack: the worker gave no answer');
  }
  if (answer.gz !== null && !(answer.gz instanceof ArrayBuffer)) throw new Error('pack: the worker gave no answer');
  return { count: answer.count, gz: answer.gz === null ? null : new Uint8Array(answer.gz) };
}

async function packHere(log: Blob | Uint8Array): Promise<PackedRunLog> {
  return packCarvedRunLog(log instanceof Uint8Array ? log : new Uint8Array(await log.arrayBuffer()));
}

/**
 * Cuts and gzips a carved run's sub-log in a worker, so the page's thread stays free for the run's parse
 * answer meanwhile. Bytes that fill their whole buffer are handed over (the caller's view is left empty);
 * a view of part of a buffer is copied; a Blob is read by the worker. Where no worker can run, or it fails
 * to start, cannot take the message or never answers, the page does the same work itself, unless the bytes
 * were handed over already: then it rejects, and the caller cuts the run from its own copy. A log that
 * cannot be read rejects.
 */
export function packOffThread(log: Blob | Uint8Array, options: PackOptions = {}): Promise<PackedRunLog> {
  let worker: PackWorkerLike | null;
  try {
    worker = (options.create ?? createPackWorker)();
  } catch {
    worker = null;
  }
  if (!worker) return packHere(log);
  const w = worker;
  const setTimer = options.setTimer ?? ((cb, ms) => setTimeout(cb, ms));
  const clearTimer = options.clearTimer ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>));
  const size = log instanceof Uint8Array ? log.byteLength : log.size;
  // About 30 s plus 0.2 s per MB: far beyond a worker that runs at all.
  const limitMs = options.limitMs ?? 30_000 + size / 5_000;
  return new Promise<PackedRunLog>((resolve, reject) => {
    let timer: unknown = null;
    let kept: Blob | Uint8Array | null = log;
    const end = () => {
      if (timer !== null) clearTimer(timer);
      w.onmessage = null;
      if (w.onerror !== undefined) w.onerror = null;
      w.terminate();
    };
    const here = () => {
      end();
      mark('pack-here');
      if (kept === null) reject(new Error('pack: the worker failed after the bytes were handed over'));
      else packHere(kept).then(resolve, reject);
    };
    w.onmessage = (e) => {
      end();
      mark('pack-done');
      try {
        resolve(readAnswer(e.data));
      } catch (err) {
        reject(err);
      }
    };
    w.onerror = (e) => {
      e.preventDefault?.();
      here();
    };
    try {
      const whole = log instanceof Uint8Array && log.byteOffset === 0 && log.byteLength === log.buffer.byteLength && log.buffer instanceof ArrayBuffer;
      const sent = log instanceof Uint8Array ? (whole ? (log.buffer as ArrayBuffer) : log.slice().buffer) : log;
      w.postMessage({ id: 1, log: sent }, sent instanceof ArrayBuffer ? [sent] : []);
      if (whole) kept = null;
      mark('pack-sent');
    } catch {
      here();
      return;
    }
    timer = setTimer(here, limitMs);
  });
}
