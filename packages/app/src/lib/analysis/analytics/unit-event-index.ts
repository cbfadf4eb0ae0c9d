// Heals received and deaths per unit over the whole store, for "what happened next" questions.
import { SideKind, sideInt } from '../store';
import { eventIdOr, isPlayerDeath } from './helpers';
import type { EventStore } from './types';


export interface HealEntry {
  ms: number;
  eventIndex: number;
  /** Amount minus overheal; may be negative. */
  effective: number;
  type: 'direct' | 'hot';
}

/** One unit's heals received as columns, in store order; entries are made only for answers. */
export interface HealTrack {
  readonly length: number;
  readonly ms: Float64Array;
  readonly index: Int32Array;
  readonly effective: Float64Array;
  /** 1 for a periodic heal. */
  readonly hot: Uint8Array;
}

export function healEntry(track: HealTrack, k: number): HealEntry {
  return { ms: track.ms[k]!, eventIndex: track.index[k]!, effective: track.effective[k]!, type: track.hot[k] === 1 ? 'hot' : 'direct' };
}

export class UnitEventIndex {
  #healsByUnit: Map<number, HealEntry[]> | undefined;

  constructor(
    /** Each unit's heals as columns: what the analytics read. */
    readonly healTracks: Map<number, HealTrack>,
    readonly deathsByUnit: Map<number, number[]>,
    /** Record indices of the deaths, parallel to `deathsByUnit`, for logs without times. */
    readonly deathIndicesByUnit: Map<number, number[]> = new Map(),
  ) {}

  /** Each unit's heals as entries in store order, made on first request from the columns. */
  get healsByUnit(): Map<number, HealEntry[]> {
    if (!this.#healsByUnit) {
      const out = new Map<number, HealEntry[]>();
      for (const unit of this.healTracks.keys()) out.set(unit, this.healsOf(unit));
      this.#healsByUnit = out;
    }
    return this.#healsByUnit;
  }

  static build(store: EventStore): UnitEventIndex {
    const heal = eventIdOr(store, 'SPELL_HEAL');
    const hot = eventIdOr(store, 'SPELL_PERIODIC_HEAL');
    const died = eventIdOr(store, 'UNIT_DIED');
    const { eventType, targetGuid, ts, amount } = store;
    const overhealOf = overhealReader(store);

    // The heal records in store order: both types' positions merged, so no pass over every record.
    const direct = heal === -1 ? new Int32Array(0) : store.positionsOf(heal);
    const periodic = hot === -1 || hot === heal ? new Int32Array(0) : store.positionsOf(hot);
    const total = direct.length + periodic.length;
    const order = new Int32Array(total);
    for (let a = 0, b = 0, n = 0; n < total; n++) {
      order[n] = b >= periodic.length || (a < direct.length && direct[a]! < periodic[b]!) ? direct[a++]! : periodic[b++]!;
    }
    // Heals grouped by target in flat columns: counts first, then each heal into its target's slice.
    let size = store.internCount;
    for (let n = 0; n < total; n++) if (targetGuid[order[n]!]! >= size) size = targetGuid[order[n]!]! + 1;
    const counts = new Int32Array(size);
    const units: number[] = [];
    for (let n = 0; n < total; n++) {
      const target = targetGuid[order[n]!]!;
      if (target === 0) continue;
      if (counts[target]++ === 0) units.push(target);
    }
    const fill = new Int32Array(size);
    let used = 0;
    for (const unit of units) {
      fill[unit] = used;
      used += counts[unit]!;
    }
    const msCol = new Float64Array(used);
    const indexCol = new Int32Array(used);
    const effectiveCol = new Float64Array(used);
    const hotCol = new Uint8Array(used);
    for (let n = 0; n < total; n++) {
      const i = order[n]!;
      const target = targetGuid[i]!;
      if (target === 0) continue;
      const at = fill[target]!++;
      const overheal = overhealOf(i);
      msCol[at] = ts[i]!;
      indexCol[at] = i;
      effectiveCol[at] = amount[i]! - overheal;
      hotCol[at] = eventType[i] === hot ? 1 : 0;
    }
    const healTracks = new Map<number, HealTrack>();
    for (const unit of units) {
      const to = fill[unit]!;
      const from = to - counts[unit]!;
      healTracks.set(unit, {
        length: to - from,
        ms: msCol.subarray(from, to),
        index: indexCol.subarray(from, to),
        effective: effectiveCol.subarray(from, to),
        hot: hotCol.subarray(from, to),
      });
    }

    const deathsByUnit = new Map<number, number[]>();
    const deathIndicesByUnit = new Map<number, number[]>();
    for (const i of died === -1 ? [] : store.positionsOf(died)) {
      const target = targetGuid[i]!;
      if (target === 0) continue;
      // Feign Death and the like: the player is up again.
      if (store.isPlayer(target) && !isPlayerDeath(store, i)) continue;
      let list = deathsByUnit.get(target);
      if (!list) {
        deathsByUnit.set(target, (list = []));
        deathIndicesByUnit.set(target, []);
      }
      list.push(ts[i]!);
      deathIndicesByUnit.get(target)!.push(i);
    }
    return new UnitEventIndex(healTracks, deathsByUnit, deathIndicesByUnit);
  }

