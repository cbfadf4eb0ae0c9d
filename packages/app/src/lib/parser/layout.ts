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
} as const satisfies Record<string, keyof CoreExports>;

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

export function columnLayout(x: CoreExports): ColumnLayout {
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
