import type { ContentType } from '../analysis/runs/types';
import type { RunReport } from '../analysis/report';

/** What the history list shows of a run; optional keys are left out when the run lacks them. */
export interface HistoryMeta {
  contentType: ContentType;
  dungeonName?: string;
  keystoneLevel?: number;
  completed?: boolean;
  abandoned?: true;
  chests?: 0 | 1 | 2 | 3;
  completionTimeMs?: number;
  instanceName?: string;
  /** A raid run's first encounter, its title where the log names no zone. */
  encounterName?: string;
  difficultyName?: string;
  bossesKilled?: number;
  bossesPulled?: number;
  /** Null for a run without times (a log without years). */
  durationMs: number | null;
  deaths: number;
  affixes: number[];
  fileName: string;
}

/** What `saveRun` receives: the gzip of the run's sub-log and, optionally, of its report's JSON. */
export interface HistoryEntry {
  hash: string;
  savedAt: number;
  startedAtMs: number;
  gzSize: number;
  meta: HistoryMeta;
  gz: Uint8Array;
  report?: Uint8Array;
}

export interface HistoryListEntry {
  hash: string;
  savedAt: number;
  startedAtMs: number;
  gzSize: number;
  meta: HistoryMeta;
  hasReport: boolean;
}

/** A save that did not reach the disk, with the reason as the file system gave it. */
export interface SaveFailure {
  error: string;
}

/** A folder in the history that holds no readable entry, with what is wrong with it. */
export interface UnreadableEntry {
  hash: string;
  reason: string;
  /** A save cut off before its meta.json: log.gz and report.gz are there, so the record can be made again. */
  rebuildable?: boolean;
}

/** Never rejects: every failure gives the operation's empty answer. */
export interface RunHistoryStore {
  /** Newest `startedAtMs` first. */
  listRuns(): Promise<HistoryListEntry[]>;
  /**
   * The listing as last read and changed since by this store's own writes, read afresh only when never read:
   * a save need not read every record of a large history again. Only stores on disk have it.
   */
  listKnown?(): Promise<HistoryListEntry[]>;
  /** The entries the last `listRuns` found but could not read; only stores on disk have them. */
  unreadable?(): UnreadableEntry[];
  /** Saves, then prunes to `cap` (the backend's default when left out); answers why a save failed. */
  saveRun(entry: HistoryEntry, cap?: number): Promise<SaveFailure | void>;
  setRunReport(hash: string, report: Uint8Array): Promise<void>;
  /** Writes the record of an entry whose save was cut off after its log.gz and report.gz (only stores on disk). */
  restoreMeta?(entry: HistoryListEntry): Promise<SaveFailure | void>;
  loadRunLog(hash: string): Promise<Uint8Array | null>;
  loadRunReport(hash: string): Promise<RunReport | null>;
  loadRunReportGz(hash: string): Promise<Uint8Array | null>;
  deleteRun(hash: string): Promise<void>;
}
