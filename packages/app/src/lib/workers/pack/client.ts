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

async function packHere(file: Blob, bytes: Uint8Array | null): Promise<PackedRunLog> {
  return packCarvedRunLog(bytes ?? new Uint8Array(await file.arrayBuffer()));
}

/**
 * Cuts and gzips a carved run's sub-log in a worker, so the page's thread stays free for the run's parse
 * answer meanwhile. `bytes`, when given, are the file's own and are handed over (the caller's view is left
 * empty); without them the worker reads the file. Where no worker can run, or it fails to start, crashes or
 * never answers, the page does the same work itself. A log that cannot be read rejects.
 */
export function packOffThread(file: Blob, bytes: Uint8Array | null = null, options: PackOptions = {}): Promise<PackedRunLog> {
  let worker: PackWorkerLike | null;
  try {
    worker = (options.create ?? createPackWorker)();
  } catch {
    worker = null;
  }
  if (!worker) return packHere(file, bytes);
  const w = worker;
  const setTimer = options.setTimer ?? ((cb, ms) => setTimeout(cb, ms));
  const clearTimer = options.clearTimer ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>));
  // About 30 s plus 0.2 s per MB: far beyond a worker that runs at all.
  const limitMs = options.limitMs ?? 30_000 + file.size / 5_000;
  return new Promise<PackedRunLog>((resolve, reject) => {
    let timer: unknown = null;
    let kept = bytes;
    const end = () => {
      if (timer !== null) clearTimer(timer);
      w.onmessage = null;
      if (w.onerror !== undefined) w.onerror = null;
      w.terminate();
    };
    const here = () => {
      end();
      mark('pack-here');
      packHere(file, kept).then(resolve, reject);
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
      // A view of part of a buffer is copied; a whole one is handed over, and the page reads the file if it must.
      const whole = bytes !== null && bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer;
      const log = bytes === null ? file : whole ? (bytes.buffer as ArrayBuffer) : bytes.slice().buffer;
      w.postMessage({ id: 1, log }, log instanceof ArrayBuffer ? [log] : []);
      if (whole) kept = null;
      mark('pack-sent');
    } catch {
      here();
      return;
    }
    timer = setTimer(here, limitMs);
  });
}
