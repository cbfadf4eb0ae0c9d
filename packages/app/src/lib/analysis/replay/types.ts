// Aura and cast records of the replay tracks: plain data the worker's replay model and the views share.

/** The replay of a run whose time stamps carry no year: there is no time line to play. */
export const NO_TIMES_MESSAGE = 'this run has no times to replay (its time stamps carry no year)';
/** The start of the answer for a run the parsed log does not hold. */
export const NO_RUN_MESSAGE = 'getReplayModel: no run #';

/** A unit id: the event store's intern id of the unit's GUID text (0 for none). */
export type UnitId = number;

export type AuraKind = 'BUFF' | 'DEBUFF' | 'other';

/** One constant-stack stretch of one aura on one unit. */
export interface AuraInterval {
  spellId: number;
  auraType: AuraKind;
  sourceUnit: UnitId;
  /** The application that opened the aura; shared by every stretch of it. */
  appliedMs: number;
  startMs: number;
  /** Positive infinity while the aura was still up at the end of the range. */
  endMs: number;
  stacks: number;
}

export type CastResult = 'success' | 'failed' | 'interrupted' | 'cancelled' | 'in-progress';

export interface CastRecord {
  /** The cast spell; for an interrupted cast, the spell that was interrupted. */
  spellId: number;
  /** 0 when the cast had no target or targeted the caster. */
  targetUnit: UnitId;
  startMs: number;
  endMs: number;
  result: CastResult;
  /** A success without an open cast before it. */
  instant: boolean;
  /** Only on "interrupted". */
  interruptedBy?: UnitId;
}

export interface TimeSpan {
  startMs: number;
  endMs: number;
}
