// Each player's stats, item level, talents, gear and auras from their combatant lines.
import type { ColumnarEventStore } from '../store';
import { parseBracketList, type BracketItem } from './bracket-list';
import { clampRange, forEachCombatantLine, type RecordRange } from './combatant-lines';

export interface CombatantStats {
  primary: number;
  stamina: number;
  crit: number;
  haste: number;
  mastery: number;
  versatility: number;
  speed: number;
  leech: number;
  avoidance: number;
  armor: number;
}

export interface Talent {
  nodeId: number;
  entryId: number;
  rank: number;
}

export interface GearItem {
  slot: number;
  itemId: number;
  itemLevel: number;
  enchantIds: number[];
  bonusIds: number[];
  gemIds: number[];
}

export interface CombatantAura {
  sourceGuid: string;
  spellId: number;
}

export interface Combatant {
  guid: string;
  specId?: number;
  stats: CombatantStats;
  itemLevel: number;
  talents: Talent[];
  gear: GearItem[];
  auras: CombatantAura[];
}

// Stat key → the side value the parser names it by.
const STAT_FIELDS: Readonly<Record<keyof CombatantStats, string>> = {
  primary: 'primaryStat', stamina: 'stamina', crit: 'critRating', haste: 'hasteRating', mastery: 'masteryRating',
  versatility: 'versatilityRating', speed: 'speedRating', leech: 'leechRating', avoidance: 'avoidanceRating', armor: 'armor',
};

// Equipment slots in the game's order, counted from 0.
const SHIRT_SLOT = 3;
const MAIN_HAND_SLOT = 15;
const OFF_HAND_SLOT = 16;
const TABARD_SLOT = 17;

const num = (item: BracketItem | undefined): number => (typeof item === 'number' ? item : 0);
const numbers = (item: BracketItem | undefined): number[] =>
  Array.isArray(item) ? item.filter((x): x is number => typeof x === 'number') : [];

export function readTalents(text: string | null | undefined): Talent[] {
  return talentsOf(parseBracketList(text));
}

function talentsOf(list: readonly BracketItem[]): Talent[] {
  const talents: Talent[] = [];
  for (const item of list) {
    if (Array.isArray(item)) talents.push({ nodeId: num(item[0]), entryId: num(item[1]), rank: num(item[2]) });
  }
  return talents;
}

export function readGear(text: string | null | undefined): GearItem[] {
  return gearOf(parseBracketList(text));
}

function gearOf(list: readonly BracketItem[]): GearItem[] {
  const gear: GearItem[] = [];
  list.forEach((item, slot) => {
    if (!Array.isArray(item)) return;
    const itemId = num(item[0]);
    if (itemId === 0) return;
    gear.push({
      slot,
      itemId,
      itemLevel: num(item[1]),
      enchantIds: numbers(item[2]).filter((id) => id !== 0),
      bonusIds: numbers(item[3]),
      gemIds: numbers(item[4]),
    });
  });
  return gear;
}

/** Mean item level; a two-hander (main hand without off hand) counts twice. */
export function averageItemLevel(gear: readonly GearItem[]): number {
  const levels: number[] = [];
  let mainHand = 0;
  let hasOffHand = false;
  for (const item of gear) {
    if (item.slot === SHIRT_SLOT || item.slot === TABARD_SLOT) continue;
    if (item.slot === OFF_HAND_SLOT) hasOffHand = true;
    if (item.itemLevel <= 0) continue;
    if (item.slot === MAIN_HAND_SLOT) mainHand = item.itemLevel;
    levels.push(item.itemLevel);
  }
  if (mainHand > 0 && !hasOffHand) levels.push(mainHand);
  if (levels.length === 0) return 0;
  const mean = levels.reduce((a, b) => a + b, 0) / levels.length;
  return Math.floor(mean + 0.5);
}

const isSource = (x: BracketItem | undefined) => typeof x === 'string' || x === 0; // 0: the nil GUID
const isSpell = (x: BracketItem | undefined) => typeof x === 'number' && x > 0;

/**
 * A flat list of (source, spell, stacks) triples, the stacks possibly missing from the last; logs
 * before version 22 write (source, spell) pairs. The list tells which: the step whose places hold
 * a source and then a spell id more often wins, triples on a tie.
 */
export function readAuras(text: string | null | undefined): CombatantAura[] {
  return aurasOf(parseBracketList(text));
}

function aurasOf(list: readonly BracketItem[]): CombatantAura[] {
  const fitting = (step: number) => {
    let n = 0;
    for (let k = 0; k + 1 < list.length; k += step) if (isSource(list[k]) && isSpell(list[k + 1])) n++;
    return n;
  };
  const by = fitting(2) > fitting(3) ? 2 : 3;
  const auras: CombatantAura[] = [];
  for (let k = 0; k + 1 < list.length; k += by) {
    const source = list[k];
    const spell = list[k + 1];
    if (typeof source === 'string' && typeof spell === 'number') auras.push({ sourceGuid: source, spellId: spell });
  }
  return auras;
}

function textField(store: ColumnarEventStore, i: number, name: string): string | null {
  const value = store.detail(i, name);
  return typeof value === 'string' ? value : null;
}

// A key logs each player's lines again at every boss, mostly with the same gear and talents: each text is
// read into its list once per store (the readers only read the lists, never change them).
const listsByStore = new WeakMap<ColumnarEventStore, Map<string, BracketItem[]>>();

function listField(store: ColumnarEventStore, i: number, name: string): BracketItem[] {
  const text = textField(store, i, name);
  if (!text) return [];
  let lists = listsByStore.get(store);
  if (!lists) listsByStore.set(store, (lists = new Map()));
  let list = lists.get(text);
  if (!list) lists.set(text, (list = parseBracketList(text)));
  return list;
}

export function readCombatant(store: ColumnarEventStore, i: number, guid: string): Combatant {
  const stats = {} as CombatantStats;
  for (const [key, field] of Object.entries(STAT_FIELDS) as Array<[keyof CombatantStats, string]>) {
    stats[key] = store.detailNumber(i, field) ?? 0;
  }
  const gear = gearOf(listField(store, i, 'gear'));
  const specId = store.detailNumber(i, 'specId');
  return {
    guid,
    ...(specId == null ? {} : { specId }),
    stats,
    itemLevel: averageItemLevel(gear),
    talents: talentsOf(listField(store, i, 'talents')),
    gear,
    auras: aurasOf(listField(store, i, 'combatantAuras')),
  };
}

/** One record per player: a later line wins but the player keeps the place of its first line. */
export function buildCombatants(store: ColumnarEventStore, range?: Partial<RecordRange>): Combatant[] {
  // Only each player's last line is read: a key logs the group's lines again at every boss.
  const lastLine = new Map<string, number>();
  forEachCombatantLine(store, clampRange(store, range), (i, guid) => {
    lastLine.set(guid, i);
  });
  const combatants: Combatant[] = [];
  for (const [guid, i] of lastLine) combatants.push(readCombatant(store, i, guid));
  return combatants;
}
