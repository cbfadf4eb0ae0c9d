import { knownMs, lowerBound, spanMs, type ColumnarEventStore } from '../store/columnar-event-store';
import type { EnemyEntry, Segment, SegmentOptions } from './types';

export const DEFAULT_DAMAGE_GAP_MS = 3500;
export const DEFAULT_MIN_TRASH_MS = 3000;

/** Damage kinds that open and extend trash pulls (environmental damage and damage shields do not). */
export const PULL_DAMAGE_EVENTS = [
  'SPELL_DAMAGE',
  'SPELL_PERIODIC_DAMAGE',
  'RANGE_DAMAGE',
  'SWING_DAMAGE_LANDED',
  'SWING_DAMAGE',
  'SPELL_BUILDING_DAMAGE',
  'DAMAGE_SPLIT',
] as const;

const NO_NPC = -1;

/** NPC id of a Creature/Vehicle GUID ("Creature-0-1-2-3-<npcId>-<spawn>"), or null. */
export function npcIdFromGuid(guid: string): number | null {
  if (!guid.startsWith('Creature-') && !guid.startsWith('Vehicle-')) return null;
  const parts = guid.split('-');
  if (parts.length < 6) return null;
  const n = Number(parts[5]);
  return parts[5] !== '' && Number.isFinite(n) ? n : null;
}

/** Per-store cache of NPC ids by GUID id. */
export function npcIdCache(store: ColumnarEventStore): (guidId: number) => number | null {
  // GUID ids are intern ids: a flat table beats hashing once per damage record.
  const known = new Uint8Array(store.internCount);
  const ids = new Float64Array(store.internCount);
  const other = new Map<number, number>();
  const lookUp = (guidId: number): number =>
    guidId === 0 ? NO_NPC : (npcIdFromGuid(store.str(guidId)) ?? NO_NPC);
  return (guidId) => {
    let v: number | undefined;
    if (guidId >= 0 && guidId < known.length) {
      if (known[guidId] === 0) {
        ids[guidId] = lookUp(guidId);
        known[guidId] = 1;
      }
      v = ids[guidId]!;
    } else {
      v = other.get(guidId);
      if (v === undefined) other.set(guidId, (v = lookUp(guidId)));
    }
    return v === NO_NPC ? null : v;
  };
}

interface OpenPull {
  /** Numbers the pulls from 1, so a flat table per unit can say which pull last took it. */
  serial: number;
  firstIdx: number;
  lastIdx: number;
  startMs: number;
  lastMs: number;
  units: number[];
  killed: Set<number>;
}

function successOf(store: ColumnarEventStore, i: number): boolean {
  const v = store.detail(i, 'success');
  if (typeof v === 'boolean') return v;
  return v === 1;
}

function closePull(pull: OpenPull | null, minTrashMs: number, npcIdOf: (guidId: number) => number | null, out: Segment[]): void {
  if (!pull || pull.units.length === 0) return;
  const durationMs = pull.lastMs - pull.startMs;
  if (!(durationMs >= minTrashMs)) return;
  const byNpc = new Map<number, EnemyEntry>();
  for (const unit of pull.units) {
    // Only units with an NPC id join a pull.
    const npcId = npcIdOf(unit)!;
    let e = byNpc.get(npcId);
    if (!e) {
      e = { npcId, engaged: 0, killed: 0 };
      byNpc.set(npcId, e);
    }
    e.engaged += 1;
    if (pull.killed.has(unit)) e.killed += 1;
  }
  const enemies = [...byNpc.values()].sort((a, b) => b.engaged - a.engaged || a.npcId - b.npcId);
  out.push({
    index: 0,
    kind: 'trash',
    startIdx: pull.firstIdx,
    endIdx: pull.lastIdx + 1,
    startMs: pull.startMs,
    endMs: pull.lastMs,
    durationMs,
    enemies,
    mobCount: pull.units.length,
  });
}

