// The one boundary to the wasm parser core: its exports, constants, loading and the copy-in.
// Column views over a parse live in ./layout. Layout and a worked example: parser/LAYOUT.md.
import functionList from '../../../../../parser/wasm-exports.json';

/** The function exports, from the list the native build checks the module against. */
export const CORE_FUNCTIONS: readonly string[] = functionList;
/** The complete export set: functions, memory and the two toolchain globals. */
export const CORE_EXPORTS: readonly string[] = [...CORE_FUNCTIONS, 'memory', '__data_end', '__heap_base'];

/** Record kinds of the `recordKind` column. */
export const RecordKind = { ERROR: 0, EVENT: 1, HEADER: 2 } as const;
/** Side-value kinds of the `sideKind` column. */
export const SideKind = { NULL: 0, INT: 1, FLOAT: 2, BOOL: 3, STRING: 4, INT_ARRAY: 5 } as const;
export type SideKind = (typeof SideKind)[keyof typeof SideKind];
/** The format id of records with the advanced block. */
export const ADVANCED = 2;
/** The absent spell id (smallest i32). */
export const ABSENT_SPELL_ID = -2147483648;

/** A Blob is read in slices of this size. */
export const SLICE_BYTES = 8 * 1024 * 1024;
export const TOO_LARGE = 'log too large to parse in memory';
// alloc takes an i32 size; anything larger would wrap.
export const MAX_INPUT_BYTES = 2 ** 31 - 1;
/**
 * The largest log a parse takes. The record store it fills (about 1.0 to 1.2 times the log, more for a log of
 * short lines) lives in the module's 32-bit memory of at most 4 GiB, and a parse of the whole buffer holds the log
 * there beside it, so a larger log could run out of memory part way through.
 */
export const MAX_LOG_BYTES = 1024 * 1024 * 1024;

/** Why a log of this many bytes is refused, naming the limit; both in MiB, the unit the limit is set in. */
export function tooLargeMessage(bytes: number): string {
  const mib = (n: number) => `${n.toLocaleString('en-US')} MiB`;
  // Rounded up: a log just over the limit must not read as the limit itself.
  return `log too large: it is ${mib(Math.ceil(bytes / 2 ** 20))}, and logs of up to ${mib(MAX_LOG_BYTES / 2 ** 20)} can be opened`;
}

type Getter = () => number;
/** The raw exports. All integers are i32; addresses are byte offsets into `memory`. */
export interface CoreExports {
  memory: WebAssembly.Memory;
  /** Where the allocator's memory starts (the toolchain's global). */
  __heap_base?: WebAssembly.Global;
  reset(): void;
  /** 0 for size 0; for a non-zero size, 0 means out of memory. Sizes >= 2^31 trap. */
  alloc(size: number): number;
  dealloc(address: number, size: number): void;
  /** Returns the record count. */
  parse(address: number, length: number): number;
  /** The same parse in pieces: `parse_begin` with the log's size, `parse_feed` each piece in order, `parse_end` gives the record count. */
  parse_begin(totalLength: number): void;
  parse_feed(address: number, length: number): void;
  parse_end(): number;
  event_count: Getter;
  side_len: Getter;
  intern_count: Getter;
  intern_bytes_len: Getter;
  actor_count: Getter;
  spell_count: Getter;
  col_ts_ptr: Getter;
  col_event_type_ptr: Getter;
  col_record_kind_ptr: Getter;
  col_format_ptr: Getter;
  col_source_guid_ptr: Getter;
  col_source_name_ptr: Getter;
  col_source_flags_ptr: Getter;
  col_source_raid_ptr: Getter;
  col_target_guid_ptr: Getter;
  col_target_name_ptr: Getter;
  col_target_flags_ptr: Getter;
  col_target_raid_ptr: Getter;
  col_spell_id_ptr: Getter;
  col_spell_name_ptr: Getter;
  col_spell_school_ptr: Getter;
  col_amount_ptr: Getter;
  record_wide_len: Getter;
  record_wide_ptr: Getter;
  record_wide_at_ptr: Getter;
  side_offsets_ptr: Getter;
  side_field_ptr: Getter;
  field_count: Getter;
  field_names_ptr: Getter;
  side_other_len: Getter;
  side_other_name_ptr: Getter;
  side_other_at_ptr: Getter;
  side_kind_ptr: Getter;
  side_value_ptr: Getter;
  side_float_len: Getter;
  side_float_ptr: Getter;
  side_wide_len: Getter;
  side_wide_ptr: Getter;
  side_wide_at_ptr: Getter;
  intern_bytes_ptr: Getter;
  intern_offsets_ptr: Getter;
  actor_guid_ptr: Getter;
  actor_name_ptr: Getter;
  spell_id_ptr: Getter;
  spell_name_ptr: Getter;
}

