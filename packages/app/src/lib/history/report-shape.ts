// The one check of a stored report's shape: what comes back from disk is read only after it passes.
import type { RunReport } from '../analysis/report';

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isInt = (v: unknown): v is number => Number.isSafeInteger(v);
const isText = (v: unknown): v is string => typeof v === 'string';
// Logs without a year have no times: null (a NaN stored by older versions comes back from JSON as null too).
const isTime = (v: unknown): boolean => v === null || isNum(v);
const listOf = (v: unknown, each: (x: unknown) => boolean): boolean => Array.isArray(v) && v.every(each);
/** An optional key is either left out or of its type. */
const opt = (o: Obj, key: string, test: (x: unknown) => boolean): boolean => !(key in o) || test(o[key]);

const CONTENT_TYPES = new Set(['mplus', 'raid', 'other']);
const ROLES = new Set(['all', 'dps', 'healer', 'tank']);

function isRun(v: unknown): boolean {
  if (!isObj(v)) return false;
  return (
    isInt(v.index) &&
    CONTENT_TYPES.has(v.contentType as string) &&
    isInt(v.startIdx) &&
    isInt(v.endIdx) &&
    isTime(v.startMs) &&
    isTime(v.endMs) &&
    isTime(v.durationMs) &&
    // The list itself must be one; the card keeps only the whole numbers in it.
    Array.isArray(v.affixes) &&
    opt(v, 'dungeonName', isText) &&
    opt(v, 'mapId', isNum) &&
    opt(v, 'challengeModeId', isNum) &&
    opt(v, 'keystoneLevel', isNum) &&
    opt(v, 'difficultyId', isNum) &&
    opt(v, 'difficultyName', isText) &&
    opt(v, 'instanceId', isNum) &&
    opt(v, 'instanceName', isText) &&
    opt(v, 'completed', (x) => typeof x === 'boolean') &&
    opt(v, 'completionTimeMs', isNum) &&
    opt(v, 'abandoned', (x) => x === true) &&
    opt(v, 'timerMs', isNum) &&
    opt(v, 'chests', (x) => x === 0 || x === 1 || x === 2 || x === 3) &&
    opt(v, 'synthetic', (x) => x === true)
  );
}

const isResult = (v: unknown): boolean =>
  isObj(v) && isText(v.id) && isText(v.title) && ROLES.has(v.role as string) && 'value' in v;

const isSegmentResult = (v: unknown): boolean =>
  isObj(v) &&
  isObj(v.segment) &&
  isInt(v.segment.startIdx) &&
  isInt(v.segment.endIdx) &&
  listOf(v.results, isResult);

const isBoss = (v: unknown): boolean =>
  isObj(v) && isNum(v.encounterId) && isText(v.name) && typeof v.killed === 'boolean' && Array.isArray(v.attempts);

const isRosterEntry = (v: unknown): boolean =>
  isObj(v) && isText(v.guid) && isText(v.name) && opt(v, 'specId', isNum) && opt(v, 'role', isText);

const isCombatant = (v: unknown): boolean =>
  isObj(v) &&
  isText(v.guid) &&
  opt(v, 'specId', isNum) &&
  isObj(v.stats) &&
  isNum(v.itemLevel) &&
  Array.isArray(v.talents) &&
  Array.isArray(v.gear) &&
  Array.isArray(v.auras);

function isRunResult(v: unknown): boolean {
  return (
    isObj(v) &&
    isRun(v.run) &&
    isNum(v.totalEvents) &&
    isTime(v.firstMs) &&
    isTime(v.lastMs) &&
    isTime(v.durationSeconds) &&
    listOf(v.overall, isResult) &&
    listOf(v.segments, isSegmentResult) &&
    opt(v, 'bosses', (x) => listOf(x, isBoss)) &&
    listOf(v.roster, isRosterEntry) &&
    listOf(v.combatants, isCombatant)
  );
}

const isOwner = (v: unknown): boolean => v === null || (isObj(v) && isNum(v.unitId) && isText(v.guid) && isText(v.name));

/** The report when the value has a report's shape throughout, else null (the run is then parsed again). */
export function asRunReport(v: unknown): RunReport | null {
  if (!isObj(v)) return null;
  const ok =
    listOf(v.phases, (p) => isObj(p) && isText(p.name) && isNum(p.ms)) &&
    isNum(v.totalEvents) &&
    isTime(v.durationSeconds) &&
    isTime(v.firstMs) &&
    isTime(v.lastMs) &&
    listOf(v.runs, isRunResult) &&
    isOwner(v.owner) &&
    listOf(v.roster, isRosterEntry);
  return ok ? (v as unknown as RunReport) : null;
}
