// What the run summary and composition cards show, kept apart from the markup so it can be checked directly.
import type { Combatant, RosterEntry } from '../analysis/roster';
import { specInfo } from '../specs';
import { OUTCOME_TONE, formatClock, isKnownMs, raidSummary, runOutcome, type LabelInput } from '../format/run';
import type { RunResult } from '../analysis/report';

export type Tone = 'good' | 'bad' | 'warn' | 'info' | 'unknown';

export interface OutcomeBadge {
  text: string;
  tone: Tone;
  /** Filled and dimmed stars of a timed run; the tooltip says how many of 3. */
  stars?: { filled: number; dimmed: number; tip: string };
  inProgress: boolean;
}

export function summaryTitle(result: LabelInput): string {
  const raid = raidSummary(result);
  if (raid) return raid.instanceName;
  return result.run.dungeonName || (result.run.synthetic ? 'Whole log' : 'Unknown dungeon');
}

/** The small tag beside the title: a raid's difficulty, or "+level" of a key. */
export function summaryTag(result: Pick<RunResult, 'run'>): string | null {
  const { run } = result;
  if (run.contentType === 'raid') return run.difficultyName ?? null;
  return run.keystoneLevel !== undefined ? `+${run.keystoneLevel}` : null;
}

export function summaryBadge(result: LabelInput, markedAbandoned: boolean): OutcomeBadge | null {
  const raid = raidSummary(result);
  if (raid) {
    const tone: Tone = raid.killed > 0 && raid.killed === raid.pulled ? 'good' : raid.killed > 0 ? 'info' : 'warn';
    return { text: `${raid.killed}/${raid.pulled} ${raid.pulled === 1 ? 'boss' : 'bosses'}`, tone, inProgress: false };
  }
  if (result.run.synthetic) return null;
  const { outcome, stars } = runOutcome(result.run, markedAbandoned);
  const tone = OUTCOME_TONE[outcome];
  switch (outcome) {
    case 'timed': {
      const filled = Math.max(0, Math.min(3, stars));
      return { text: 'Timed', tone, stars: { filled, dimmed: 3 - filled, tip: `${stars} of 3 chests` }, inProgress: false };
    }
    case 'over-time':
      return { text: '◷ Over time', tone, inProgress: false };
    case 'completed':
      return { text: '✓ Completed', tone, inProgress: false };
    case 'abandoned':
      return { text: '✗ Abandoned', tone, inProgress: false };
    case 'in-progress':
      return { text: 'In progress', tone, inProgress: true };
  }
}

/** A finished key's own time, from its end line (with its penalties): the key timer, not the log's span. */
const keyTime = (run: RunResult['run']): number | undefined => (run.completed === true ? run.completionTimeMs : undefined);

/** What the time of `summaryTime` measures: the key's timer, or the span of the run's records. */
export function summaryTimeLabel(result: Pick<RunResult, 'run'>): string {
  return keyTime(result.run) !== undefined ? 'Key time' : 'Time';
}

/** "Time": the completion time of a finished run, else the duration; plus the timer when known. */
export function summaryTime(result: Pick<RunResult, 'run'>): string {
  const { run } = result;
  const ms = keyTime(run) ?? run.durationMs;
  // Logs whose time stamps carry no year give every record the same time: a zero span means "unknown", not 0:00.
  const time = isKnownMs(ms) && ms > 0 ? formatClock(ms) : '—';
  return time + (run.timerMs !== undefined ? ` / ${formatClock(run.timerMs)}` : '');
}

export interface CompositionRow {
  guid: string;
  name: string;
  role?: string;
  specId?: number;
  className?: string;
  specLabel: string;
  itemLevel: number;
  stats: { label: string; value: number }[];
}

const ROLE_ORDER: Record<string, number> = { tank: 0, healer: 1, dps: 2 };

export function compositionRows(combatants: readonly Combatant[] | undefined, roster: readonly RosterEntry[] | undefined): CompositionRow[] {
  const byGuid = new Map((roster ?? []).map((r) => [r.guid, r]));
  const rows = (combatants ?? []).map((c): CompositionRow => {
    const entry = byGuid.get(c.guid);
    const info = specInfo(c.specId);
    const s = c.stats;
    return {
      guid: c.guid,
      name: entry?.name || info?.specName || 'Unknown',
      role: entry?.role,
      specId: c.specId,
      className: info?.className,
      specLabel: info ? `${info.specName} ${info.className}` : 'Unknown spec',
      itemLevel: Number.isFinite(c.itemLevel) ? c.itemLevel : 0,
      stats: [
        { label: 'Crit', value: s?.crit ?? 0 },
        { label: 'Haste', value: s?.haste ?? 0 },
        { label: 'Mast', value: s?.mastery ?? 0 },
        { label: 'Vers', value: s?.versatility ?? 0 },
      ],
    };
  });
  const rank = (r: CompositionRow) => ROLE_ORDER[r.role ?? ''] ?? 3;
  return rows.sort((a, b) => rank(a) - rank(b) || b.itemLevel - a.itemLevel || a.name.localeCompare(b.name));
}

export const compositionTitle = (count: number) => `· ${count} player${count === 1 ? '' : 's'}`;