/** Instantiates the module (no imports) from its bytes or a compiled module. */
export async function instantiateCore(source: BufferSource | WebAssembly.Module): Promise<CoreExports> {
  const module = source instanceof WebAssembly.Module ? source : await WebAssembly.compile(source);
  const instance = await WebAssembly.instantiate(module, {});
  return instance.exports as unknown as CoreExports;
}

export function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message || err.name;
  return String(err);
}

/** Reserves the input block; 0 for a non-zero size means the core's memory could not grow. */
export function reserveInput(core: CoreExports, n: number): number {
  if (n > MAX_LOG_BYTES) throw new Error(tooLargeMessage(n));
  let address: number;
  try {
    address = core.alloc(n);
  } catch {
    throw new Error(TOO_LARGE);
  }
  if (n > 0 && address === 0) throw new Error(TOO_LARGE);
  return address;
}

/** Writes bytes into the reserved block at offset `at`; the memory is looked up each time since it may grow. */
export function copyIn(core: CoreExports, address: number, at: number, bytes: Uint8Array): void {
  new Uint8Array(core.memory.buffer, address + at, bytes.byteLength).set(bytes);
}

/** Parses the block and gives it back; a trap comes out as an error with the core's words. */
export function parseInput(core: CoreExports, address: number, n: number): number {
  try {
    return core.parse(address, n);
  } catch (err) {
    throw new Error(`parser core failed: ${messageOf(err)}`);
  } finally {
    try {
      core.dealloc(address, n);
    } catch {
      // A trapped core is dropped by its owner.
    }
  }
}

/** Drops the previous log and parses bytes already in page memory; returns the record count. */
export function parseBytes(core: CoreExports, bytes: Uint8Array): number {
  core.reset();
  const address = reserveInput(core, bytes.byteLength);
  copyIn(core, address, 0, bytes);
  return parseInput(core, address, bytes.byteLength);
}

/**
 * Memory a parse in pieces writes per byte of log, up to its highest page, at the least: the store's columns and
 * the small block the pieces go through (0.98 on the sample's generator, 1.06–1.15 on the real logs; the record
 * columns are reserved with a margin over the first piece's line count and the side columns for one value per
 * 12 bytes, and those reserves' tails are never written, so touching further ahead would only hold memory).
 */
export const PARSE_BYTES_PER_LOG_BYTE = 0.95;
/** Memory is laid out ahead for at most a log this large: a wrong size would hold that memory for nothing. */
export const MAX_PREPARED_LOG_BYTES = 256 * 1024 * 1024;
const PAGE = 4096;

/** Pages are touched this many bytes at a time between the pauses of `prepareCoreInSlices`. */
export const PREPARE_SLICE_BYTES = 4 * 1024 * 1024;

/**
 * Grows the core's memory to what a parse of `logBytes` will write and touches every new page, then
 * frees it: the parse's own blocks are carved from that free block, so its page faults are paid here,
 * ahead of it (while a download runs, say). Memory the core already has counts, so a core that parsed a
 * log as large before grows nothing; a size past `MAX_PREPARED_LOG_BYTES` counts as that. With `empty` (the
 * core holds no log, so all its memory is free) the block is the whole of it: a smaller one would be carved
 * from memory freed earlier (a warm-up's, say) and the memory would not grow. Returns the bytes touched: 0
 * when there is nothing to do or the memory cannot grow (the parse then grows it as usual). A trap is
 * thrown to the caller.
 */
export function prepareCore(core: CoreExports, logBytes: number, empty = false): number {
  const steps = layOut(core, logBytes, empty);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/**
 * `prepareCore`, pausing after each slice of pages until `goOn` settles: false stops it there, the rest
 * left untouched (the memory is grown all the same; the parse faults those pages in as it writes them).
 * Returns the bytes touched.
 */
export async function prepareCoreInSlices(core: CoreExports, logBytes: number, empty: boolean, goOn: () => Promise<boolean>): Promise<number> {
  const steps = layOut(core, logBytes, empty);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
    let more = false;
    try {
      more = await goOn();
    } finally {
      if (!more) steps.return(0);
    }
    if (!more) return step.value;
  }
}

