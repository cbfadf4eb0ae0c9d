// One melee rule for every reader of damage: each hit counts once.
//
// The game writes a melee hit as SWING_DAMAGE (advanced block on the attacker) and as
// SWING_DAMAGE_LANDED (block on the target), both with the same ten damage fields, but not always both:
// some logs have no landed lines at all, a despawning unit's last swing and a killing swing often have
// none, and some hits (most between two NPCs) have only the landed line. So every landed line counts,
// and a SWING_DAMAGE line counts unless its landed twin is in the log.
//
// Twins, as the real logs write them: the same source GUID and the same target GUID, and
//   1. the same amount (the overkill may differ on a killing hit, the unit flags on a pet's lines), or,
//      failing that,
//   2. the same amount + absorbed and the same base amount (the field after the amount): the two lines of
//      one hit often split the absorb differently (130,257 with 21,810 absorbed against 130,527 with
//      21,540; 92 with 2,690 against 2,782 with 0; 5,431 with 11,721 against 0 with 17,152). Up to 1.3 %
//      of a key's swings split so, and every such pair had the same base amount; or, failing that,
//   3. a landed line that shows nothing (amount and absorbed 0: a unit that cannot be hurt, a cheat
//      death) with the attacker line, whatever it shows.
// The landed line is the victim's view (the HP in its block moves by its amount), so the hit counts
// from it. The landed line usually follows, but up to about 60 ms earlier is seen; the farthest apart
// were 180 ms, or 643 records in a dense raid pull. So two such lines are twins when both have times at
// most TWIN_MAX_MS apart, or, on a log without times, at most TWIN_MAX_RECORDS records apart. Each step
// pairs the lines the steps before left, in record order, the earliest waiting line first; each line
// has at most one twin.
//
// A hit belongs where its SWING_DAMAGE line is: a landed twin just past a range's end (a swing written
// after ENCOUNTER_END) counts in that range, and one just inside a range whose attacker line lies before
// it does not (`meleeEdges`).

import { lowerBound } from '../store/columnar-event-store';

export const TWIN_MAX_MS = 250;
export const TWIN_MAX_RECORDS = 1000;

/** The columns the rule reads; the event store has them, and so do the replay's test doubles. */
export interface MeleeRuleStore {
  readonly count: number;
  readonly eventType: ArrayLike<number>;
  readonly sourceGuid: ArrayLike<number>;
  readonly targetGuid: ArrayLike<number>;
  readonly amount: ArrayLike<number>;
  readonly ts: ArrayLike<number>;
  eventTypeId(name: string): number | null | undefined;
  /** A record's side value as a number: the rule reads `absorbed` and `rawAmount` of lines left unpaired by amount. */
  detailNumber(i: number, field: string): number | null;
  /** A type's records in store order, when the store keeps them. */
  positionsOf?(typeId: number): ArrayLike<number>;
}

/** Per record, in `MeleeRule.twins`. */
export const TWIN_ATTACKER = 1;
export const TWIN_LANDED = 2;

export interface MeleeRule {
  /**
   * TWIN_ATTACKER at every SWING_DAMAGE record whose hit its landed twin carries (the records a damage sum
   * skips), TWIN_LANDED at that twin, 0 elsewhere.
   */
  twins: Uint8Array;
  /** The pairs in record order of their SWING_DAMAGE lines: `attacker[p]` and its landed twin `landed[p]`. */
  attacker: Int32Array;
  landed: Int32Array;
  /** The most records between the two lines of a pair. */
  reach: number;
}

const rules = new WeakMap<object, MeleeRule>();

/** The rule's pairs of a store, found once per store. */
export function meleeRule(store: MeleeRuleStore): MeleeRule {
  let rule = rules.get(store);
  if (!rule) rules.set(store, (rule = findRule(store)));
  return rule;
}

/** 1 (TWIN_ATTACKER) at every SWING_DAMAGE record whose hit its landed twin carries: the records a damage sum skips. */
export function meleeTwins(store: MeleeRuleStore): Uint8Array {
  return meleeRule(store).twins;
}

/** The landed lines whose hit moves across the bounds of [start, end), each list in record order. */
export interface MeleeEdges {
  /** Outside the range while their SWING_DAMAGE line is inside: the hit counts in the range. */
  into: number[];
  /** The SWING_DAMAGE line of each `into` line, where a reader that walks the range in order takes the hit. */
  intoFrom: number[];
  /** Inside the range while their SWING_DAMAGE line is outside: the hit counts elsewhere. */
  out: number[];
}

// Not frozen: a frozen object's shape differs from a found one's, and the reader's optimised code would be
// thrown away on the first range of the other kind. Its lists stay empty: no reader writes to them.
const NO_EDGES: MeleeEdges = { into: [], intoFrom: [], out: [] };

