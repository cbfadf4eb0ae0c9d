// Each unit's hit points over time, from the advanced-logging snapshot on damage and heal records.
import { ADVANCED, SideKind, WIDE_SLOT, sideInt } from '../store';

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
 * columns are filled when built; other units' samples are found again in the store, with their time and
 * hit point columns, when first asked for (the analytics ask about players).
 */
class PackedUnitHp implements UnitHp {
  name = '';
  sampleDensity = 0;
  firstMs = 0;
  lastMs = 0;
  #samples: HpSample[] | undefined;
  #track: HpTrack | undefined;
  readonly #index: () => Int32Array;
  readonly #store: EventStore;

  constructor(
    readonly unitId: number,
    index: () => Int32Array,
    store: EventStore,
    track?: HpTrack,
  ) {
    this.#index = index;
    this.#store = store;
    this.#track = track;
  }

  get track(): HpTrack {
    return (this.#track ??= readTrack(this.#store, this.#index()));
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
  return { info: store.fieldOf('infoGuid'), current: store.fieldOf('currentHp'), max: store.fieldOf('maxHp') };
}

/** An Int side value from its slot: most hit points fit the slot, the largest units' sit in the wide list. */
function intAt(store: EventStore, slots: Int32Array, k: number): number {
  const slot = slots[k]!;
  return slot !== WIDE_SLOT ? slot : sideInt(store, k, slot);
}

/** One unit's columns read again from its samples' records (views taken now: memory may have grown). */
function readTrack(store: EventStore, index: Int32Array): HpTrack {
  const { ts, sideOffsets, sideField: sideName, sideKind, sideValue: slots } = store;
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
    currentHp[k] = intAt(store, slots, c);
    maxHp[k] = intAt(store, slots, m);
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

/** Whether the fields found make a sample: a unit id > 0, current hit points ≥ 0, maximum hit points > 0. */
function isSample(store: EventStore, slots: Int32Array, at: SnapshotAt): boolean {
  const { info, current, max } = at;
  if (info < 0 || current < 0 || max < 0) return false;
  // the unit is an intern id, read unsigned
  if (slots[info] === 0) return false;
  return intAt(store, slots, current) >= 0 && intAt(store, slots, max) > 0;
}

/** A sample's unit slot from its unit id: a flat table for most intern ids, a map for the rest. */
function slotOfUnit(slotOf: Int32Array, other: Map<number, number>, unitId: number): number {
  if (unitId > 0 && unitId < slotOf.length) return slotOf[unitId]! - 1;
  return other.get(unitId) ?? -1;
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
  const { eventType, formatId, ts, sideOffsets, sideField: sideName, sideKind, sideValue: slots } = store;
  // The snapshot read inline, as `advancedSnapshot` reads it (the last of each field), without its
  // per-record lookups: these passes visit every damage and heal record of the log.
  const names = snapshotNames(store);
  const byUnit = new Map<number, UnitHp>();
  if (names.info < 0 || names.current < 0 || names.max < 0) return new HpTimeline(byUnit);
  // The first pass finds each sample and counts each unit's samples; for a player's sample it also keeps
  // its record, unit slot and where its two hit point fields sit, 10 bytes in all, from which the second
  // writes the players' columns without searching side values again. Other units' samples are searched
  // for again only when asked for: fresh memory costs more here than a pass. Both passes are plain loops
  // over locals (a closure writing shared variables made them several times slower).
  // Unit ids are intern ids: a flat table of slot + 1 instead of hashing per sample.
  const slotOf = new Int32Array(store.internCount);
  const slotOfOther = new Map<number, number>();
  const unitIds: number[] = [];
  const player: boolean[] = [];
  const counts: number[] = [];
  const firstAt: number[] = [];
  const lastAt: number[] = [];
  // Typed arrays of the worst-case size: only the pages written are ever touched.
  const sampleAt = new Int32Array(end - start);
  const sampleSlot = new Int32Array(end - start);
  // The two fields' distances from the record's first side value, 8 bits each; FAR when either is further.
  const sampleFields = new Uint16Array(end - start);
  const FAR = 0xffff;
  const at: SnapshotAt = { info: -1, current: -1, max: -1 };
  let n = 0;
  // Whether a player's hit points need more than 32 bits; else their columns take half the memory.
  let wide = false;
  for (let i = start; i < end; i++) {
    if (formatId[i] !== ADVANCED || mask[eventType[i]!] !== 1) continue;
    if (timedOnly && !Number.isFinite(ts[i]!)) continue;
    snapshotAt(sideOffsets, sideName, sideKind, names, i, at);
    if (!isSample(store, slots, at)) continue;
    const unitId = slots[at.info]! >>> 0;
    let slot = slotOfUnit(slotOf, slotOfOther, unitId);
    if (slot < 0) {
      slot = unitIds.length;
      if (unitId < slotOf.length) slotOf[unitId] = slot + 1;
      else slotOfOther.set(unitId, slot);
      unitIds.push(unitId);
      player.push(store.isPlayer(unitId));
      counts.push(0);
      firstAt.push(i);
      lastAt.push(i);
    }
    counts[slot]!++;
    lastAt[slot] = i;
    if (!player[slot]) continue;
    const base = sideOffsets[i]!;
    const current = at.current - base;
    const max = at.max - base;
    sampleAt[n] = i;
    sampleSlot[n] = slot;
    sampleFields[n] = current < 255 && max < 255 ? (current << 8) | max : FAR;
    if (intAt(store, slots, at.current) >= TWO_32 || intAt(store, slots, at.max) >= TWO_32) wide = true;
    n++;
  }
  const units = unitIds.length;
  // Players' samples in one run of each column, unit after unit.
  const fill = new Int32Array(units);
  let players = 0;
  for (let u = 0; u < units; u++) {
    if (!player[u]) continue;
    fill[u] = players;
    players += counts[u]!;
  }
  const start0 = fill.slice();
  const msCol = new Float64Array(players);
  const currentCol = wide ? new Float64Array(players) : new Uint32Array(players);
  const maxCol = wide ? new Float64Array(players) : new Uint32Array(players);
  const indexCol = new Int32Array(players);
  for (let s = 0; s < n; s++) {
    const i = sampleAt[s]!;
    const to = fill[sampleSlot[s]!]!++;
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
    indexCol[to] = i;
    msCol[to] = ts[i]!;
    currentCol[to] = intAt(store, slots, current);
    maxCol[to] = intAt(store, slots, max);
  }

  // Other units' record indices, all found again in one pass on the first request for any of them.
  let others: Int32Array | undefined;
  const otherFrom = new Int32Array(units);
  const othersIndex = (): Int32Array => {
    if (others) return others;
    let total = 0;
    for (let u = 0; u < units; u++) {
      if (player[u]) continue;
      otherFrom[u] = total;
      total += counts[u]!;
    }
    const list = new Int32Array(total);
    const next = otherFrom.slice();
    // Views taken now: memory may have grown since the build.
    const { eventType, formatId, ts, sideOffsets, sideField: sideName, sideKind, sideValue: slots } = store;
    const at: SnapshotAt = { info: -1, current: -1, max: -1 };
    for (let i = start; i < end; i++) {
      if (formatId[i] !== ADVANCED || mask[eventType[i]!] !== 1) continue;
      if (timedOnly && !Number.isFinite(ts[i]!)) continue;
      snapshotAt(sideOffsets, sideName, sideKind, names, i, at);
      if (!isSample(store, slots, at)) continue;
      const slot = slotOfUnit(slotOf, slotOfOther, slots[at.info]! >>> 0);
      if (!player[slot]) list[next[slot]!++] = i;
    }
    return (others = list);
  };

  for (let u = 0; u < units; u++) {
    const unitId = unitIds[u]!;
    const length = counts[u]!;
    let unit: PackedUnitHp;
    if (player[u]) {
      const from = start0[u]!;
      const to = from + length;
      const index = indexCol.subarray(from, to);
      const track = { length, ms: msCol.subarray(from, to), currentHp: currentCol.subarray(from, to), maxHp: maxCol.subarray(from, to), index };
      unit = new PackedUnitHp(unitId, () => index, store, track);
    } else {
      const from = u;
      unit = new PackedUnitHp(unitId, () => othersIndex().subarray(otherFrom[from]!, otherFrom[from]! + length), store);
    }
    unit.name = store.actorName(unitId) || store.str(unitId);
    unit.firstMs = ts[firstAt[u]!]!;
    unit.lastMs = ts[lastAt[u]!]!;
    const span = (unit.lastMs - unit.firstMs) / 1000;
    unit.sampleDensity = span > 0 ? length / span : 0;
    byUnit.set(unitId, unit);
  }
  return new HpTimeline(byUnit);
}
