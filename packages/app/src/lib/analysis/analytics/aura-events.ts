// Dispels, aura removals and aura applications on players over the whole store, made once per store
// for the dispel, removal and discovery passes.
import { ABSENT_SPELL_ID, SideKind } from '../store';
import type { EventStore } from './types';


export interface Mark {
  ms: number;
  index: number;
}

export interface DispelMark extends Mark {
  player: number;
  source: number;
  /** The dispelling spell; 0 when the record has none. */
  remover: number;
  /** The removed aura ("extraSpellId"); 0 when the record has none. */
  removed: number;
  debuff: boolean;
}

export interface RemovalMark extends Mark {
  player: number;
  spell: number;
  debuff: boolean;
}

export interface AppliedMark extends Mark {
  player: number;
  source: number;
  spell: number;
  auraType: string;
}

export interface AuraEvents {
  /** Every SPELL_DISPEL on a player, in store order. */
  dispels: DispelMark[];
  /** SPELL_DISPEL on a player by (player, removed spell). */
  dispelsByPair: Map<PairKey, DispelMark[]>;
  /** SPELL_AURA_REMOVED on a player, in store order. */
  removals: RemovalMark[];
  /** The same by (player, spell). */
  removalsByPair: Map<PairKey, RemovalMark[]>;
  /** SPELL_AURA_APPLIED on a player, in store order. */
  applied: AppliedMark[];
}

/** Records of a sorted index list within (from, to). */
function countBetween(list: readonly Mark[], from: number, to: number): number {
  const at = (x: number) => {
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (list[mid]!.index < x) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  return Math.max(0, at(to) - at(from + 1));
}

/**
 * Whether a dispel took the aura off no later than its removal: by time where both have one. Without
 * times, by record order, knowing the game writes a dispelled aura's removal just before the dispel: a
 * removal followed by the dispel with only removals and dispels of that aura on that player between them
 * is the dispel's own.
 */
export function dispelFirst(events: AuraEvents, key: PairKey, dispel: Mark, removal: Mark): boolean {
  if (Number.isFinite(dispel.ms) && Number.isFinite(removal.ms)) return dispel.ms <= removal.ms;
  if (dispel.index <= removal.index) return true;
  const between = dispel.index - removal.index - 1;
  return (
    countBetween(events.removalsByPair.get(key) ?? [], removal.index, dispel.index) +
      countBetween(events.dispelsByPair.get(key) ?? [], removal.index, dispel.index) ===
    between
  );
}

/** A number where both ids fit one (no text made per record), else the text form; the two never meet. */
export type PairKey = number | string;
export const pairKey = (player: number, spell: number): PairKey =>
  player >= 0 && player < 0x100000 && spell >= 0 && spell < 0x100000000 && Number.isInteger(player) && Number.isInteger(spell)
    ? player * 0x100000000 + spell
    : `${player}:${spell}`;

function push<K, V>(map: Map<K, V[]>, key: K, value: V): void {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

const made = new WeakMap<EventStore, AuraEvents>();

export function auraEvents(store: EventStore): AuraEvents {
  const done = made.get(store);
  if (done) return done;
  const { targetGuid, sourceGuid, spellId, ts, sideOffsets, sideField, sideKind, sideValue } = store;
  const auraTypeId = store.fieldOf('auraType');
  // As `detail` reads it (the first side value of that name), without a lookup by name per record.
  const auraType = (i: number): string => {
    if (auraTypeId < 0) return '';
    for (let k = sideOffsets[i]!, stop = sideOffsets[i + 1]!; k < stop; k++) {
      if (sideField[k] !== auraTypeId) continue;
      return sideKind[k] === SideKind.STRING ? store.str(sideValue[k]! >>> 0) : '';
    }
    return '';
  };
  const out: AuraEvents = { dispels: [], dispelsByPair: new Map(), removals: [], removalsByPair: new Map(), applied: [] };
  for (const index of store.positionsOf(store.eventTypeId('SPELL_DISPEL'))) {
    const player = targetGuid[index]!;
    if (!store.isPlayer(player)) continue;
    const mark: DispelMark = {
      ms: ts[index]!,
      index,
      player,
      source: sourceGuid[index]!,
      remover: store.spellIdNum(index) ?? 0,
      removed: store.detailNumber(index, 'extraSpellId') ?? 0,
      debuff: auraType(index) === 'DEBUFF',
    };
    out.dispels.push(mark);
    push(out.dispelsByPair, pairKey(player, mark.removed), mark);
  }
  // Columns read directly: these loops see every aura line of the log.
  for (const index of store.positionsOf(store.eventTypeId('SPELL_AURA_REMOVED'))) {
    const player = targetGuid[index]!;
    const spell = spellId[index]!;
    if (spell === ABSENT_SPELL_ID || !store.isPlayer(player)) continue;
    const mark: RemovalMark = { ms: ts[index]!, index, player, spell, debuff: auraType(index) === 'DEBUFF' };
    out.removals.push(mark);
    push(out.removalsByPair, pairKey(player, spell), mark);
  }
  for (const index of store.positionsOf(store.eventTypeId('SPELL_AURA_APPLIED'))) {
    const player = targetGuid[index]!;
    const spell = spellId[index]!;
    if (spell === ABSENT_SPELL_ID || !store.isPlayer(player)) continue;
    out.applied.push({ ms: ts[index]!, index, player, source: sourceGuid[index]!, spell, auraType: auraType(index) });
  }
  made.set(store, out);
  return out;
}
