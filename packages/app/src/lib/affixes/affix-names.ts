// Display names of Mythic+ affix ids, as they appear in a key's CHALLENGE_MODE_START affix list.
import older from '@quellmir/data/keystone-tables.json';

export const AFFIX_NAMES: ReadonlyMap<number, string> = new Map([
  [9, 'Tyrannical'],
  [10, 'Fortified'],
  [147, "Xal'atath's Guile"],
  [148, "Xal'atath's Bargain: Ascendant"],
  [158, "Xal'atath's Bargain: Voidbound"],
  [160, "Xal'atath's Bargain: Devour"],
  [162, "Xal'atath's Bargain: Pulsar"],
  [165, "Lindormi's Guidance"],
]);

/** Names of earlier seasons' affixes, from the built game data; the table above wins. */
const OLDER_AFFIX_NAMES: ReadonlyMap<number, string> = new Map(older.affixes.map((r) => [r.id, r.name]));

/** The affix's name, or undefined for an id we have no name for. */
export function affixName(id: number): string | undefined {
  return AFFIX_NAMES.get(id) ?? OLDER_AFFIX_NAMES.get(id);
}
