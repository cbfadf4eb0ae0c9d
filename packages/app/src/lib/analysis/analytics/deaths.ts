// Player deaths in the range, the spell that landed last, and the keystone death penalty.
import { AnalysisCache } from './analysis-cache';
import { COUNTED_DAMAGE_EVENTS, eventMask, finiteOrNull, isPlayerDeath, meleeTwins, rangeOf } from './helpers';
import type { AnalyticDefinition, AnalyticsContext, EventStore } from './types';

/** Keystone affix that adds time to the timer for every death. */
export const DEATH_PENALTY_AFFIX = 147;
export const DEATH_PENALTY_SECONDS = 15;
const LOOK_BACK_RECORDS = 64;

export interface DeathEntry {
  actorId: number;
  name: string;
  /** null only for a death line without a time stamp. */
  tsMs: number | null;
  lastHitSpellId?: number;
}

export interface DeathsValue {
  deaths: DeathEntry[];
  count: number;
  affixes: number[];
  deathPenaltyActive: boolean;
  perDeathPenaltySeconds: number;
  timerPenaltySeconds: number;
}

const affixesMade = new WeakMap<EventStore, number[]>();

export function runAffixes(store: EventStore): number[] {
  let affixes = affixesMade.get(store);
  if (!affixes) affixesMade.set(store, (affixes = readAffixes(store)));
  // Each result gets its own list.
  return [...affixes];
}

/** The keystone's affixes (the first key start of the store decides, so every range asks the same). */
function readAffixes(store: EventStore): number[] {
  const start = AnalysisCache.for(store).firstIndexOf('CHALLENGE_MODE_START');
  if (start < 0) return [];
  const affixes = store.detail(start, 'affixes');
  if (!Array.isArray(affixes)) return [];
  // A damaged list can hold NaN, which JSON cannot carry.
  return affixes.filter((a): a is number => typeof a === 'number' && Number.isFinite(a));
}

function valueOf(deaths: DeathEntry[], affixes: number[]): DeathsValue {
  const deathPenaltyActive = affixes.includes(DEATH_PENALTY_AFFIX);
  const perDeathPenaltySeconds = deathPenaltyActive ? DEATH_PENALTY_SECONDS : 0;
  return {
    deaths,
    count: deaths.length,
    affixes,
    deathPenaltyActive,
    perDeathPenaltySeconds,
    timerPenaltySeconds: deaths.length * perDeathPenaltySeconds,
  };
}

export function measureDeaths(ctx: AnalyticsContext): DeathsValue {
  const { store } = ctx;
  const affixes = runAffixes(store);
  const died = store.eventTypeId('UNIT_DIED');
  if (died == null) return valueOf([], affixes);

  const damage = eventMask(store, COUNTED_DAMAGE_EVENTS);
  const twins = meleeTwins(store);
  const { eventType, targetGuid, ts } = store;
  const { start, end } = rangeOf(ctx);
  const deaths: DeathEntry[] = [];
  for (const i of store.positionsIn(died, start, end)) {
    if (!isPlayerDeath(store, i)) continue;
    const unit = targetGuid[i]!;
    const entry: DeathEntry = { actorId: unit, name: store.actorName(unit), tsMs: finiteOrNull(ts[i]!) };
    const stop = Math.max(start, i - LOOK_BACK_RECORDS);
    for (let j = i - 1; j >= stop; j--) {
      if (targetGuid[j] !== unit || !damage[eventType[j]!] || twins[j] === 1) continue;
      // A swing has no spell id and ends the search empty-handed.
      const spell = store.spellIdNum(j);
      if (spell != null) entry.lastHitSpellId = spell;
      break;
    }
    deaths.push(entry);
  }
  return valueOf(deaths, affixes);
}

export const deaths: AnalyticDefinition<DeathsValue, 'deaths'> = {
  id: 'deaths',
  title: 'Deaths',
  role: 'all',
  columns: ['eventType', 'target', 'spell', 'ts'],
  summary: true,
  run: measureDeaths,
};
