// Helpers every analytic shares: the range it looks at, its time window, ranked lists.
import type { AnalyticsContext, EventStore, IndexRange, RankedEntry } from './types';

import { DAMAGE_EVENTS } from '../store';

export { DAMAGE_EVENTS, HEAL_EVENTS } from '../store';

export const RANKED_LIMIT = 50;

/** The context's range clamped to the store; the whole store without one. */
export function rangeOf(ctx: AnalyticsContext): IndexRange {
  const count = ctx.store.count;
  if (!ctx.range) return { start: 0, end: count };
  const start = clampIndex(ctx.range.start, count);
  return { start, end: Math.max(start, clampIndex(ctx.range.end, count)) };
}

function clampIndex(i: number, count: number): number {
  if (!Number.isFinite(i)) return i > 0 ? count : 0;
  return Math.min(Math.max(Math.trunc(i), 0), count);
}

export interface TimeWindow {
  startMs: number;
  endMs: number;
}

/** Records with startMs ≤ time < endMs belong to the context. */
export function timeWindowOf(ctx: AnalyticsContext): TimeWindow {
  if (!ctx.range) return { startMs: -Infinity, endMs: Infinity };
  const { start, end } = rangeOf(ctx);
  const { ts, count } = ctx.store;
  return {
    startMs: start < count ? ts[start]! : Infinity,
    endMs: end < count ? ts[end]! : Infinity,
  };
}

/**
 * The window of records an analytic selects from the whole store. Where a bound is not a number (time
 * stamps without a year give NaN times) or there is no range, `byIndex` is true and the window is the
 * context's index range [start, end).
 */
export interface RecordWindow {
  startMs: number;
  endMs: number;
  start: number;
  end: number;
  byIndex: boolean;
}

export function recordWindowOf(ctx: AnalyticsContext): RecordWindow {
  const { start, end } = rangeOf(ctx);
  const { startMs, endMs } = timeWindowOf(ctx);
  // A NaN bound would make every comparison false and the window empty.
  const byIndex = !ctx.range || Number.isNaN(startMs) || Number.isNaN(endMs);
  return { startMs, endMs, start, end, byIndex };
}

/** Record i, whose time is t, lies in the window: by index when `byIndex`, else startMs ≤ t < endMs. */
export function inRecordWindow(w: RecordWindow, i: number, t: number): boolean {
  return w.byIndex ? i >= w.start && i < w.end : t >= w.startMs && t < w.endMs;
}

/**
 * A player's UNIT_DIED that is a death: not one whose `unconsciousOnDeath` is 1 (Feign Death and the
 * like, after which the player acts again). A line with a single field after the target carries that
 * flag in the slot the parser names `recapId`.
 */
export function isPlayerDeath(store: EventStore, i: number): boolean {
  if (!(i >= 0 && i < store.count)) return false;
  const died = store.eventTypeId('UNIT_DIED');
  if (died == null || store.eventType[i] !== died || !store.isPlayer(store.targetGuid[i]!)) return false;
  const flag = store.detail(i, 'unconsciousOnDeath');
  if (flag !== null) return !(flag === true || flag === 1);
  return store.detail(i, 'recapId') !== 1;
}

/**
 * Damage events whose amounts count. Both melee lines are among them: a record of these types counts
 * unless it is a SWING_DAMAGE whose landed twin carries the same hit (`meleeTwins`, melee.ts), so each
 * hit counts once.
 */
export const COUNTED_DAMAGE_EVENTS: readonly string[] = DAMAGE_EVENTS;

export { meleeEdges, meleeTwins } from './melee';

/** Finite number or null: elapsed-time figures on logs without times are null, never NaN, Infinity or a false 0. */
export function finiteOrNull(x: number): number | null {
  return Number.isFinite(x) ? x : null;
}

/** Seconds from the range's first to its last timed record; null when none has a time (a log without years). */
export function rangeSecondsOrNull(ctx: AnalyticsContext): number | null {
  const { start, end } = rangeOf(ctx);
  if (end <= start) return 0;
  const ts = ctx.store.ts;
  let first = start;
  while (first < end && !Number.isFinite(ts[first]!)) first++;
  if (first === end) return null;
  let last = end - 1;
  while (!Number.isFinite(ts[last]!)) last--;
  return Math.max(0, ts[last]! - ts[first]!) / 1000;
}

