/**
 * Thin typed loader of the wasm parser core (`parser_core.wasm`).
 *
 * The module has no imports: instantiate it with `{}`. After `parse`, every column is read
 * in place through one typed-array view over `memory.buffer`. Views are invalidated by any
 * later `alloc`, `parse` or `reset` (memory may grow), so take them again after those calls.
 * Column layout and a worked example: parser/LAYOUT.md.
 */

/** Record kinds of the `recordKind` column. */
export const RecordKind = { Error: 0, Event: 1, Header: 2 } as const;
/** Side-value kinds of the `sideKind` column. */
export const SideKind = { Null: 0, Int: 1, Float: 2, Bool: 3, String: 4, IntArray: 5 } as const;
/** Format ids of the `format` column. */
export const Format = { NoUnits: 0, Units: 1, Advanced: 2, Special: 3 } as const;
/** The absent spell id (smallest i32). */
export const ABSENT_SPELL_ID = -2147483648;
/** The absent flags / school value (smallest i64). */
export const ABSENT_I64 = -(2n ** 63n);
/** The worker copies input in slices of this size. */
export const COPY_SLICE_BYTES = 8 * 1024 * 1024;

/** Every function export, in the order the worker uses them. */
export const PARSER_FUNCTION_EXPORTS = [
  'reset', 'alloc', 'dealloc', 'parse', 'event_count',
  'col_ts_ptr', 'col_event_type_ptr', 'col_record_kind_ptr', 'col_format_ptr',
  'col_source_guid_ptr', 'col_source_name_ptr', 'col_source_flags_ptr', 'col_source_raid_ptr',
  'col_target_guid_ptr', 'col_target_name_ptr', 'col_target_flags_ptr', 'col_target_raid_ptr',
  'col_spell_id_ptr', 'col_spell_name_ptr', 'col_spell_school_ptr', 'col_amount_ptr',
  'side_len', 'side_offsets_ptr', 'side_name_ptr', 'side_kind_ptr', 'side_ival_ptr', 'side_fval_ptr',
  'intern_count', 'intern_bytes_ptr', 'intern_bytes_len', 'intern_offsets_ptr',
  'actor_count', 'actor_guid_ptr', 'actor_name_ptr', 'spell_count', 'spell_id_ptr', 'spell_name_ptr',
] as const;
/** The complete export set: functions, memory and the two toolchain globals. */
export const PARSER_EXPORTS = [...PARSER_FUNCTION_EXPORTS, 'memory', '__data_end', '__heap_base'] as const;

type Getter = () => number;
/** The raw exports. All integers are i32; addresses are byte offsets into `memory`. */
export type ParserCoreExports = {
  memory: WebAssembly.Memory;
  __data_end: WebAssembly.Global;
  __heap_base: WebAssembly.Global;
  reset(): void;
  /** 0 for size 0; for a non-zero size, 0 means out of memory. Sizes >= 2^31 trap. */
  alloc(size: number): number;
  dealloc(address: number, size: number): void;
  /** Returns the record count. */
  parse(address: number, length: number): number;
} & { [K in Exclude<(typeof PARSER_FUNCTION_EXPORTS)[number], 'reset' | 'alloc' | 'dealloc' | 'parse'>]: Getter };

/** Typed views over one parse's columns (one element per record unless noted). */
export interface ParsedColumns {
  count: number;
  ts: Float64Array;
  eventType: Uint32Array;
  recordKind: Uint8Array;
  format: Uint8Array;
  sourceGuid: Uint32Array;
  sourceName: Uint32Array;
  sourceFlags: BigInt64Array;
  sourceRaid: BigInt64Array;
  targetGuid: Uint32Array;
  targetName: Uint32Array;
  targetFlags: BigInt64Array;
  targetRaid: BigInt64Array;
  spellId: Int32Array;
  spellName: Uint32Array;
  spellSchool: BigInt64Array;
  amount: Float64Array;
  /** count + 1 entries; record i owns side values sideOffsets[i] .. sideOffsets[i + 1]. */
  sideOffsets: Uint32Array;
  sideLen: number;
  sideName: Uint32Array;
  sideKind: Uint8Array;
  /** Int value, Bool 0/1, or the intern id of a String / IntArray text. */
  sideIval: BigInt64Array;
  sideFval: Float64Array;
  internCount: number;
  internBytes: Uint8Array;
  /** internCount + 1 entries. */
  internOffsets: Uint32Array;
  actorGuid: Uint32Array;
  actorName: Uint32Array;
  spellIds: Int32Array;
  spellNames: Uint32Array;
}

export class ParserCore {
  readonly exports: ParserCoreExports;

  constructor(instance: WebAssembly.Instance) {
    this.exports = instance.exports as unknown as ParserCoreExports;
  }

  /** Drops the previous log, copies `bytes` in and parses them; returns the record count. */
  parse(bytes: Uint8Array): number {
    const x = this.exports;
    x.reset();
    const len = bytes.byteLength;
    const address = x.alloc(len);
    if (len > 0 && address === 0) throw new Error('parser core: out of memory for the input');
    for (let at = 0; at < len; at += COPY_SLICE_BYTES) {
      const slice = bytes.subarray(at, Math.min(len, at + COPY_SLICE_BYTES));
      new Uint8Array(x.memory.buffer, address + at, slice.byteLength).set(slice);
    }
    try {
      return x.parse(address, len);
    } finally {
      x.dealloc(address, len);
    }
  }

  /** Lays views over the current log's columns; call again after any alloc/parse/reset. */
  columns(): ParsedColumns {
    return viewColumns(this.exports.memory.buffer, columnLayout(this.exports));
  }
}

