// Where one parse's columns lie in the core's memory, and the typed views laid over them.
// Views are invalidated by any later `alloc`, `parse` or `reset` (memory may grow): lay them again after those.
import type { CoreExports } from './core';

/** Typed views over one parse's columns (one element per record unless noted). */
export interface ParsedColumns {
  count: number;
  ts: Float64Array;
  eventType: Uint32Array;
  recordKind: Uint8Array;
  format: Uint8Array;
  sourceGuid: Uint32Array;
  sourceName: Uint32Array;
  /** Unit flags' low 32 bits (all a real log's flags have); see `recordValue` for the rest. */
  sourceFlags: Uint32Array;
  sourceRaid: Uint32Array;
  targetGuid: Uint32Array;
  targetName: Uint32Array;
  targetFlags: Uint32Array;
  targetRaid: Uint32Array;
  spellId: Int32Array;
  spellName: Uint32Array;
  /** The school, or ABSENT_SCHOOL (absent, or listed: see `recordValue`). */
  spellSchool: Int32Array;
  amount: Float64Array;
  /**
   * The flag and school values their columns leave unsaid (absent flags, anything beyond the columns' 32 bits),
   * each under the key record * 8 + its WIDE_COLUMN, keys ascending.
   */
  recordWide: BigInt64Array;
  recordWideAt: Uint32Array;
  /** count + 1 entries; record i owns side values sideOffsets[i] .. sideOffsets[i + 1]. */
  sideOffsets: Uint32Array;
  sideLen: number;
  /** Each value's name as a field number (see `fieldNames`), or OTHER_NAME (see `sideNameId`). */
  sideField: Uint8Array;
  sideKind: Uint8Array;
  /**
   * One slot per side value: an Int's value, Bool 0/1, the intern id of a String / IntArray text (read it
   * unsigned), a Float's place in `sideFloat`; an Int beyond 32 bits holds WIDE_SLOT (see `sideInt`).
   */
  sideValue: Int32Array;
  sideFloat: Float64Array;
  /** Ints beyond 32 bits, in side order, and the side value each belongs to. */
  sideWide: BigInt64Array;
  sideWideAt: Uint32Array;
  /** Per field number, the intern id of its name once a value used it, else 0. */
  fieldNames: Uint32Array;
  /** Names that are no field (a header's options) and the side value each belongs to. */
  sideOtherName: Uint32Array;
  sideOtherAt: Uint32Array;
  internCount: number;
  internBytes: Uint8Array;
  /** internCount + 1 entries. */
  internOffsets: Uint32Array;
  actorGuid: Uint32Array;
  actorName: Uint32Array;
  spellIds: Int32Array;
  spellNames: Uint32Array;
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
  recordWide: 'record_wide_ptr',
  recordWideAt: 'record_wide_at_ptr',
  sideOffsets: 'side_offsets_ptr',
  sideField: 'side_field_ptr',
  sideKind: 'side_kind_ptr',
  sideValue: 'side_value_ptr',
  sideFloat: 'side_float_ptr',
  sideWide: 'side_wide_ptr',
  sideWideAt: 'side_wide_at_ptr',
  fieldNames: 'field_names_ptr',
  sideOtherName: 'side_other_name_ptr',
  sideOtherAt: 'side_other_at_ptr',
  internBytes: 'intern_bytes_ptr',
  internOffsets: 'intern_offsets_ptr',
  actorGuid: 'actor_guid_ptr',
  actorName: 'actor_name_ptr',
  spellIds: 'spell_id_ptr',
  spellNames: 'spell_name_ptr',
} as const satisfies Record<string, keyof CoreExports>;

/** Where one parse's columns lie in the core's memory, and their lengths; it outlives a memory growth. */
export interface ColumnLayout {
  count: number;
  recordWideLen: number;
  sideLen: number;
  sideFloatLen: number;
  sideWideLen: number;
  fieldCount: number;
  sideOtherLen: number;
  internCount: number;
  internBytesLen: number;
  actorCount: number;
  spellCount: number;
  at: Record<keyof typeof COLUMN_POINTERS, number>;
}

