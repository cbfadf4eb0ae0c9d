// Melee swings players took: unmitigated, with active mitigation down, and big hits against max HP.
import type { SpellTable } from '../mechanics';
import { SideKind, lowerBound, sideInt } from '../store';
import { AnalysisCache } from './analysis-cache';
import { eventIdOr, inRecordWindow, recordWindowOf } from './helpers';
import { meleeRule } from './melee';
import { lastIndexAtOrBefore, type HpTimeline } from './hp-timeline';
import { tableOf } from './table';
import { windowSpan } from './window-span';
import type { AnalyticDefinition, AnalyticsContext, EventStore } from './types';

const PARAMS = { bigHitFrac: 0.3 } as const;
const SWING_EVENTS = ['SWING_DAMAGE', 'SWING_DAMAGE_LANDED'];

export interface SwingShare {
  count: number;
  damage: number;
  pctOfSwings: number;
}

export interface TankUnitEntry {
  unitId: number;
  name: string;
  isTank: boolean;
  swings: number;
  totalDamage: number;
  literalUnmitigated: SwingShare;
  amDownUnmitigated: SwingShare | null;
  bigHits: SwingShare;
  unsizedSwings: number;
}

export interface TankMeleeValue {
  params: { bigHitFrac: number };
  tankUnitId: number | null;
  tankName: string;
  perUnit: TankUnitEntry[];
  activeMitigationConfigured: boolean;
}

/** Covered spans of one unit, merged, both in time and in record indices (a log without a year has only the second). */
interface Spans {
  ms: [number, number][];
  index: [number, number][];
}

function merge(spans: [number, number][]): [number, number][] {
  spans.sort((a, b) => a[0] - b[0]);
  const out: [number, number][] = [];
  for (const s of spans) {
    const last = out[out.length - 1];
    if (last && s[0] <= last[1]) last[1] = Math.max(last[1], s[1]);
    else out.push([s[0], s[1]]);
  }
  return out;
}

function covered(spans: readonly [number, number][], x: number): boolean {
  let lo = 0;
  let hi = spans.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (spans[mid]![0] <= x) lo = mid + 1;
    else hi = mid;
  }
  return lo > 0 && x < spans[lo - 1]![1];
}

const windowsMade = new WeakMap<EventStore, WeakMap<SpellTable, Map<number, Spans>>>();

/** Active-mitigation windows per unit over the whole store; windows never closed run to the end of time. */
function mitigationWindows(store: EventStore, table: SpellTable): Map<number, Spans> {
  let byTable = windowsMade.get(store);
  if (!byTable) windowsMade.set(store, (byTable = new WeakMap()));
  const done = byTable.get(table);
  if (done) return done;
  const applied = eventIdOr(store, 'SPELL_AURA_APPLIED');
  const refreshed = eventIdOr(store, 'SPELL_AURA_REFRESH');
  const { eventType, targetGuid, spellId, ts } = store;
  // The opening and closing records (the removals) of active-mitigation auras, in store order, from the
  // three types' positions: no pass over every record.
  const picked: number[] = [];
  for (const name of ['SPELL_AURA_APPLIED', 'SPELL_AURA_REFRESH', 'SPELL_AURA_REMOVED']) {
    const positions = store.positionsOf(store.eventTypeId(name));
    for (let n = 0; n < positions.length; n++) {
      const i = positions[n]!;
      if (table.isActiveMitigation(spellId[i]!) && targetGuid[i] !== 0) picked.push(i);
    }
  }
  const records = Int32Array.from(picked).sort();
  // Open windows by unit and spell, keyed by a number: the unit times the spells, plus the spell's place.
  const places = new Map<number, number>();
  for (const spell of table.activeMitigationIds) places.set(spell, places.size);
  const opened = new Map<number, number>();
  const raw = new Map<number, { ms: [number, number][]; index: [number, number][] }>();
  const add = (unit: number, from: number, to: number) => {
    let r = raw.get(unit);
    if (!r) raw.set(unit, (r = { ms: [], index: [] }));
    r.index.push([from, to === Infinity ? Infinity : to]);
    const a = ts[from]!;
    const b = to === Infinity ? Infinity : ts[to]!;
    if (!Number.isNaN(a) && !Number.isNaN(b)) r.ms.push([a, b]);
  };
  for (let n = 0; n < records.length; n++) {
    const i = records[n]!;
    const unit = targetGuid[i]!;
    const key = unit * places.size + places.get(spellId[i]!)!;
    const type = eventType[i]!;
    if (type === applied || type === refreshed) {
      if (!opened.has(key)) opened.set(key, i);
    } else {
      const from = opened.get(key);
      if (from !== undefined) {
        add(unit, from, i);
        opened.delete(key);
      }
    }
  }
  for (const [key, from] of opened) add(Math.floor(key / places.size), from, Infinity);
  const out = new Map<number, Spans>();
  for (const [unit, r] of raw) out.set(unit, { ms: merge(r.ms), index: merge(r.index) });
  byTable.set(table, out);
  return out;
}

