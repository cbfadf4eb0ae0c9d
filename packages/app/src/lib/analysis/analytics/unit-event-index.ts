// Heals received and deaths per unit over the whole store, for "what happened next" questions.
import { SideKind } from '../store';
import { eventIdOr, isPlayerDeath } from './helpers';
import type { EventStore } from './types';

const TWO_32 = 2 ** 32;

export interface HealEntry {
  ms: number;
  eventIndex: number;
  /** Amount minus overheal; may be negative. */
  effective: number;
  type: 'direct' | 'hot';
}

export class UnitEventIndex {
  constructor(
    readonly healsByUnit: Map<number, HealEntry[]>,
    readonly deathsByUnit: Map<number, number[]>,
    /** Record indices of the deaths, parallel to `deathsByUnit`, for logs without times. */
    readonly deathIndicesByUnit: Map<number, number[]> = new Map(),
  ) {}

  static build(store: EventStore): UnitEventIndex {
    const heal = eventIdOr(store, 'SPELL_HEAL');
    const hot = eventIdOr(store, 'SPELL_PERIODIC_HEAL');
    const died = eventIdOr(store, 'UNIT_DIED');
    const { eventType, targetGuid, ts, amount, count, sideOffsets, sideName, sideKind, sideFval } = store;
    const ival = store.sideIval;
    const words = new Int32Array(ival.buffer, ival.byteOffset, ival.length * 2);
    const overhealId = store.internIdOf('overheal');
    const overhealingId = store.internIdOf('overhealing');
    // As `detailNumber` reads it: the first side value of that name, when it is a number.
    const numberNamed = (i: number, nameId: number): number | null => {
      if (nameId === 0) return null;
      for (let k = sideOffsets[i]!, stop = sideOffsets[i + 1]!; k < stop; k++) {
        if (sideName[k] !== nameId) continue;
        const kind = sideKind[k];
        if (kind === SideKind.INT) return words[2 * k + 1]! * TWO_32 + (words[2 * k]! >>> 0);
        return kind === SideKind.FLOAT ? sideFval[k]! : null;
      }
      return null;
    };
    const healsByUnit = new Map<number, HealEntry[]>();
    const deathsByUnit = new Map<number, number[]>();
    const deathIndicesByUnit = new Map<number, number[]>();
    for (let i = 0; i < count; i++) {
      const et = eventType[i]!;
      const target = targetGuid[i]!;
      if (target === 0) continue;
      if (et === heal || et === hot) {
        const overheal = numberNamed(i, overhealId) ?? numberNamed(i, overhealingId) ?? 0;
        let list = healsByUnit.get(target);
        if (!list) healsByUnit.set(target, (list = []));
        list.push({ ms: ts[i]!, eventIndex: i, effective: amount[i]! - overheal, type: et === hot ? 'hot' : 'direct' });
      } else if (et === died) {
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
    }
    return new UnitEventIndex(healsByUnit, deathsByUnit, deathIndicesByUnit);
  }

  firstHealAfter(unitId: number, ms: number, minEffective: number): HealEntry | undefined {
    const list = this.healsByUnit.get(unitId);
    if (!list) return undefined;
    for (let k = firstAfter(list.length, (j) => list[j]!.ms, ms); k < list.length; k++) {
      if (list[k]!.effective >= minEffective) return list[k];
    }
    return undefined;
  }

  /** The first heal of at least `minEffective` from a record after index `i` (record order). */
  firstHealAfterIndex(unitId: number, i: number, minEffective: number): HealEntry | undefined {
    const list = this.healsByUnit.get(unitId);
    if (!list) return undefined;
    for (let k = firstAfter(list.length, (j) => list[j]!.eventIndex, i); k < list.length; k++) {
      if (list[k]!.effective >= minEffective) return list[k];
    }
    return undefined;
  }

  /** Record index of the unit's first death after index `i`. */
  firstDeathIndexAfter(unitId: number, i: number): number | undefined {
    const list = this.deathIndicesByUnit.get(unitId);
    if (!list) return undefined;
    const k = firstAfter(list.length, (j) => list[j]!, i);
    return k < list.length ? list[k] : undefined;
  }

  firstDeathAfter(unitId: number, ms: number): number | undefined {
    const list = this.deathsByUnit.get(unitId);
    if (!list) return undefined;
    const k = firstAfter(list.length, (j) => list[j]!, ms);
    return k < list.length ? list[k] : undefined;
  }
}

/** First position whose key is strictly greater than t (keys in store order). */
function firstAfter(length: number, timeAt: (j: number) => number, t: number): number {
  let lo = 0;
  let hi = length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (timeAt(mid) <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
