// Cuts and gzips a carved run's sub-log straight from its bytes: the header line, then every line after it
// with the log's own breaks. The lines are the history's line index's (non-empty lines, one CR before a
// break dropped) and the header is found as its cut finds it, so the bytes are the same as a save's own.

import { HEADER_SEARCH_LINES, headerLineOf } from '../../logindex/extract';

export interface PackedRunLog {
  /** Non-empty lines in the file, the header's included. */
  count: number;
  /** The gzip of the header line and lines 1 … count − 1; null for a file of fewer than two lines. */
  gz: Uint8Array | null;
}

const LF = 0x0a;
const CR = 0x0d;

const utf8 = new TextDecoder('utf-8');

interface Lines {
  count: number;
  /** The first lines' [start, end) pairs, enough to find the header. */
  head: number[];
  /** Where line 1 starts and the last line ends; −1 with fewer than two lines. */
  secondStart: number;
  lastEnd: number;
}

function hasNonCr(bytes: Uint8Array, from: number, to: number): boolean {
  for (let i = from; i < to; i++) if (bytes[i] !== CR) return true;
  return false;
}

function scanLines(bytes: Uint8Array): Lines {
  const lines: Lines = { count: 0, head: [], secondStart: -1, lastEnd: -1 };
  const take = (start: number, end: number) => {
    if (end <= start || !hasNonCr(bytes, start, end)) return;
    if (lines.count < HEADER_SEARCH_LINES) lines.head.push(start, end);
    if (lines.count === 1) lines.secondStart = start;
    lines.count++;
    lines.lastEnd = end;
  };
  let start = 0;
  let q = bytes.indexOf(LF);
  while (q !== -1) {
    take(start, q > start && bytes[q - 1] === CR ? q - 1 : q);
    start = q + 1;
    q = bytes.indexOf(LF, start);
  }
  const n = bytes.length;
  if (n > start) take(start, bytes[n - 1] === CR ? n - 1 : n);
  return lines;
}

function headerLine(bytes: Uint8Array, lines: Lines): Uint8Array | null {
  for (let i = 0; i < lines.head.length; i += 2) {
    const header = headerLineOf(utf8.decode(bytes.subarray(lines.head[i], lines.head[i + 1])));
    if (header) return header;
  }
  return null;
}

async function gzip(parts: Uint8Array[]): Promise<Uint8Array> {
  const source = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const p of parts) if (p.length > 0) controller.enqueue(p);
      controller.close();
    },
  });
  const out = source.pipeThrough(new CompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>);
  return new Uint8Array(await new Response(out).arrayBuffer());
}

export async function packCarvedRunLog(bytes: Uint8Array): Promise<PackedRunLog> {
  const lines = scanLines(bytes);
  if (lines.count < 2) return { count: lines.count, gz: null };
  const header = headerLine(bytes, lines);
  const body = bytes.subarray(lines.secondStart, lines.lastEnd);
  return { count: lines.count, gz: await gzip(header ? [header, body] : [body]) };
}
