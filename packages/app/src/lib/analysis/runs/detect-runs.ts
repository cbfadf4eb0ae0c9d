import { knownMs, lowerBound, spanMs, type ColumnarEventStore } from '../store/columnar-event-store';
import type { Run } from './types';
import older from '@quellmir/data/keystone-tables.json';

/** Keystone timer in seconds by challenge-mode id. */
export const MPLUS_TIMERS: Readonly<Record<number, number>> = {
  161: 1920,
  239: 1920,
  402: 1920,
  556: 1860,
  557: 1980,
  558: 1800,
  559: 1800,
  560: 1980,
};

/** Timers of keys from before the current season, from the built game data; the table above wins. */
const OLDER_TIMERS: ReadonlyMap<number, number> = new Map(older.timers.map((r) => [r.challengeModeId, r.timerSeconds]));

/** A key's timer in seconds, or undefined for a dungeon without a known timer. */
export function keystoneTimerSeconds(challengeModeId: number): number | undefined {
  return Object.hasOwn(MPLUS_TIMERS, challengeModeId) ? MPLUS_TIMERS[challengeModeId] : OLDER_TIMERS.get(challengeModeId);
}

export const RAID_DIFFICULTIES: ReadonlySet<number> = new Set([14, 15, 16, 17]);

export const DIFFICULTY_NAMES: Readonly<Record<number, string>> = {
  1: 'Normal',
  2: 'Heroic',
  8: 'Mythic+',
  14: 'Normal',
  15: 'Heroic',
  16: 'Mythic',
  17: 'LFR',
  23: 'Mythic',
};

function num(v: unknown): number | undefined {
  return typeof v === 'number' ? v : undefined;
}

/** Chests from completion time C against timer T (both ms). */
/** The distinct whole numbers of an affix list, in their order; anything else in the list is dropped. */
export function affixIds(raw: unknown): number[] {
  if (!Array.isArray(raw)) return [];
  const ids: number[] = [];
  for (const v of raw) if (Number.isSafeInteger(v) && !ids.includes(v as number)) ids.push(v as number);
  return ids;
}

export function chestsFor(completionMs: number, timerMs: number): 0 | 1 | 2 | 3 {
  if (timerMs <= 0) return 0;
  if (completionMs <= 0.6 * timerMs) return 3;
  if (completionMs <= 0.8 * timerMs) return 2;
  if (completionMs <= timerMs) return 1;
  return 0;
}

export function detectMythicPlusRuns(store: ColumnarEventStore): Run[] {
  const starts = store.positionsOf(store.eventTypeId('CHALLENGE_MODE_START'));
  if (starts.length === 0) return [];
  const ends = store.positionsOf(store.eventTypeId('CHALLENGE_MODE_END'));
  const ts = store.ts;
  const runs: Run[] = [];
  for (let k = 0; k < starts.length; k++) {
    const s = starts[k];
    const u = k + 1 < starts.length ? starts[k + 1] : store.count;
    const next = lowerBound(ends, s + 1);
    const e = next < ends.length && ends[next]! < u ? ends[next]! : -1;
    const endIdx = e >= 0 ? e + 1 : u;
    let completed: boolean | undefined;
    let completionTimeMs: number | undefined;
    if (e >= 0) {
      const success = store.detail(e, 'success');
      completed = typeof success === 'boolean' ? success : success === 1;
      completionTimeMs = num(store.detail(e, 'totalTimeMs'));
    }
    const dungeonName = store.detail(s, 'dungeonName');
    const mapId = num(store.detail(s, 'mapId'));
    const challengeModeId = num(store.detail(s, 'challengeModeId'));
    const keystoneLevel = num(store.detail(s, 'keystoneLevel'));
    const affixesRaw = store.detail(s, 'affixes');
    const abandoned = completed === false || (e < 0 && k + 1 < starts.length);
    const timerS = challengeModeId !== undefined ? keystoneTimerSeconds(challengeModeId) : undefined;
    const timerMs = timerS !== undefined ? timerS * 1000 : undefined;

    const run: Run = {
      index: 0,
      contentType: 'mplus',
      startIdx: s,
      endIdx,
      startMs: knownMs(ts[s]),
      endMs: knownMs(ts[endIdx - 1]),
      durationMs: spanMs(ts[s], ts[endIdx - 1]),
    } as Run; // the remaining keys follow in their documented order
    if (typeof dungeonName === 'string' && dungeonName !== '') run.dungeonName = dungeonName;
    if (mapId !== undefined) run.mapId = mapId;
    if (challengeModeId !== undefined) run.challengeModeId = challengeModeId;
    if (keystoneLevel !== undefined) run.keystoneLevel = keystoneLevel;
    run.affixes = affixIds(affixesRaw);
    if (completed !== undefined) run.completed = completed;
    if (completionTimeMs !== undefined) run.completionTimeMs = completionTimeMs;
    if (abandoned) run.abandoned = true;
    if (timerMs !== undefined) run.timerMs = timerMs;
    if (completed === true && completionTimeMs !== undefined && timerMs !== undefined) {
      run.chests = chestsFor(completionTimeMs, timerMs);
    }
    runs.push(run);
  }
  return runs;
}

