// The replay model of one run: built in the parse worker, read on the main thread. It crosses by
// structured clone, so it holds maps, sets and +∞ (open auras) and is never sent as JSON.
import type { AbilityKind } from '../../specs';
import type { HpSample } from '../analytics/hp-timeline';
import type { AuraInterval, CastRecord, UnitId } from './types';

export type { HpSample };

export interface ModelUnit {
  unitId: UnitId;
  name: string;
  isPlayer: boolean;
  role?: 'tank' | 'healer' | 'dps';
  specId?: number;
  hasteRating?: number;
  gcdMs?: number;
}

export interface ModelCast extends CastRecord {
  /** Enemy (and pet) casts the spell table gives an interrupt priority. */
  interruptible?: boolean;
  dangerous?: boolean;
  /** Player successes: damage and effective healing credited to the cast. */
  amount?: number;
}

/**
 * One unit's hit point samples as columns, sample k being (ms[k], currentHp[k], maxHp[k]), in time order. A
 * long key has tens of thousands of samples: as typed arrays they are built and cross to the page as one
 * copy each, where as objects each was made, written and read again one by one.
 */
export interface HpColumns {
  ms: Float64Array;
  currentHp: Float64Array;
  maxHp: Float64Array;
}

/** Samples as columns (for tests and hand-made models). */
export function hpColumns(samples: readonly HpSample[]): HpColumns {
  return {
    ms: Float64Array.from(samples, (s) => s.ms),
    currentHp: Float64Array.from(samples, (s) => s.currentHp),
    maxHp: Float64Array.from(samples, (s) => s.maxHp),
  };
}

export interface PowerPoint {
  ms: number;
  current: number;
  max: number;
}

export interface ModelDeath {
  ms: number;
  unitId: UnitId;
  name: string;
  isPlayer: boolean;
}

export type BookmarkKind = 'death' | 'boss-start' | 'boss-end';

export interface Bookmark {
  ms: number;
  kind: BookmarkKind;
  label: string;
  success?: boolean;
}

export interface ModelTimeline {
  bucketMs: number;
  startMs: number;
  dmgDone: number[];
  dmgTaken: number[];
  healDone: number[];
  healTaken: number[];
}

export interface AvoidableHit {
  ms: number;
  unitId: UnitId;
  spellId: number;
  amount: number;
}

export interface ModelEncounter {
  startMs: number;
  endMs: number;
  name: string;
  success?: boolean;
}

export interface DamageTaken {
  ms: number;
  amount: number;
  absorbed: number;
}

export interface HealTaken {
  ms: number;
  amount: number;
}

export interface IncomingHit {
  ms: number;
  /** 6603 for melee without a spell, 0 for damage without any spell (the environment). */
  spellId: number;
  amount: number;
  absorbed: number;
  /** The hitting unit itself, not its owner. */
  src: UnitId;
}

export interface CooldownEntry {
  spellId: number;
  name: string;
  cooldownSeconds: number;
  kind: AbilityKind;
  /** Start times of the casts that were not "failed", ascending. */
  casts: number[];
  provides?: string[];
}

export interface ReplayModel {
  /** Null when no record of the run has a time (a log without years): there is nothing to replay. */
  firstMs: number | null;
  lastMs: number | null;
  units: ModelUnit[];
  aurasByUnit: Map<UnitId, AuraInterval[]>;
  castsByUnit: Map<UnitId, ModelCast[]>;
  hpByUnit: Map<UnitId, HpColumns>;
  powerByUnit: Map<UnitId, Map<number, PowerPoint[]>>;
  deaths: ModelDeath[];
  spellNames: Map<number, string>;
  importantBuffIds: number[];
  bookmarks: Bookmark[];
  targetNames: Map<UnitId, string>;
  timeline: ModelTimeline;
  avoidableHits: AvoidableHit[];
  encounters: ModelEncounter[];
  dmgByUnit: Map<UnitId, DamageTaken[]>;
  healByUnit: Map<UnitId, HealTaken[]>;
  incomingByUnit: Map<UnitId, IncomingHit[]>;
  cooldownsByUnit: Map<UnitId, CooldownEntry[]>;
  dispellableBySpell: Map<number, string[]>;
  dangerousDebuffs: Set<number>;
  dmgDoneByUnit: Map<UnitId, number[]>;
  healDoneByUnit: Map<UnitId, number[]>;
  capacityByUnit: Map<UnitId, number[]>;
}