/** The layout, yielding the bytes touched so far after each slice; frees its block however it ends. */
function* layOut(core: CoreExports, logBytes: number, empty: boolean): Generator<number, number> {
  if (!Number.isFinite(logBytes) || logBytes <= 0) return 0;
  const want = Math.ceil(Math.min(logBytes, MAX_PREPARED_LOG_BYTES) * PARSE_BYTES_PER_LOG_BYTE);
  const base = Number(core.__heap_base?.value ?? 0);
  const have = core.memory.buffer.byteLength - base;
  if (want - have < PAGE) return 0;
  const extra = empty ? want : want - have;
  const address = core.alloc(extra);
  if (address === 0) return 0;
  try {
    for (let from = 0; from < extra; from += PREPARE_SLICE_BYTES) {
      const to = Math.min(extra, from + PREPARE_SLICE_BYTES);
      // Looked up per slice: the memory may have grown between two.
      const pages = new Uint8Array(core.memory.buffer, address + from, to - from);
      // One write per page is what faults it in; the block is free, so what is written does not matter.
      for (let at = 0; at < to - from; at += PAGE) pages[at] = 0;
      if (to < extra) yield to;
    }
  } finally {
    core.dealloc(address, extra);
  }
  return extra;
}

/**
 * How much of a log's start a warm-up parses: enough for the engine to compile the parse's hot code with its
 * optimising tier, which it does in the background once code has run a while. A first parse otherwise runs
 * whole in the baseline code it started in (about twice as slow on the sample), since a running call never
 * switches.
 */
export const WARM_UP_BYTES = 1024 * 1024;

/** Parses the start of a log once and drops the result, leaving the core empty. A trap is thrown to the caller. */
export function warmUpCore(core: CoreExports, start: Uint8Array): void {
  parseBytes(core, start.subarray(0, WARM_UP_BYTES));
  core.reset();
}

/** A log as one gzip stream (a saved run's log.gz): it is unpacked as it is parsed, never whole in memory. */
export interface GzipPayload {
  gzip: ArrayBuffer;
}

/** A file, its bytes, its bytes in pieces one after another (a log unpacked side by side), or its gzip. */
export type InputPayload = Blob | ArrayBuffer | ArrayBuffer[] | GzipPayload;

export function isGzipPayload(x: unknown): x is GzipPayload {
  return typeof x === 'object' && x !== null && !Array.isArray(x) && (x as GzipPayload).gzip instanceof ArrayBuffer;
}

/**
 * A gzip stream that does not unpack, in plain words. The engines' own texts mislead: WebKit calls a file cut
 * short "Extra bytes past the end", and the others name zlib's internals.
 */
export const DAMAGED_GZIP = 'the compressed file is cut short or damaged';

/** Why an unpack failed: a broken stream in plain words; only running out of memory keeps its own. */
export function unpackFailure(err: unknown): string {
  return err instanceof RangeError ? messageOf(err) : DAMAGED_GZIP;
}

/** Deflate cannot expand more than about 1032 to 1: a trailer claiming more lies. */
const MAX_INFLATE_RATIO = 1032;

/**
 * The unpacked size a gzip stream's trailer gives (modulo 2^32), or 0 when it cannot be one: only a hint, the
 * bytes that come out decide.
 */
export function gzipSizeHint(gz: ArrayBuffer): number {
  if (gz.byteLength < 18) return 0;
  const size = new DataView(gz, gz.byteLength - 4, 4).getUint32(0, true);
  return size > gz.byteLength * MAX_INFLATE_RATIO ? 0 : Math.min(size, MAX_LOG_BYTES);
}

/** The payload's size; for gzip the trailer's hint (see `gzipSizeHint`). */
export function payloadSize(payload: InputPayload): number {
  if (Array.isArray(payload)) return payload.reduce((s, p) => s + p.byteLength, 0);
  if (payload instanceof ArrayBuffer) return payload.byteLength;
  if (isGzipPayload(payload)) return gzipSizeHint(payload.gzip);
  return payload.size;
}

