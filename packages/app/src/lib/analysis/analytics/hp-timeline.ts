// Each unit's hit points over time, from the advanced-logging snapshot on damage and heal records.
import { ADVANCED, SideKind } from '../store';

const TWO_32 = 2 ** 32;
import { DAMAGE_EVENTS, HEAL_EVENTS, eventMask } from './helpers';
import type { EventStore, IndexRange } from './types';

export interface HpSample {
  ms: number;
  currentHp: number;
  maxHp: number;
}

export interface UnitHp {
  unitId: number;
  name: string;
  samples: HpSample[];
  /** Samples per second between the first and last sample; 0 when they coincide. */
  sampleDensity: number;
  firstMs: number;
  lastMs: number;
}

export interface HpAt {
  currentHp: number;
  maxHp: number;
  fraction: number;
}

/** One unit's samples as columns, in sample order; `index` holds each sample's record index. */
export interface HpTrack {
  readonly length: number;
  readonly ms: ArrayLike<number>;
  readonly currentHp: ArrayLike<number>;
  readonly maxHp: ArrayLike<number>;
  readonly index: ArrayLike<number>;
}

const NO_INDICES: readonly number[] = [];

/**
 * A built unit: its samples stay in columns and become objects only when asked for. Only players'
 * columns are filled when built; other units keep their samples' record indices, and their time and hit
 * point columns are read from the store when first asked for (the analytics ask about players).
 */
class PackedUnitHp implements UnitHp {
  name = '';
  sampleDensity = 0;
  firstMs = 0;
  lastMs = 0;
  #samples: HpSample[] | undefined;
  #track: HpTrack | undefined;
  readonly #index: Int32Array;
  readonly #store: EventStore;

  constructor(
    readonly unitId: number,
    index: Int32Array,
    store: EventStore,
    track?: HpTrack,
  ) {
    this.#index = index;
    this.#store = store;
    this.#track = track;
  }

  get track(): HpTrack {
    return (this.#track ??= readTrack(this.#store, this.#index));
  }

  get samples(): HpSample[] {
    if (!this.#samples) {
      const { length, ms, currentHp, maxHp } = this.track;
      const out: HpSample[] = new Array(length);
      for (let k = 0; k < length; k++) out[k] = { ms: ms[k]!, currentHp: currentHp[k]!, maxHp: maxHp[k]! };
      this.#samples = out;
    }
    return this.#samples;
  }

  set samples(list: HpSample[]) {
    this.#samples = list;
  }
}

interface SnapshotNames {
  info: number;
  current: number;
  max: number;
}

function snapshotNames(store: EventStore): SnapshotNames {
  return { info: store.internIdOf('infoGuid'), current: store.internIdOf('currentHp'), max: store.internIdOf('maxHp') };
}

function sideWords(store: EventStore): Int32Array {
  const ival = store.sideIval;
  return new Int32Array(ival.buffer, ival.byteOffset, ival.length * 2);
}

/** One unit's columns read again from its samples' records (views taken now: memory may have grown). */
function readTrack(store: EventStore, index: Int32Array): HpTrack {
  const { ts, sideOffsets, sideName, sideKind } = store;
  const words = sideWords(store);
  const names = snapshotNames(store);
  const length = index.length;
  const ms = new Float64Array(length);
  const currentHp = new Float64Array(length);
  const maxHp = new Float64Array(length);
  for (let k = 0; k < length; k++) {
    const i = index[k]!;
    // The last of each field, as the build read it.
    let c = -1;
    let m = -1;
    for (let j = sideOffsets[i]!, stop = sideOffsets[i + 1]!; j < stop; j++) {
      const name = sideName[j];
      if (name === names.current) {
        if (sideKind[j] === SideKind.INT) c = j;
      } else if (name === names.max && sideKind[j] === SideKind.INT) m = j;
    }
    ms[k] = ts[i]!;
    currentHp[k] = words[2 * c + 1]! * TWO_32 + (words[2 * c]! >>> 0);
    maxHp[k] = words[2 * m + 1]! * TWO_32 + (words[2 * m]! >>> 0);
  }
  return { length, ms, currentHp, maxHp, index };
}

export class HpTimeline {
  /** Per unit, the record index of each sample: order questions on logs without times go by these. */
  readonly #indices: Map<number, ArrayLike<number>>;
  readonly #tracks = new Map<number, HpTrack>();

  constructor(
    readonly byUnit: Map<number, UnitHp>,
    indices: Map<number, ArrayLike<number>> = new Map(),
  ) {
    this.#indices = indices;
  }

  unit(unitId: number): UnitHp | undefined {
    return this.byUnit.get(unitId);
  }

