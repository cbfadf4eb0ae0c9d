// Main-thread queries over one replay model: what was true at a moment t. The replay asks every
// query for every player on every frame, so each per-moment query is a binary search or a short
// scan, and the whole-run lists are built once.
import {
  NO_TIMES_MESSAGE,
  type AuraInterval, type AuraKind, type Bookmark, type CastResult, type CooldownEntry, type ModelCast, type ModelDeath, type ModelUnit,
  type ReplayModel, type UnitId,
} from '../analysis/replay';
import type { AbilityKind } from '../specs';

export const DEFAULT_GCD_MS = 1500;
export const CAPACITY_WINDOW_MS = 6000;
export const COMBAT_BURST_GAP_MS = 1000;
export const COMBAT_STALE_MS = 1600;
export const RECENT_LOOKBACK_MS = 1400;
export const RECENT_MERGE_MS = 250;
/** Intervals longer than this are kept aside, so the walk back from t stays short. */
const LONG_INTERVAL_MS = 60_000;

export { NO_TIMES_MESSAGE };
const isTime = (ms: number | null): ms is number => ms !== null && Number.isFinite(ms);

const GUID_LIKE = /^(?:Player|Creature|Pet|Vehicle|GameObject|BattlePet|Item|Cast|Object|Vignette)-|^0+$/;

export function isGuidLike(text: string): boolean {
  return GUID_LIKE.test(text);
}

export interface MeterEntry {
  unitId: UnitId;
  name: string;
  value: number;
}

export interface CombatAggregate {
  dmg: number;
  absorb: number;
  heal: number;
  hasDmg: boolean;
  hasHeal: boolean;
  dmgActive: boolean;
  healActive: boolean;
}

export interface CombatPop {
  kind: 'dmg' | 'heal';
  amount: number;
  age: number;
}

export interface CooldownState {
  spellId: number;
  name: string;
  kind: AbilityKind;
  ready: boolean;
  readyInMs: number;
  sinceCastMs?: number;
  provides?: string[];
}

export interface PowerAt {
  powerType: number;
  current: number;
  max: number;
}

export interface AuraAt {
  spellId: number;
  auraType: AuraKind;
  sourceUnit: UnitId;
  appliedMs: number;
  stacks: number;
}

export interface InterruptMark {
  ms: number;
  byUnit: UnitId;
  casterUnit: UnitId;
  spellId: number;
}

export type JournalEntry =
  | { kind: 'aura-applied' | 'aura-removed'; ms: number; spellId: number; auraType: AuraKind }
  | { kind: 'cast'; ms: number; spellId: number; result: CastResult; targetUnit?: UnitId; amount?: number }
  | { kind: 'damage-taken'; ms: number; spellId: number; amount: number; absorbed: number; sourceUnit: UnitId };

export interface JournalSpellGroup {
  id: number;
  name: string;
  ids: number[];
}

export interface UnitCast {
  unit: UnitId;
  cast: ModelCast;
  /** The unit and the cast's place in its list: one log can hold two identical casts in one millisecond. */
  key: string;
}

export interface CriticalWindows {
  unitId: UnitId;
  name: string;
  windows: { startMs: number; endMs: number }[];
}

type Timed = { ms: number };
type Span = { startMs: number; endMs: number };

