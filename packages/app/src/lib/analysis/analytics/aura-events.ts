// Dispels, aura removals and aura applications on players over the whole store, made once per store
// for the dispel, removal and discovery passes.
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
  dispelsByPair: Map<string, DispelMark[]>;
  /** SPELL_AURA_REMOVED on a player by (player, spell). */
  removalsByPair: Map<string, RemovalMark[]>;
  /** SPELL_AURA_APPLIED on a player, in store order. */
  applied: AppliedMark[];
}

export const pairKey = (player: number, spell: number) => `${player}:${spell}`;

function push<K, V>(map: Map<K, V[]>, key: K, value: V): void {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

const made = new WeakMap<EventStore, AuraEvents>();

export function auraEvents(store: EventStore): AuraEvents {
  const done = made.get(store);
  if (done) return done;
  const { targetGuid, sourceGuid, ts } = store;
  const auraType = (i: number) => {
    const v = store.detail(i, 'auraType');
    return typeof v === 'string' ? v : '';
  };
  const out: AuraEvents = { dispels: [], dispelsByPair: new Map(), removalsByPair: new Map(), applied: [] };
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
  for (const index of store.positionsOf(store.eventTypeId('SPELL_AURA_REMOVED'))) {
    const player = targetGuid[index]!;
    const spell = store.spellIdNum(index);
    if (spell === null || !store.isPlayer(player)) continue;
    push(out.removalsByPair, pairKey(player, spell), { ms: ts[index]!, index, debuff: auraType(index) === 'DEBUFF' });
  }
  for (const index of store.positionsOf(store.eventTypeId('SPELL_AURA_APPLIED'))) {
    const player = targetGuid[index]!;
    const spell = store.spellIdNum(index);
    if (spell === null || !store.isPlayer(player)) continue;
    out.applied.push({ ms: ts[index]!, index, player, source: sourceGuid[index]!, spell, auraType: auraType(index) });
  }
  made.set(store, out);
  return out;
}
