// A gzip file cut into members that each carry their own length, so they can be unpacked side by side.
import { gunzipToBlob } from './gunzip';

/** One member: where it sits in the file and how many bytes it unpacks to (its trailer's ISIZE). */
export interface Member {
  start: number;
  length: number;
  size: number;
}

/** The extra subfield ("QM") holding a member's whole length, u32 little-endian. */
const FIELD_ID = [0x51, 0x4d];
/** The extra subfield ("QS"), in a file's first header, holding the whole unpacked length, u32 little-endian. */
const SIZE_ID = [0x51, 0x53];
const FEXTRA = 0x04;
// Deflate cannot expand more than about 1032 to 1; a header claiming more lies.
export const MAX_RATIO = 1032;

/**
 * The members of `bytes`, or null unless every member carries its length and they tile the file
 * exactly: then the caller unpacks it as one ordinary gzip stream. Never trusts a size past `maxTotal`.
 */
export function splitMembers(bytes: Uint8Array, maxTotal: number): Member[] | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const members: Member[] = [];
  let total = 0;
  for (let at = 0; at < bytes.byteLength; ) {
    const length = memberLength(bytes, view, at);
    if (length === null || at + length > bytes.byteLength) return null;
    const size = view.getUint32(at + length - 4, true);
    total += size;
    if (size > length * MAX_RATIO || total > maxTotal) return null;
    members.push({ start: at, length, size });
    at += length;
  }
  return members.length > 0 ? members : null;
}

/**
 * The unpacked size the header at the start of `header` announces (its "QS" subfield), or null when it
 * announces none, or 0, or its header cannot be read. Only a hint: the members' own sizes decide.
 */
export function announcedSize(header: Uint8Array): number | null {
  if (header.byteLength < 12 || header[0] !== 0x1f || header[1] !== 0x8b || !(header[3] & FEXTRA)) return null;
  const view = new DataView(header.buffer, header.byteOffset, header.byteLength);
  const end = 12 + view.getUint16(10, true);
  if (end > header.byteLength) return null;
  for (let p = 12; p + 4 <= end; ) {
    const len = view.getUint16(p + 2, true);
    if (header[p] === SIZE_ID[0] && header[p + 1] === SIZE_ID[1] && len === 4 && p + 8 <= end) {
      const size = view.getUint32(p + 4, true);
      return size > 0 ? size : null;
    }
    p += 4 + len;
  }
  return null;
}

/** The length a member at `at` gives in its header, or null when it gives none or a header cannot be read there. */
export function memberLength(bytes: Uint8Array, view: DataView, at: number): number | null {
  if (at + 12 > bytes.byteLength) return null;
  if (bytes[at] !== 0x1f || bytes[at + 1] !== 0x8b || bytes[at + 2] !== 8 || !(bytes[at + 3] & FEXTRA)) return null;
  const end = at + 12 + view.getUint16(at + 10, true);
  if (end > bytes.byteLength) return null;
  for (let p = at + 12; p + 4 <= end; ) {
    const len = view.getUint16(p + 2, true);
    if (bytes[p] === FIELD_ID[0] && bytes[p + 1] === FIELD_ID[1] && len === 4 && p + 8 <= end) {
      const length = view.getUint32(p + 4, true);
      // A header, at least one deflate byte and the 8-byte trailer.
      return length >= end - at + 9 ? length : null;
    }
    p += 4 + len;
  }
  return null;
}

/** Splits members into `parts` runs of neighbours with about equal unpacked sizes. */
export function groupMembers(members: Member[], parts: number): Member[][] {
  const total = members.reduce((s, m) => s + m.size, 0);
  const groups: Member[][] = [];
  let done = 0;
  for (const m of members) {
    const share = Math.min(parts - 1, Math.floor((done * parts) / Math.max(1, total)));
    if (groups.length <= share) groups.push([]);
    groups[groups.length - 1].push(m);
    done += m.size;
  }
  return groups;
}

/**
 * Unpacks the members (their offsets relative to `bytes`) one after another into one buffer of their
 * summed sizes. A member that fails, or unpacks to another size than its trailer says, rejects with the
 * message the whole-file unpack gives for its bytes.
 */
export async function inflateMembers(bytes: Uint8Array, members: Member[]): Promise<Uint8Array> {
  const out = new Uint8Array(members.reduce((s, m) => s + m.size, 0));
  let at = 0;
  for (const m of members) {
    const piece = bytes.subarray(m.start, m.start + m.length);
    const end = at + m.size;
    try {
      at = await inflateInto(piece, out, at, end);
    } catch {
      throw await failureOf(piece);
    }
    if (at !== end) throw await failureOf(piece);
  }
  return out;
}

async function inflateInto(piece: Uint8Array, out: Uint8Array, at: number, end: number): Promise<number> {
  const ds = new DecompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>;
  const writer = ds.writable.getWriter();
  // The read side reports a broken stream; the write side's copy of that error is not needed.
  writer.write(piece).catch(() => {});
  writer.close().catch(() => {});
  const reader = ds.readable.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return at;
    if (at + value.byteLength > end) {
      void reader.cancel().catch(() => {});
      return -1;
    }
    out.set(value, at);
    at += value.byteLength;
  }
}

/**
 * Up to the first `max` bytes a gzip member unpacks to, reading no further than that; fewer when it unpacks
 * to less. Rejects when the bytes are broken before that point.
 */
export async function inflatePrefix(gz: Uint8Array, max: number): Promise<Uint8Array> {
  const ds = new DecompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>;
  const writer = ds.writable.getWriter();
  writer.write(gz).catch(() => {});
  writer.close().catch(() => {});
  const reader = ds.readable.getReader();
  const out = new Uint8Array(max);
  let at = 0;
  try {
    while (at < max) {
      const { done, value } = await reader.read();
      if (done) break;
      const take = Math.min(value.byteLength, max - at);
      out.set(value.subarray(0, take), at);
      at += take;
    }
  } finally {
    void reader.cancel().catch(() => {});
  }
  return out.subarray(0, at);
}

/** The whole-file unpack's own error for these bytes, so a broken sample reads as it always did. */
async function failureOf(piece: Uint8Array): Promise<Error> {
  try {
    await gunzipToBlob(piece);
  } catch (err) {
    return err instanceof Error ? err : new Error(String(err));
  }
  return new Error('log could not be unpacked: a part is not the size its header gives');
}
