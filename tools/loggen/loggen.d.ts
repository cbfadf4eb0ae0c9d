// Types of the synthetic combat-log generator (loggen.mjs).

export type HeaderVersion = 20 | 21 | 22;
export type RunKindName = 'mplus' | 'raid';

/** One run of a generated log. Omitted fields are chosen by the seed. */
export interface RunSpec {
  kind: RunKindName;
  /** Approximate size of the run in bytes (default: 30 MB for mplus, 6 MB for raid). */
  bytes?: number;
  /** mplus: false gives an abandoned key (CHALLENGE_MODE_END success 0); raid: false gives a wipe. */
  success?: boolean;
  /** mplus: keystone level (default 2…20). */
  level?: number;
  /** mplus: index into the dungeon table (default: by seed). */
  dungeonIndex?: number;
  /** mplus: number of trash pulls (default: from the size). */
  pulls?: number;
  /** mplus: number of bosses, taken in order (default: all, fewer when abandoned). */
  bosses?: number;
  /** mplus: affix ids (default: by level). */
  affixes?: number[];
  /** mplus: wall-clock length to aim for in ms (default: about the dungeon's timer). */
  durationMs?: number;
  /** raid: difficulty id 14, 15, 16 or 17 (default 14…16). */
  difficulty?: number;
  /** raid: boss index (default: by seed). */
  bossIndex?: number;
  /** raid: group size (default 20). */
  players?: number;
  /** raid: false leaves out the trash pull that may come before the boss. */
  trash?: boolean;
}

export interface GenerateOptions {
  seed?: number;
  headerVersion?: HeaderVersion;
  crlf?: boolean;
  /** Explicit runs; when absent, runs of `kinds` are added until `sizeMb` MiB are written. */
  runs?: RunSpec[];
  kinds?: RunKindName[];
  sizeMb?: number;
  /** Player names ("Name-Realm") to use instead of generated ones, in group order. */
  names?: string[];
  /** Spec ids of the group in order (tank first); replaces the random line-up when it has one id per player. */
  specs?: number[];
}

/** Builds a whole log in memory (header line first, complete runs only). */
export function generateLog(opts?: GenerateOptions): string;

/** Streams a log to a path, or to stdout for '-'. */
export function writeLog(opts: GenerateOptions, out: string): Promise<{ bytes: number }>;

export interface CliOptions {
  seed: number;
  sizeMb: number;
  out: string;
  kinds: RunKindName[];
  headerVersion: number;
  crlf: boolean;
}
/** Parses CLI arguments; throws an Error with a readable message on bad input. */
export function parseArgs(argv: string[]): CliOptions;

/** A unit as the line helpers need it. */
export interface Unit {
  guid: string;
  name: string;
  flags: string;
  raidFlags?: string;
  npcId?: number;
}

/** One combat-log line (no line end): time stamp, two blanks, event name, comma-joined fields. */
export function line(ts: number | string, event: string, ...fields: unknown[]): string;
/** Time stamp text: "M/D/YYYY HH:MM:SS.ffff" with year, "M/D HH:MM:SS.mmm" without. */
export function formatTimestamp(ms: number, opts?: { year?: boolean }): string;
/** A double-quoted field with inner quotes doubled. */
export function quote(s: string): string;
/** Flags as "0x…" lower-case hexadecimal. */
export function hexFlags(n: number): string;
/** The four unit fields; the null unit (sixteen zeros, nil, 0x80000000, 0x80000000) for none. */
export function unitFields(u: Unit | null | undefined): string[];
/** COMBAT_LOG_VERSION fields (after the event name) for a header version. */
export function headerFields(version?: HeaderVersion): (string | number)[];

export const FLAGS: Readonly<{
  self: string; party: string; raid: string; hostileNpc: string; hostileTarget: string;
  neutralNpc: string; pet: string; guardian: string;
}>;

export function player(o?: { name?: string; realm?: string; server?: number; id?: number | string; flags?: string; raidFlags?: string }): Unit;
export function creature(o: { npcId: number; name?: string; spawn?: number | string; server?: number; instance?: number; zoneUid?: number; flags?: string; raidFlags?: string; kind?: string }): Unit;
export function pet(o: { npcId: number; name?: string; spawn?: number | string; server?: number; instance?: number; zoneUid?: number; flags?: string; raidFlags?: string }): Unit;

/** The seeded random source used by the generator. */
export class Rng {
  constructor(seed: number);
  next(): number;
  int(lo: number, hi: number): number;
  range(lo: number, hi: number): number;
  chance(p: number): boolean;
  pick<T>(a: readonly T[]): T;
  hex(n: number): string;
}
