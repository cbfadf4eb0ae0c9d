// Per-unit aura stretches and cast records of one event range, read in one pass for the replay.
import { buildHpTimeline, type HpTimeline } from '../analytics/hp-timeline';
import { isPlayerDeath } from '../analytics/helpers';
import type { EventStore, IndexRange } from '../analytics/types';
import type { AuraInterval, AuraKind, CastRecord, CastResult, UnitId } from './types';

/** An open cast still running at the end of the range is cut this long after its start. */
export const OPEN_CAST_CAP_MS = 15_000;
const SPAM_GAP_MS = 600;
const SPAM_MIN_INSTANTS = 6;
const SPAM_MIN_REPEATS = 3;
const SPAM_MIN_RATIO = 0.5;

const AURA_APPLIED = 1;
const AURA_CLOSED = 2;
const AURA_DOSE_UP = 3;
const AURA_DOSE_DOWN = 4;
const CAST_START = 5;
const CAST_SUCCESS = 6;
const CAST_FAILED = 7;
const INTERRUPT = 8;
const DIED = 9;

const EVENT_KINDS: ReadonlyArray<readonly [string, number]> = [
  ['SPELL_AURA_APPLIED', AURA_APPLIED],
  ['SPELL_AURA_REMOVED', AURA_CLOSED],
  ['SPELL_AURA_BROKEN', AURA_CLOSED],
  ['SPELL_AURA_BROKEN_SPELL', AURA_CLOSED],
  ['SPELL_AURA_APPLIED_DOSE', AURA_DOSE_UP],
  ['SPELL_AURA_REMOVED_DOSE', AURA_DOSE_DOWN],
  ['SPELL_CAST_START', CAST_START],
  ['SPELL_CAST_SUCCESS', CAST_SUCCESS],
  ['SPELL_CAST_FAILED', CAST_FAILED],
  ['SPELL_INTERRUPT', INTERRUPT],
  ['UNIT_DIED', DIED],
];

interface OpenAura {
  spellId: number;
  auraType: AuraKind;
  sourceUnit: UnitId;
  appliedMs: number;
  startMs: number;
  stacks: number;
}

interface OpenCast {
  spellId: number;
  targetUnit: UnitId;
  startMs: number;
}

function auraKindOf(value: unknown): AuraKind {
  return value === 'BUFF' || value === 'DEBUFF' ? value : 'other';
}

function pushTo<T>(map: Map<UnitId, T[]>, unit: UnitId, item: T): void {
  const list = map.get(unit);
  if (list) list.push(item);
  else map.set(unit, [item]);
}

export class ReplayTracks {
  constructor(
    readonly hp: HpTimeline,
    readonly aurasByUnit: Map<UnitId, AuraInterval[]>,
    readonly castsByUnit: Map<UnitId, CastRecord[]>,
  ) {}

