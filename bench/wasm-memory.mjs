// The parser module's memory for one log, and what the core's interface and the store's widths force of it;
// and the cost of touching fresh wasm memory alone. Shared by the parser and worker benchmarks.

// Bytes per record of the 16 record columns plus its side offset, and per side value of the side columns (its
// name's field number, kind and one 4-byte slot; a double in its own column, an integer beyond 32 bits and a name
// that is no field's each listed with its side index). Earlier modules: 8-byte unit flag and school columns (no
// record_wide_len), a 4-byte name (no side_field_ptr), and before that one 8-byte slot per value (no side_float_len).
const RECORD_BYTES = 8 + 4 + 1 + 1 + (4 + 4 + 4 + 4) * 2 + 4 + 4 + 4 + 8 + 4;
const RECORD_BYTES_WIDE_FLAGS = 8 + 4 + 1 + 1 + (4 + 4 + 8 + 8) * 2 + 4 + 4 + 8 + 8 + 4;
const SIDE_BYTES = 1 + 1 + 4;
const SIDE_BYTES_WIDE_NAMES = 4 + 1 + 4;
const SIDE_BYTES_BEFORE = 4 + 1 + 8;
/** The block the worker feeds a log's pieces through (lib/parser's WINDOW_BYTES). */
const WINDOW = 1024 * 1024;
const PAGE = 65536;

/** The store's columns at the widths the layout fixes, as the module reports their lengths after a parse. */
export function storeBytes(x) {
  const count = x.event_count() >>> 0;
  return (
    (x.record_wide_len ? count * RECORD_BYTES + (x.record_wide_len() >>> 0) * 12 : count * RECORD_BYTES_WIDE_FLAGS) +
    4 +
    (x.side_float_len
      ? (x.side_len() >>> 0) * (x.side_field_ptr ? SIDE_BYTES : SIDE_BYTES_WIDE_NAMES) +
        (x.side_float_len() >>> 0) * 8 +
        (x.side_wide_len() >>> 0) * 12 +
        (x.side_other_len ? (x.side_other_len() >>> 0) * 8 : 0)
      : (x.side_len() >>> 0) * SIDE_BYTES_BEFORE) +
    (x.intern_bytes_len() >>> 0) +
    ((x.intern_count() >>> 0) + 1) * 4 +
    (x.actor_count() >>> 0) * 8 +
    (x.spell_count() >>> 0) * 8
  );
}

/** Feeds the log to the module as the worker does: each piece copied into one block of `window` bytes. */
export function parseInPieces(x, bytes, window = WINDOW) {
  const at = x.alloc(window);
  x.parse_begin(bytes.length);
  for (let from = 0; from < bytes.length; from += window) {
    const piece = bytes.subarray(from, Math.min(bytes.length, from + window));
    new Uint8Array(x.memory.buffer, at, piece.length).set(piece);
    x.parse_feed(at, piece.length);
  }
  const n = x.parse_end();
  x.dealloc(at, window);
  return n;
}

/**
 * One fresh instance, the worker's sequence (reset, then the log fed in pieces through one block, or, for a
 * module without that entry, alloc the log, copy it in and parse it whole): the memory the module grew, and the
 * floor — the store at its column widths beside what the interface makes the module hold of the log (the
 * block, or the whole log).
 */
export async function moduleMemory(wasm, bytes) {
  const { instance } = await WebAssembly.instantiate(wasm, {});
  const x = instance.exports;
  const initial = x.memory.buffer.byteLength;
  x.reset();
  let held = bytes.length;
  if (x.parse_begin) {
    held = Math.min(WINDOW, Math.max(1, bytes.length));
    parseInPieces(x, bytes, held);
  } else {
    const at = x.alloc(bytes.length);
    if (bytes.length && !at) throw new Error('out of memory for the input');
    new Uint8Array(x.memory.buffer, at, bytes.length).set(bytes);
    x.parse(at, bytes.length);
    x.dealloc(at, bytes.length);
  }
  return { grown: x.memory.buffer.byteLength - initial, forced: held + storeBytes(x), held, records: x.event_count() >>> 0 };
}

/** Grows a new wasm memory by `bytes` and writes one byte per 4 KiB page, as a first parse's store does: ms. */
export function touchFresh(bytes) {
  const pages = Math.ceil(bytes / PAGE);
  const t0 = performance.now();
  const memory = new WebAssembly.Memory({ initial: 1, maximum: pages + 1 });
  memory.grow(pages);
  const u8 = new Uint8Array(memory.buffer);
  for (let i = PAGE; i < u8.length; i += 4096) u8[i] = 1;
  return performance.now() - t0;
}