function isCovered(spans: Spans | undefined, i: number, t: number): boolean {
  if (!spans) return false;
  return Number.isNaN(t) ? covered(spans.index, i) : covered(spans.ms, t);
}

/** Hold-last maximum HP at a swing: by time, or by record order on a log without times; 0 when none is known. */
function maxHpAt(timeline: HpTimeline, unit: number, i: number, t: number): number {
  const track = timeline.track(unit);
  if (!track) return 0;
  const k = Number.isNaN(t) ? lastIndexAtOrBefore(track.index, i) : lastIndexAtOrBefore(track.ms, t, track.length);
  return k >= 0 ? track.maxHp[k]! : 0;
}

const share = (count: number, damage: number, swings: number): SwingShare => ({
  count,
  damage,
  pctOfSwings: (count / (swings === 0 ? 1 : swings)) * 100,
});

/** Every counted swing on a player over the whole store, in record order, with what needs no table. */
interface Swings {
  /** Where each hit counts, in record order: its SWING_DAMAGE line when it has a landed twin, else its line. */
  index: Int32Array;
  /** The line each hit is read from: the landed one when there are two. */
  record: Int32Array;
  unit: Uint32Array;
  amount: Float64Array;
  literal: Uint8Array;
  /** 0: no maximum HP known; 1: sized; 2: a big hit. */
  size: Uint8Array;
}

const swingsMade = new WeakMap<EventStore, Swings>();
const amDownMade = new WeakMap<EventStore, WeakMap<SpellTable, Uint8Array>>();

function swingsOf(store: EventStore): Swings {
  const done = swingsMade.get(store);
  if (done) return done;
  // A hit written as both SWING_DAMAGE and SWING_DAMAGE_LANDED is one swing, read from the landed line
  // at the place of the other (the melee rule): the swing types' positions, in store order, instead of a
  // pass over every record.
  const { targetGuid, amount, ts } = store;
  const { twins, attacker, landed } = meleeRule(store);
  const alone: number[] = [];
  for (const name of SWING_EVENTS) {
    const positions = store.positionsOf(store.eventTypeId(name));
    for (let n = 0; n < positions.length; n++) {
      const i = positions[n]!;
      if (twins[i] === 0 && store.isPlayer(targetGuid[i]!)) alone.push(i);
    }
  }
  const single = Int32Array.from(alone).sort();
  let pairs = 0;
  for (let p = 0; p < landed.length; p++) if (store.isPlayer(targetGuid[landed[p]!]!)) pairs++;
  const index = new Int32Array(single.length + pairs);
  const record = new Int32Array(index.length);
  for (let k = 0, x = 0, p = 0; k < index.length; k++) {
    while (p < landed.length && !store.isPlayer(targetGuid[landed[p]!]!)) p++;
    if (p < landed.length && (x >= single.length || attacker[p]! < single[x]!)) {
      index[k] = attacker[p]!;
      record[k] = landed[p++]!;
    } else index[k] = record[k] = single[x++]!;
  }
  const timeline = AnalysisCache.for(store).hpTimeline();
  const { sideOffsets, sideField, sideKind, sideValue, sideFloat } = store;
  const blockedId = store.fieldOf('blocked');
  const absorbedId = store.fieldOf('absorbed');
  // A side value as `detailNumber` reads it, 0 when it is not a number (as `?? 0` takes a missing one).
  const numberOr0 = (k: number): number => {
    const kind = sideKind[k];
    if (kind === SideKind.INT) return sideInt(store, k, sideValue[k]!);
    return kind === SideKind.FLOAT ? sideFloat[sideValue[k]!]! : 0;
  };
  const out: Swings = {
    index,
    record,
    unit: new Uint32Array(index.length),
    amount: new Float64Array(index.length),
    literal: new Uint8Array(index.length),
    size: new Uint8Array(index.length),
  };
  for (let k = 0; k < index.length; k++) {
    const i = record[k]!;
    const unit = targetGuid[i]!;
    const dmg = amount[i]!;
    out.unit[k] = unit;
    out.amount[k] = dmg;
    // The record's `blocked` and `absorbed`, in one scan. A record holds each name at most once, in the
    // damage fields at its end, so the scan runs from the end instead of first passing the advanced block.
    let blocked = 0;
    let absorbed = 0;
    let seen = 0;
    for (let j = sideOffsets[i + 1]! - 1, stop = sideOffsets[i]!; j >= stop && seen !== 3; j--) {
      const name = sideField[j];
      if (name === blockedId && (seen & 1) === 0) {
        seen |= 1;
        blocked = numberOr0(j);
      } else if (name === absorbedId && (seen & 2) === 0) {
        seen |= 2;
        absorbed = numberOr0(j);
      }
    }
    out.literal[k] = blocked === 0 && absorbed === 0 ? 1 : 0;
    const maxHp = maxHpAt(timeline, unit, i, ts[i]!);
    out.size[k] = maxHp <= 0 ? 0 : dmg >= PARAMS.bigHitFrac * maxHp ? 2 : 1;
  }
  swingsMade.set(store, out);
  return out;
}

