// What the replay's side columns and controls show at a moment: card order, the enemy casts lane,
// meters, the kill and cast feeds, and the combat journal filter.
import type { ModelCast, ModelDeath, ModelUnit } from '../../analysis/replay';
import type { JournalSpellGroup, ReplayModelView, UnitCast } from '../../replay';

export const KILL_FEED_LENGTH = 8;
export const LOW_HP_THRESHOLD = 0.25;

const ROLE_RANK: Record<string, number> = { tank: 0, healer: 1, dps: 2 };

/** Tank, healer, dps, then any other; then name. */
export function cardOrder(players: readonly ModelUnit[]): ModelUnit[] {
  const rank = (u: ModelUnit) => (u.role !== undefined ? ROLE_RANK[u.role] ?? 3 : 3);
  return [...players].sort((a, b) => rank(a) - rank(b) || a.name.localeCompare(b.name));
}

/** The kick flag: an enemy cast in progress at t that is interruptible or ends interrupted. */
export function kickFlag(around: readonly UnitCast[], t: number): boolean {
  return around.some(({ cast: c }) => c.startMs <= t && t < c.endMs && (c.interruptible === true || c.result === 'interrupted'));
}

export const progressOf = (t: number, c: Pick<ModelCast, 'startMs' | 'endMs'>): number =>
  Math.min(1, Math.max(0, (t - c.startMs) / Math.max(c.endMs - c.startMs, 1)));

export type LaneStatus =
  | { kind: 'progress'; fraction: number }
  | { kind: 'interrupted'; by?: string; byUnit?: number }
  | { kind: 'success' }
  | { kind: 'other'; text: string };

/** Status of an entry of the enemy casts lane at t. */
export function laneStatus(view: ReplayModelView, c: ModelCast, t: number): LaneStatus {
  if (t < c.endMs) return { kind: 'progress', fraction: progressOf(t, c) };
  if (c.result === 'interrupted') {
    const by = c.interruptedBy !== undefined ? view.nameOf(c.interruptedBy) : undefined;
    return by !== undefined ? { kind: 'interrupted', by, byUnit: c.interruptedBy! } : { kind: 'interrupted' };
  }
  if (c.result === 'success') return { kind: 'success' };
  return { kind: 'other', text: c.result };
}

export type FeedStatus =
  | { kind: 'progress'; fraction: number; interruptible: boolean }
  | { kind: 'interrupted' }
  | { kind: 'went-off' }
  | { kind: 'completed' }
  | { kind: 'other'; text: string };

/** Status of a cast feed row at t. */
export function feedStatus(c: ModelCast, t: number): FeedStatus {
  if (c.result === 'in-progress' || t < c.endMs) return { kind: 'progress', fraction: progressOf(t, c), interruptible: c.interruptible === true };
  if (c.result === 'interrupted') return { kind: 'interrupted' };
  if (c.result === 'success') return c.interruptible === true ? { kind: 'went-off' } : { kind: 'completed' };
  return { kind: 'other', text: c.result };
}

export interface KillRow {
  death: ModelDeath;
  opacity: number;
  /** The death's place in the model: one unit can die twice in one millisecond in a log. */
  key: number;
}

/** The faintest a kill-feed row fades to: its text still reads on the feed. */
export const KILL_FEED_FADE = 0.85;

/** The last deaths after `firstMs` up to t, fading from old to new. */
export function killFeed(view: ReplayModelView, t: number): KillRow[] {
  const places = view.deathPlacesBetween(view.firstMs, t).slice(-KILL_FEED_LENGTH);
  const fade = 1 - KILL_FEED_FADE;
  return places.map((key, k) => ({ death: view.data.deaths[key]!, opacity: KILL_FEED_FADE + fade * ((k + 1) / places.length), key }));
}

/** Bar width of a meter row in % of the top value. */
export function meterWidth(value: number, top: number): number {
  return top > 0 ? (value / top) * 100 : 0;
}

/** How many journal groups are hidden (their first id is in the hidden set). */
export function hiddenGroupCount(groups: readonly JournalSpellGroup[], hidden: ReadonlySet<number>): number {
  return groups.filter((g) => hidden.has(g.id)).length;
}

/** The filter list: names containing the search text, hidden groups first. */
export function filterList(groups: readonly JournalSpellGroup[], hidden: ReadonlySet<number>, search: string): JournalSpellGroup[] {
  const q = search.trim().toLowerCase();
  const hits = q === '' ? [...groups] : groups.filter((g) => g.name.toLowerCase().includes(q));
  return [...hits.filter((g) => hidden.has(g.id)), ...hits.filter((g) => !hidden.has(g.id))];
}

/** Toggling a group: hidden → all its ids shown, else all hidden. Answers the new list. */
export function toggleGroup(group: JournalSpellGroup, hidden: readonly number[]): number[] {
  const set = new Set(hidden);
  if (set.has(group.id)) for (const id of group.ids) set.delete(id);
  else for (const id of group.ids) set.add(id);
  return [...set];
}
