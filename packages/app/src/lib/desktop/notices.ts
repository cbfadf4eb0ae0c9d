// Titles and bodies of the desktop notices, and whether the user is looking at the page.
import type { RunResult } from '../analysis/report';
import { formatClock, outcomeLabel, runOutcome, type OutcomeKind } from '../format/run';
import { isDesktop } from '../native/bridge';

export const RUN_NOTICE_TITLE = 'Quellmir — new run';
export const PULL_NOTICE_TITLE = 'Quellmir — pull complete';
export const BACKFILL_NOTICE_TITLE = 'Quellmir';

/** True outside the shell; inside it only while the page is visible and focused. */
export function isInFront(doc: Document | undefined = typeof document === 'undefined' ? undefined : document): boolean {
  if (!isDesktop() || !doc) return true;
  try {
    return doc.visibilityState === 'visible' && doc.hasFocus();
  } catch {
    return false;
  }
}

export interface RunFacts {
  dungeon: string | null;
  level: number | null;
  result: OutcomeKind;
  stars: number;
  durationMs: number | null;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export function runFacts(entry: Pick<RunResult, 'run'>): RunFacts {
  const run = entry.run;
  const { outcome, stars } = runOutcome(run);
  return {
    dungeon: typeof run.dungeonName === 'string' && run.dungeonName !== '' ? run.dungeonName : null,
    level: num(run.keystoneLevel),
    result: outcome,
    stars,
    durationMs: num(run.completionTimeMs) ?? num(run.durationMs),
  };
}

export function runNoticeBody(f: RunFacts): string {
  let body = f.dungeon ?? 'Run';
  if (f.level) body += ` +${f.level}`;
  body += ` — ${outcomeLabel(f.result, f.stars)}`;
  if (f.durationMs !== null) body += ` ${formatClock(f.durationMs)}`;
  return body;
}

export function pullNoticeBody(bossName: string, success: boolean, durationMs: number | null): string {
  let body = `${bossName} — ${success ? 'Kill' : 'Wipe'}`;
  if (durationMs !== null) body += ` ${formatClock(durationMs)}`;
  return body;
}

export function backfillNoticeBody(count: number): string {
  return `Found ${count} completed ${count === 1 ? 'run' : 'runs'} in your log.`;
}
