// The curated external and utility abilities that can keep an ally alive, read from the data package.
import curated from '@quellmir/data/clutch-abilities.json';

export type ClutchKind = 'damage-reduction' | 'immunity' | 'death-prevent' | 'pull';
/** aura: the aura landing on the ally; cast: the cast on the ally. */
export type ClutchDetect = 'aura' | 'cast';

export interface ClutchAbility {
  name: string;
  kind: ClutchKind;
  detect: ClutchDetect;
  class?: string;
}

const KINDS: ReadonlySet<string> = new Set(['damage-reduction', 'immunity', 'death-prevent', 'pull']);
const DETECTS: ReadonlySet<string> = new Set(['aura', 'cast']);

function isObj(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** Spell id → ability; rows with a key that is no integer, an unknown kind or an unknown detection are dropped. */
export function loadClutchAbilities(data: unknown): Map<number, ClutchAbility> {
  const out = new Map<number, ClutchAbility>();
  const rows = isObj(data) && isObj(data.abilities) ? data.abilities : {};
  for (const [key, row] of Object.entries(rows)) {
    if (!/^-?\d+$/.test(key) || !isObj(row)) continue;
    const id = Number(key);
    const { name, kind, detect } = row;
    if (!Number.isSafeInteger(id) || typeof kind !== 'string' || !KINDS.has(kind)) continue;
    if (typeof detect !== 'string' || !DETECTS.has(detect)) continue;
    const entry: ClutchAbility = {
      name: typeof name === 'string' ? name : '',
      kind: kind as ClutchKind,
      detect: detect as ClutchDetect,
    };
    if (typeof row.class === 'string') entry.class = row.class;
    out.set(id, entry);
  }
  return out;
}

export const CLUTCH_ABILITIES: ReadonlyMap<number, Readonly<ClutchAbility>> = loadClutchAbilities(curated);