  /** The unit's heals as entries, in store order. */
  healsOf(unitId: number): HealEntry[] {
    const track = this.healTracks.get(unitId);
    const out: HealEntry[] = [];
    for (let k = 0; track && k < track.length; k++) out.push(healEntry(track, k));
    return out;
  }

  firstHealAfter(unitId: number, ms: number, minEffective: number): HealEntry | undefined {
    const track = this.healTracks.get(unitId);
    if (!track) return undefined;
    for (let k = firstAfter(track.ms, ms, track.length); k < track.length; k++) {
      if (track.effective[k]! >= minEffective) return healEntry(track, k);
    }
    return undefined;
  }

  /** The first heal of at least `minEffective` from a record after index `i` (record order). */
  firstHealAfterIndex(unitId: number, i: number, minEffective: number): HealEntry | undefined {
    const track = this.healTracks.get(unitId);
    if (!track) return undefined;
    for (let k = firstAfter(track.index, i, track.length); k < track.length; k++) {
      if (track.effective[k]! >= minEffective) return healEntry(track, k);
    }
    return undefined;
  }

  /** Record index of the unit's first death after index `i`. */
  firstDeathIndexAfter(unitId: number, i: number): number | undefined {
    const list = this.deathIndicesByUnit.get(unitId);
    if (!list) return undefined;
    const k = firstAfter(list, i, list.length);
    return k < list.length ? list[k] : undefined;
  }

  firstDeathAfter(unitId: number, ms: number): number | undefined {
    const list = this.deathsByUnit.get(unitId);
    if (!list) return undefined;
    const k = firstAfter(list, ms, list.length);
    return k < list.length ? list[k] : undefined;
  }
}

/** First position whose key is strictly greater than t (keys in store order). */
function firstAfter(keys: ArrayLike<number>, t: number, length: number): number {
  let lo = 0;
  let hi = length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (keys[mid]! <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * A heal record's overheal as `detailNumber` reads it: `overheal` when it is a number, else `overhealing`
 * when it is one, else 0. A heal record holds each name at most once, in the heal fields at its end, so
 * the search runs from the end and stops at a numeric `overheal` instead of first passing the advanced block.
 */
/** The unit id of a SPELL_ABSORBED record's shield caster (its GUID text is interned), or 0. */
export function absorberReader(store: EventStore): (i: number) => number {
  const { sideOffsets, sideField, sideKind, sideValue } = store;
  const absorberId = store.fieldOf('absorber.guid');
  return (i: number): number => {
    if (absorberId < 0) return 0;
    for (let k = sideOffsets[i]!, stop = sideOffsets[i + 1]!; k < stop; k++) {
      if (sideField[k] === absorberId && sideKind[k] === SideKind.STRING) return sideValue[k]! >>> 0;
    }
    return 0;
  };
}

export function overhealReader(store: EventStore): (i: number) => number {
  const { sideOffsets, sideField, sideKind, sideValue, sideFloat } = store;
  const overhealId = store.fieldOf('overheal');
  const overhealingId = store.fieldOf('overhealing');
  const numberAt = (k: number): number | null => {
    const kind = sideKind[k];
    if (kind === SideKind.INT) return sideInt(store, k, sideValue[k]!);
    return kind === SideKind.FLOAT ? sideFloat[sideValue[k]!]! : null;
  };
  return (i: number): number => {
    let overhealing: number | null = null;
    for (let k = sideOffsets[i + 1]! - 1, stop = sideOffsets[i]!; k >= stop; k--) {
      const name = sideField[k];
      if (name === overhealId) {
        const v = numberAt(k);
        if (v !== null) return v;
      } else if (name === overhealingId) overhealing = numberAt(k);
    }
    return overhealing ?? 0;
  };
}