  /** The unit's samples as columns; read these in loops instead of `samples`. */
  track(unitId: number): HpTrack | undefined {
    let track = this.#tracks.get(unitId);
    if (track) return track;
    const unit = this.byUnit.get(unitId);
    if (!unit) return undefined;
    if (unit instanceof PackedUnitHp) track = unit.track;
    else {
      const samples = unit.samples;
      track = {
        length: samples.length,
        ms: samples.map((s) => s.ms),
        currentHp: samples.map((s) => s.currentHp),
        maxHp: samples.map((s) => s.maxHp),
        index: this.#indices.get(unitId) ?? NO_INDICES,
      };
    }
    this.#tracks.set(unitId, track);
    return track;
  }

  /** Hold-last: the last sample at or before `ms`. */
  hpAt(unitId: number, ms: number): HpAt | undefined {
    const track = this.track(unitId);
    if (!track || track.length === 0) return undefined;
    const k = lastIndexAtOrBefore(track.ms, ms, track.length);
    if (k < 0) return undefined;
    return hpOf(track.currentHp[k]!, track.maxHp[k]!);
  }

  /** Record indices of a unit's samples, parallel to its samples. */
  sampleIndices(unitId: number): ArrayLike<number> {
    return this.track(unitId)?.index ?? this.#indices.get(unitId) ?? NO_INDICES;
  }

  /** Hold-last by record order: the last sample from a record at or before index `i`. */
  hpAtIndex(unitId: number, i: number): HpAt | undefined {
    const track = this.track(unitId);
    if (!track) return undefined;
    const k = lastIndexAtOrBefore(track.index, i);
    return k >= 0 ? hpOf(track.currentHp[k]!, track.maxHp[k]!) : undefined;
  }
}

function hpOf(currentHp: number, maxHp: number): HpAt {
  return { currentHp, maxHp, fraction: maxHp === 0 ? 0 : currentHp / maxHp };
}

/** Position of the last value ≤ i in an ascending list (its first `length` items), or −1. */
export function lastIndexAtOrBefore(sorted: ArrayLike<number>, i: number, length = sorted.length): number {
  let lo = 0;
  let hi = length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid]! <= i) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

