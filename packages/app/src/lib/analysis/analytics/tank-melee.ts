// Melee swings players took: unmitigated, with active mitigation down, and big hits against max HP.
import type { SpellTable } from '../mechanics';
import { AnalysisCache } from './analysis-cache';
import { COUNTED_DAMAGE_EVENTS, eventMask, inRecordWindow, recordWindowOf } from './helpers';
import type { HpTimeline } from './hp-timeline';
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
  const open = eventMask(store, ['SPELL_AURA_APPLIED', 'SPELL_AURA_REFRESH']);
  const close = store.eventTypeId('SPELL_AURA_REMOVED');
  const { eventType, targetGuid, spellId, ts } = store;
  const positions = [...store.positionsOf(store.eventTypeId('SPELL_AURA_APPLIED')), ...store.positionsOf(store.eventTypeId('SPELL_AURA_REFRESH')), ...store.positionsOf(close)].sort((a, b) => a - b);
  const opened = new Map<string, number>();
  const raw = new Map<number, { ms: [number, number][]; index: [number, number][] }>();
  const add = (unit: number, from: number, to: number) => {
    let r = raw.get(unit);
    if (!r) raw.set(unit, (r = { ms: [], index: [] }));
    r.index.push([from, to === Infinity ? Infinity : to]);
    const a = ts[from]!;
    const b = to === Infinity ? Infinity : ts[to]!;
    if (!Number.isNaN(a) && !Number.isNaN(b)) r.ms.push([a, b]);
  };
  for (const i of positions) {
    const spell = spellId[i]!;
    if (!table.isActiveMitigation(spell)) continue;
    const unit = targetGuid[i]!;
    if (unit === 0) continue;
    const key = `${unit}:${spell}`;
    if (open[eventType[i]!]) {
      if (!opened.has(key)) opened.set(key, i);
    } else {
      const from = opened.get(key);
      if (from !== undefined) {
        add(unit, from, i);
        opened.delete(key);
      }
    }
  }
  for (const [key, from] of opened) add(Number(key.slice(0, key.indexOf(':'))), from, Infinity);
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
  const hp = Number.isNaN(t) ? timeline.hpAtIndex(unit, i) : timeline.hpAt(unit, t);
  return hp ? hp.maxHp : 0;
}

const share = (count: number, damage: number, swings: number): SwingShare => ({
  count,
  damage,
  pctOfSwings: (count / (swings === 0 ? 1 : swings)) * 100,
});

export function measureTankMelee(ctx: AnalyticsContext): TankMeleeValue {
  const { store } = ctx;
  const table = tableOf(ctx);
  const configured = table.activeMitigationIds.size > 0;
  const windows = configured ? mitigationWindows(store, table) : null;
  const timeline = AnalysisCache.for(store).hpTimeline();
  // A hit written as both SWING_DAMAGE and SWING_DAMAGE_LANDED is one swing.
  const counted = eventMask(store, SWING_EVENTS.filter((n) => COUNTED_DAMAGE_EVENTS.includes(n)));
  const w = recordWindowOf(ctx);
  const { eventType, targetGuid, amount, ts } = store;
  const byUnit = new Map<number, { swings: number; damage: number; lit: [number, number]; am: [number, number]; big: [number, number]; unsized: number }>();
  const ids = SWING_EVENTS.map((n) => store.eventTypeId(n)).filter((id): id is number => id !== null && counted[id] === 1);
  const { lo, hi } = windowSpan(store, w);
  const positions = ids.length === 1 ? store.positionsIn(ids[0], lo, hi) : ids.flatMap((id) => [...store.positionsIn(id, lo, hi)]).sort((a, b) => a - b);
  for (const i of positions) {
    const unit = targetGuid[i]!;
    if (!store.isPlayer(unit)) continue;
    const t = ts[i]!;
    if (!inRecordWindow(w, i, t) || !counted[eventType[i]!]) continue;
    let u = byUnit.get(unit);
    if (!u) byUnit.set(unit, (u = { swings: 0, damage: 0, lit: [0, 0], am: [0, 0], big: [0, 0], unsized: 0 }));
    const dmg = amount[i]!;
    u.swings++;
    u.damage += dmg;
    if ((store.detailNumber(i, 'blocked') ?? 0) === 0 && (store.detailNumber(i, 'absorbed') ?? 0) === 0) {
      u.lit[0]++;
      u.lit[1] += dmg;
    }
    if (windows && !isCovered(windows.get(unit), i, t)) {
      u.am[0]++;
      u.am[1] += dmg;
    }
    const maxHp = maxHpAt(timeline, unit, i, t);
    if (maxHp <= 0) u.unsized++;
    else if (dmg >= PARAMS.bigHitFrac * maxHp) {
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
      amDownUnmitigated: windows ? share(u.am[0], u.am[1], u.swings) : null,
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