export function meleeEdges(store: MeleeRuleStore, start: number, end: number): MeleeEdges {
  const { attacker, landed, reach } = meleeRule(store);
  if (attacker.length === 0 || end <= start) return NO_EDGES;
  const into: [landed: number, attacker: number][] = [];
  const out: number[] = [];
  // Only pairs whose attacker line lies within `reach` of a bound can straddle it.
  const scan = (from: number, to: number) => {
    for (let p = lowerBound(attacker, from); p < attacker.length && attacker[p]! < to; p++) {
      const a = attacker[p]!;
      const l = landed[p]!;
      const aIn = a >= start && a < end;
      if (aIn === (l >= start && l < end)) continue;
      if (aIn) into.push([l, a]);
      else out.push(l);
    }
  };
  if (start + reach >= end - reach) scan(start - reach, end + reach);
  else {
    scan(start - reach, start + reach);
    scan(end - reach, end + reach);
  }
  if (into.length === 0 && out.length === 0) return NO_EDGES;
  into.sort((x, y) => x[0] - y[0]);
  out.sort((x, y) => x - y);
  return { into: into.map((e) => e[0]), intoFrom: into.map((e) => e[1]), out };
}

const sameValue = (a: number, b: number) => a === b || (a !== a && b !== b);

function findRule(store: MeleeRuleStore): MeleeRule {
  const none: MeleeRule = { twins: new Uint8Array(store.count), attacker: new Int32Array(0), landed: new Int32Array(0), reach: 0 };
  const swing = store.eventTypeId('SWING_DAMAGE');
  const landedType = store.eventTypeId('SWING_DAMAGE_LANDED');
  if (swing == null || landedType == null) return none;
  const lines = meleeLines(store, swing, landedType);
  if (lines.length === 0) return none;
  const { amount } = store;
  const partner = new Int32Array(lines.length).fill(-1);
  const value = new Float64Array(lines.length);
  for (let n = 0; n < lines.length; n++) value[n] = amount[lines[n]!]!;
  pairUp(store, lines, Int32Array.from(lines.keys()), value, null, partner);
  // The lines the amounts left, read again only for them: by amount + absorbed with the same base amount,
  // then a landed line that shows nothing with any attacker line of its source and target.
  const rest = unpaired(store, lines, partner, () => true);
  // One return: a call the engine never saw made (a log whose amounts paired every line) would throw its
  // optimised code away.
  if (rest !== null) pairRest(store, lines, rest, value, partner, swing);
  return pairsOf(store, lines, partner, swing);
}

/** The steps after the amounts, for the lines they left. */
function pairRest(store: MeleeRuleStore, lines: Int32Array, rest: Int32Array, value: Float64Array, partner: Int32Array, swing: number): void {
  const { amount, eventType } = store;
  const base = new Float64Array(lines.length);
  const absorbed = new Float64Array(lines.length);
  for (const n of rest) {
    const i = lines[n]!;
    absorbed[n] = store.detailNumber(i, 'absorbed') ?? 0;
    base[n] = store.detailNumber(i, 'rawAmount') ?? NaN;
    value[n] = amount[i]! + absorbed[n]!;
  }
  pairUp(store, lines, rest, value, base, partner);
  const blank = unpaired(store, lines, partner, (n, i) => eventType[i] === swing || (amount[i] === 0 && absorbed[n] === 0));
  if (blank !== null) {
    for (const n of blank) value[n] = 0;
    pairUp(store, lines, blank, value, null, partner);
  }
}

/** The places of the lines still without a twin that `keep` takes, or null unless both kinds are among them. */
function unpaired(store: MeleeRuleStore, lines: Int32Array, partner: Int32Array, keep: (n: number, i: number) => boolean): Int32Array | null {
  const swing = store.eventTypeId('SWING_DAMAGE');
  const out: number[] = [];
  let swings = 0;
  for (let n = 0; n < lines.length; n++) {
    const i = lines[n]!;
    if (partner[n]! >= 0 || !keep(n, i)) continue;
    out.push(n);
    if (store.eventType[i] === swing) swings++;
  }
  return swings > 0 && swings < out.length ? Int32Array.from(out) : null;
}

function pairsOf(store: MeleeRuleStore, lines: Int32Array, partner: Int32Array, swing: number): MeleeRule {
  const { eventType } = store;
  const twins = new Uint8Array(store.count);
  let pairs = 0;
  for (let n = 0; n < lines.length; n++) if (partner[n]! >= 0 && eventType[lines[n]!] === swing) pairs++;
  const attacker = new Int32Array(pairs);
  const landed = new Int32Array(pairs);
  let reach = 0;
  for (let n = 0, p = 0; n < lines.length; n++) {
    const i = lines[n]!;
    if (partner[n]! < 0 || eventType[i] !== swing) continue;
    const j = lines[partner[n]!]!;
    attacker[p] = i;
    landed[p++] = j;
    twins[i] = TWIN_ATTACKER;
    twins[j] = TWIN_LANDED;
    if (Math.abs(j - i) > reach) reach = Math.abs(j - i);
  }
  return { twins, attacker, landed, reach };
}

