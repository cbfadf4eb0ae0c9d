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

export class HpTimeline {
  /** Per unit, the record index of each sample: order questions on logs without times go by these. */
  readonly #indices: Map<number, number[]>;

  constructor(
    readonly byUnit: Map<number, UnitHp>,
    indices: Map<number, number[]> = new Map(),
  ) {
    this.#indices = indices;
  }

  unit(unitId: number): UnitHp | undefined {
    return this.byUnit.get(unitId);
  }

  /** Hold-last: the last sample at or before `ms`. */
  hpAt(unitId: number, ms: number): HpAt | undefined {
    const samples = this.byUnit.get(unitId)?.samples;
    if (!samples || samples.length === 0) return undefined;
    const k = lastAtOrBefore(samples, ms);
    if (k < 0) return undefined;
    return hpOf(samples[k]!);
  }

  /** Record indices of a unit's samples, parallel to its samples. */
  sampleIndices(unitId: number): readonly number[] {
    return this.#indices.get(unitId) ?? [];
  }

  /** Hold-last by record order: the last sample from a record at or before index `i`. */
  hpAtIndex(unitId: number, i: number): HpAt | undefined {
    const samples = this.byUnit.get(unitId)?.samples;
    const k = lastIndexAtOrBefore(this.sampleIndices(unitId), i);
    return samples && k >= 0 ? hpOf(samples[k]!) : undefined;
  }
}

function hpOf({ currentHp, maxHp }: HpSample): HpAt {
  return { currentHp, maxHp, fraction: maxHp === 0 ? 0 : currentHp / maxHp };
}

/** Position of the last value ≤ i in an ascending list, or −1. */
export function lastIndexAtOrBefore(sorted: readonly number[], i: number): number {
  let lo = 0;
  let hi = sorted.length;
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
  // per-record lookups: this pass visits every damage and heal record of the log.
  const ival = store.sideIval;
  const words = new Int32Array(ival.buffer, ival.byteOffset, ival.length * 2);
  const infoId = store.internIdOf('infoGuid');
  const currentId = store.internIdOf('currentHp');
  const maxId = store.internIdOf('maxHp');
  const byUnit = new Map<number, UnitHp>();
  const indices = new Map<number, number[]>();
  if (infoId === 0 || currentId === 0 || maxId === 0) return new HpTimeline(byUnit, indices);
  for (let i = start; i < end; i++) {
    if (formatId[i] !== ADVANCED || !mask[eventType[i]!]) continue;
    if (timedOnly && !Number.isFinite(ts[i]!)) continue;
    let unitId = -1;
    let currentHp = -1;
    let maxHp = -1;
    for (let k = sideOffsets[i]!, stop = sideOffsets[i + 1]!; k < stop; k++) {
      const name = sideName[k];
      if (name === infoId) {
        if (sideKind[k] === SideKind.STRING) unitId = words[2 * k + 1]! * TWO_32 + (words[2 * k]! >>> 0);
      } else if (name === currentId) {
        if (sideKind[k] === SideKind.INT) currentHp = words[2 * k + 1]! * TWO_32 + (words[2 * k]! >>> 0);
      } else if (name === maxId && sideKind[k] === SideKind.INT) {
        maxHp = words[2 * k + 1]! * TWO_32 + (words[2 * k]! >>> 0);
      }
    }
    if (!(unitId > 0 && currentHp >= 0 && maxHp > 0)) continue;
    let unit = byUnit.get(unitId);
    if (!unit) {
      unit = { unitId, name: '', samples: [], sampleDensity: 0, firstMs: 0, lastMs: 0 };
      byUnit.set(unitId, unit);
      indices.set(unitId, []);
    }
    unit.samples.push({ ms: ts[i]!, currentHp, maxHp });
    indices.get(unitId)!.push(i);
  }
  for (const unit of byUnit.values()) {
    unit.name = store.actorName(unit.unitId) || store.str(unit.unitId);
    unit.firstMs = unit.samples[0]!.ms;
    unit.lastMs = unit.samples[unit.samples.length - 1]!.ms;
    const span = (unit.lastMs - unit.firstMs) / 1000;
    unit.sampleDensity = span > 0 ? unit.samples.length / span : 0;
  }
  return new HpTimeline(byUnit, indices);
}