export function columnLayout(x: CoreExports): ColumnLayout {
  const at = {} as ColumnLayout['at'];
  for (const [column, getter] of Object.entries(COLUMN_POINTERS)) {
    at[column as keyof typeof COLUMN_POINTERS] = x[getter]() >>> 0; // addresses above 2 GiB come back negative
  }
  return {
    count: x.event_count() >>> 0,
    recordWideLen: x.record_wide_len() >>> 0,
    sideLen: x.side_len() >>> 0,
    sideFloatLen: x.side_float_len() >>> 0,
    sideWideLen: x.side_wide_len() >>> 0,
    fieldCount: x.field_count() >>> 0,
    sideOtherLen: x.side_other_len() >>> 0,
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
    sourceFlags: new Uint32Array(buf, at.sourceFlags, count),
    sourceRaid: new Uint32Array(buf, at.sourceRaid, count),
    targetGuid: new Uint32Array(buf, at.targetGuid, count),
    targetName: new Uint32Array(buf, at.targetName, count),
    targetFlags: new Uint32Array(buf, at.targetFlags, count),
    targetRaid: new Uint32Array(buf, at.targetRaid, count),
    spellId: new Int32Array(buf, at.spellId, count),
    spellName: new Uint32Array(buf, at.spellName, count),
    spellSchool: new Int32Array(buf, at.spellSchool, count),
    amount: new Float64Array(buf, at.amount, count),
    recordWide: new BigInt64Array(buf, at.recordWide, layout.recordWideLen),
    recordWideAt: new Uint32Array(buf, at.recordWideAt, layout.recordWideLen),
    sideOffsets: new Uint32Array(buf, at.sideOffsets, count + 1),
    sideLen,
    sideField: new Uint8Array(buf, at.sideField, sideLen),
    sideKind: new Uint8Array(buf, at.sideKind, sideLen),
    sideValue: new Int32Array(buf, at.sideValue, sideLen),
    sideFloat: new Float64Array(buf, at.sideFloat, layout.sideFloatLen),
    sideWide: new BigInt64Array(buf, at.sideWide, layout.sideWideLen),
    sideWideAt: new Uint32Array(buf, at.sideWideAt, layout.sideWideLen),
    fieldNames: new Uint32Array(buf, at.fieldNames, layout.fieldCount),
    sideOtherName: new Uint32Array(buf, at.sideOtherName, layout.sideOtherLen),
    sideOtherAt: new Uint32Array(buf, at.sideOtherAt, layout.sideOtherLen),
    internCount,
    internBytes: new Uint8Array(buf, at.internBytes, layout.internBytesLen),
    internOffsets: new Uint32Array(buf, at.internOffsets, internCount + 1),
    actorGuid: new Uint32Array(buf, at.actorGuid, layout.actorCount),
    actorName: new Uint32Array(buf, at.actorName, layout.actorCount),
    spellIds: new Int32Array(buf, at.spellIds, layout.spellCount),
    spellNames: new Uint32Array(buf, at.spellNames, layout.spellCount),
  };
}

/** The slot of an Int whose value needs more than 32 bits (smallest i32). */
export const WIDE_SLOT = -2147483648;

/** The place of side value k in an ascending list of side values, or -1. */
function placeOf(at: Uint32Array, k: number): number {
  let lo = 0;
  let hi = at.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (at[mid]! < k) lo = mid + 1;
    else hi = mid;
  }
  return lo < at.length && at[lo] === k ? lo : -1;
}

/** Side value k's Int value from the slots (exact below 2^53); `slot` is sideValue[k]. */
export function sideInt(c: Pick<ParsedColumns, 'sideWide' | 'sideWideAt'>, k: number, slot: number): number {
  if (slot !== WIDE_SLOT) return slot;
  const w = placeOf(c.sideWideAt, k);
  return w < 0 ? 0 : Number(c.sideWide[w]!);
}

/** The school column's value for an absent school, or one listed in `recordWide`. */
export const ABSENT_SCHOOL = -2147483648;

/** The columns a `recordWide` key names (its low 3 bits). */
export const WIDE_COLUMN = { sourceFlags: 0, sourceRaid: 1, targetFlags: 2, targetRaid: 3, spellSchool: 4 } as const;

type RecordValueColumns = Pick<
  ParsedColumns,
  'sourceFlags' | 'sourceRaid' | 'targetFlags' | 'targetRaid' | 'spellSchool' | 'recordWide' | 'recordWideAt'
>;

/** Record i's unit flags or school as the parse read it (exact below 2^53); null when absent. */
export function recordValue(c: RecordValueColumns, i: number, column: keyof typeof WIDE_COLUMN): number | null {
  const v = c[column][i]!;
  if (column === 'spellSchool' && v !== ABSENT_SCHOOL) return v;
  if (c.recordWideAt.length) {
    const w = placeOf(c.recordWideAt, i * 8 + WIDE_COLUMN[column]);
    if (w >= 0) {
      const wide = c.recordWide[w]!;
      return wide === -(2n ** 63n) ? null : Number(wide);
    }
  }
  return column === 'spellSchool' ? null : v;
}

/** The field number of a name that is no field's. */
export const OTHER_NAME = 255;

/** The intern id of side value k's name. */
export function sideNameId(c: Pick<ParsedColumns, 'sideField' | 'fieldNames' | 'sideOtherName' | 'sideOtherAt'>, k: number): number {
  const f = c.sideField[k]!;
  if (f !== OTHER_NAME) return c.fieldNames[f] ?? 0;
  const w = placeOf(c.sideOtherAt, k);
  return w < 0 ? 0 : c.sideOtherName[w]!;
}
