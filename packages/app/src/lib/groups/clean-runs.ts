// Clean-run records: one per finished Mythic+ run the signed-in user analyses, posted once per run hash
// per start of the program; the service counts them.
import type { RunReport, RunResult } from '../analysis/report';
import { resultOf } from '../analysis/report';
import { runOutcome } from '../format/run';

export interface CleanRunRecord {
  runHash: string;
  timed: boolean;
  mechanicFailures: number;
  dungeon?: string;
  keyLevel?: number;
  characterName?: string;
}

const RECORDED: ReadonlySet<string> = new Set(['timed', 'over-time', 'completed']);

/** The owner's entries in the run's death recap; 0 without a recap. */
function ownerDeaths(result: RunResult, ownerUnitId: number): number {
  const deaths = resultOf(result, 'deaths.recap')?.value?.deaths;
  if (!Array.isArray(deaths)) return 0;
  return deaths.filter((d) => d?.actorId === ownerUnitId).length;
}

export function cleanRunRecord(
  report: Pick<RunReport, 'owner'>,
  result: RunResult,
  runHash: (result: RunResult) => string,
): CleanRunRecord | null {
  const run = result.run;
  if (run.synthetic) return null;
  const { outcome } = runOutcome(run);
  if (!RECORDED.has(outcome)) return null;
  const owner = report.owner;
  if (!owner) return null;
  const record: CleanRunRecord = {
    runHash: runHash(result),
    timed: outcome === 'timed',
    mechanicFailures: ownerDeaths(result, owner.unitId),
  };
  if (typeof run.dungeonName === 'string' && run.dungeonName !== '') record.dungeon = run.dungeonName;
  if (typeof run.keystoneLevel === 'number') record.keyLevel = run.keystoneLevel;
  if (typeof owner.name === 'string' && owner.name !== '') record.characterName = owner.name;
  return record;
}

export interface CleanRunPosterDeps {
  runHash(result: RunResult): string;
  /** Whether posting is allowed now: the switch, the sign-in and the backend. */
  ready(): boolean;
  post(record: CleanRunRecord): Promise<unknown>;
}

export class CleanRunPoster {
  readonly #posted = new Set<string>();
  readonly #deps: CleanRunPosterDeps;

  constructor(deps: CleanRunPosterDeps) {
    this.#deps = deps;
  }

  /** Posts the records of a report not posted yet; the sample log's report is never posted. */
  consider(report: RunReport | null, sample = false): void {
    if (!report || sample || !this.#deps.ready()) return;
    const runs = Array.isArray(report.runs) ? report.runs : [];
    for (const result of runs) {
      let record: CleanRunRecord | null;
      try {
        record = cleanRunRecord(report, result, this.#deps.runHash);
      } catch {
        continue;
      }
      if (!record || this.#posted.has(record.runHash)) continue;
      this.#posted.add(record.runHash);
      // The answer is not examined; a failed post is not retried while the program runs.
      void this.#deps.post(record).catch(() => undefined);
    }
  }
}
