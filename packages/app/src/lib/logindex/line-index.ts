// Maps the log's non-empty lines (the parser core's records, one per line) back to byte offsets in the File.

const LF = 0x0a;
const CR = 0x0d;

/** A growable list of byte offsets; doubles hold any file size exactly. */
class Offsets {
  data = new Float64Array(1024);
  length = 0;
  push(v: number): void {
    if (this.length === this.data.length) {
      const next = new Float64Array(this.data.length * 2);
      next.set(this.data);
      this.data = next;
    }
    this.data[this.length++] = v;
  }
  trim(): Float64Array {
    return this.data.slice(0, this.length);
  }
}

function hasNonCr(bytes: Uint8Array, from: number, to: number): boolean {
  for (let i = from; i < to; i++) if (bytes[i] !== CR) return true;
  return false;
}

export type IndexProgress = (ratio: number) => void;

const utf8 = new TextDecoder('utf-8');

export class LogLineIndex {
  private constructor(
    readonly file: Blob,
    /** Line i covers bytes starts[i] … ends[i] − 1, without its line break. */
    readonly starts: Float64Array,
    readonly ends: Float64Array,
  ) {}

  /** Streams the File once; `progress` gets bytes read / size after every chunk. `signal` stops the read. */
  static async build(file: Blob, progress?: IndexProgress, signal?: AbortSignal): Promise<LogLineIndex> {
    const starts = new Offsets();
    const ends = new Offsets();
    const size = file.size;
    let chunkAt = 0; // absolute offset of the current chunk
    let lineStart = 0;
    let prevLast = -1; // last byte of the previous chunk
    let earlierNonCr = false; // the current line has a non-CR byte in an earlier chunk

    const endLine = (end: number, chunk: Uint8Array) => {
      if (end > lineStart) {
        const from = Math.max(0, lineStart - chunkAt);
        const to = Math.min(chunk.length, end - chunkAt);
        if (earlierNonCr || hasNonCr(chunk, from, to)) {
          starts.push(lineStart);
          ends.push(end);
        }
      }
    };

    const reader = file.stream().getReader();
    try {
      for (;;) {
        signal?.throwIfAborted();
        const { done, value } = await reader.read();
        if (done) break;
        const chunk = value as Uint8Array;
        let q = chunk.indexOf(LF);
        while (q !== -1) {
          const before = q > 0 ? chunk[q - 1] : prevLast;
          endLine(before === CR ? chunkAt + q - 1 : chunkAt + q, chunk);
          lineStart = chunkAt + q + 1;
          earlierNonCr = false;
          q = chunk.indexOf(LF, q + 1);
        }
        if (!earlierNonCr) earlierNonCr = hasNonCr(chunk, Math.max(0, lineStart - chunkAt), chunk.length);
        if (chunk.length > 0) prevLast = chunk[chunk.length - 1];
        chunkAt += chunk.length;
        if (progress && size > 0) progress(Math.min(1, chunkAt / size));
      }
    } finally {
      if (signal?.aborted) await reader.cancel().catch(() => {});
      reader.releaseLock();
    }
    if (chunkAt > lineStart) {
      const end = prevLast === CR ? chunkAt - 1 : chunkAt;
      // The line's bytes were all judged while their chunks were read.
      if (end > lineStart && earlierNonCr) {
        starts.push(lineStart);
        ends.push(end);
      }
    }
    return new LogLineIndex(file, starts.trim(), ends.trim());
  }

  get count(): number {
    return this.starts.length;
  }

  #valid(i: number): boolean {
    return Number.isInteger(i) && i >= 0 && i < this.count;
  }

  /** Line i as UTF-8 text (bad bytes become U+FFFD); empty outside the index. */
  async line(i: number): Promise<string> {
    if (!this.#valid(i)) return '';
    return utf8.decode(await this.file.slice(this.starts[i], this.ends[i]).arrayBuffer());
  }

  /** Lines a … b with the breaks between them as they stand in the File; none after b. */
  async bytesForLines(a: number, b: number): Promise<Uint8Array> {
    const lo = Math.max(0, Math.ceil(a));
    const hi = Math.min(this.count - 1, Math.floor(b));
    if (!(lo <= hi)) return new Uint8Array(0);
    return new Uint8Array(await this.file.slice(this.starts[lo], this.ends[hi]).arrayBuffer());
  }

  /** The line holding byte offset `at`, or of the last line starting before it; −1 before the first. */
  lineAt(at: number): number {
    let lo = 0;
    let hi = this.count - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (this.starts[mid] <= at) {
        found = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    return found;
  }
}
