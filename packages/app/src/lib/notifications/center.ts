// Counting and listing what the bell shows; pure, so the tables in the tests can drive it.
import type { IconName } from '../icons/icons';
import type { ChangelogEntry, ChangelogLink } from './changelog';

export const VISIBLE_CHANGELOG_MAX = 12;

export interface RunNoticeInput {
  hash: string;
  dungeon: string | null;
  level: number | null;
  result: string;
  stars: number;
  durationMs: number | null;
  seen: boolean;
}

export interface GroupMatchInput {
  id: string;
  label: string;
  dungeon: string | null;
  keyLevel: number | null;
  ownerHandle: string | null;
  reason: string;
  seen: boolean;
}

export interface GroupEventInput {
  id: string;
  icon: IconName;
  title: string;
  detail: string;
  seen: boolean;
}

export interface ChangelogNotice extends ChangelogEntry {
  unread: boolean;
}

/** Ids of the entries above the seen one; every id when the seen id is null or unknown. */
export function newerThanSeen(log: readonly ChangelogEntry[], seenId: string | null): Set<string> {
  const at = seenId === null ? -1 : log.findIndex((e) => e.id === seenId);
  return new Set((at < 0 ? log : log.slice(0, at)).map((e) => e.id));
}

export function visibleChangelog(
  log: readonly ChangelogEntry[],
  seenId: string | null,
  dismissed: readonly string[],
): ChangelogNotice[] {
  const newer = newerThanSeen(log, seenId);
  return log
    .filter((e) => !dismissed.includes(e.id))
    .slice(0, VISIBLE_CHANGELOG_MAX)
    .map((e) => ({ ...e, unread: newer.has(e.id) }));
}

export function unreadChangelogCount(log: readonly ChangelogEntry[], seenId: string | null, dismissed: readonly string[]): number {
  const newer = newerThanSeen(log, seenId);
  return log.filter((e) => newer.has(e.id) && !dismissed.includes(e.id)).length;
}

export function changelogCritical(log: readonly ChangelogEntry[], seenId: string | null, dismissed: readonly string[]): boolean {
  const newer = newerThanSeen(log, seenId);
  return log.some((e) => e.critical === true && newer.has(e.id) && !dismissed.includes(e.id));
}

export function newCount(
  changelogUnread: number,
  runs: readonly { seen: boolean }[],
  matches: readonly { seen: boolean }[],
  events: readonly { seen: boolean }[],
): number {
  const unseen = (xs: readonly { seen: boolean }[]) => xs.reduce((n, x) => n + (x.seen ? 0 : 1), 0);
  return changelogUnread + unseen(runs) + unseen(matches) + unseen(events);
}

/** Badge text, or null when there is nothing new. */
export function badgeText(count: number): string | null {
  if (count <= 0) return null;
  return count > 9 ? '9+' : String(count);
}

export function bellTooltip(count: number): string {
  return count > 0 ? `Notifications — ${count} new` : 'Notifications';
}

/**
 * Names what the badge shows ("9+" above nine), so the spoken name holds the text that is seen; not in
 * brackets, which a name's reading may leave out.
 */
export function bellLabel(count: number): string {
  return count > 0 ? `Notifications — ${badgeText(count)} new` : 'Notifications';
}

/** Settings links always lead somewhere; a tab link only once a report is loaded. */
export function linkClickable(link: ChangelogLink | undefined, hasReport: boolean): boolean {
  if (!link) return false;
  return link.kind === 'settings' || hasReport;
}

export function matchHeadline(m: GroupMatchInput): string {
  return `Group match · ${m.label}${m.dungeon ? ` · ${m.dungeon}` : ''}${m.keyLevel != null ? ` +${m.keyLevel}` : ''}`;
}

export function matchDetail(m: GroupMatchInput): string {
  return m.ownerHandle ? `${m.reason} · by ${m.ownerHandle}` : m.reason;
}

export function runHeadline(r: RunNoticeInput): string {
  return `New run · ${r.dungeon || 'New run'}${r.level != null ? ` +${r.level}` : ''}`;
}
