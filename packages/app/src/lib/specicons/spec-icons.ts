// Spec icons and class colours; class and spec names come from the one spec table.
import { roleOfSpec, specInfo, type Role } from '../specs';

/** The game-database site that spell and affix links point to, and its icon server. */
export const GAME_DB_BASE = 'https://www.wowhead.com';
export const ICON_BASE = 'https://wow.zamimg.com/images/wow/icons/medium/';

/** Spec id → icon name on the icon server. */
export const SPEC_ICONS: ReadonlyMap<number, string> = new Map([
  [71, 'ability_warrior_savageblow'],
  [72, 'ability_warrior_innerrage'],
  [73, 'ability_warrior_defensivestance'],
  [65, 'spell_holy_holybolt'],
  [66, 'ability_paladin_shieldofthetemplar'],
  [70, 'spell_holy_auraoflight'],
  [253, 'ability_hunter_bestialdiscipline'],
  [254, 'ability_hunter_focusedaim'],
  [255, 'ability_hunter_camouflage'],
  [259, 'ability_rogue_deadlybrew'],
  [260, 'inv_sword_30'],
  [261, 'ability_stealth'],
  [256, 'spell_holy_powerwordshield'],
  [257, 'spell_holy_guardianspirit'],
  [258, 'spell_shadow_shadowwordpain'],
  [250, 'spell_deathknight_bloodpresence'],
  [251, 'spell_deathknight_frostpresence'],
  [252, 'spell_deathknight_unholypresence'],
  [262, 'spell_nature_lightning'],
  [263, 'spell_shaman_improvedstormstrike'],
  [264, 'spell_nature_magicimmunity'],
  [62, 'spell_holy_magicalsentry'],
  [63, 'spell_fire_firebolt02'],
  [64, 'spell_frost_frostbolt02'],
  [265, 'spell_shadow_deathcoil'],
  [266, 'spell_shadow_metamorphosis'],
  [267, 'spell_shadow_rainoffire'],
  [268, 'spell_monk_brewmaster_spec'],
  [269, 'spell_monk_windwalker_spec'],
  [270, 'spell_monk_mistweaver_spec'],
  [102, 'spell_nature_starfall'],
  [103, 'ability_druid_catform'],
  [104, 'ability_racial_bearform'],
  [105, 'spell_nature_healingtouch'],
  [577, 'ability_demonhunter_specdps'],
  [581, 'ability_demonhunter_spectank'],
  [1480, 'ability_demonhunter_consumemagic'],
  [1467, 'classicon_evoker_devastation'],
  [1468, 'classicon_evoker_preservation'],
  [1473, 'classicon_evoker_augmentation'],
]);

export const CLASS_COLORS: Readonly<Record<string, string>> = {
  'Death Knight': '#C41E3A',
  'Demon Hunter': '#A330C9',
  Druid: '#FF7C0A',
  Evoker: '#33937F',
  Hunter: '#AAD372',
  Mage: '#3FC7EB',
  Monk: '#00FF98',
  Paladin: '#F48CBA',
  Priest: '#FFFFFF',
  Rogue: '#FFF468',
  Shaman: '#0070DD',
  Warlock: '#8788EE',
  Warrior: '#C69B6D',
};

export const UNKNOWN_CLASS_COLOR = '#8b95a4';

export const className = (specId: number | null | undefined): string | undefined => specInfo(specId)?.className;
export const specName = (specId: number | null | undefined): string | undefined => specInfo(specId)?.specName;
export const specRole = (specId: number | null | undefined): Role | undefined => roleOfSpec(specId);

export function specColor(specId: number | null | undefined): string | undefined {
  const cls = className(specId);
  return cls === undefined ? undefined : CLASS_COLORS[cls];
}

export function specIconUrl(specId: number | null | undefined): string | undefined {
  const icon = specId == null ? undefined : SPEC_ICONS.get(specId);
  return icon === undefined ? undefined : `${ICON_BASE}${icon}.jpg`;
}

/**
 * What stands for a spec where its picture cannot be shown: the initials of a spec of two words (Beast
 * Mastery: BM), else the spec's and the class's ("Frost Mage": FM); "?" for an unknown spec.
 */
export function specInitials(specId: number | null | undefined): string {
  const info = specInfo(specId);
  if (!info) return '?';
  const initial = (w: string) => [...w][0]?.toUpperCase() ?? '';
  const words = info.specName.split(/\s+/).filter(Boolean);
  return words.length >= 2 ? words.slice(0, 2).map(initial).join('') : initial(info.specName) + initial(info.className);
}

/** What a spec icon shows on hover: "Arms Warrior", or "unknown spec". */
export function specTitle(specId: number | null | undefined): string {
  const info = specInfo(specId);
  return info ? `${info.specName} ${info.className}` : 'unknown spec';
}