interface RaidEncounter {
  start: number;
  end: number;
  difficultyId: number;
  instanceId?: number;
  /** Start of the first key after this encounter, or the record count. */
  nextKey: number;
}

export function detectRaidRuns(store: ColumnarEventStore, mplusRuns: readonly Run[]): Run[] {
  const startId = store.eventTypeId('ENCOUNTER_START');
  if (startId === null) return [];
  const n = store.count;
  const ts = store.ts;

  const zones: { index: number; name: string }[] = [];
  for (const i of store.positionsOf(store.eventTypeId('ZONE_CHANGE'))) {
    const name = store.detail(i, 'zoneName');
    if (typeof name === 'string' && name !== '') zones.push({ index: i, name });
  }
  const zoneAt = (i: number): string | undefined => {
    let found: string | undefined;
    for (const z of zones) {
      if (z.index > i) break;
      found = z.name;
    }
    return found;
  };

  const encounters: RaidEncounter[] = [];
  const starts = store.positionsOf(startId);
  const ends = store.positionsOf(store.eventTypeId('ENCOUNTER_END'));
  // An encounter reaches to the next start (excluded) or through the next end, whichever comes first.
  const nextBoundary = (from: number): number => {
    const s = lowerBound(starts, from);
    const e = lowerBound(ends, from);
    const nextStart = s < starts.length ? starts[s]! : n;
    const nextEnd = e < ends.length ? ends[e]! + 1 : n;
    return Math.min(nextStart, nextEnd);
  };
  // First key start after a record: a raid run never reaches into or across a key.
  const keyStarts = mplusRuns.map((r) => r.startIdx).sort((a, b) => a - b);
  let k = 0;
  for (const h of starts) {
    const difficultyId = store.detail(h, 'difficultyId');
    if (typeof difficultyId !== 'number' || !RAID_DIFFICULTIES.has(difficultyId)) continue;
    if (mplusRuns.some((r) => r.startIdx <= h && h < r.endIdx)) continue;
    while (k < keyStarts.length && keyStarts[k] <= h) k++;
    const nextKey = k < keyStarts.length ? keyStarts[k] : n;
    const end = Math.min(h + 1 < n ? nextBoundary(h + 1) : n, nextKey);
    const enc: RaidEncounter = { start: h, end, difficultyId, nextKey };
    const instanceId = store.detail(h, 'instanceId');
    if (typeof instanceId === 'number') enc.instanceId = instanceId;
    encounters.push(enc);
  }
  if (encounters.length === 0) return [];

  const groups: RaidEncounter[][] = [];
  let current: RaidEncounter[] = [];
  for (const enc of encounters) {
    const first = current[0];
    const last = current[current.length - 1];
    const otherInstance = first && first.instanceId !== undefined && enc.instanceId !== undefined && first.instanceId !== enc.instanceId;
    const keyBetween = last !== undefined && last.nextKey < enc.start;
    if (otherInstance || keyBetween) {
      groups.push(current);
      current = [];
    }
    current.push(enc);
  }
  if (current.length > 0) groups.push(current);

  return groups.map((group) => {
    const first = group[0];
    const last = group[group.length - 1];
    const run: Run = {
      index: 0,
      contentType: 'raid',
      startIdx: first.start,
      endIdx: last.end,
      startMs: knownMs(ts[first.start]),
      endMs: knownMs(ts[last.end - 1]),
      durationMs: spanMs(ts[first.start], ts[last.end - 1]),
    } as Run; // the remaining keys follow in their documented order
    run.difficultyId = first.difficultyId;
    const difficultyName = DIFFICULTY_NAMES[first.difficultyId];
    if (difficultyName !== undefined) run.difficultyName = difficultyName;
    if (first.instanceId !== undefined) run.instanceId = first.instanceId;
    const instanceName = zoneAt(first.start);
    if (instanceName !== undefined) run.instanceName = instanceName;
    run.affixes = [];
    return run;
  });
}

/** Finds the runs of a parsed log; a log with neither keys nor raid encounters gives one synthetic run. */
export function detectRuns(store: ColumnarEventStore): Run[] {
  const n = store.count;
  if (n === 0) return [];
  const mplus = detectMythicPlusRuns(store);
  const raid = detectRaidRuns(store, mplus);
  if (mplus.length === 0 && raid.length === 0) {
    const ts = store.ts;
    return [
      {
        index: 0,
        contentType: 'other',
        startIdx: 0,
        endIdx: n,
        startMs: knownMs(ts[0]),
        endMs: knownMs(ts[n - 1]),
        durationMs: spanMs(ts[0], ts[n - 1]),
        affixes: [],
        synthetic: true,
      },
    ];
  }
  const all = [...mplus, ...raid].sort((a, b) => a.startIdx - b.startIdx);
  all.forEach((r, k) => (r.index = k));
  return all;
}
