// Game specialisation ids → class, spec name and role. The single source of these rows:
// the roster, the analytics and the spec icons all read them from here.

export type Role = 'tank' | 'healer' | 'dps';

export interface SpecInfo {
  className: string;
  specName: string;
}

const SPEC_ROWS: ReadonlyArray<readonly [number, string, string]> = [
  [71, 'Warrior', 'Arms'],
  [72, 'Warrior', 'Fury'],
  [73, 'Warrior', 'Protection'],
  [65, 'Paladin', 'Holy'],
  [66, 'Paladin', 'Protection'],
  [70, 'Paladin', 'Retribution'],
  [253, 'Hunter', 'Beast Mastery'],
  [254, 'Hunter', 'Marksmanship'],
  [255, 'Hunter', 'Survival'],
  [259, 'Rogue', 'Assassination'],
  [260, 'Rogue', 'Outlaw'],
  [261, 'Rogue', 'Subtlety'],
  [256, 'Priest', 'Discipline'],
  [257, 'Priest', 'Holy'],
  [258, 'Priest', 'Shadow'],
  [250, 'Death Knight', 'Blood'],
  [251, 'Death Knight', 'Frost'],
  [252, 'Death Knight', 'Unholy'],
  [262, 'Shaman', 'Elemental'],
  [263, 'Shaman', 'Enhancement'],
  [264, 'Shaman', 'Restoration'],
  [62, 'Mage', 'Arcane'],
  [63, 'Mage', 'Fire'],
  [64, 'Mage', 'Frost'],
  [265, 'Warlock', 'Affliction'],
  [266, 'Warlock', 'Demonology'],
  [267, 'Warlock', 'Destruction'],
  [268, 'Monk', 'Brewmaster'],
  [269, 'Monk', 'Windwalker'],
  [270, 'Monk', 'Mistweaver'],
  [102, 'Druid', 'Balance'],
  [103, 'Druid', 'Feral'],
  [104, 'Druid', 'Guardian'],
  [105, 'Druid', 'Restoration'],
  [577, 'Demon Hunter', 'Havoc'],
  [581, 'Demon Hunter', 'Vengeance'],
  [1480, 'Demon Hunter', 'Devourer'],
  [1467, 'Evoker', 'Devastation'],
  [1468, 'Evoker', 'Preservation'],
  [1473, 'Evoker', 'Augmentation'],
];

export const SPEC_TABLE: ReadonlyMap<number, Readonly<SpecInfo>> = new Map(
  SPEC_ROWS.map(([id, className, specName]) => [id, Object.freeze({ className, specName })]),
);

export const TANK_SPECS: ReadonlySet<number> = new Set([73, 66, 250, 268, 104, 581]);
export const HEALER_SPECS: ReadonlySet<number> = new Set([65, 256, 257, 264, 270, 105, 1468]);

export function specInfo(specId: number | null | undefined): Readonly<SpecInfo> | undefined {
  return specId == null ? undefined : SPEC_TABLE.get(specId);
}

export function roleOfSpec(specId: number | null | undefined): Role | undefined {
  if (specId == null || !SPEC_TABLE.has(specId)) return undefined;
  if (TANK_SPECS.has(specId)) return 'tank';
  if (HEALER_SPECS.has(specId)) return 'healer';
  return 'dps';
}