/** Cuts the log into boss encounters and trash pulls, in one pass over the records. */
export function segmentPulls(store: ColumnarEventStore, opts: SegmentOptions = {}): Segment[] {
  const damageGapMs = opts.damageGapMs ?? DEFAULT_DAMAGE_GAP_MS;
  const minTrashMs = opts.minTrashMs ?? DEFAULT_MIN_TRASH_MS;
  const n = store.count;
  const segments: Segment[] = [];
  if (n === 0) return segments;

  const encStart = store.eventTypeId('ENCOUNTER_START') ?? -1;
  const encEnd = store.eventTypeId('ENCOUNTER_END') ?? -1;
  const unitDied = store.eventTypeId('UNIT_DIED') ?? -1;
  const isDamage = store.eventTypeMask(PULL_DAMAGE_EVENTS);
  const encEnds = store.positionsOf(encEnd);

  const ts = store.ts;
  const eventType = store.eventType;
  const srcGuid = store.sourceGuid;
  const dstGuid = store.targetGuid;
  const srcFlags = store.sourceFlags;
  const dstFlags = store.targetFlags;
  const npcIdOf = npcIdCache(store);
  const listed = opts.enemyNpcIds;
  const isEnemy = (flags: number, guid: number): boolean => {
    const reaction = flags & 0xf0;
    if (reaction === 0x40) return true;
    if (reaction !== 0x20 || !listed || listed.size === 0) return false;
    const npcId = npcIdOf(guid);
    return npcId !== null && listed.has(npcId);
  };

  let open: OpenPull | null = null;
  let serial = 0;
  // The serial of the pull that last took each unit (0: none); unit ids are intern ids, and the rare id
  // past the table goes to the map. Read per damage record, so no hashing.
  const unitPull = new Int32Array(store.internCount);
  const unitPullOther = new Map<number, number>();
  const pullOf = (unit: number): number =>
    unit >= 0 && unit < unitPull.length ? unitPull[unit]! : (unitPullOther.get(unit) ?? 0);

  for (let i = 0; i < n; i++) {
    const et = eventType[i];
    if (et === encStart) {
      closePull(open, minTrashMs, npcIdOf, segments);
      open = null;
      const next = lowerBound(encEnds, i + 1);
      const j = next < encEnds.length ? encEnds[next]! : -1;
      const seg: Segment = {
        index: 0,
        kind: 'encounter',
        startIdx: i,
        endIdx: j >= 0 ? j + 1 : n,
        startMs: knownMs(ts[i]),
        endMs: knownMs(j >= 0 ? ts[j] : ts[n - 1]),
        durationMs: spanMs(ts[i], j >= 0 ? ts[j] : ts[n - 1]),
      };
      const encounterId = store.detail(i, 'encounterId');
      if (typeof encounterId === 'number') seg.encounterId = encounterId;
      const name = store.detail(i, 'encounterName');
      if (typeof name === 'string') seg.name = name;
      if (j >= 0) seg.success = successOf(store, j);
      const difficultyId = store.detail(i, 'difficultyId');
      if (typeof difficultyId === 'number') seg.difficultyId = difficultyId;
      segments.push(seg);
      i = seg.endIdx - 1; // the loop's i++ continues at the end index
      continue;
    }
    if (et === unitDied) {
      // Only a pull still open takes the kill; a closed pull's list is final.
      if (open !== null && pullOf(dstGuid[i]!) === open.serial) open.killed.add(dstGuid[i]!);
      continue;
    }
    if (isDamage[et] !== 1) continue;
    const srcHostile = isEnemy(srcFlags[i], srcGuid[i]);
    const dstHostile = isEnemy(dstFlags[i], dstGuid[i]);
    let enemy: number;
    if (dstHostile && !srcHostile) enemy = dstGuid[i];
    else if (srcHostile && !dstHostile) enemy = srcGuid[i];
    else continue;
    const npcId = npcIdOf(enemy);
    if (npcId === null) continue;
    const t = ts[i];
    if (open === null || t - open.lastMs > damageGapMs) {
      closePull(open, minTrashMs, npcIdOf, segments);
      open = { serial: ++serial, firstIdx: i, lastIdx: i, startMs: t, lastMs: t, units: [], killed: new Set() };
    }
    open.lastIdx = i;
    open.lastMs = t;
    if (pullOf(enemy) !== open.serial) {
      open.units.push(enemy);
      if (enemy >= 0 && enemy < unitPull.length) unitPull[enemy] = open.serial;
      else unitPullOther.set(enemy, open.serial);
    }
  }
  closePull(open, minTrashMs, npcIdOf, segments);
  segments.sort((a, b) => a.startIdx - b.startIdx);
  segments.forEach((s, k) => (s.index = k));
  return segments;
}
