// What the App does with the online services beside sign-in: the opt-in run statistics of the selected
// run (once per run hash per page) and their comparisons, and the bug-report context.
import type { RunReport, RunResult } from '../analysis/report';
import { runLabel } from '../format/run';
import { runHash } from '../history/run-hash';
import type { BugReportContext } from './bug-report';
import { buildRunStats, type Comparison, type RunStatsRecord, type SendStatsResult } from './run-stats';

export interface StatsSender {
  sendRunStats(record: RunStatsRecord): Promise<SendStatsResult>;
}

export interface StatsInput {
  shareStats: boolean;
  anonymize: boolean;
  report: Pick<RunReport, 'owner' | 'roster'> | null;
  run: RunResult | null;
}

export class RunStatsWiring {
  /** Comparisons answered by the service, by run hash. */
  comparisons = $state.raw<ReadonlyMap<string, Comparison>>(new Map());
  /** Hashes whose statistics were built in this page; never cleared. */
  private readonly attempted = new Set<string>();

  constructor(
    private readonly client: StatsSender,
    private readonly appVersion: string,
  ) {}

  /** Sends the selected run's statistics when sharing is on and it was not tried yet in this page. */
  consider(input: StatsInput): Promise<void> | null {
    const { shareStats, anonymize, report, run } = input;
    if (!shareStats || !report || !run) return null;
    const hash = runHash(run);
    if (this.attempted.has(hash)) return null;
    const record = buildRunStats(run, report, anonymize, this.appVersion);
    // Nothing to send (the synthetic whole-log run, an unfinished key): leave the hash unmarked.
    if (!record) return null;
    this.attempted.add(hash);
    return this.client.sendRunStats(record).then((answer) => {
      if (answer.ok && answer.comparison) this.comparisons = new Map(this.comparisons).set(hash, answer.comparison);
    });
  }

  wasAttempted(hash: string): boolean {
    return this.attempted.has(hash);
  }

  comparisonFor(run: RunResult | null | undefined): Comparison | null {
    return run ? (this.comparisons.get(runHash(run)) ?? null) : null;
  }
}

export interface ContextInput {
  href: string;
  width: number;
  height: number;
  run: RunResult | null;
  runIndex: number;
  tab: string;
  appVersion: string;
}

/** The record a bug report carries; without a loaded run it has no `run`. */
export function bugReportContext(c: ContextInput): BugReportContext {
  const out: BugReportContext = { appUrl: c.href, viewport: `${c.width}×${c.height}`, tab: c.tab, appVersion: c.appVersion };
  if (c.run) out.run = { label: runLabel(c.run, c.runIndex), index: c.runIndex };
  return out;
}