/**
 * Pairs the `members` (places in `lines`, in record order) of one pass: a SWING_DAMAGE and a landed line
 * of the same source, target, `value` and `base` (when given) within reach; `partner` gets each line's
 * twin's place.
 */
function pairUp(store: MeleeRuleStore, lines: Int32Array, members: Int32Array, value: Float64Array, base: Float64Array | null, partner: Int32Array): void {
  const { eventType, sourceGuid, targetGuid, ts } = store;
  // Lines still waiting for a twin, one list per key, in record order: an open addressed table of keys
  // (a line holding the key) whose lists are linked through the members' places. A Map of Maps of arrays
  // per swing cost more than the pairing itself.
  let size = 16;
  while (size < members.length * 2) size *= 2;
  const mask = size - 1;
  const keyOf = new Int32Array(size).fill(-1);
  const head = new Int32Array(size);
  const tail = new Int32Array(size);
  const place = new Int32Array(members.length);
  const next = new Int32Array(members.length);
  let node = 0;
  for (let m = 0; m < members.length; m++) {
    const n = members[m]!;
    const i = lines[n]!;
    const type = eventType[i];
    const source = sourceGuid[i]!;
    const target = targetGuid[i]!;
    const hit = value[n]!;
    const b = base === null ? 0 : base[n]!;
    const ti = ts[i]!;
    // +0 and -0 alike, as the amounts' texts would tell them apart.
    let slot = (Math.imul(source | 0, 0x9e3779b1) ^ Math.imul(target | 0, 0x85ebca77) ^ Math.imul(hit | 0, 0xc2b2ae3d) ^ ((hit / 4294967296) | 0) ^ Math.imul(b | 0, 0x27d4eb2f)) & mask;
    for (;;) {
      const k = keyOf[slot]!;
      if (k < 0) {
        keyOf[slot] = n;
        head[slot] = -1;
        tail[slot] = -1;
        break;
      }
      const r = lines[k]!;
      if (sameValue(sourceGuid[r]!, source) && sameValue(targetGuid[r]!, target) && sameValue(value[k]!, hit) && (base === null || sameValue(base[k]!, b))) break;
      slot = (slot + 1) & mask;
    }
    // One walk of the waiting list: lines too far behind, at its front, can no longer pair with this one or
    // any later line and are dropped; then the first of the other type within reach is the twin. (One walk,
    // so every read in it is one the engine has seen: an expired line, which a warm-up may never show,
    // does not throw the optimised code away.)
    let first = head[slot]!;
    let before = -1;
    let at = first;
    while (at >= 0) {
      const j = lines[place[at]!]!;
      const following = next[at]!;
      if (at === first && !(inReach(ts[j]!, ti, j, i) || i - j <= TWIN_MAX_RECORDS)) {
        first = at = following;
        continue;
      }
      if (eventType[j] !== type && inReach(ts[j]!, ti, j, i)) break;
      before = at;
      at = following;
    }
    head[slot] = first;
    if (first < 0) tail[slot] = -1;
    if (at < 0) {
      place[node] = n;
      next[node] = -1;
      if (tail[slot]! < 0) head[slot] = node;
      else next[tail[slot]!] = node;
      tail[slot] = node;
      node++;
      continue;
    }
    const after = next[at]!;
    if (before < 0) head[slot] = after;
    else next[before] = after;
    if (tail[slot] === at) tail[slot] = before;
    partner[n] = place[at]!;
    partner[place[at]!] = n;
  }
}

/** The records of both swing types in store order: from the store's type index when it has one. */
function meleeLines(store: MeleeRuleStore, swing: number, landed: number): Int32Array {
  if (store.positionsOf) {
    const a = store.positionsOf(swing);
    const b = store.positionsOf(landed);
    const out = new Int32Array(a.length + b.length);
    let x = 0;
    let y = 0;
    for (let n = 0; n < out.length; n++) out[n] = y >= b.length || (x < a.length && a[x]! < b[y]!) ? a[x++]! : b[y++]!;
    return out;
  }
  const { eventType, count } = store;
  let length = 0;
  for (let i = 0; i < count; i++) if (eventType[i] === swing || eventType[i] === landed) length++;
  const out = new Int32Array(length);
  for (let i = 0, n = 0; i < count; i++) if (eventType[i] === swing || eventType[i] === landed) out[n++] = i;
  return out;
}

function inReach(ta: number, tb: number, a: number, b: number): boolean {
  if (Number.isFinite(ta) && Number.isFinite(tb)) return Math.abs(ta - tb) <= TWIN_MAX_MS;
  return Math.abs(a - b) <= TWIN_MAX_RECORDS;
}