/** Index of the last item with ms ≤ t, or −1. */
export function lastAtOrBefore(items: readonly { ms: number }[], t: number): number {
  let lo = 0;
  let hi = items.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (items[mid]!.ms <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

/** Where a record's snapshot fields sit, as `advancedSnapshot` reads them (the last of each field). */
interface SnapshotAt {
  info: number;
  current: number;
  max: number;
}

/**
 * The positions of record i's snapshot fields, −1 for one absent or of the wrong kind. An advanced record
 * holds the advanced block once, whole, and no other table of it has these names: each appears once, so
 * the first found is the last, and the scan stops at the third name instead of reading the damage or
 * heal fields after the block.
 */
function snapshotAt(
  sideOffsets: ArrayLike<number>,
  sideName: ArrayLike<number>,
  sideKind: ArrayLike<number>,
  names: SnapshotNames,
  i: number,
  out: SnapshotAt,
): void {
  let info = -1;
  let current = -1;
  let max = -1;
  let seen = 0;
  for (let k = sideOffsets[i]!, stop = sideOffsets[i + 1]!; k < stop && seen !== 7; k++) {
    const name = sideName[k];
    if (name === names.info) {
      seen |= 1;
      if (sideKind[k] === SideKind.STRING) info = k;
    } else if (name === names.current) {
      seen |= 2;
      if (sideKind[k] === SideKind.INT) current = k;
    } else if (name === names.max) {
      seen |= 4;
      if (sideKind[k] === SideKind.INT) max = k;
    }
  }
  out.info = info;
  out.current = current;
  out.max = max;
}

/** `timedOnly` leaves out samples of records without a time (the replay places samples on a time line). */
export function buildHpTimeline(
  store: EventStore,
  range?: Partial<IndexRange>,
  options: { timedOnly?: boolean } = {},
): HpTimeline {
  const timedOnly = options.timedOnly === true;
  const count = store.count;
  const start = Math.max(0, Math.min(range?.start ?? 0, count));
  const end = Math.max(start, Math.min(range?.end ?? count, count));
  const mask = eventMask(store, [...DAMAGE_EVENTS, ...HEAL_EVENTS]);
  const { eventType, formatId, ts, sideOffsets, sideName, sideKind } = store;
  // The snapshot read inline, as `advancedSnapshot` reads it (the last of each field), without its
  // per-record lookups: these passes visit every damage and heal record of the log.
  const words = sideWords(store);
  const names = snapshotNames(store);
  const { info: infoId, current: currentId, max: maxId } = names;
  const byUnit = new Map<number, UnitHp>();
  if (infoId === 0 || currentId === 0 || maxId === 0) return new HpTimeline(byUnit);
  // The first pass finds each sample and counts each unit's samples; the second writes them into their
  // unit's place in flat columns. The first keeps, per sample, its record, unit slot and where its two hit
  // point fields sit, 10 bytes in all: far less to touch than searching the side values a second time.
  // Both are plain loops over locals: a closure writing shared variables made them several times slower.
  // Unit ids are intern ids: a flat table of slot + 1 instead of hashing per sample.
  const slotOf = new Int32Array(store.internCount);
  const tableSize = slotOf.length;
  const slotOfOther = new Map<number, number>();
  const unitIds: number[] = [];
  const counts: number[] = [];
  // Typed arrays of the worst-case size: only the pages written are ever touched.
  const sampleAt = new Int32Array(end - start);
  const sampleSlot = new Int32Array(end - start);
  // The two fields' distances from the record's first side value, 8 bits each; FAR when either is further.
  const sampleFields = new Uint16Array(end - start);
  const FAR = 0xffff;
  const at: SnapshotAt = { info: -1, current: -1, max: -1 };
  let n = 0;
  for (let i = start; i < end; i++) {
    if (formatId[i] !== ADVANCED || mask[eventType[i]!] !== 1) continue;
    if (timedOnly && !Number.isFinite(ts[i]!)) continue;
    snapshotAt(sideOffsets, sideName, sideKind, names, i, at);
    const { info, current, max } = at;
    // A sample needs a unit id > 0, current hit points ≥ 0 and maximum hit points > 0 (high words signed).
    if (info < 0 || current < 0 || max < 0) continue;
    const infoHi = words[2 * info + 1]!;
    const infoLo = words[2 * info]!;
    if (infoHi < 0 || (infoHi === 0 && infoLo === 0)) continue;
    if (words[2 * current + 1]! < 0) continue;
    const maxHi = words[2 * max + 1]!;
    if (maxHi < 0 || (maxHi === 0 && words[2 * max]! === 0)) continue;
    let slot: number;
    if (infoHi === 0 && infoLo > 0 && infoLo < tableSize) {
      slot = slotOf[infoLo]! - 1;
      if (slot < 0) {
        slot = unitIds.length;
        slotOf[infoLo] = slot + 1;
        unitIds.push(infoLo);
        counts.push(0);
      }
    } else {
      const unitId = infoHi * TWO_32 + (infoLo >>> 0);
      slot = slotOfOther.get(unitId) ?? -1;
      if (slot < 0) {
        slot = unitIds.length;
        slotOfOther.set(unitId, slot);
        unitIds.push(unitId);
        counts.push(0);
      }
    }
    counts[slot]!++;
    const base = sideOffsets[i]!;
    sampleAt[n] = i;
    sampleSlot[n] = slot;
    sampleFields[n] = current - base < 255 && max - base < 255 ? ((current - base) << 8) | (max - base) : FAR;
    n++;
  }
  const units = unitIds.length;
  const fill = new Int32Array(units);
  // Players' samples first, so their columns are one run of each column.
  const player = new Uint8Array(units);
  let players = 0;
  for (let u = 0; u < units; u++) {
    if (store.isPlayer(unitIds[u]!)) {
      player[u] = 1;
      players += counts[u]!;
    }
  }
  let playerAt = 0;
  let otherAt = players;
  for (let u = 0; u < units; u++) {
    if (player[u] === 1) {
      fill[u] = playerAt;
      playerAt += counts[u]!;
    } else {
      fill[u] = otherAt;
      otherAt += counts[u]!;
    }
  }
  const start0 = fill.slice();
  const msCol = new Float64Array(players);
  const currentCol = new Float64Array(players);
  const maxCol = new Float64Array(players);
  const indexCol = new Int32Array(n);
  for (let s = 0; s < n; s++) {
    const i = sampleAt[s]!;
    const to = fill[sampleSlot[s]!]!++;
    indexCol[to] = i;
    if (to >= players) continue;
    const fields = sampleFields[s]!;
    let current: number;
    let max: number;
    if (fields === FAR) {
      snapshotAt(sideOffsets, sideName, sideKind, names, i, at);
      current = at.current;
      max = at.max;
    } else {
      const base = sideOffsets[i]!;
      current = base + (fields >> 8);
      max = base + (fields & 0xff);
    }
    msCol[to] = ts[i]!;
    currentCol[to] = words[2 * current + 1]! * TWO_32 + (words[2 * current]! >>> 0);
    maxCol[to] = words[2 * max + 1]! * TWO_32 + (words[2 * max]! >>> 0);
  }
  for (let u = 0; u < units; u++) {
    const from = start0[u]!;
    const to = fill[u]!;
    const index = indexCol.subarray(from, to);
    const track =
      player[u] === 1
        ? { length: to - from, ms: msCol.subarray(from, to), currentHp: currentCol.subarray(from, to), maxHp: maxCol.subarray(from, to), index }
        : undefined;
    const unit = new PackedUnitHp(unitIds[u]!, index, store, track);
    unit.name = store.actorName(unit.unitId) || store.str(unit.unitId);
    unit.firstMs = ts[indexCol[from]!]!;
    unit.lastMs = ts[indexCol[to - 1]!]!;
    const span = (unit.lastMs - unit.firstMs) / 1000;
    unit.sampleDensity = span > 0 ? (to - from) / span : 0;
    byUnit.set(unit.unitId, unit);
  }
  return new HpTimeline(byUnit);
}
