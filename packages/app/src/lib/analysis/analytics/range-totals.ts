// Damage and healing sums of one record range, gathered in a single pass that the damage, healing
// and damage-taken analytics share instead of each scanning the range again.
import { ABSENT_SPELL_ID, HEAL_EVENTS } from '../store';
import { COUNTED_DAMAGE_EVENTS, meleeEdges, meleeTwins } from './helpers';
import { absorberReader, overhealReader } from './unit-event-index';
import type { EventStore } from './types';

/** Records without a spell id (swings) are grouped under this id. */
export const NO_SPELL = 0;
const DAMAGE = 1;
const HEAL = 2;
const ABSORB = 3;

export interface RangeTotals {
  /** Every damage record's amount, whoever dealt it to whom. */
  damageTotal: number;
  /**
   * The group's damage: players' (pets and guardians credited to their owner) to units outside the group
   * (no player, and no player's pet or guardian).
   */
  dealtTotal: number;
  damageByOwner: Map<number, number>;
  damageByTarget: Map<number, number>;
  damageBySpell: Map<number, number>;
  /** The group's effective healing: heals less overheal, plus the damage their shields absorbed. */
  healTotal: number;
  healByOwner: Map<number, number>;
  /** The group's heals with overhealing, without shields. */
  healRawTotal: number;
  /** Every summed amount was a whole number: with `absSum` below 2^53 every sum is exact in any order. */
  integral: boolean;
  /** Sum of the summed amounts' magnitudes. */
  absSum: number;
}

/**
 * Sums by unit id. Unit ids are intern ids, so a flat table replaces hashing per record; it is
 * reused by every range of a store, a stamp telling which slots the current range has touched.
 */
class UnitSums {
  readonly #sums: Float64Array;
  readonly #stamp: Int32Array;
  #pass = 0;
  #order: number[] = [];
  #other = new Map<number, number>();

  constructor(size: number) {
    this.#sums = new Float64Array(size);
    this.#stamp = new Int32Array(size);
  }

  begin(): void {
    this.#pass++;
    this.#order = [];
    this.#other = new Map();
  }

  add(id: number, amount: number): void {
    if (id < this.#sums.length) {
      if (this.#stamp[id] !== this.#pass) {
        this.#stamp[id] = this.#pass;
        this.#sums[id] = 0;
        this.#order.push(id);
      }
      this.#sums[id] += amount;
      return;
    }
    const had = this.#other.get(id);
    if (had === undefined) this.#order.push(id);
    this.#other.set(id, (had ?? 0) + amount);
  }

  /** The sums in first-seen order. */
  toMap(): Map<number, number> {
    const out = new Map<number, number>();
    for (const id of this.#order) out.set(id, id < this.#sums.length ? this.#sums[id]! : this.#other.get(id)!);
    return out;
  }
}

/**
 * Sums by spell id. Spell ids are not intern ids and can be large, so each store keeps a slot per spell seen
 * (found once per record instead of a get and a set, whose sum was a fresh number object each time).
 */
class SpellSums {
  readonly #slots = new Map<number, number>();
  #keys: number[] = [];
  #sums = new Float64Array(256);
  #stamp = new Int32Array(256);
  #pass = 0;
  #order: number[] = [];

  begin(): void {
    this.#pass++;
    this.#order = [];
  }

