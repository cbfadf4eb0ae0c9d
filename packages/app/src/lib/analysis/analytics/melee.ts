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

function inReach(store: MeleeRuleStore, a: number, b: number): boolean {
  const ta = store.ts[a]!;
  const tb = store.ts[b]!;
  if (Number.isFinite(ta) && Number.isFinite(tb)) return Math.abs(ta - tb) <= TWIN_MAX_MS;
  return Math.abs(a - b) <= TWIN_MAX_RECORDS;
}

const PAIR_LIMIT = 2 ** 21;

function findTwins(store: MeleeRuleStore): Uint8Array {
  const twins = new Uint8Array(store.count);
  const swing = store.eventTypeId('SWING_DAMAGE');
  const landed = store.eventTypeId('SWING_DAMAGE_LANDED');
  if (swing == null || landed == null) return twins;
  const { eventType, sourceGuid, targetGuid, amount } = store;
  // Lines still waiting for a twin, by source and target, then amount, in record order. Numbers as keys
  // (a Map tells amounts apart as their texts would, +0 and -0 alike): a text key per swing cost more than
  // the pairing. Unit ids from 0 to below 2^21 make the pair one exact number; others go by text.
  const waiting = new Map<number | string, Map<number, number[]>>();
  for (let i = 0; i < store.count; i++) {
    const type = eventType[i];
    if (type !== swing && type !== landed) continue;
    const source = sourceGuid[i]!;
    const target = targetGuid[i]!;
    const pair = source >= 0 && source < PAIR_LIMIT && target >= 0 && target < PAIR_LIMIT ? source * 2 ** 32 + target : `${source}|${target}`;
    let byAmount = waiting.get(pair);
    if (!byAmount) waiting.set(pair, (byAmount = new Map()));
    const hit = amount[i]!;
    let list = byAmount.get(hit);
    if (!list) byAmount.set(hit, (list = []));
    // Lines too far behind can no longer pair with this one or any later line.
    while (list.length > 0 && list[0]! < i && !inReach(store, list[0]!, i) && i - list[0]! > TWIN_MAX_RECORDS) list.shift();
    let match = -1;
    for (let k = 0; k < list.length; k++) {
      const j = list[k]!;
      if (eventType[j] !== type && inReach(store, j, i)) {
        match = k;
        break;
      }
    }
    if (match < 0) {
      list.push(i);
      continue;
    }
    const j = list[match]!;
    list.splice(match, 1);
    twins[type === swing ? i : j] = 1;
  }
  return twins;
}