/** Per swing, 1 when the player had no active-mitigation buff up. */
function amDownOf(store: EventStore, table: SpellTable, swings: Swings): Uint8Array {
  let byTable = amDownMade.get(store);
  if (!byTable) amDownMade.set(store, (byTable = new WeakMap()));
  let down = byTable.get(table);
  if (!down) {
    const windows = mitigationWindows(store, table);
    const ts = store.ts;
    const { record, unit } = swings;
    down = new Uint8Array(record.length);
    // Swings come in runs on one unit: its windows are looked up once per run.
    let last = -1;
    let spans: Spans | undefined;
    for (let k = 0; k < down.length; k++) {
      const i = record[k]!;
      if (unit[k] !== last) spans = windows.get((last = unit[k]!));
      down[k] = isCovered(spans, i, ts[i]!) ? 0 : 1;
    }
    byTable.set(table, down);
  }
  return down;
}

export function measureTankMelee(ctx: AnalyticsContext): TankMeleeValue {
  const { store } = ctx;
  const table = tableOf(ctx);
  const configured = table.activeMitigationIds.size > 0;
  const swings = swingsOf(store);
  const amDown = configured ? amDownOf(store, table, swings) : null;
  const w = recordWindowOf(ctx);
  const { lo, hi } = windowSpan(store, w);
  const ts = store.ts;
  const byUnit = new Map<number, { swings: number; damage: number; lit: [number, number]; am: [number, number]; big: [number, number]; unsized: number }>();
  for (let k = lowerBound(swings.index, lo), end = lowerBound(swings.index, hi); k < end; k++) {
    const i = swings.index[k]!;
    if (!inRecordWindow(w, i, ts[i]!)) continue;
    const unit = swings.unit[k]!;
    let u = byUnit.get(unit);
    if (!u) byUnit.set(unit, (u = { swings: 0, damage: 0, lit: [0, 0], am: [0, 0], big: [0, 0], unsized: 0 }));
    const dmg = swings.amount[k]!;
    u.swings++;
    u.damage += dmg;
    if (swings.literal[k]) {
      u.lit[0]++;
      u.lit[1] += dmg;
    }
    if (amDown?.[k]) {
      u.am[0]++;
      u.am[1] += dmg;
    }
    if (swings.size[k] === 0) u.unsized++;
    else if (swings.size[k] === 2) {
      u.big[0]++;
      u.big[1] += dmg;
    }
  }
  const perUnit: TankUnitEntry[] = [];
  for (const [unitId, u] of byUnit) {
    perUnit.push({
      unitId,
      name: store.actorName(unitId) || store.str(unitId),
      isTank: false,
      swings: u.swings,
      totalDamage: u.damage,
      literalUnmitigated: share(u.lit[0], u.lit[1], u.swings),
      amDownUnmitigated: amDown ? share(u.am[0], u.am[1], u.swings) : null,
      bigHits: share(u.big[0], u.big[1], u.swings),
      unsizedSwings: u.unsized,
    });
  }
  perUnit.sort((a, b) => b.swings - a.swings);
  const tank = perUnit[0]?.swings ? perUnit[0] : undefined;
  if (tank) tank.isTank = true;
  return {
    params: { ...PARAMS },
    tankUnitId: tank ? tank.unitId : null,
    tankName: tank ? tank.name : '',
    perUnit,
    activeMitigationConfigured: configured,
  };
}

export const tankMelee: AnalyticDefinition<TankMeleeValue, 'tank.unmitigatedMelee'> = {
  id: 'tank.unmitigatedMelee',
  title: 'Unmitigated Melee (tank)',
  role: 'tank',
  columns: ['eventType', 'target', 'spell', 'amount', 'side', 'ts'],
  summary: false,
  run: measureTankMelee,
};