/**
 * Copies the payload to `address`; a Blob goes in 8 MiB slices so it is never whole in page memory.
 * `onRead` gets the share copied after each piece (nothing for an empty Blob).
 */
export async function copyPayloadIn(
  core: CoreExports,
  address: number,
  payload: InputPayload,
  onRead: (ratio: number) => void,
): Promise<void> {
  await readPayload(payload, (at, bytes) => copyIn(core, address, at, bytes), onRead);
}

/**
 * Hands the payload's bytes to `put` in order, each with its offset; a Blob through one reused 8 MiB
 * buffer as its bytes arrive, each piece valid only during the call. `onRead` gets the share read after each
 * piece, or each 8 MiB slice of a Blob (nothing for an empty Blob).
 */
async function readPayload(payload: InputPayload, put: (at: number, bytes: Uint8Array) => void, onRead: (ratio: number) => void): Promise<void> {
  if (isGzipPayload(payload)) return readGzip(payload.gzip, put, onRead);
  if (payload instanceof ArrayBuffer) {
    put(0, new Uint8Array(payload));
    onRead(1);
    return;
  }
  if (Array.isArray(payload)) {
    const n = payloadSize(payload);
    let at = 0;
    for (const piece of payload) {
      put(at, new Uint8Array(piece));
      at += piece.byteLength;
      onRead(n === 0 ? 1 : at / n);
    }
    return;
  }
  const n = payload.size;
  if (n === 0) return;
  const reader = byobReader(payload);
  if (reader) await readByob(reader, n, put, (read) => onRead(read / n));
  else
    await readSlices(payload, n, (at, bytes) => {
      put(at, bytes);
      onRead((at + bytes.byteLength) / n);
    });
}

/** A log's first this many bytes must hold a line a combat log could hold, or the rest is not read. */
export const SNIFF_BYTES = 4 * 1024 * 1024;

const CODE = { LF: 10, TAB: 9, SPACE: 32, COMMA: 44, UNDERSCORE: 95, A: 65, Z: 90, ZERO: 48, NINE: 57 };
const isUpper = (b: number) => b >= CODE.A && b <= CODE.Z;
const isNameByte = (b: number) => isUpper(b) || (b >= CODE.ZERO && b <= CODE.NINE) || b === CODE.UNDERSCORE;
/** The longest event name looked at; the game's are about 30 bytes. */
const MAX_NAME = 64;

/**
 * Looks at a log's bytes, as they are read, for one line a combat log could hold: an event name the game could
 * have written (upper-case words joined by underscores, or EMOTE; the header's COMBAT_LOG_VERSION among them)
 * ended by a comma, either at the line's start or after the line's first run of two or more blanks or of tabs,
 * where the parser core reads it. Never stricter than the core: no time stamp is checked.
 */
export class CombatLineSniffer {
  /** 0 the line's start, 1 before the separator, 2 in the separator, 3 in the name after it, 4 the line's rest. */
  #phase = 0;
  #separator = 0;
  #prevSpace = false;
  #name: number[] = [];
  #seen = 0;
  found = false;