  add(spell: number, amount: number): void {
    let slot = this.#slots.get(spell);
    if (slot === undefined) {
      slot = this.#keys.length;
      this.#slots.set(spell, slot);
      this.#keys.push(spell);
      if (slot === this.#sums.length) {
        const sums = new Float64Array(slot * 2);
        const stamp = new Int32Array(slot * 2);
        sums.set(this.#sums);
        stamp.set(this.#stamp);
        this.#sums = sums;
        this.#stamp = stamp;
      }
    }
    if (this.#stamp[slot] !== this.#pass) {
      this.#stamp[slot] = this.#pass;
      this.#sums[slot] = 0;
      this.#order.push(slot);
    }
    this.#sums[slot] += amount;
  }

  /** The sums in first-seen order. */
  toMap(): Map<number, number> {
    const out = new Map<number, number>();
    for (const slot of this.#order) out.set(this.#keys[slot]!, this.#sums[slot]!);
    return out;
  }
}

const UNKNOWN = 0;
const NOT_GROUP = -1;

interface Scratch {
  kind: Uint8Array;
  damageByOwner: UnitSums;
  damageByTarget: UnitSums;
  healByOwner: UnitSums;
  damageBySpell: SpellSums;
  /** Per unit id: its owner when that owner is a player (the unit itself for a player), NOT_GROUP, or UNKNOWN yet. */
  groupOwner: Int32Array;
}

const scratches = new WeakMap<EventStore, Scratch>();

function scratchFor(store: EventStore): Scratch {
  let scratch = scratches.get(store);
  if (!scratch) {
    // Per event-type id: 1 damage, 2 heal, 0 neither.
    const kind = new Uint8Array(store.maxEventTypeId + 1);
    for (const id of store.eventTypeIds(COUNTED_DAMAGE_EVENTS)) kind[id] = DAMAGE;
    for (const id of store.eventTypeIds(HEAL_EVENTS)) kind[id] = HEAL;
    for (const id of store.eventTypeIds(['SPELL_ABSORBED'])) kind[id] = ABSORB;
    const units = store.internCount;
    scratch = {
      kind,
      damageByOwner: new UnitSums(units),
      damageByTarget: new UnitSums(units),
      healByOwner: new UnitSums(units),
      damageBySpell: new SpellSums(),
      groupOwner: new Int32Array(units),
    };
    scratches.set(store, scratch);
  }
  return scratch;
}

/** The owner that credits a unit's amounts to the group (a player, or a pet's player), or NOT_GROUP. */
function groupOwnerOf(store: EventStore, unit: number): number {
  if (unit === 0) return NOT_GROUP;
  const owner = store.ownerOf(unit);
  return owner !== 0 && store.isPlayer(owner) ? owner : NOT_GROUP;
}

/** The unit's group owner through the per-store table. */
function groupOwnerIn(store: EventStore, groupOwner: Int32Array, unit: number): number {
  if (unit > 0 && unit < groupOwner.length) {
    let owner = groupOwner[unit]!;
    if (owner === UNKNOWN) groupOwner[unit] = owner = groupOwnerOf(store, unit);
    return owner;
  }
  return groupOwnerOf(store, unit);
}

/**
 * Sums over [start, end); keys enter each map in record order, which ties in ranked lists keep. A melee hit
 * counts where its SWING_DAMAGE line lies (`meleeEdges`).
 */
export function gatherRangeTotals(store: EventStore, start: number, end: number): RangeTotals {
  const { kind, damageByOwner, damageByTarget, healByOwner, damageBySpell, groupOwner } = scratchFor(store);
  const { eventType, sourceGuid, targetGuid, spellId, amount } = store;
  const twins = meleeTwins(store);
  const { into, out } = meleeEdges(store, start, end);
  damageByOwner.begin();
  damageByTarget.begin();
  healByOwner.begin();
  damageBySpell.begin();
  const overhealOf = overhealReader(store);
  const absorberOf = absorberReader(store);
  let damageTotal = 0;
  let dealtTotal = 0;
  let healTotal = 0;
  let healRawTotal = 0;
  let integral = true;
  let absSum = 0;
  // The lines to leave out, ended by one no record is.
  const drops = out.concat(-1);
  let dropped = 0;
  // The range, then each landed line it takes from outside, one record long. Every read here runs on the
  // range itself: a read the engine never saw run (a warm-up whose ranges took no line from outside)
  // would throw the optimised loop away on the first range that does.
  const froms = [start].concat(into);
  for (let x = 0; x < froms.length; x++) {
    const from = froms[x]!;
    const to = from + (x === 0 ? end - start : 1);
    for (let i = from; i < to; i++) {
      const k = kind[eventType[i]!];
      if (k === undefined || k === 0 || twins[i] === 1) continue;
      // Without a branch of its own, so that this also runs on ranges that leave nothing out.
      const left = i === drops[dropped];
      dropped += left ? 1 : 0;
      if (left) continue;
      const a = amount[i]!;
      // NaN fails this too.
      if (a !== Math.trunc(a)) integral = false;
      absSum += a < 0 ? -a : a;
      // A shield's absorb is its caster's healing; the attacker is the record's source.
      const owner = groupOwnerIn(store, groupOwner, k === ABSORB ? absorberOf(i) : sourceGuid[i]!);
      const group = owner !== NOT_GROUP;
      if (k === DAMAGE) {
        damageTotal += a;
        const target = targetGuid[i]!;
        // Damage to the group's own units (a warlock's Soul Link onto his demon) is no damage done.
        if (group && groupOwnerIn(store, groupOwner, target) === NOT_GROUP) {
          dealtTotal += a;
          damageByOwner.add(owner, a);
        }
        if (target !== 0) damageByTarget.add(target, a);
        const spell = spellId[i]!;
        damageBySpell.add(spell === ABSENT_SPELL_ID ? NO_SPELL : spell, a);
      } else if (group) {
        let effective = a;
        if (k === HEAL) {
          healRawTotal += a;
          const overheal = overhealOf(i);
          if (overheal !== Math.trunc(overheal)) integral = false;
          effective = Math.max(0, a - overheal);
        }
        healTotal += effective;
        healByOwner.add(owner, effective);
      }
    }
  }
  return {
    damageTotal,
    dealtTotal,
    damageByOwner: damageByOwner.toMap(),
    damageByTarget: damageByTarget.toMap(),
    damageBySpell: damageBySpell.toMap(),
    healTotal,
    healByOwner: healByOwner.toMap(),
    healRawTotal,
    integral,
    absSum,
  };
}

const EXACT_LIMIT = 2 ** 53;

/** Whether the parts' sums add up exactly, so that adding them gives the one pass's sums. */
export function addsUpExactly(parts: readonly RangeTotals[]): boolean {
  let absSum = 0;
  for (const p of parts) {
    if (!p.integral) return false;
    absSum += p.absSum;
  }
  return absSum < EXACT_LIMIT;
}

/** Adds maps key by key into `sums`, in map order: keys keep where they were first seen, sums their order. */
function mergeInto(sums: UnitSums | SpellSums, maps: readonly Map<number, number>[]): Map<number, number> {
  sums.begin();
  for (const m of maps) for (const [key, value] of m) sums.add(key, value);
  return sums.toMap();
}

/**
 * The totals of adjacent ranges, in record order, as one range's: keys enter each map where they were
 * first seen, and whole sums below 2^53 are exact whatever their order. Null when the sums may not be
 * exact (an amount that is not a whole number, or sums too large), for a pass over the range instead.
 */
export function joinRangeTotals(store: EventStore, parts: readonly RangeTotals[]): RangeTotals | null {
  if (!addsUpExactly(parts)) return null;
  const { damageByOwner, damageByTarget, healByOwner, damageBySpell } = scratchFor(store);
  let damageTotal = 0;
  let dealtTotal = 0;
  let healTotal = 0;
  let healRawTotal = 0;
  let absSum = 0;
  for (const p of parts) {
    damageTotal += p.damageTotal;
    dealtTotal += p.dealtTotal;
    healTotal += p.healTotal;
    healRawTotal += p.healRawTotal;
    absSum += p.absSum;
  }
  return {
    damageTotal,
    dealtTotal,
    damageByOwner: mergeInto(damageByOwner, parts.map((p) => p.damageByOwner)),
    damageByTarget: mergeInto(damageByTarget, parts.map((p) => p.damageByTarget)),
    damageBySpell: mergeInto(damageBySpell, parts.map((p) => p.damageBySpell)),
    healTotal,
    healByOwner: mergeInto(healByOwner, parts.map((p) => p.healByOwner)),
    healRawTotal,
    integral: true,
    absSum,
  };
}
