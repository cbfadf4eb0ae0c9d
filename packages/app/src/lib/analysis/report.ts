// The report of one parse: what the worker sends, the history stores and the views read.
import type { AnalyticId, AnalyticResult, AnalyticValues } from './analytics';
import type { Combatant, LogOwner, RosterEntry } from './roster';
import type { Run } from './runs';
import type { BossSummary, Segment } from './segments';

export type PhaseName = 'read' | 'parse+views' | 'segment' | 'analytics(all)';

export interface PhaseTiming {
  name: PhaseName;
  ms: number;
}

export interface SegmentResult {
  segment: Segment;
  results: AnalyticResult[];
}

/** Optional keys are left out, not null. */
export interface RunResult {
  run: Run;
  totalEvents: number;
  /** Null when the log's stamps carry no year: the run then has no time. */
  firstMs: number | null;
  lastMs: number | null;
  durationSeconds: number | null;
  overall: AnalyticResult[];
  segments: SegmentResult[];
  bosses?: BossSummary[];
  roster: RosterEntry[];
  combatants: Combatant[];
  /** A digest of the run's records, given only when the run has no time (a log without years). */
  linesDigest?: string;
}

export interface RunReport {
  phases: PhaseTiming[];
  totalEvents: number;
  durationSeconds: number | null;
  firstMs: number | null;
  lastMs: number | null;
  runs: RunResult[];
  owner: LogOwner | null;
  roster: RosterEntry[];
}

export type { DiscoveryReason, RemovalDiscovery } from './discoveries';

/** The entry of a listed analytic in a run's `overall` list, typed by its id; null when absent. */
export function resultOf<Id extends AnalyticId>(
  result: Pick<RunResult, 'overall'> | null | undefined,
  id: Id,
): AnalyticResult<AnalyticValues[Id]> | null {
  const overall = result?.overall;
  if (!Array.isArray(overall)) return null;
  const entry = overall.find((r) => r?.id === id);
  return entry ? (entry as AnalyticResult<AnalyticValues[Id]>) : null;
}

/** The value of that entry, or null. */
export function analyticValue<Id extends AnalyticId>(
  result: Pick<RunResult, 'overall'> | null | undefined,
  id: Id,
): AnalyticValues[Id] | null {
  return resultOf(result, id)?.value ?? null;
}

/** Names that did damage or healing in the run. */
export function activePlayerNames(result: Pick<RunResult, 'overall'> | null | undefined): Set<string> {
  const names = new Set<string>();
  const take = (list: unknown, key: 'dps' | 'hps') => {
    if (!Array.isArray(list)) return;
    for (const e of list as Array<Record<string, unknown> | null>) {
      const rate = e?.[key];
      if (typeof rate === 'number' && rate > 0 && typeof e?.name === 'string') names.add(e.name);
    }
  };
  take(analyticValue(result, 'dps.overall')?.bySource, 'dps');
  take(analyticValue(result, 'hps.overall')?.bySource, 'hps');
  return names;
}
