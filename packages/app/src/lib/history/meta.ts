// Records derived from a run result for the history: the list's meta record and the per-run report.
import { analyticValue, type RunReport, type RunResult } from '../analysis/report';
import type { HistoryListEntry, HistoryMeta } from './types';

function deathCount(result: RunResult): number {
  const count: unknown = analyticValue(result, 'deaths')?.count;
  return typeof count === 'number' && Number.isFinite(count) ? count : 0;
}

export function historyMeta(result: RunResult, fileName: string): HistoryMeta {
  const r = result.run;
  const meta: HistoryMeta = { contentType: r.contentType } as HistoryMeta;
  if (r.dungeonName !== undefined) meta.dungeonName = r.dungeonName;
  if (r.keystoneLevel !== undefined) meta.keystoneLevel = r.keystoneLevel;
  if (r.completed !== undefined) meta.completed = r.completed;
  if (r.abandoned !== undefined) meta.abandoned = r.abandoned;
  if (r.chests !== undefined) meta.chests = r.chests;
  if (r.completionTimeMs !== undefined) meta.completionTimeMs = r.completionTimeMs;
  if (r.instanceName !== undefined) meta.instanceName = r.instanceName;
  if (r.difficultyName !== undefined) meta.difficultyName = r.difficultyName;
  if (r.contentType === 'raid' && r.instanceName === undefined) {
    const name = result.bosses?.find((b) => b.name.trim() !== '')?.name;
    if (name !== undefined) meta.encounterName = name;
  }
  if (result.bosses) {
    meta.bossesKilled = result.bosses.filter((b) => b.killed).length;
    meta.bossesPulled = result.bosses.length;
  }
  meta.durationMs = r.durationMs;
  meta.deaths = deathCount(result);
  meta.affixes = Array.isArray(r.affixes) ? r.affixes : [];
  meta.fileName = fileName;
  return meta;
}

/** The report kept with one run: that run alone, the log's owner and the run's roster. */
export function reportForRun(report: RunReport, result: RunResult): RunReport {
  return {
    phases: [],
    totalEvents: result.totalEvents,
    durationSeconds: result.durationSeconds,
    firstMs: result.firstMs,
    lastMs: result.lastMs,
    runs: [result],
    owner: report.owner,
    roster: result.roster,
  };
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** A list entry read back from storage, or null when its shape is not one. */
export function readListEntry(v: unknown, hasReport?: boolean): HistoryListEntry | null {
  if (typeof v !== 'object' || v === null) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.hash !== 'string' || o.hash === '') return null;
  if (!finite(o.savedAt) || !finite(o.startedAtMs) || !finite(o.gzSize)) return null;
  if (typeof o.meta !== 'object' || o.meta === null || Array.isArray(o.meta)) return null;
  return {
    hash: o.hash,
    savedAt: o.savedAt,
    startedAtMs: o.startedAtMs,
    gzSize: o.gzSize,
    meta: o.meta as HistoryMeta,
    hasReport: hasReport ?? o.hasReport === true,
  };
}

/** A run's place in the history order. Logs without a year in their time stamps give runs no time at all;
 *  they still belong in the history, ordered as the oldest. */
export function historyStart(ms: unknown): number {
  return finite(ms) ? ms : 0;
}

export function newestFirst<T extends { startedAtMs: number }>(list: T[]): T[] {
  return list.sort((a, b) => b.startedAtMs - a.startedAtMs);
}

export { asRunReport } from './report-shape';

/** A cap that is not a number would otherwise prune everything. */
export function capOr(cap: number | undefined, fallback: number): number {
  return typeof cap === 'number' && Number.isFinite(cap) ? Math.floor(cap) : fallback;
}