/** Position of the first element whose key is > x (so the last one ≤ x is the result − 1). */
function upperBound<T>(list: readonly T[], x: number, key: (e: T) => number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (key(list[mid]!) <= x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

const msOf = (e: Timed) => e.ms;
const startOf = (e: Span) => e.startMs;

/** The last element at time ≤ t, or −1. */
function lastAt(list: readonly Timed[], t: number): number {
  return upperBound(list, t, msOf) - 1;
}

/** Position of the last time ≤ t in an ascending column, or −1. */
function lastMsAt(ms: Float64Array, t: number): number {
  let lo = 0;
  let hi = ms.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (ms[mid]! <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

/**
 * Intervals sorted by start, split into short ones (found by walking back from t for at most the
 * longest short length) and the few long ones (scanned in start order up to t).
 */
class IntervalIndex<T extends Span> {
  readonly #list: readonly T[];
  readonly #long: number[] = [];
  #maxShort = 0;

  constructor(list: readonly T[]) {
    this.#list = list;
    for (let k = 0; k < list.length; k++) {
      const len = list[k]!.endMs - list[k]!.startMs;
      if (len > LONG_INTERVAL_MS) this.#long.push(k);
      else if (len > this.#maxShort) this.#maxShort = len;
    }
  }

  /** Positions (ascending, so in start order) of the intervals with start ≤ t that `keep` accepts. */
  near(t: number, reach: number, keep: (e: T) => boolean): number[] {
    const list = this.#list;
    const out: number[] = [];
    const from = t - this.#maxShort - reach;
    for (let k = upperBound(list, t, startOf) - 1; k >= 0 && list[k]!.startMs >= from; k--) {
      const e = list[k]!;
      if (e.endMs - e.startMs <= LONG_INTERVAL_MS && keep(e)) out.push(k);
    }
    out.reverse();
    let mixed = false;
    for (const k of this.#long) {
      const e = list[k]!;
      if (e.startMs > t) break;
      if (keep(e)) {
        out.push(k);
        mixed = true;
      }
    }
    if (mixed) out.sort((a, b) => a - b);
    return out;
  }

  activeAt(t: number): number[] {
    return this.near(t, 0, (e) => t < e.endMs);
  }
}

interface DamageIndex {
  burstStart: Int32Array;
  sumAmount: Float64Array;
  sumAbsorbed: Float64Array;
}

export class ReplayModelView {
  readonly data: ReplayModel;
  readonly nameById = new Map<UnitId, string>();
  readonly importantBuffs: ReadonlySet<number>;
  readonly gcdById = new Map<UnitId, number>();

  #players?: ModelUnit[];
  #enemies?: ModelUnit[];
  #healers?: ModelUnit[];
  #interrupts?: InterruptMark[];
  #journalIds?: JournalSpellGroup[];
  #critical = new Map<number, CriticalWindows[]>();
  #auraIndex = new Map<UnitId, IntervalIndex<AuraInterval>>();
  #castIndex = new Map<UnitId, IntervalIndex<ModelCast>>();
  #burstIndex = new Map<string, DamageIndex>();
  #journal = new Map<UnitId, JournalEntry[]>();
  #meterSums = new Map<UnitId, Float64Array>();
  #enemyFinished?: UnitCast[];
  #enemyActive?: { list: UnitCast[]; index: IntervalIndex<Span & UnitCast> };
  #enemyWatched?: { unit: UnitId; list: ModelCast[]; at: number[]; index: IntervalIndex<ModelCast> }[];
  #deathsSorted: boolean;
  #dispellableIndex?: { list: (Span & { order: number; cats: readonly string[] })[]; index: IntervalIndex<Span & { order: number; cats: readonly string[] }> };
  #firstPowerMs?: number;

  readonly #firstMs: number;
  readonly #lastMs: number;

  constructor(data: ReplayModel) {
    // Everything here sits on the run's time line: a run without times has none to replay.
    if (!isTime(data.firstMs) || !isTime(data.lastMs)) throw new Error(NO_TIMES_MESSAGE);
    this.#firstMs = data.firstMs;
    this.#lastMs = data.lastMs;
    this.data = data;
    for (const u of data.units) {
      this.nameById.set(u.unitId, u.name);
      if (u.gcdMs !== undefined) this.gcdById.set(u.unitId, u.gcdMs);
    }
    this.importantBuffs = new Set(data.importantBuffIds);
    this.#deathsSorted = data.deaths.every((d, k) => k === 0 || data.deaths[k - 1]!.ms <= d.ms);
  }

  get firstMs(): number {
    return this.#firstMs;
  }

  get lastMs(): number {
    return this.#lastMs;
  }

  nameOf(unit: UnitId): string | undefined {
    const name = this.nameById.get(unit) ?? this.data.targetNames.get(unit);
    return name === undefined || isGuidLike(name) ? undefined : name;
  }

  gcdMsFor(unit: UnitId): number {
    return this.gcdById.get(unit) ?? DEFAULT_GCD_MS;
  }

  isImportantBuff(spellId: number): boolean {
    return this.importantBuffs.has(spellId);
  }

  isDangerousDebuff(spellId: number): boolean {
    return this.data.dangerousDebuffs.has(spellId);
  }

  dispelCategoriesOf(spellId: number): string[] {
    return this.data.dispellableBySpell.get(spellId) ?? [];
  }

  bookmarks(): Bookmark[] {
    return this.data.bookmarks;
  }

  timeline(): ReplayModel['timeline'] {
    return this.data.timeline;
  }

  avoidableHits(): ReplayModel['avoidableHits'] {
    return this.data.avoidableHits;
  }

  encounters(): ReplayModel['encounters'] {
    return this.data.encounters;
  }

  players(): ModelUnit[] {
    return (this.#players ??= this.data.units.filter((u) => u.isPlayer));
  }

  enemies(): ModelUnit[] {
    return (this.#enemies ??= this.data.units.filter((u) => !u.isPlayer));
  }

  healerUnits(): ModelUnit[] {
    return (this.#healers ??= this.data.units.filter((u) => u.role === 'healer' && this.data.capacityByUnit.has(u.unitId)));
  }

  capacitySeries(unit: UnitId): number[] | undefined {
    return this.data.capacityByUnit.get(unit);
  }

  capacityAt(unit: UnitId, t: number): number | undefined {
    const series = this.data.capacityByUnit.get(unit);
    if (!series) return undefined;
    const { startMs, bucketMs } = this.data.timeline;
    const i = Math.min(series.length - 1, Math.floor((t - startMs) / bucketMs));
    if (!(i >= 0)) return 0;
    const w = Math.max(1, Math.round(CAPACITY_WINDOW_MS / bucketMs));
    const from = Math.max(0, i - w + 1);
    let sum = 0;
    for (let k = from; k <= i; k++) sum += series[k]!;
    return sum / (i - from + 1);
  }

  metersAt(t: number): { dps: MeterEntry[]; hps: MeterEntry[] } {
    const { startMs, bucketMs } = this.data.timeline;
    const elapsed = Math.max(1, (t - startMs) / 1000);
    const last = Math.max(0, Math.floor((t - startMs) / bucketMs));
    const list = (kind: 'dmg' | 'heal') => {
      const out: MeterEntry[] = [];
      for (const u of this.players()) {
        const sums = this.meterSums(kind, u.unitId);
        if (!sums) continue;
        const sum = sums[Math.min(last, sums.length - 2) + 1]!;
        if (sum > 0) out.push({ unitId: u.unitId, name: u.name, value: sum / elapsed });
      }
      return out.sort((a, b) => b.value - a.value);
    };
    return { dps: list('dmg'), hps: list('heal') };
  }

  /** A unit's damage or healing done summed bucket by bucket: entry k + 1 holds buckets 0..k. */
  meterSums(kind: 'dmg' | 'heal', unit: UnitId): Float64Array | undefined {
    const buckets = (kind === 'dmg' ? this.data.dmgDoneByUnit : this.data.healDoneByUnit).get(unit);
    if (!buckets || buckets.length === 0) return undefined;
    // Two tables share the cache: damage under the unit id, healing under its negation.
    const key = kind === 'dmg' ? unit : -unit - 1;
    let sums = this.#meterSums.get(key);
    if (!sums) {
      sums = new Float64Array(buckets.length + 1);
      for (let k = 0; k < buckets.length; k++) sums[k + 1] = sums[k]! + buckets[k]!;
      this.#meterSums.set(key, sums);
    }
    return sums;
  }

  interrupts(): InterruptMark[] {
    if (!this.#interrupts) {
      const out: InterruptMark[] = [];
      for (const [caster, casts] of this.data.castsByUnit) {
        for (const c of casts) {
          if (c.result === 'interrupted' && c.interruptedBy !== undefined) {
            out.push({ ms: c.endMs, byUnit: c.interruptedBy, casterUnit: caster, spellId: c.spellId });
          }
        }
      }
      this.#interrupts = out.sort((a, b) => a.ms - b.ms);
    }
    return this.#interrupts;
  }

  spellName(spellId: number): string {
    return this.data.spellNames.get(spellId) ?? `spell:${spellId}`;
  }

  hpAt(unit: UnitId, t: number): { ms: number; currentHp: number; maxHp: number } | undefined {
    const hp = this.data.hpByUnit.get(unit);
    if (!hp) return undefined;
    const k = lastMsAt(hp.ms, t);
    return k < 0 ? undefined : { ms: hp.ms[k]!, currentHp: hp.currentHp[k]!, maxHp: hp.maxHp[k]! };
  }

  #bursts(list: readonly { ms: number; amount: number; absorbed?: number }[], key: string): DamageIndex {
    let idx = this.#burstIndex.get(key);
    if (!idx) {
      const n = list.length;
      idx = { burstStart: new Int32Array(n), sumAmount: new Float64Array(n + 1), sumAbsorbed: new Float64Array(n + 1) };
      for (let k = 0; k < n; k++) {
        const e = list[k]!;
        idx.burstStart[k] = k > 0 && e.ms - list[k - 1]!.ms <= COMBAT_BURST_GAP_MS ? idx.burstStart[k - 1]! : k;
        idx.sumAmount[k + 1] = idx.sumAmount[k]! + e.amount;
        idx.sumAbsorbed[k + 1] = idx.sumAbsorbed[k]! + (e.absorbed ?? 0);
      }
      this.#burstIndex.set(key, idx);
    }
    return idx;
  }

  combatAggregate(unit: UnitId, t: number): CombatAggregate | undefined {
    const burst = (list: readonly { ms: number; amount: number; absorbed?: number }[] | undefined, key: string) => {
      if (!list) return undefined;
      const k = lastAt(list, t);
      if (k < 0 || t - list[k]!.ms > COMBAT_STALE_MS) return undefined;
      const idx = this.#bursts(list, key);
      const from = idx.burstStart[k]!;
      return {
        value: idx.sumAmount[k + 1]! - idx.sumAmount[from]!,
        absorb: idx.sumAbsorbed[k + 1]! - idx.sumAbsorbed[from]!,
        active: t - list[k]!.ms <= COMBAT_BURST_GAP_MS,
      };
    };
    const dmg = burst(this.data.dmgByUnit.get(unit), `d${unit}`);
    const heal = burst(this.data.healByUnit.get(unit), `h${unit}`);
    if (!dmg && !heal) return undefined;
    return {
      dmg: dmg?.value ?? 0,
      absorb: dmg?.absorb ?? 0,
      heal: heal?.value ?? 0,
      hasDmg: dmg !== undefined,
      hasHeal: heal !== undefined,
      dmgActive: dmg?.active ?? false,
      healActive: heal?.active ?? false,
    };
  }

  recentCombat(unit: UnitId, t: number, n = 4): CombatPop[] {
    const out: CombatPop[] = [];
    const groups = (list: readonly { ms: number; amount: number }[] | undefined, kind: 'dmg' | 'heal') => {
      if (!list) return;
      let newest = NaN;
      let amount = 0;
      for (let k = lastAt(list, t); k >= 0 && list[k]!.ms > t - RECENT_LOOKBACK_MS; k--) {
        const e = list[k]!;
        if (Number.isNaN(newest)) {
          newest = e.ms;
          amount = e.amount;
        } else if (newest - e.ms <= RECENT_MERGE_MS) {
          amount += e.amount;
        } else {
          out.push({ kind, amount, age: t - newest });
          newest = e.ms;
          amount = e.amount;
        }
      }
      if (!Number.isNaN(newest)) out.push({ kind, amount, age: t - newest });
    };
    groups(this.data.dmgByUnit.get(unit), 'dmg');
    groups(this.data.healByUnit.get(unit), 'heal');
    return out.filter((g) => g.amount > 0).sort((a, b) => a.age - b.age).slice(0, Math.max(0, n));
  }

  cooldownsAt(unit: UnitId, t: number): CooldownState[] {
    const entries: CooldownEntry[] = this.data.cooldownsByUnit.get(unit) ?? [];
    return entries.map((e) => {
      const k = upperBound(e.casts, t, (x) => x) - 1;
      let state: CooldownState;
      if (k < 0) state = { spellId: e.spellId, name: e.name, kind: e.kind, ready: true, readyInMs: 0 };
      else {
        const cast = e.casts[k]!;
        const remaining = Math.max(0, cast + e.cooldownSeconds * 1000 - t);
        state = { spellId: e.spellId, name: e.name, kind: e.kind, ready: remaining <= 0, readyInMs: remaining, sinceCastMs: t - cast };
      }
      if (e.provides) state.provides = e.provides;
      return state;
    });
  }

  dispellableCategoriesAt(t: number): Set<string> {
    const { list, index } = this.#dispellable();
    const active = index.activeAt(t);
    // In the players' order, then each one's auras' order.
    if (active.length > 1) active.sort((a, b) => list[a]!.order - list[b]!.order);
    const out = new Set<string>();
    for (const k of active) for (const c of list[k]!.cats) out.add(c);
    return out;
  }

  /** Every player's dispellable debuffs in one index: the players' other auras never count here. */
  #dispellable() {
    if (!this.#dispellableIndex) {
      const list: (Span & { order: number; cats: readonly string[] })[] = [];
      for (const u of this.players()) {
        for (const a of this.data.aurasByUnit.get(u.unitId) ?? []) {
          if (a.auraType !== 'DEBUFF') continue;
          const cats = this.data.dispellableBySpell.get(a.spellId);
          if (cats && cats.length > 0) list.push({ startMs: a.startMs, endMs: a.endMs, order: list.length, cats });
        }
      }
      // Stable: equal starts keep the players' order.
      list.sort((a, b) => a.startMs - b.startMs);
      this.#dispellableIndex = { list, index: new IntervalIndex(list) };
    }
    return this.#dispellableIndex;
  }

  powerAt(unit: UnitId, t: number): PowerAt[] | undefined {
    const byType = this.data.powerByUnit.get(unit);
    if (!byType) return undefined;
    let best: PowerAt | undefined;
    let bestMs = -Infinity;
    for (const [powerType, series] of byType) {
      if (series.length === 0 || series[0]!.ms > t) continue;
      const p = series[lastAt(series, t)]!;
      if (!best || p.ms > bestMs) {
        best = { powerType, current: p.current, max: p.max };
        bestMs = p.ms;
      }
    }
    return best ? [best] : undefined;
  }

  /** The most entries `powerAt` answers for any player at t. */
  powerRowsAt(t: number): number {
    if (this.#firstPowerMs === undefined) {
      let first = Infinity;
      for (const u of this.players()) {
        for (const series of this.data.powerByUnit.get(u.unitId)?.values() ?? []) if (series.length > 0 && series[0]!.ms < first) first = series[0]!.ms;
      }
      this.#firstPowerMs = first;
    }
    return this.#firstPowerMs <= t ? 1 : 0;
  }

  #auras(unit: UnitId, list: AuraInterval[]): IntervalIndex<AuraInterval> {
    let idx = this.#auraIndex.get(unit);
    if (!idx) this.#auraIndex.set(unit, (idx = new IntervalIndex(list)));
    return idx;
  }

  #casts(unit: UnitId, list: ModelCast[]): IntervalIndex<ModelCast> {
    let idx = this.#castIndex.get(unit);
    if (!idx) this.#castIndex.set(unit, (idx = new IntervalIndex(list)));
    return idx;
  }

  aurasAt(unit: UnitId, t: number): AuraAt[] {
    const list = this.data.aurasByUnit.get(unit);
    if (!list) return [];
    return this.#auras(unit, list).activeAt(t).map((k) => {
      const a = list[k]!;
      return { spellId: a.spellId, auraType: a.auraType, sourceUnit: a.sourceUnit, appliedMs: a.appliedMs, stacks: a.stacks };
    });
  }

  castAt(unit: UnitId, t: number): ModelCast | undefined {
    const list = this.data.castsByUnit.get(unit);
    if (!list) return undefined;
    const found = this.#casts(unit, list).near(t, 0, (c) => t < c.endMs && c.endMs > c.startMs);
    return found.length > 0 ? list[found[0]!] : undefined;
  }

  playerCastAt(unit: UnitId, t: number): { cast: ModelCast; gcd: boolean } | undefined {
    const cast = this.castAt(unit, t);
    if (cast) return { cast, gcd: false };
    const list = this.data.castsByUnit.get(unit);
    if (!list) return undefined;
    const g = this.gcdMsFor(unit);
    for (let k = upperBound(list, t, startOf) - 1; k >= 0 && list[k]!.startMs > t - g; k--) {
      const c = list[k]!;
      if (c.instant) return { cast: { ...c, endMs: c.startMs + g }, gcd: true };
    }
    return undefined;
  }

  #journalOf(unit: UnitId): JournalEntry[] {
    let all = this.#journal.get(unit);
    if (all) return all;
    all = [];
    const groups = new Map<string, { spellId: number; auraType: AuraKind; first: number; last: number }>();
    for (const a of this.data.aurasByUnit.get(unit) ?? []) {
      if (a.auraType !== 'DEBUFF' && !this.importantBuffs.has(a.spellId)) continue;
      const key = `${a.spellId}|${a.appliedMs}`;
      const g = groups.get(key);
      if (g) g.last = Math.max(g.last, a.endMs);
      else groups.set(key, { spellId: a.spellId, auraType: a.auraType, first: a.appliedMs, last: a.endMs });
    }
    for (const g of groups.values()) {
      all.push({ kind: 'aura-applied', ms: g.first, spellId: g.spellId, auraType: g.auraType });
      // An aura still up at the end of the range has no removal.
      if (Number.isFinite(g.last)) all.push({ kind: 'aura-removed', ms: g.last, spellId: g.spellId, auraType: g.auraType });
    }
    for (const c of this.data.castsByUnit.get(unit) ?? []) {
      if (c.result === 'in-progress') continue;
      const e: JournalEntry = { kind: 'cast', ms: c.endMs, spellId: c.spellId, result: c.result };
      if (c.targetUnit !== 0 && c.targetUnit !== unit) e.targetUnit = c.targetUnit;
      if (c.amount !== undefined) e.amount = c.amount;
      all.push(e);
    }
    for (const h of this.data.incomingByUnit.get(unit) ?? []) {
      all.push({ kind: 'damage-taken', ms: h.ms, spellId: h.spellId, amount: h.amount, absorbed: h.absorbed, sourceUnit: h.src });
    }
    all.sort((a, b) => a.ms - b.ms);
    this.#journal.set(unit, all);
    return all;
  }

  playerJournal(unit: UnitId, t: number, n = 40, hidden?: ReadonlySet<number>): JournalEntry[] {
    const all = this.#journalOf(unit);
    const out: JournalEntry[] = [];
    for (let k = lastAt(all, t); k >= 0 && out.length < n; k--) {
      const e = all[k]!;
      if (!hidden?.has(e.spellId)) out.push(e);
    }
    return out.reverse();
  }

  journalSpellIds(): JournalSpellGroup[] {
    if (this.#journalIds) return this.#journalIds;
    const ids = new Set<number>();
    for (const u of this.players()) {
      for (const c of this.data.castsByUnit.get(u.unitId) ?? []) if (c.result !== 'in-progress') ids.add(c.spellId);
      for (const a of this.data.aurasByUnit.get(u.unitId) ?? []) {
        if (a.auraType === 'DEBUFF' || this.importantBuffs.has(a.spellId)) ids.add(a.spellId);
      }
      for (const h of this.data.incomingByUnit.get(u.unitId) ?? []) ids.add(h.spellId);
    }
    const byName = new Map<string, number[]>();
    for (const id of ids) {
      const name = this.spellName(id);
      const list = byName.get(name);
      if (list) list.push(id);
      else byName.set(name, [id]);
    }
    const out: JournalSpellGroup[] = [];
    for (const [name, list] of byName) {
      list.sort((a, b) => a - b);
      out.push({ id: list[0]!, name, ids: list });
    }
    return (this.#journalIds = out.sort((a, b) => a.name.localeCompare(b.name)));
  }

  #enemyLists() {
    if (!this.#enemyFinished || !this.#enemyActive) {
      const finished: UnitCast[] = [];
      const active: (Span & UnitCast)[] = [];
      for (const u of this.enemies()) {
        const casts = this.data.castsByUnit.get(u.unitId) ?? [];
        for (let k = 0; k < casts.length; k++) {
          const cast = casts[k]!;
          if (cast.instant) continue;
          const key = `${u.unitId}:${k}`;
          active.push({ startMs: cast.startMs, endMs: cast.endMs, unit: u.unitId, cast, key });
          if (cast.result !== 'in-progress') finished.push({ unit: u.unitId, cast, key });
        }
      }
      // Stable sorts: equal times keep enemy order, then cast order.
      finished.sort((a, b) => a.cast.endMs - b.cast.endMs);
      active.sort((a, b) => a.startMs - b.startMs);
      this.#enemyFinished = finished;
      this.#enemyActive = { list: active, index: new IntervalIndex(active) };
    }
    return { finished: this.#enemyFinished, active: this.#enemyActive };
  }

  enemyCastFeed(t: number, limit = 20): UnitCast[] {
    const { finished, active } = this.#enemyLists();
    // A non-instant cast ends at or after its start, so "ended by t" implies "started by t".
    const end = upperBound(finished, t, (e) => e.cast.endMs);
    const kept = finished.slice(Math.max(0, end - Math.max(0, limit)), end);
    for (const k of active.index.activeAt(t)) {
      const e = active.list[k]!;
      kept.push({ unit: e.unit, cast: e.cast, key: e.key });
    }
    return kept;
  }

  deathsBetween(a: number, b: number): ModelDeath[] {
    const deaths = this.data.deaths;
    return this.deathPlacesBetween(a, b).map((k) => deaths[k]!);
  }

  /** Places in the model's death list of the deaths in (a, b]: a key for each, whatever their times. */
  deathPlacesBetween(a: number, b: number): number[] {
    const deaths = this.data.deaths;
    const out: number[] = [];
    if (!this.#deathsSorted) {
      deaths.forEach((d, k) => {
        if (d.ms > a && d.ms <= b) out.push(k);
      });
      return out;
    }
    const from = upperBound(deaths, a, msOf);
    const to = upperBound(deaths, b, msOf);
    for (let k = from; k < to; k++) out.push(k);
    return out;
  }


  criticalWindows(threshold = 0.25): CriticalWindows[] {
    const known = this.#critical.get(threshold);
    if (known) return known;
    const deathsBy = new Map<UnitId, number[]>();
    for (const d of this.data.deaths) {
      const list = deathsBy.get(d.unitId);
      if (list) list.push(d.ms);
      else deathsBy.set(d.unitId, [d.ms]);
    }
    const out: CriticalWindows[] = [];
    for (const u of this.players()) {
      const hp = this.data.hpByUnit.get(u.unitId);
      if (!hp || hp.ms.length === 0) continue;
      const deaths = (deathsBy.get(u.unitId) ?? []).slice().sort((x, y) => x - y);
      const windows: { startMs: number; endMs: number }[] = [];
      let openAt: number | null = null;
      let dead = false;
      let d = 0;
      for (let k = 0; k < hp.ms.length; k++) {
        const s = { ms: hp.ms[k]!, currentHp: hp.currentHp[k]!, maxHp: hp.maxHp[k]! };
        while (d < deaths.length && deaths[d]! <= s.ms) {
          const death = deaths[d++]!;
          if (openAt !== null && openAt <= death) {
            windows.push({ startMs: openAt, endMs: death });
            openAt = null;
          }
          dead = true;
        }
        if (dead) {
          if (!(s.currentHp > 0)) continue;
          dead = false;
        }
        const low = s.maxHp !== 0 && s.currentHp / s.maxHp < threshold;
        if (low && openAt === null) openAt = s.ms;
        else if (!low && openAt !== null) {
          windows.push({ startMs: openAt, endMs: s.ms });
          openAt = null;
        }
      }
      if (openAt !== null) {
        const start = openAt;
        const death = deaths.find((x) => x >= start);
        windows.push({ startMs: start, endMs: death ?? this.#lastMs });
      }
      if (windows.length > 0) out.push({ unitId: u.unitId, name: u.name, windows });
    }
    this.#critical.set(threshold, out);
    return out;
  }

  gcdRemaining(unit: UnitId, t: number, gcd = this.gcdMsFor(unit)): number {
    const list = this.data.castsByUnit.get(unit);
    if (!list) return 0;
    const k = upperBound(list, t, startOf) - 1;
    if (k < 0) return 0;
    const elapsed = t - list[k]!.startMs;
    return elapsed >= 0 && elapsed < gcd ? (gcd - elapsed) / gcd : 0;
  }

  #watched() {
    if (!this.#enemyWatched) {
      this.#enemyWatched = [];
      for (const u of this.enemies()) {
        const casts = this.data.castsByUnit.get(u.unitId) ?? [];
        const list: ModelCast[] = [];
        const at: number[] = [];
        casts.forEach((c, k) => {
          if (c.interruptible === true || c.result === 'interrupted') list.push(c), at.push(k);
        });
        if (list.length > 0) this.#enemyWatched.push({ unit: u.unitId, list, at, index: new IntervalIndex(list) });
      }
    }
    return this.#enemyWatched;
  }

  enemyCastsAround(t: number, window = 3000): UnitCast[] {
    const out: UnitCast[] = [];
    for (const { unit, list, at, index } of this.#watched()) {
      const near = index.near(t, window, (c) => {
        if (t < c.endMs && c.endMs > c.startMs) return true;
        const ago = t - c.endMs;
        return ago >= 0 && ago <= window && (c.result === 'interrupted' || c.result === 'success');
      });
      for (const k of near) out.push({ unit, cast: list[k]!, key: `${unit}:${at[k]}` });
    }
    return out;
  }
}