  /**
   * Builds the tracks of [start, end) (the whole store without a range). Records without a time (logs
   * whose stamps have no year) are skipped: they cannot be placed on the replay's time line.
   */
  static build(store: EventStore, range?: Partial<IndexRange>): ReplayTracks {
    const count = store.count;
    const start = clamp(range?.start ?? 0, count);
    const end = Math.max(start, clamp(range?.end ?? count, count));
    const kindById = new Uint8Array(store.maxEventTypeId + 1);
    for (const [name, kind] of EVENT_KINDS) {
      const id = store.eventTypeId(name);
      if (id != null) kindById[id] = kind;
    }
    const { eventType, sourceGuid, targetGuid, ts } = store;
    const auras = new Map<UnitId, AuraInterval[]>();
    const casts = new Map<UnitId, CastRecord[]>();
    const openAuras = new Map<UnitId, Map<number, OpenAura>>();
    const openCasts = new Map<UnitId, Map<number, OpenCast>>();
    let lastMs = NaN;

    const closeStretch = (unit: UnitId, a: OpenAura, now: number) => {
      const { spellId, auraType, sourceUnit, appliedMs, startMs, stacks } = a;
      pushTo(auras, unit, { spellId, auraType, sourceUnit, appliedMs, startMs, endMs: now, stacks });
    };
    const record = (unit: UnitId, c: OpenCast, endMs: number, result: CastResult, interruptedBy?: UnitId) => {
      const rec: CastRecord = { spellId: c.spellId, targetUnit: c.targetUnit, startMs: c.startMs, endMs, result, instant: false };
      if (interruptedBy !== undefined) rec.interruptedBy = interruptedBy;
      pushTo(casts, unit, rec);
    };

    for (let i = start; i < end; i++) {
      const now = ts[i]!;
      if (!Number.isFinite(now)) continue;
      lastMs = now;
      const kind = kindById[eventType[i]!];
      if (!kind) continue;
      if (kind <= AURA_DOSE_DOWN) {
        const unit = targetGuid[i]!;
        const spellId = store.spellIdNum(i);
        if (unit === 0 || spellId == null) continue;
        let byUnit = openAuras.get(unit);
        const open = byUnit?.get(spellId);
        if (kind === AURA_APPLIED) {
          if (open) closeStretch(unit, open, now);
          if (!byUnit) openAuras.set(unit, (byUnit = new Map()));
          byUnit.set(spellId, {
            spellId,
            auraType: auraKindOf(store.detail(i, 'auraType')),
            sourceUnit: sourceGuid[i]!,
            appliedMs: now,
            startMs: now,
            stacks: 1,
          });
        } else if (open) {
          closeStretch(unit, open, now);
          if (kind === AURA_CLOSED) byUnit!.delete(spellId);
          else {
            open.stacks += kind === AURA_DOSE_UP ? 1 : -1;
            open.startMs = now;
          }
        }
      } else if (kind === INTERRUPT) {
        const unit = targetGuid[i]!;
        const spellId = store.detailNumber(i, 'extraSpellId');
        if (unit === 0 || spellId == null) continue;
        const byUnit = openCasts.get(unit);
        const open = byUnit?.get(spellId);
        if (!open) continue;
        record(unit, open, now, 'interrupted', sourceGuid[i]!);
        byUnit!.delete(spellId);
      } else if (kind === DIED) {
        const unit = targetGuid[i]!;
        // Feign Death and the like are no death: the player's casts go on.
        if (unit === 0 || (store.isPlayer(unit) && !isPlayerDeath(store, i))) continue;
        const byUnit = openCasts.get(unit);
        if (!byUnit) continue;
        for (const open of byUnit.values()) record(unit, open, now, 'cancelled');
        byUnit.clear();
      } else {
        const unit = sourceGuid[i]!;
        const spellId = store.spellIdNum(i);
        if (unit === 0 || spellId == null) continue;
        let byUnit = openCasts.get(unit);
        const open = byUnit?.get(spellId);
        const target = targetGuid[i] === unit ? 0 : targetGuid[i]!;
        if (kind === CAST_START) {
          if (!byUnit) openCasts.set(unit, (byUnit = new Map()));
          byUnit.delete(spellId); // a restarted cast is appended anew, after the casts opened since
          byUnit.set(spellId, { spellId, targetUnit: target, startMs: now });
        } else if (kind === CAST_SUCCESS) {
          if (open) {
            record(unit, open, now, 'success');
            byUnit!.delete(spellId);
          } else {
            pushTo(casts, unit, { spellId, targetUnit: target, startMs: now, endMs: now, result: 'success', instant: true });
          }
        } else if (open) {
          record(unit, open, now, 'failed');
          byUnit!.delete(spellId);
        }
      }
    }

    for (const [unit, byUnit] of openAuras) for (const open of byUnit.values()) closeStretch(unit, open, Infinity);
    for (const [unit, byUnit] of openCasts) {
      for (const open of byUnit.values()) record(unit, open, Math.min(lastMs, open.startMs + OPEN_CAST_CAP_MS), 'in-progress');
    }
    const byStart = (a: { startMs: number }, b: { startMs: number }) => a.startMs - b.startMs;
    for (const list of auras.values()) list.sort(byStart);
    for (const [unit, list] of casts) {
      list.sort(byStart);
      casts.set(unit, withoutSpam(list));
    }
    return new ReplayTracks(buildHpTimeline(store, { start, end }, { timedOnly: true }), auras, casts);
  }
}

function clamp(i: number, count: number): number {
  if (!Number.isFinite(i)) return i > 0 ? count : 0;
  return Math.min(Math.max(Math.trunc(i), 0), count);
}

/**
 * Drops the spells a unit repeats as rapid instants (channel ticks and the like logged as casts): at
 * least 6 instants, 3 of them under 600 ms after the previous one, and repeats / (instants − 1) ≥ 0.5.
 */
export function withoutSpam(list: CastRecord[]): CastRecord[] {
  const stats = new Map<number, { instants: number; repeats: number; lastMs: number }>();
  for (const c of list) {
    if (!c.instant) continue;
    const s = stats.get(c.spellId);
    if (!s) {
      stats.set(c.spellId, { instants: 1, repeats: 0, lastMs: c.startMs });
      continue;
    }
    s.instants++;
    if (c.startMs - s.lastMs < SPAM_GAP_MS) s.repeats++;
    s.lastMs = c.startMs;
  }
  const dropped = new Set<number>();
  for (const [spellId, s] of stats) {
    if (s.instants >= SPAM_MIN_INSTANTS && s.repeats >= SPAM_MIN_REPEATS && s.repeats / (s.instants - 1) >= SPAM_MIN_RATIO) {
      dropped.add(spellId);
    }
  }
  return dropped.size === 0 ? list : list.filter((c) => !dropped.has(c.spellId));
}