const COLUMN_POINTERS = {
  ts: 'col_ts_ptr',
  eventType: 'col_event_type_ptr',
  recordKind: 'col_record_kind_ptr',
  format: 'col_format_ptr',
  sourceGuid: 'col_source_guid_ptr',
  sourceName: 'col_source_name_ptr',
  sourceFlags: 'col_source_flags_ptr',
  sourceRaid: 'col_source_raid_ptr',
  targetGuid: 'col_target_guid_ptr',
  targetName: 'col_target_name_ptr',
  targetFlags: 'col_target_flags_ptr',
  targetRaid: 'col_target_raid_ptr',
  spellId: 'col_spell_id_ptr',
  spellName: 'col_spell_name_ptr',
  spellSchool: 'col_spell_school_ptr',
  amount: 'col_amount_ptr',
  sideOffsets: 'side_offsets_ptr',
  sideName: 'side_name_ptr',
  sideKind: 'side_kind_ptr',
  sideIval: 'side_ival_ptr',
  sideFval: 'side_fval_ptr',
  internBytes: 'intern_bytes_ptr',
  internOffsets: 'intern_offsets_ptr',
  actorGuid: 'actor_guid_ptr',
  actorName: 'actor_name_ptr',
  spellIds: 'spell_id_ptr',
  spellNames: 'spell_name_ptr',
} as const satisfies Record<string, (typeof PARSER_FUNCTION_EXPORTS)[number]>;

/** Where one parse's columns lie in the core's memory, and their lengths; it outlives a memory growth. */
export interface ColumnLayout {
  count: number;
  sideLen: number;
  internCount: number;
  internBytesLen: number;
  actorCount: number;
  spellCount: number;
  at: Record<keyof typeof COLUMN_POINTERS, number>;
}

export function columnLayout(x: ParserCoreExports): ColumnLayout {
  const at = {} as ColumnLayout['at'];
  for (const [column, getter] of Object.entries(COLUMN_POINTERS)) {
    at[column as keyof typeof COLUMN_POINTERS] = x[getter]() >>> 0; // addresses above 2 GiB come back negative
  }
  return {
    count: x.event_count() >>> 0,
    sideLen: x.side_len() >>> 0,
    internCount: x.intern_count() >>> 0,
    internBytesLen: x.intern_bytes_len() >>> 0,
    actorCount: x.actor_count() >>> 0,
    spellCount: x.spell_count() >>> 0,
    at,
  };
}

/** Typed views over the columns of `layout` in `buf` (no copies). */
export function viewColumns(buf: ArrayBuffer, layout: ColumnLayout): ParsedColumns {
  const { count, sideLen, internCount, at } = layout;
  return {
    count,
    ts: new Float64Array(buf, at.ts, count),
    eventType: new Uint32Array(buf, at.eventType, count),
    recordKind: new Uint8Array(buf, at.recordKind, count),
    format: new Uint8Array(buf, at.format, count),
    sourceGuid: new Uint32Array(buf, at.sourceGuid, count),
    sourceName: new Uint32Array(buf, at.sourceName, count),
    sourceFlags: new BigInt64Array(buf, at.sourceFlags, count),
    sourceRaid: new BigInt64Array(buf, at.sourceRaid, count),
    targetGuid: new Uint32Array(buf, at.targetGuid, count),
    targetName: new Uint32Array(buf, at.targetName, count),
    targetFlags: new BigInt64Array(buf, at.targetFlags, count),
    targetRaid: new BigInt64Array(buf, at.targetRaid, count),
    spellId: new Int32Array(buf, at.spellId, count),
    spellName: new Uint32Array(buf, at.spellName, count),
    spellSchool: new BigInt64Array(buf, at.spellSchool, count),
    amount: new Float64Array(buf, at.amount, count),
    sideOffsets: new Uint32Array(buf, at.sideOffsets, count + 1),
    sideLen,
    sideName: new Uint32Array(buf, at.sideName, sideLen),
    sideKind: new Uint8Array(buf, at.sideKind, sideLen),
    sideIval: new BigInt64Array(buf, at.sideIval, sideLen),
    sideFval: new Float64Array(buf, at.sideFval, sideLen),
    internCount,
    internBytes: new Uint8Array(buf, at.internBytes, layout.internBytesLen),
    internOffsets: new Uint32Array(buf, at.internOffsets, internCount + 1),
    actorGuid: new Uint32Array(buf, at.actorGuid, layout.actorCount),
    actorName: new Uint32Array(buf, at.actorName, layout.actorCount),
    spellIds: new Int32Array(buf, at.spellIds, layout.spellCount),
    spellNames: new Uint32Array(buf, at.spellNames, layout.spellCount),
  };
}

/** Decodes intern ids to text (UTF-8, invalid bytes replaced), caching each id once. */
export class InternTable {
  readonly #cols: Pick<ParsedColumns, 'internBytes' | 'internOffsets'>;
  readonly #cache = new Map<number, string>();
  readonly #decoder = new TextDecoder();

  constructor(cols: Pick<ParsedColumns, 'internBytes' | 'internOffsets'>) {
    this.#cols = cols;
  }

  bytes(id: number): Uint8Array {
    return this.#cols.internBytes.subarray(this.#cols.internOffsets[id], this.#cols.internOffsets[id + 1]);
  }

  text(id: number): string {
    let s = this.#cache.get(id);
    if (s === undefined) {
      s = this.#decoder.decode(this.bytes(id));
      this.#cache.set(id, s);
    }
    return s;
  }
}

/** Instantiates the module from its bytes or a compiled module, with no imports. */
export async function instantiateParserCore(source: BufferSource | WebAssembly.Module): Promise<ParserCore> {
  const module = source instanceof WebAssembly.Module ? source : await WebAssembly.compile(source);
  const instance = await WebAssembly.instantiate(module, {});
  return new ParserCore(instance);
}