export function addTo(map: Map<number, number>, key: number, amount: number): void {
  map.set(key, (map.get(key) ?? 0) + amount);
}

/**
 * Highest values first; equal values keep the order their keys entered the map. Keys `keep` takes stay
 * past the limit, after the others in the same order.
 */
export function topList(
  map: Map<number, number>,
  nameOf: (id: number) => string,
  limit = RANKED_LIMIT,
  keep?: (id: number) => boolean,
): RankedEntry[] {
  const cap = Math.max(0, limit);
  const kept = topWithin(map, cap);
  if (keep && kept.length < map.size) {
    const listed = new Set<number>();
    for (const entry of kept) listed.add(entry.id);
    const more: RankedEntry[] = [];
    for (const [id, value] of map) if (!listed.has(id) && keep(id)) more.push({ id, name: '', value });
    more.sort((a, b) => b.value - a.value);
    for (const entry of more) kept.push(entry);
  }
  for (const entry of kept) entry.name = nameOf(entry.id);
  return kept;
}

/**
 * A ranked list by unit in which every player stays, however many other units outrank them: views of
 * the players read it, and a raid's enemies (or a legacy raid's fifty) must not push a player out.
 */
export function unitList(store: EventStore, map: Map<number, number>): RankedEntry[] {
  return topList(map, (id) => unitLabel(store, id), RANKED_LIMIT, (id) => store.isPlayer(id));
}

function topWithin(map: Map<number, number>, cap: number): RankedEntry[] {
  if (cap === 0) return [];
  const top = map.size > cap ? topFinite(map, cap) : null;
  if (top) return top;
  const entries: RankedEntry[] = [];
  for (const [id, value] of map) entries.push({ id, name: '', value });
  entries.sort((a, b) => b.value - a.value);
  return entries.slice(0, cap);
}

/**
 * The first `cap` entries of the stable sort above, kept while reading the map once instead of sorting
 * every entry; null when a value is not finite (the sort's order of those is the sort's own).
 */
function topFinite(map: Map<number, number>, cap: number): RankedEntry[] | null {
  const top: RankedEntry[] = [];
  for (const [id, value] of map) {
    if (!Number.isFinite(value)) return null;
    if (top.length === cap && !(value > top[cap - 1]!.value)) continue;
    // After every kept entry of at least this value: equal values stay in map order.
    let at = top.length;
    while (at > 0 && top[at - 1]!.value < value) at--;
    if (top.length === cap) top.pop();
    top.splice(at, 0, { id, name: '', value });
  }
  return top;
}

export function unitLabel(store: EventStore, unitId: number): string {
  return store.actorName(unitId) || `#${unitId}`;
}

export function spellLabel(store: EventStore, spellId: number): string {
  return store.spellName(spellId) || `spell:${spellId}`;
}

const masks = new WeakMap<EventStore, Map<string, Uint8Array>>();

/**
 * A lookup table over event-type ids for per-record tests, cached per store. It spans every
 * event-type id of the log, so lookups never read past its end (which is slow in V8).
 */
export function eventMask(store: EventStore, names: readonly string[]): Uint8Array {
  let byKey = masks.get(store);
  if (!byKey) masks.set(store, (byKey = new Map()));
  const key = names.join('|');
  let mask = byKey.get(key);
  if (!mask) {
    let max = 0;
    for (const id of store.eventTypeNameById.keys()) if (id > max) max = id;
    mask = new Uint8Array(max + 1);
    for (const id of store.eventTypeIds(names)) mask[id] = 1;
    byKey.set(key, mask);
  }
  return mask;
}

/** An id that never matches a record, for event names the log lacks. */
export const NO_EVENT = -1;

export function eventIdOr(store: EventStore, name: string): number {
  return store.eventTypeId(name) ?? NO_EVENT;
}
