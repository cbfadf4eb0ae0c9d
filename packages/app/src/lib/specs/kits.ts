// Each spec's kit: the interrupt, group cooldowns, externals and dispels we expect that
// player to bring, with base cooldowns.
import { SPEC_TABLE, HEALER_SPECS } from './spec-table';

export type AbilityKind = 'interrupt' | 'raid' | 'external' | 'dispel';

export interface Ability {
  name: string;
  cooldownSeconds: number;
  kind: AbilityKind;
}

export interface KitEntry extends Ability {
  spellId: number;
  /** Spell ids whose casts count as a use of this entry. */
  castIds: number[];
  /** Removal category ids; dispel entries only. */
  provides?: string[];
}

const ABILITY_ROWS: ReadonlyArray<readonly [number, string, number, AbilityKind]> = [
  [6552, 'Pummel', 15, 'interrupt'],
  [96231, 'Rebuke', 15, 'interrupt'],
  [147362, 'Counter Shot', 24, 'interrupt'],
  [187707, 'Muzzle', 15, 'interrupt'],
  [1766, 'Kick', 15, 'interrupt'],
  [15487, 'Silence', 45, 'interrupt'],
  [47528, 'Mind Freeze', 15, 'interrupt'],
  [57994, 'Wind Shear', 12, 'interrupt'],
  [2139, 'Counterspell', 24, 'interrupt'],
  [19647, 'Spell Lock', 24, 'interrupt'],
  [116705, 'Spear Hand Strike', 15, 'interrupt'],
  [106839, 'Skull Bash', 15, 'interrupt'],
  [78675, 'Solar Beam', 60, 'interrupt'],
  [183752, 'Disrupt', 15, 'interrupt'],
  [351338, 'Quell', 40, 'interrupt'],
  [2825, 'Bloodlust', 300, 'raid'],
  [32182, 'Heroism', 300, 'raid'],
  [80353, 'Time Warp', 300, 'raid'],
  [390386, 'Fury of the Aspects', 300, 'raid'],
  [264667, 'Primal Rage', 300, 'raid'],
  [31821, 'Aura Mastery', 180, 'raid'],
  [421453, 'Ultimate Penitence', 240, 'raid'],
  [119381, 'Leg Sweep', 60, 'raid'],
  [115310, 'Revival', 180, 'raid'],
  [443028, 'Celestial Conduit', 90, 'raid'],
  [325197, 'Invoke Chi-Ji, the Red Crane', 120, 'raid'],
  [633, 'Lay on Hands', 600, 'external'],
  [1044, 'Blessing of Freedom', 25, 'external'],
  [586, 'Fade', 30, 'external'],
  [73325, 'Leap of Faith', 90, 'external'],
  [116841, "Tiger's Lust", 30, 'external'],
  [4987, 'Cleanse', 8, 'dispel'],
  [527, 'Purify', 8, 'dispel'],
  [115450, 'Detox', 8, 'dispel'],
  [77130, 'Purify Spirit', 8, 'dispel'],
  [88423, "Nature's Cure", 8, 'dispel'],
  [360823, 'Naturalize', 8, 'dispel'],
];

export const ABILITY_TABLE: ReadonlyMap<number, Readonly<Ability>> = new Map(
  ABILITY_ROWS.map(([id, name, cooldownSeconds, kind]) => [id, Object.freeze({ name, cooldownSeconds, kind })]),
);

export const IMPORTANT_BUFF_IDS: ReadonlySet<number> = new Set([
  2825, 32182, 80353, 264667, 390386, 1459, 21562, 6673, 1126, 381748, 10060, 31884, 190319, 12472, 1719, 107574,
  51271, 162264, 194223, 102560, 19574,
]);

const INTERRUPT_BY_CLASS: Readonly<Record<string, number>> = {
  Warrior: 6552,
  Paladin: 96231,
  Hunter: 147362,
  Rogue: 1766,
  Priest: 15487,
  'Death Knight': 47528,
  Shaman: 57994,
  Mage: 2139,
  Warlock: 19647,
  Monk: 116705,
  Druid: 106839,
  'Demon Hunter': 183752,
  Evoker: 351338,
};

// Specs whose interrupt differs from the rest of their class.
const INTERRUPT_BY_SPEC: Readonly<Record<number, number>> = { 255: 187707, 102: 78675 };

type KitRow = readonly [spellId: number, castIds?: number[], provides?: string[]];

const CLASS_KIT: Readonly<Record<string, readonly KitRow[]>> = {
  Paladin: [[633], [1044]],
  Priest: [[586]],
  // Either lust counts for a shaman.
  Shaman: [[2825, [2825, 32182]]],
  Mage: [[80353]],
  Hunter: [[264667]],
  Evoker: [[390386]],
};

const SPEC_KIT: Readonly<Record<number, readonly KitRow[]>> = {
  65: [[31821], [4987, undefined, ['magic', 'poison', 'disease']]],
  256: [[421453], [73325], [527, undefined, ['magic', 'disease']]],
  257: [[73325], [527, undefined, ['magic', 'disease']]],
  270: [[116841], [119381], [115310], [115450, undefined, ['magic', 'poison', 'disease']]],
  264: [[77130, undefined, ['magic', 'curse']]],
  105: [[88423, undefined, ['magic', 'curse', 'poison']]],
  1468: [[360823, undefined, ['magic', 'poison']]],
};

const EXTRA_KIT: Readonly<Record<number, readonly KitRow[]>> = {
  270: [[443028], [325197]],
};

function entryOf([spellId, castIds, provides]: KitRow): KitEntry {
  const ability = ABILITY_TABLE.get(spellId);
  if (!ability) throw new Error(`kit names unknown ability ${spellId}`);
  const entry: KitEntry = { spellId, ...ability, castIds: castIds ? [...castIds] : [spellId] };
  if (provides) entry.provides = [...provides];
  return entry;
}

export function interruptSpellOf(specId: number | null | undefined): number | undefined {
  if (specId == null) return undefined;
  const info = SPEC_TABLE.get(specId);
  if (!info || HEALER_SPECS.has(specId)) return undefined;
  return INTERRUPT_BY_SPEC[specId] ?? INTERRUPT_BY_CLASS[info.className];
}

/** Fresh entries on every call, so callers may annotate them. */
export function kitForSpec(specId: number | null | undefined): KitEntry[] {
  if (specId == null) return [];
  const info = SPEC_TABLE.get(specId);
  if (!info) return [];
  const rows: KitRow[] = [];
  const interrupt = interruptSpellOf(specId);
  if (interrupt !== undefined) rows.push([interrupt]);
  rows.push(...(CLASS_KIT[info.className] ?? []), ...(SPEC_KIT[specId] ?? []));
  return rows.map(entryOf);
}

/** Entries that count only when the player actually casts them. */
export function extraKitForSpec(specId: number | null | undefined): KitEntry[] {
  if (specId == null) return [];
  return (EXTRA_KIT[specId] ?? []).map(entryOf);
}

/** The part of the spell table this module reads. */
export interface DefensiveLookup {
  defensive(spellId: number): unknown;
}

export function isImportantBuff(spellId: number, spellTable?: DefensiveLookup | null): boolean {
  if (IMPORTANT_BUFF_IDS.has(spellId)) return true;
  return spellTable ? spellTable.defensive(spellId) != null : false;
}
