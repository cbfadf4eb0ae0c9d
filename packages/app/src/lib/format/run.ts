// Words and numbers for a run, written the same way in every view.
import type { Run } from '../analysis/runs/types';

export type OutcomeKind = 'timed' | 'over-time' | 'completed' | 'abandoned' | 'in-progress';

export interface RunOutcome {
  outcome: OutcomeKind;
  stars: number;
}

/** The outcome fields shared by a `Run` and a history meta record. */
export interface OutcomeFields {
  completed?: boolean;
  abandoned?: boolean;
  chests?: number;
}

/** What the label needs of a run result: its run and, for raids, its boss summary. */
export interface LabelInput {
  run: Pick<
    Run,
    | 'contentType'
    | 'durationMs'
    | 'dungeonName'
    | 'keystoneLevel'
    | 'difficultyName'
    | 'instanceName'
    | 'completed'
    | 'completionTimeMs'
    | 'synthetic'
  >;
  bosses?: readonly { killed: boolean; name?: string }[];
}

export interface RaidSummary {
  instanceName: string;
  difficultyName?: string;
  killed: number;
  pulled: number;
}

export const OUTCOME_TONE: Record<OutcomeKind, 'good' | 'bad' | 'warn' | 'info'> = {
  timed: 'good',
  completed: 'good',
  abandoned: 'bad',
  'over-time': 'warn',
  'in-progress': 'info',
};

/** m:ss with no hours; negative and non-finite times show as 0:00. */
export function formatClock(ms: number): string {
  const s = Number.isFinite(ms) ? Math.max(0, Math.round(ms / 1000)) : 0;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** A time of the log is known only when it is a finite number (stamps without a year give none). */
export const isKnownMs = (ms: unknown): ms is number => typeof ms === 'number' && Number.isFinite(ms);

/** m:ss of a log time since a reference time, or "—" when either is unknown. */
export function clockSince(ms: number | null | undefined, fromMs: number | null | undefined): string {
  return isKnownMs(ms) && isKnownMs(fromMs) ? formatClock(ms - fromMs) : '—';
}

/** m:ss of a duration, or "—" when it is unknown (a log without years). */
export function durationText(ms: number | null | undefined): string {
  return isKnownMs(ms) ? formatClock(ms) : '—';
}

export function compactNumber(n: number): string {
  if (n >= 1e9) return `${(n / 1e9).toFixed(1)}B`;
  if (n >= 1e6) return `${(n / 1e6).toFixed(1)}M`;
  if (n >= 1e3) return `${(n / 1e3).toFixed(1)}K`;
  return String(Math.round(n));
}

export function runOutcome(run: OutcomeFields, markedAbandoned = false): RunOutcome {
  const stars = run.chests ?? 0;
  if (markedAbandoned || run.abandoned === true || run.completed === false) return { outcome: 'abandoned', stars };
  if (run.completed === true) {
    // Without chests the timer is unknown, so the run cannot be called timed.
    if (run.chests === undefined) return { outcome: 'completed', stars };
    return { outcome: run.chests >= 1 ? 'timed' : 'over-time', stars };
  }
  return { outcome: 'in-progress', stars };
}

export function outcomeLabel(outcome: OutcomeKind, stars = 0): string {
  switch (outcome) {
    case 'timed':
      return stars > 0 ? `Timed ${'★'.repeat(stars)}` : 'Timed';
    case 'over-time':
      return 'Over time';
    case 'completed':
      return 'Completed';
    case 'abandoned':
      return 'Abandoned';
    case 'in-progress':
      return 'In progress';
  }
}

/**
 * A raid run's title when the log names no zone (a pull cut from a longer log): its first encounter's
 * name, so that a night of pulls can be told apart.
 */
export function raidTitleFallback(bossNames: readonly (string | undefined)[]): string {
  const name = bossNames.find((n) => typeof n === 'string' && n.trim() !== '');
  return name ?? 'Raid';
}

export function raidSummary(result: LabelInput): RaidSummary | null {
  const { run } = result;
  if (run.contentType !== 'raid') return null;
  const bosses = result.bosses ?? [];
  const summary: RaidSummary = {
    instanceName: run.instanceName ?? raidTitleFallback(bosses.map((b) => b.name)),
    killed: bosses.filter((b) => b.killed).length,
    pulled: bosses.length,
  };
  if (run.difficultyName !== undefined) summary.difficultyName = run.difficultyName;
  return summary;
}

export function runLabel(result: LabelInput, index: number): string {
  const { run } = result;
  const raid = raidSummary(result);
  if (raid) {
    const difficulty = raid.difficultyName !== undefined ? ` (${raid.difficultyName})` : '';
    return `${raid.instanceName}${difficulty} · ${raid.killed}/${raid.pulled} · ${durationText(run.durationMs)}`;
  }
  let label = run.dungeonName || (run.synthetic ? 'Whole log' : `Run ${index + 1}`);
  if (run.keystoneLevel !== undefined) label += ` +${run.keystoneLevel}`;
  if (!run.synthetic && run.completed !== undefined) label += run.completed ? ' · ✓' : ' · ✗';
  return `${label} · ${durationText(run.completionTimeMs ?? run.durationMs)}`;
}
