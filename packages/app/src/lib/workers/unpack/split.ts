// Unpacking a log across unpack workers, from whichever thread holds its bytes: the page, or the worker that
// downloads the sample. The workers come from the caller (`create`), so this file never starts one itself.
import { MAX_INPUT_BYTES, MAX_PREPARED_LOG_BYTES } from '../../parser';
import { gunzipToBlob } from './gunzip';
import { announcedSize, inflateMembers, MAX_RATIO, memberLength, splitMembers, type Member } from './members';
import type { FeedRequest, UnpackAnswer, UnpackRequest } from './messages';

/** The part of a Worker used here, so tests can hand in a fake. */
export interface UnpackWorkerLike {
  postMessage(message: UnpackRequest | FeedRequest, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror?: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

/**
 * Unpacks gzip bytes into a Blob in a worker, so a large log's inflation never blocks the page; the caller's
 * bytes are copied, not taken. Where no worker can run, or the worker fails to start, it unpacks here.
 */
export function gunzipOffThread(bytes: Uint8Array, create: () => UnpackWorkerLike | null): Promise<Blob> {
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
 * the workers end once they are. Call it once the pieces are out of the way. `release` ends the workers
 * (and the copies they keep) where `parts` was never called; `parts` still works after it, more slowly.
 */
export interface UnpackedLog {
  pieces: ArrayBuffer[] | null;
  parts(): Promise<Blob[]>;
  /** Where present, one File of the parts by that name and type, made off the page's thread; else `parts`. */
  file?(name: string, type: string): Promise<File>;
  release(): void;
}

/** Workers for a split log: the parse worker starts at the same time, so one core is left to it. */
export function unpackWorkerCount(): number {
  const cores = typeof navigator !== 'undefined' && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 2;
  return Math.max(1, Math.min(4, cores - 1));
}

/**
 * An unpacked size a file's header announced, if it is one a file of `total` bytes (0 unknown) can have
 * and no more than is ever laid out ahead; else null.
 */
export function trustedSize(size: number | null, total: number): number | null {
  if (size === null || !(size > 0) || size > MAX_PREPARED_LOG_BYTES) return null;
  return total > 0 && size > total * MAX_RATIO ? null : size;
}

/** Hands the caller's taker each chunk of the file as it arrives, with the file's announced length (0 unknown). */
export type ChunkSource = (take: (chunk: Uint8Array, total?: number) => void) => void;

/**
 * The unpacked size a file of `total` bytes likely has, from its first member's own ratio (its members are cut
 * from one text alike); null when the file announced no length or the guess is past what is ever laid out ahead.
 */
export function guessUnpackedSize(first: Member, total: number): number | null {
  if (!(total > 0) || first.length <= 0) return null;
  const guess = Math.round((first.size / first.length) * total);
  return guess > 0 && guess <= MAX_PREPARED_LOG_BYTES ? guess : null;
}

/**
 * Unpacks gzip bytes that may still be on their way. The workers start at once. A file cut into members
 * that carry their lengths is unpacked a member at a time, the members shared out among the workers in
 * turn; with `chunks`, each member goes out as soon as all its bytes have arrived, while the rest is still
 * downloading. This resolves once every member's bytes are here; the Blobs follow on request. The whole
 * file decides in the end: when its members do not tile it exactly (or there are none), the members sent
 * early are dropped and it goes through `gunzipOffThread` as one stream. Either way a broken file rejects
 * with the whole-file unpack's message. `onGuess` hears, once, the likely unpacked size while the rest is
 * still on its way: the size the file's first header announces, as soon as that header is here (see
 * `trustedSize`), else a guess once the first member is here (see `guessUnpackedSize`), with that member's
 * own bytes (gzip).
 */
export async function unpackLog(
  bytes: Uint8Array | Promise<Uint8Array>,
  create: () => UnpackWorkerLike | null,
  count = unpackWorkerCount(),
  chunks?: ChunkSource,
  onGuess?: (bytes: number, first?: Uint8Array) => void,
): Promise<UnpackedLog> {
  const ports: (WorkerPort | null)[] = [];
  for (let i = 0; i < count; i++) {
    let w: UnpackWorkerLike | null = null;
    try {
      w = create();
    } catch {
      w = null;
    }
    ports.push(w ? new WorkerPort(w) : null);
  }
  const endAll = () => {
    for (const p of ports) p?.end();
  };
  const jobs: Job[] = [];
  const sent: Member[] = [];
  const send = (bytes: Uint8Array, m: Member) => {
    jobs.push(unpackMember(ports.length > 0 ? ports[sent.length % ports.length] : null, bytes, m));
    sent.push(m);
  };
  let total = 0;
  let guessed = false;
  const hint = (size: number | null, first?: Uint8Array) => {
    if (guessed || size === null || !onGuess) return;
    guessed = true;
    try {
      onGuess(size, first);
    } catch {
      // Only a hint.
    }
  };
  // The file's first header may say its unpacked size outright; otherwise the first member's ratio tells it.
  const announced = (header: Uint8Array) => hint(trustedSize(announcedSize(header), total));
  const guess = (bytes: Uint8Array, m: Member) => {
    if (sent.length === 1 && !guessed && onGuess) hint(guessUnpackedSize(m, total), bytes);
  };
  const scanner = chunks ? new MemberScanner(MAX_INPUT_BYTES, (b, m) => (send(b, m), guess(b, m)), announced) : null;
  if (scanner && chunks)
    chunks((c, announced) => {
      if (announced && announced > 0) total = announced;
      scanner.push(c);
    });
  try {
    const gz = await bytes;
    scanner?.stop();
    const members = splitMembers(gz, MAX_INPUT_BYTES);
    const agrees = members !== null && sent.every((m, k) => m.start === members[k]?.start && m.length === members[k].length && m.size === members[k].size);
    if (!members || !agrees) {
      endAll();
      const whole = [await gunzipOffThread(gz, create)];
      return { pieces: null, parts: async () => whole, release: () => {} };
    }
    for (const m of members.slice(sent.length)) send(gz.subarray(m.start, m.start + m.length), m);
    const pieces = await Promise.all(jobs.map((j) => j.bytes));
    let parts: Promise<Blob[]> | null = null;
    return {
      pieces,
      parts: () => {
        if (!parts) {
          parts = Promise.all(jobs.map((j) => j.blob()));
          void parts.then(endAll, endAll);
        }
        return parts;
      },
      // A lost port makes each member's Blob here, from its own gzip bytes.
      release: () => {
        if (!parts) endAll();
      },
    };
  } catch (err) {
    endAll();
    throw err;
  }
}

/**
 * Finds whole members in a file arriving in chunks and sends each on as soon as all its bytes are here,
 * under the same header, ratio and size rules as `splitMembers`. It stops at the first member it cannot
 * read; the whole file then decides.
 */
class MemberScanner {
  readonly #chunks: Uint8Array[] = [];
  /** File offset of the first kept chunk, of the bytes received so far, and of the next member. */
  #base = 0;
  #have = 0;
  #next = 0;
  #total = 0;
  #stopped = false;
  #headerHeard = false;

  constructor(
    readonly maxTotal: number,
    readonly send: (bytes: Uint8Array, member: Member) => void,
    /** Hears the file's first header (its fixed part and extra field) once it is here. */
    readonly onFirstHeader?: (header: Uint8Array) => void,
  ) {}

  stop(): void {
    this.#stopped = true;
    this.#chunks.length = 0;
  }

  push(chunk: Uint8Array): void {
    if (this.#stopped) return;
    this.#chunks.push(chunk);
    this.#have += chunk.byteLength;
    for (;;) {
      if (this.#have - this.#next < 12) return;
      const fixed = this.#copy(this.#next, this.#next + 12);
      const headerEnd = this.#next + 12 + (fixed[10] | (fixed[11] << 8));
      if (this.#have < headerEnd) return;
      const header = this.#copy(this.#next, headerEnd);
      if (this.#next === 0 && !this.#headerHeard) {
        this.#headerHeard = true;
        this.onFirstHeader?.(header);
      }
      const length = memberLength(header, new DataView(header.buffer), 0);
      if (length === null) return this.stop();
      if (this.#have < this.#next + length) return;
      const bytes = this.#copy(this.#next, this.#next + length);
      const size = new DataView(bytes.buffer).getUint32(length - 4, true);
      this.#total += size;
      if (size > length * MAX_RATIO || this.#total > this.maxTotal) return this.stop();
      this.send(bytes, { start: this.#next, length, size });
      this.#next += length;
      this.#drop();
    }
  }

  /** The file's bytes [from, to) in a new buffer of their own. */
  #copy(from: number, to: number): Uint8Array {
    const out = new Uint8Array(to - from);
    let at = this.#base;
    for (const c of this.#chunks) {
      const lo = Math.max(from, at);
      const hi = Math.min(to, at + c.byteLength);
      if (lo < hi) out.set(c.subarray(lo - at, hi - at), lo - from);
      at += c.byteLength;
      if (at >= to) break;
    }
    return out;
  }

  /** Lets go of chunks wholly before the next member. */
  #drop(): void {
    while (this.#chunks.length > 0 && this.#base + this.#chunks[0].byteLength <= this.#next) {
      this.#base += this.#chunks[0].byteLength;
      this.#chunks.shift();
    }
  }
}

/** Ends a worker and drops its handlers, so nothing it still posts reaches the page. */
export function endWorker(w: UnpackWorkerLike): void {
  w.onmessage = null;
  if (w.onerror !== undefined) w.onerror = null;
  try {
    w.terminate();
  } catch {
    // Already ended.
  }
}

/**
 * One worker's open requests by id. When the worker fails or cannot take a message, it counts as lost:
 * every open request, and every later one, answers null, and the caller does the work here.
 */
class WorkerPort {
  readonly #open = new Map<number, (a: UnpackAnswer | null) => void>();
  #lost = false;
  #ids = 0;

  constructor(readonly worker: UnpackWorkerLike) {
    worker.onmessage = (e) => {
      const a = e.data as UnpackAnswer | null;
      const answer = a && typeof a === 'object' && typeof a.id === 'number' ? this.#open.get(a.id) : undefined;
      if (!answer || !a) return;
      this.#open.delete(a.id);
      answer(a);
    };
    worker.onerror = (e) => {
      e.preventDefault?.();
      this.#lose();
    };
  }

  newId(): number {
    return ++this.#ids;
  }

  ask(id: number, message: UnpackRequest, transfer: Transferable[]): Promise<UnpackAnswer | null> {
    if (this.#lost) return Promise.resolve(null);
    return new Promise((resolve) => {
      this.#open.set(id, resolve);
      try {
        this.worker.postMessage(message, transfer);
      } catch {
        this.#lose();
      }
    });
  }

  end(): void {
    this.#lost = true;
    this.#open.clear();
    endWorker(this.worker);
  }

  #lose(): void {
    this.#lost = true;
    const open = [...this.#open.values()];
    this.#open.clear();
    for (const answer of open) answer(null);
  }
}

interface Job {
  bytes: Promise<ArrayBuffer>;
  blob(): Promise<Blob>;
}

/** A member unpacked here: the Blob is made before the bytes are handed on. */
async function unpackHere(bytes: Uint8Array, member: Member): Promise<{ bytes: ArrayBuffer; blob: Blob }> {
  const out = await inflateMembers(bytes, [{ ...member, start: 0 }]);
  return { blob: new Blob([out as BlobPart]), bytes: out.buffer as ArrayBuffer };
}

/**
 * One member (`bytes` are its own) in a worker, which answers its bytes, and its Blob when asked. What the
 * worker cannot give (it is missing, fails, cannot take the message or is lost between its answers) is
 * unpacked here. A failure the worker reports rejects with its message.
 */
function unpackMember(port: WorkerPort | null, bytes: Uint8Array, member: Member): Job {
  let local: Promise<{ bytes: ArrayBuffer; blob: Blob }> | null = null;
  const here = () => (local ??= unpackHere(bytes, member));
  if (!port) {
    const out = here();
    out.catch(() => {});
    return { bytes: out.then((p) => p.bytes), blob: () => here().then((p) => p.blob) };
  }
  const id = port.newId();
  const gz = bytes.slice().buffer;
  const answered = port.ask(id, { id, gz, members: [{ ...member, start: 0 }] }, [gz]).then((a) => {
    if (a === null) return here().then((p) => p.bytes);
    if ('bytes' in a && a.bytes instanceof ArrayBuffer) return a.bytes;
    throw new Error('error' in a && typeof a.error === 'string' ? a.error : 'log could not be unpacked: no answer');
  });
  answered.catch(() => {});
  let blob: Promise<Blob> | null = null;
  return {
    bytes: answered,
    blob: () =>
      (blob ??= answered.then(async () => {
        if (local) return (await local).blob;
        const a = await port.ask(id, { id, makeBlob: true }, []);
        return a && 'blob' in a && a.blob instanceof Blob ? a.blob : (await here()).blob;
      })),
  };
}