  /** Takes the next bytes; false once SNIFF_BYTES have gone by without a combat-log line. */
  see(bytes: Uint8Array): boolean {
    if (this.found) return true;
    const n = Math.min(bytes.byteLength, SNIFF_BYTES - this.#seen);
    for (let i = 0; i < n && !this.found; i++) this.#step(bytes[i]);
    this.#seen += n;
    return this.found || this.#seen < SNIFF_BYTES;
  }

  #step(b: number): void {
    if (b === CODE.LF) {
      this.#phase = 0;
      this.#name.length = 0;
      this.#prevSpace = false;
      return;
    }
    if (this.#phase === 2) {
      if (b === this.#separator) return;
      this.#phase = 3;
    }
    if (this.#phase === 0 || this.#phase === 3) {
      if (b === CODE.COMMA && this.#name.length > 0) {
        const name = String.fromCharCode(...this.#name);
        if (name === 'EMOTE' || (name.length >= 5 && /^[A-Z][A-Z0-9]*(_[A-Z0-9]+)+$/.test(name))) this.found = true;
      }
      if ((this.#name.length === 0 ? isUpper(b) : isNameByte(b)) && this.#name.length < MAX_NAME) {
        this.#name.push(b);
        return;
      }
      this.#name.length = 0;
      // A name-first line that is none may still have its separator further on; after the separator, the name
      // was the line's one chance.
      this.#phase = this.#phase === 0 ? 1 : 4;
    }
    if (this.#phase === 1) {
      if (b === CODE.TAB || (b === CODE.SPACE && this.#prevSpace)) {
        this.#phase = 2;
        this.#separator = b;
      }
      this.#prevSpace = b === CODE.SPACE;
    }
  }
}

/** The core's block each piece of a log is copied into before it is read: small, so it stays in the cache. */
export const WINDOW_BYTES = 1024 * 1024;

/** A trap of the core during a parse: its heap may be broken, so its owner takes a fresh instance. */
export class CoreFailure extends Error {}

/** What a parse in pieces gives: the record count, and the time spent in the core's own calls. */
export interface PiecewiseParse {
  records: number;
  coreMs: number;
}

/**
 * Parses the payload as it is read: each piece goes through one small block of the core's memory, so the
 * whole log never sits there (only its store does). The previous log must be dropped first (`reset`).
 * `onRead` gets the share read after each piece. A read error is thrown as it is; a trap as `CoreFailure`.
 * `inspect` sees each piece before the core does, and may stop the read by throwing.
 */
export async function parsePayloadInPieces(
  core: CoreExports,
  payload: InputPayload,
  onRead: (ratio: number) => void,
  now: () => number = () => performance.now(),
  inspect?: (bytes: Uint8Array) => void,
): Promise<PiecewiseParse> {
  const n = payloadSize(payload);
  if (n > MAX_LOG_BYTES) throw new Error(tooLargeMessage(n));
  // A gzip's size is only its trailer's word: its pieces may come to more.
  const windowBytes = isGzipPayload(payload) ? WINDOW_BYTES : Math.min(WINDOW_BYTES, Math.max(n, 1));
  const window = reserveInput(core, windowBytes);
  let coreMs = 0;
  const inCore = <T>(call: () => T): T => {
    const t0 = now();
    try {
      return call();
    } catch (err) {
      throw new CoreFailure(`parser core failed: ${messageOf(err)}`);
    } finally {
      coreMs += now() - t0;
    }
  };
  try {
    inCore(() => core.parse_begin(n));
    // Pieces are gathered in the block until it is full: an unpack hands over many small ones.
    let filled = 0;
    const flush = () => {
      if (filled === 0) return;
      const length = filled;
      filled = 0;
      inCore(() => core.parse_feed(window, length));
    };
    const feed = (_at: number, bytes: Uint8Array) => {
      for (let from = 0; from < bytes.byteLength; ) {
        const take = Math.min(bytes.byteLength - from, windowBytes - filled);
        // Looked at a block at a time: a whole buffer is judged before the core has read it all.
        inspect?.(bytes.subarray(from, from + take));
        // Looked up per piece: the store's growth may have grown the memory.
        new Uint8Array(core.memory.buffer, window + filled, take).set(bytes.subarray(from, from + take));
        filled += take;
        from += take;
        if (filled === windowBytes) flush();
      }
    };
    await readPayload(payload, feed, onRead);
    flush();
    return { records: inCore(() => core.parse_end()), coreMs };
  } finally {
    try {
      core.dealloc(window, windowBytes);
    } catch {
      // A trapped core is dropped by its owner.
    }
  }
}

const CHANGED = 'log could not be read: the file changed while it was read';

/**
 * Frees a read buffer's memory now: once its bytes are in the core it is garbage, and a collector that
 * comes late would leave it beside the parse's peak. A no-op where the engine cannot transfer.
 */
export function releaseBuffer(buffer: ArrayBuffer): void {
  const transfer = (buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer }).transfer;
  if (typeof transfer !== 'function' || buffer.byteLength === 0) return;
  try {
    transfer.call(buffer, 0);
  } catch {
    // Detached already or not transferable: nothing held.
  }
}

function byobReader(blob: Blob): ReadableStreamBYOBReader | null {
  try {
    return blob.stream().getReader({ mode: 'byob' });
  } catch {
    return null;
  }
}

/** A slice's bytes go on to `put` once this many have arrived, before the rest of the slice is read. */
export const HAND_ON_BYTES = 1024 * 1024;

/**
 * Reads through one reused 8 MiB buffer: a fresh buffer per slice costs far more in page faults
 * and blob round trips than the copy itself. Bytes go on to `put` a megabyte at a time as they arrive,
 * so the browser reads the rest of the file while they are parsed; `onSlice` gets the bytes read after
 * each slice.
 */
async function readByob(
  reader: ReadableStreamBYOBReader,
  n: number,
  put: (at: number, bytes: Uint8Array) => void,
  onSlice: (read: number) => void,
): Promise<void> {
  let buffer = new ArrayBuffer(Math.min(SLICE_BYTES, n));
  let at = 0;
  try {
    while (at < n) {
      const want = Math.min(SLICE_BYTES, n - at);
      let filled = 0;
      let given = 0;
      while (filled < want) {
        let result: ReadableStreamReadResult<Uint8Array>;
        try {
          result = await reader.read(new Uint8Array(buffer, filled, want - filled));
        } catch (err) {
          throw new Error(`log could not be read: ${messageOf(err)}`);
        }
        if (result.value) buffer = result.value.buffer as ArrayBuffer;
        if (result.done) throw new Error(CHANGED);
        filled += result.value.byteLength;
        if (filled - given >= HAND_ON_BYTES || filled === want) {
          put(at + given, new Uint8Array(buffer, given, filled - given));
          given = filled;
        }
      }
      at += want;
      onSlice(at);
    }
    // More bytes than the size said: the file grew while it was read.
    const tail = await reader.read(new Uint8Array(buffer, 0, 1)).catch((err: unknown) => {
      throw new Error(`log could not be read: ${messageOf(err)}`);
    });
    if (tail.value) buffer = tail.value.buffer as ArrayBuffer;
    if (!tail.done) throw new Error(CHANGED);
  } finally {
    reader.cancel().catch(() => {});
    releaseBuffer(buffer);
  }
}

/** The read's progress is told this often while a gzip log unpacks: its pieces are small and many. */
const GZIP_PROGRESS_BYTES = 4 * 1024 * 1024;

/**
 * The pieces one gzip stream unpacks to, in order, as the decoder gives them. Throws the too-large message
 * before a piece would take the total past `limit` (a small file can unpack to a huge one), and "log could
 * not be unpacked: …" for a broken stream.
 */
export async function* gunzipPieces(gz: ArrayBuffer, limit = MAX_LOG_BYTES): AsyncGenerator<Uint8Array> {
  const source = new ReadableStream<Uint8Array>({
    start(controller) {
      if (gz.byteLength > 0) controller.enqueue(new Uint8Array(gz));
      controller.close();
    },
  });
  const reader = source.pipeThrough(new DecompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>).getReader();
  let total = 0;
  try {
    for (;;) {
      let result: ReadableStreamReadResult<Uint8Array>;
      try {
        result = await reader.read();
      } catch (err) {
        throw new Error(`log could not be unpacked: ${unpackFailure(err)}`);
      }
      if (result.done) return;
      total += result.value.byteLength;
      if (total > limit) throw new Error(tooLargeMessage(total));
      yield result.value;
    }
  } finally {
    reader.cancel().catch(() => {});
  }
}

/** Hands each unpacked piece of a gzip log to `put` as it comes, so the parse runs alongside the unpack. */
async function readGzip(gz: ArrayBuffer, put: (at: number, bytes: Uint8Array) => void, onRead: (ratio: number) => void): Promise<void> {
  const hint = gzipSizeHint(gz);
  let at = 0;
  let told = 0;
  for await (const piece of gunzipPieces(gz)) {
    put(at, piece);
    at += piece.byteLength;
    if (hint > 0 && at - told >= GZIP_PROGRESS_BYTES) {
      told = at;
      onRead(Math.min(1, at / hint));
    }
  }
  onRead(1);
}

async function readSlices(payload: Blob, n: number, put: (at: number, bytes: Uint8Array) => void): Promise<void> {
  for (let at = 0; at < n; at += SLICE_BYTES) {
    const end = Math.min(n, at + SLICE_BYTES);
    let chunk: ArrayBuffer;
    try {
      chunk = await payload.slice(at, end).arrayBuffer();
    } catch (err) {
      throw new Error(`log could not be read: ${messageOf(err)}`);
    }
    // A file changed on disk while reading can answer fewer bytes than asked.
    if (chunk.byteLength !== end - at) throw new Error(CHANGED);
    put(at, new Uint8Array(chunk));
    releaseBuffer(chunk);
  }
}
