export interface EnemyEntry {
  npcId: number;
  engaged: number;
  killed: number;
  name?: string;
  count?: number;
}

export interface SegmentMdt {
  forces: number;
  forcesTotal: number;
  bossArea: boolean;
  title: string;
}

/** One pull: a boss encounter or a stretch of trash fighting. Optional keys are left out, not null. */
export interface Segment {
  index: number;
  kind: 'encounter' | 'trash';
  startIdx: number;
  endIdx: number;
  /** Null when the log's stamps carry no year. */
  startMs: number | null;
  endMs: number | null;
  durationMs: number | null;
  encounterId?: number;
  name?: string;
  success?: boolean;
  difficultyId?: number;
  enemies?: EnemyEntry[];
  mobCount?: number;
  mdt?: SegmentMdt;
}

export interface SegmentOptions {
  damageGapMs?: number;
  minTrashMs?: number;
  /**
   * NPC ids that count as enemies while their flags say neutral: dungeon NPCs that give forces without
   * turning hostile (Freehold's brawling crew). Hostile units are enemies either way.
   */
  enemyNpcIds?: ReadonlySet<number>;
}

export interface BossAttempt {
  segmentIndex: number;
  /** Null when the log's stamps carry no year. */
  startMs: number | null;
  endMs: number | null;
  durationMs: number | null;
  success: boolean;
}

export interface BossSummary {
  encounterId: number;
  name: string;
  difficultyId?: number;
  attempts: BossAttempt[];
  pulls: number;
  killed: boolean;
  killTimeMs?: number;
}
