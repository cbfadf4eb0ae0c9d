// One melee rule for every reader of damage: each hit counts once.
//
// The game writes a melee hit as SWING_DAMAGE (advanced block on the attacker) and as
// SWING_DAMAGE_LANDED (block on the target), both with the same ten damage fields, but not always both:
// some logs have no landed lines at all, a despawning unit's last swing and a killing swing often have
// none, and some hits (most between two NPCs) have only the landed line. So every landed line counts,
// and a SWING_DAMAGE line counts unless its landed twin is in the log.
//
// Twins, as the real logs write them: the same source GUID, the same target GUID and the same amount
// (the overkill may differ on a killing hit, the unit flags on a pet's lines). The landed line usually
// follows, but up to about 60 ms earlier is seen; the farthest apart were 180 ms, or 643 records in a
// dense raid pull. So two such lines are twins when both have times at most TWIN_MAX_MS apart, or, on a
// log without times, at most TWIN_MAX_RECORDS records apart. Lines that could pair are paired in record
// order, the earliest waiting line first, and each line has at most one twin.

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
  /** A type's records in store order, when the store keeps them. */
  positionsOf?(typeId: number): ArrayLike<number>;
}

const twinsByStore = new WeakMap<object, Uint8Array>();

/**
 * 1 at every SWING_DAMAGE record whose hit its landed twin carries: the records a damage sum skips.
 * Computed once per store.
 */
export function meleeTwins(store: MeleeRuleStore): Uint8Array {
  let twins = twinsByStore.get(store);
  if (!twins) twinsByStore.set(store, (twins = findTwins(store)));
  return twins;
}

const sameValue = (a: number, b: number) => a === b || (a !== a && b !== b);

function findTwins(store: MeleeRuleStore): Uint8Array {
  const count = store.count;
  const twins = new Uint8Array(count);
  const swing = store.eventTypeId('SWING_DAMAGE');
  const landed = store.eventTypeId('SWING_DAMAGE_LANDED');
  if (swing == null || landed == null) return twins;
  const { eventType, sourceGuid, targetGuid, amount, ts } = store;
  const lines = meleeLines(store, swing, landed);
  if (lines.length === 0) return twins;
  // Lines still waiting for a twin, one list per source, target and amount, in record order: an open
  // addressed table of keys (a record holding the key) whose lists are linked through the lines' places.
  // A Map of Maps of arrays per swing cost more than the pairing itself.
  let size = 16;
  while (size < lines.length * 2) size *= 2;
  const mask = size - 1;
  const keyOf = new Int32Array(size).fill(-1);
  const head = new Int32Array(size);
  const tail = new Int32Array(size);
  const record = new Int32Array(lines.length);
  const next = new Int32Array(lines.length);
  let line = 0;
  for (let n = 0; n < lines.length; n++) {
    const i = lines[n]!;
    const type = eventType[i];
    const source = sourceGuid[i]!;
    const target = targetGuid[i]!;
    const hit = amount[i]!;
    const ti = ts[i]!;
    // +0 and -0 alike, as the amounts' texts would tell them apart.
    let slot = (Math.imul(source | 0, 0x9e3779b1) ^ Math.imul(target | 0, 0x85ebca77) ^ Math.imul(hit | 0, 0xc2b2ae3d) ^ ((hit / 4294967296) | 0)) & mask;
    for (;;) {
      const r = keyOf[slot]!;
      if (r < 0) {
        keyOf[slot] = i;
        head[slot] = -1;
        tail[slot] = -1;
        break;
      }
      if (sameValue(sourceGuid[r]!, source) && sameValue(targetGuid[r]!, target) && sameValue(amount[r]!, hit)) break;
      slot = (slot + 1) & mask;
    }
    // Lines too far behind can no longer pair with this one or any later line.
    let first = head[slot]!;
    while (first >= 0) {
      const j = record[first]!;
      if (inReach(ts[j]!, ti, j, i) || i - j <= TWIN_MAX_RECORDS) break;
      first = next[first]!;
    }
    head[slot] = first;
    if (first < 0) tail[slot] = -1;
    let before = -1;
    let node = first;
    while (node >= 0) {
      const j = record[node]!;
      if (eventType[j] !== type && inReach(ts[j]!, ti, j, i)) break;
      before = node;
      node = next[node]!;
    }
    if (node < 0) {
      record[line] = i;
      next[line] = -1;
      if (tail[slot]! < 0) head[slot] = line;
      else next[tail[slot]!] = line;
      tail[slot] = line;
      line++;
      continue;
    }
    const after = next[node]!;
    if (before < 0) head[slot] = after;
    else next[before] = after;
    if (tail[slot] === node) tail[slot] = before;
    twins[type === swing ? i : record[node]!] = 1;
  }
  return twins;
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
