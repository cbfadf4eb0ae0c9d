export type ContentType = 'mplus' | 'raid' | 'other';

/** A run: an M+ key, a raid run, or the synthetic whole-log run. Optional keys are left out, not null. */
export interface Run {
  index: number;
  contentType: ContentType;
  startIdx: number;
  endIdx: number;
  /** Null when the log's stamps carry no year. */
  startMs: number | null;
  endMs: number | null;
  durationMs: number | null;
  dungeonName?: string;
  mapId?: number;
  challengeModeId?: number;
  keystoneLevel?: number;
  difficultyId?: number;
  difficultyName?: string;
  instanceId?: number;
  instanceName?: string;
  affixes: number[];
  completed?: boolean;
  completionTimeMs?: number;
  abandoned?: true;
  timerMs?: number;
  chests?: 0 | 1 | 2 | 3;
  synthetic?: true;
}
