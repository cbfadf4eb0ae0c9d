// Walks the COMBATANT_INFO records of a record range.
import type { ColumnarEventStore } from '../store';

export interface RecordRange {
  start: number;
  end: number;
}

export function clampRange(store: ColumnarEventStore, range?: Partial<RecordRange>): RecordRange {
  const clamp = (i: number | undefined, fallback: number) =>
    i === undefined || Number.isNaN(i) ? fallback : Math.min(Math.max(Math.trunc(i), 0), store.count);
  const start = clamp(range?.start, 0);
  return { start, end: Math.max(start, clamp(range?.end, store.count)) };
}

/** Calls `visit` with each COMBATANT_INFO record index and its player GUID text (non-empty). */
export function forEachCombatantLine(
  store: ColumnarEventStore,
  range: RecordRange,
  visit: (i: number, playerGuid: string) => void,
): void {
  const id = store.eventTypeId('COMBATANT_INFO');
  if (id == null) return;
  const eventType = store.eventType;
  for (let i = range.start; i < range.end; i++) {
    if (eventType[i] !== id) continue;
    const guid = store.detail(i, 'playerGuid');
    if (typeof guid === 'string' && guid !== '') visit(i, guid);
  }
}

/**
 * Where a combatant line keeps each value, by the side-value names the parser writes at the
 * current layout's field positions. Version-20 logs (10.1) have one stat field fewer, so every
 * later field sits one position earlier and the parser's names land one field off: their talent
 * list arrives where `specId` is read (and is lost to the integer rule), their spec id under
 * `armor`, gear under `pvpTalents`, auras, in (source, spell) pairs, under `gear`.
 */
export interface CombatantLayout {
  older: boolean;
  specId: string;
  talents: string | null;
  gear: string;
  auras: string;
  auraStep: 2 | 3;
  /** Stat key → side-value name, or null when the parser does not keep that field. */
  stats: Readonly<Record<string, string | null>>;
}

const CURRENT: CombatantLayout = {
  older: false,
  specId: 'specId',
  talents: 'talents',
  gear: 'gear',
  auras: 'combatantAuras',
  auraStep: 3,
  stats: {
    primary: 'primaryStat', stamina: 'stamina', crit: 'critRating', haste: 'hasteRating', mastery: 'masteryRating',
    versatility: 'versatilityRating', speed: 'speedRating', leech: 'leechRating', avoidance: 'avoidanceRating', armor: 'armor',
  },
};

const OLDER: CombatantLayout = {
  older: true,
  specId: 'armor',
  talents: null,
  gear: 'pvpTalents',
  auras: 'gear',
  auraStep: 2,
  // Crit, haste and versatility are written three times, so their shifted neighbours still hold them.
  stats: {
    primary: 'primaryStat', stamina: 'stamina', crit: 'critRating', haste: 'hasteRating', mastery: 'avoidanceRating',
    versatility: 'versatilityRating', speed: null, leech: 'speedRating', avoidance: null, armor: null,
  },
};

const opensWith = (value: unknown, c: string): boolean => typeof value === 'string' && value.trimStart().startsWith(c);

/** The older shape shows where the first bracketed list starts: the field read as pvp talents opens with "[". */
export function combatantLayout(store: ColumnarEventStore, i: number): CombatantLayout {
  return opensWith(store.detail(i, 'pvpTalents'), '[') && !opensWith(store.detail(i, 'talents'), '[') ? OLDER : CURRENT;
}
