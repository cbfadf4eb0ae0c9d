// How fast players low on HP got a real heal, and how long they stayed low.
import { AnalysisCache } from './analysis-cache';
import { eventIdOr, finiteOrNull, isPlayerDeath, NO_EVENT, recordWindowOf } from './helpers';
import type { HpTrack, UnitHp } from './hp-timeline';
import { firstLaterIn, notAfter } from './order';
import { WindowIndex } from './windowed-list';
import { distribution, type Distribution } from './stats';
import type { AnalyticDefinition, AnalyticsContext, EventStore } from './types';
import { overhealReader } from './unit-event-index';

const RESPONSE_PARAMS = { thresholdFrac: 0.5, minEffectiveHeal: 1, percentiles: [50, 95] } as const;
const RECOVERY_PARAMS = { damagedFrac: 0.4, healthyFrac: 0.9, percentiles: [50, 95] } as const;

export interface HealResponseEpisode {
  unitId: number;
  name: string;
  /** null on a log without times, as is every elapsed figure. */
  crossingMs: number | null;
  latencyMs: number | null;
  respType: 'direct' | 'hot';
}

export interface HealResponseValue {
  params: { thresholdFrac: number; minEffectiveHeal: number; percentiles: number[] };
  episodes: HealResponseEpisode[];
  latenciesMs: number[];
  stats: Distribution;
  byType: { direct: number; hot: number };
  diedWhileLow: number;
  unresolved: number;
}

export interface RecoveryEpisode {
  unitId: number;
  name: string;
  startMs: number | null;
  endMs: number | null;
  durationMs: number | null;
}

export interface RecoveryValue {
  params: { damagedFrac: number; healthyFrac: number; percentiles: number[] };
  episodes: RecoveryEpisode[];
  durationsMs: number[];
  censoredByDeath: number;
  stats: { completed: Distribution; censoredByDeath: number };
}

/** One player's heals received (times and record indices, store order) and deaths (Feign Death left out). */
interface PlayerMarks {
  heals: number;
  healMs: Float64Array;
  healIndex: Int32Array;
  deathMs: number[];
  deathIndex: number[];
}

/**
 * Heals and deaths of the players with hit points, from the heal and death types' positions: no pass over
 * every record, and the heals grouped by target in two passes over them. A heal's effective amount is read
 * only when a crossing asks about it, so most heals are never looked into.
 */
function playerMarks(store: EventStore, players: readonly number[]): PlayerMarks[] {
  const heal = eventIdOr(store, 'SPELL_HEAL');
  const hot = eventIdOr(store, 'SPELL_PERIODIC_HEAL');
  const died = eventIdOr(store, 'UNIT_DIED');
  const { targetGuid, ts } = store;
  let size = 0;
  for (const unit of players) if (unit >= size) size = unit + 1;
  // Slot + 1 per unit id; 0 for units that are not asked about.
  const slotOf = new Int32Array(size);
  for (let s = 0; s < players.length; s++) slotOf[players[s]!] = s + 1;
  const direct = heal === NO_EVENT ? new Int32Array(0) : store.positionsOf(heal);
  const periodic = hot === NO_EVENT || hot === heal ? new Int32Array(0) : store.positionsOf(hot);
  const from = new Int32Array(players.length + 1);
  countHeals(direct, targetGuid, slotOf, from);
  countHeals(periodic, targetGuid, slotOf, from);
  for (let s = 0; s < players.length; s++) from[s + 1]! += from[s]!;
  const healMs = new Float64Array(from[players.length]!);
  const healIndex = new Int32Array(healMs.length);
  groupHeals(direct, periodic, targetGuid, ts, slotOf, from.slice(0, players.length), healMs, healIndex);
  const out: PlayerMarks[] = players.map((_, s) => ({
    heals: from[s + 1]! - from[s]!,
    healMs: healMs.subarray(from[s]!, from[s + 1]!),
    healIndex: healIndex.subarray(from[s]!, from[s + 1]!),
    deathMs: [],
    deathIndex: [],
  }));
  for (const i of died === NO_EVENT ? [] : store.positionsOf(died)) {
    const target = targetGuid[i]!;
    if (target >= size || slotOf[target] === 0 || !isPlayerDeath(store, i)) continue;
    const marks = out[slotOf[target]! - 1]!;
    marks.deathMs.push(ts[i]!);
    marks.deathIndex.push(i);
  }
  return out;
}

/** Heals per slot (at slot + 1 of `counts`) of the targets that have one. */
function countHeals(list: Int32Array, targetGuid: ArrayLike<number>, slotOf: Int32Array, counts: Int32Array): void {
  const size = slotOf.length;
  for (let n = 0; n < list.length; n++) {
    const target = targetGuid[list[n]!]!;
    if (target < size && slotOf[target] !== 0) counts[slotOf[target]!]!++;
  }
}

/** Both heal types merged into store order, each heal written into its target's place from `fill` on. */
function groupHeals(
  direct: Int32Array,
  periodic: Int32Array,
  targetGuid: ArrayLike<number>,
  ts: ArrayLike<number>,
  slotOf: Int32Array,
  fill: Int32Array,
  healMs: Float64Array,
  healIndex: Int32Array,
): void {
  const size = slotOf.length;
  for (let a = 0, b = 0; a < direct.length || b < periodic.length; ) {
    const i = b >= periodic.length || (a < direct.length && direct[a]! < periodic[b]!) ? direct[a++]! : periodic[b++]!;
    const target = targetGuid[i]!;
    if (target >= size || slotOf[target] === 0) continue;
    const at = fill[slotOf[target]! - 1]!++;
    healMs[at] = ts[i]!;
    healIndex[at] = i;
  }
}

interface Crossing {
  unitId: number;
  name: string;
  ms: number;
  index: number;
  outcome: 'died' | 'healed' | 'unresolved';
  /** The answering heal's time and kind, when healed. */
  healMs: number;
  healType: 'direct' | 'hot';
}

interface Episode {
  unitId: number;
  name: string;
  start: Mark;
  /** The sample back at or above the healthy line; absent when a death ended the episode. */
  end?: Mark;
}

/**
 * Every crossing below half HP of the whole store with its outcome, and every recovery episode; runs and
 * pulls only pick theirs. One walk over each player's samples finds both.
 */
interface PlayerPass {
  crossings: Crossing[];
  episodes: Episode[];
}

const passesMade = new WeakMap<EventStore, PlayerPass>();

function playerPassOf(store: EventStore): PlayerPass {
  const done = passesMade.get(store);
  if (done) return done;
  const timeline = AnalysisCache.for(store).hpTimeline();
  const units: UnitHp[] = [];
  for (const unit of timeline.byUnit.values()) if (store.isPlayer(unit.unitId)) units.push(unit);
  const marks = playerMarks(store, units.map((u) => u.unitId));
  const heals: HealReader = {
    amount: store.amount,
    eventType: store.eventType,
    hot: eventIdOr(store, 'SPELL_PERIODIC_HEAL'),
    overhealOf: overhealReader(store),
  };
  const crossings: Crossing[] = [];
  const episodes: Episode[] = [];
  let merged: TimeOrderedMarks | null = null;
  // One small function per unit: the engine optimises it after the first few units instead of waiting
  // for one long loop's compile, which a single parse often outruns.
  for (let s = 0; s < units.length; s++) {
    const { unitId, name } = units[s]!;
    const track = timeline.track(unitId)!;
    const unit = marks[s]!;
    const episodesBefore = episodes.length;
    if (walkUnit(track, unit, unitId, name, heals, crossings, episodes)) continue;
    // Record order is not time order: recovery is walked again by time.
    episodes.length = episodesBefore;
    if (!merged) {
      // Columns sized once for the unit with the most marks.
      let most = 0;
      for (let u = 0; u < units.length; u++) most = Math.max(most, timeline.track(units[u]!.unitId)!.length + marks[u]!.deathMs.length);
      merged = new TimeOrderedMarks(most);
    }
    recoveryInTimeOrder(merged, track, unit.deathMs, unit.deathIndex, unitId, name, episodes);
  }
  const pass = { crossings, episodes };
  passesMade.set(store, pass);
  return pass;
}

interface HealReader {
  amount: ArrayLike<number>;
  eventType: ArrayLike<number>;
  hot: number;
  overhealOf: (i: number) => number;
}

/**
 * One unit's samples and deaths merged by record index: its crossings, and its recovery episodes walked in
 * that order. True when that order is time order (samples before deaths at equal times) or the log has no
 * times, so the episodes stand; false when they must be walked again by time.
 */
function walkUnit(
  track: HpTrack,
  unit: PlayerMarks,
  unitId: number,
  name: string,
  heals: HealReader,
  crossings: Crossing[],
  episodes: Episode[],
): boolean {
  const { deathMs, deathIndex } = unit;
  const { ms: sampleMs, index: sampleIndex, currentHp, maxHp } = track;
  const { damagedFrac: damaged, healthyFrac: healthy } = RECOVERY_PARAMS;
  const half = RESPONSE_PARAMS.thresholdFrac;
  let allTimed = true;
  let sorted = true;
  let lastMs = NaN;
  let lastDeath = 0;
  let d = 0;
  let previous = -1;
  let start: Mark | null = null;
  let before = 0;
  for (let k = 0; k <= track.length; k++) {
    const at = k < track.length ? sampleIndex[k]! : Infinity;
    for (; d < deathMs.length && deathIndex[d]! < at; d++) {
      const dm = deathMs[d]!;
      if (!Number.isFinite(dm)) allTimed = false;
      else if (dm < lastMs) sorted = false;
      lastMs = dm;
      lastDeath = 1;
      if (start) {
        episodes.push({ unitId, name, start });
        start = null;
        // After a death the next episode needs a fresh sample at or above the damaged line first.
        previous = -1;
      }
    }
    if (k === track.length) break;
    const t = sampleMs[k]!;
    if (!Number.isFinite(t)) allTimed = false;
    else if (t < lastMs || (t === lastMs && lastDeath === 1)) sorted = false;
    lastMs = t;
    lastDeath = 0;
    const f = maxHp[k] === 0 ? 1 : currentHp[k]! / maxHp[k]!;
    if (!start) {
      if (f < damaged && previous >= damaged) start = { ms: t, index: at, fraction: f };
    } else if (f >= healthy) {
      episodes.push({ unitId, name, start, end: { ms: t, index: at, fraction: f } });
      start = null;
    }
    previous = f;
    // A crossing: the sample before at or above half, this one below.
    if (k > 0 && before >= half && f < half) crossings.push(crossingOf(unit, unitId, name, t, at, heals));
    before = f;
  }
  return !allTimed || sorted;
}

/** A crossing's outcome: the first real heal after it, unless the unit died first. */
function crossingOf(unit: PlayerMarks, unitId: number, name: string, t: number, at: number, reader: HealReader): Crossing {
  const { healMs, healIndex, heals, deathMs, deathIndex } = unit;
  const { amount, overhealOf } = reader;
  let h = firstLaterIn(healMs, healIndex, heals, t, at);
  while (h < heals && !(amount[healIndex[h]!]! - overhealOf(healIndex[h]!) >= RESPONSE_PARAMS.minEffectiveHeal)) h++;
  const healed = h < heals;
  const death = firstLaterIn(deathMs, deathIndex, deathMs.length, t, at);
  const c: Crossing = { unitId, name, ms: t, index: at, outcome: 'unresolved', healMs: NaN, healType: 'direct' };
  if (death < deathMs.length && (!healed || notAfter(deathMs[death]!, deathIndex[death]!, healMs[h]!, healIndex[h]!))) c.outcome = 'died';
  else if (healed) {
    c.outcome = 'healed';
    c.healMs = healMs[h]!;
    c.healType = reader.eventType[healIndex[h]!] === reader.hot ? 'hot' : 'direct';
  }
  return c;
}

export function measureHealResponse(ctx: AnalyticsContext): HealResponseValue {
  const w = recordWindowOf(ctx);
  const episodes: HealResponseEpisode[] = [];
  const byType = { direct: 0, hot: 0 };
  let diedWhileLow = 0;
  let unresolved = 0;
  const { crossings } = playerPassOf(ctx.store);
  for (const k of WindowIndex.of(crossings, (c) => c.index, (c) => c.ms).select(w)) {
    const c = crossings[k]!;
    if (c.outcome === 'died') diedWhileLow++;
    else if (c.outcome === 'unresolved') unresolved++;
    else {
      episodes.push({
        unitId: c.unitId,
        name: c.name,
        crossingMs: finiteOrNull(c.ms),
        latencyMs: finiteOrNull(c.healMs - c.ms),
        respType: c.healType,
      });
      byType[c.healType]++;
    }
  }
  const latenciesMs = episodes.flatMap((e) => (e.latencyMs === null ? [] : [e.latencyMs]));
  return {
    params: { ...RESPONSE_PARAMS, percentiles: [...RESPONSE_PARAMS.percentiles] },
    episodes,
    latenciesMs,
    stats: distribution(latenciesMs, RESPONSE_PARAMS.percentiles),
    byType,
    diedWhileLow,
    unresolved,
  };
}

interface Mark {
  ms: number;
  index: number;
  /** HP fraction; null marks a death. */
  fraction: number | null;
}

/**
 * Samples and deaths of one unit merged by record index, as columns reused from unit to unit, and `order`:
 * their positions by time, samples first at equal times, equal marks in record order (a stable sort).
 */
class TimeOrderedMarks {
  length = 0;
  ms!: Float64Array;
  index!: Int32Array;
  fraction!: Float64Array;
  /** 1 marks a death. */
  death!: Uint8Array;
  order!: Int32Array;
  #spare!: Int32Array;
  readonly #runs: number[] = [];

  constructor(capacity: number) {
    this.#allocate(capacity);
  }

  #allocate(capacity: number): void {
    this.ms = new Float64Array(capacity);
    this.index = new Int32Array(capacity);
    this.fraction = new Float64Array(capacity);
    this.death = new Uint8Array(capacity);
    this.order = new Int32Array(capacity);
    this.#spare = new Int32Array(capacity);
  }

  fill(track: HpTrack, deathMs: readonly number[], deathIndex: readonly number[]): void {
    const length = track.length + deathMs.length;
    if (length > this.ms.length) this.#allocate(Math.max(length, this.ms.length * 2));
    const { ms, index, fraction, death, order } = this;
    const { ms: sampleMs, index: sampleIndex, currentHp, maxHp } = track;
    let n = 0;
    let d = 0;
    for (let k = 0; k <= track.length; k++) {
      const at = k < track.length ? sampleIndex[k]! : Infinity;
      for (; d < deathMs.length && deathIndex[d]! < at; d++, n++) {
        ms[n] = deathMs[d]!;
        index[n] = deathIndex[d]!;
        fraction[n] = 0;
        death[n] = 1;
      }
      if (k === track.length) break;
      ms[n] = sampleMs[k]!;
      index[n] = at;
      fraction[n] = maxHp[k] === 0 ? 1 : currentHp[k]! / maxHp[k]!;
      death[n] = 0;
      n++;
    }
    this.length = n;
    this.#sortByTime(n);
  }

  /**
   * Record order is nearly time order: runs already in order are merged, each merge stable (the left
   * run's mark first when neither comes first), as a stable sort orders them.
   */
  #sortByTime(n: number): void {
    const { ms, death, order } = this;
    let from: Int32Array = order;
    let to: Int32Array = this.#spare;
    for (let k = 0; k < n; k++) from[k] = k;
    const runs = this.#runs;
    runs.length = 0;
    for (let k = 0; k < n; k++) if (k === 0 || ms[k - 1]! > ms[k]! || (ms[k - 1] === ms[k] && death[k - 1]! > death[k]!)) runs.push(k);
    runs.push(n);
    while (runs.length > 2) {
      let r = 0;
      let kept = 0;
      for (; r + 2 < runs.length; r += 2) {
        mergeRuns(from, to, runs[r]!, runs[r + 1]!, runs[r + 2]!, ms, death);
        runs[kept++] = runs[r]!;
      }
      // An odd run left over is copied as it is.
      if (r + 1 < runs.length) {
        for (let k = runs[r]!; k < runs[r + 1]!; k++) to[k] = from[k]!;
        runs[kept++] = runs[r]!;
      }
      runs[kept++] = n;
      runs.length = kept;
      [from, to] = [to, from];
    }
    if (from !== order) order.set(from.subarray(0, n));
  }
}

/** Two adjacent runs of `from` ([lo, mid) and [mid, hi)) merged into `to` by time, deaths after samples at equal times. */
function mergeRuns(from: Int32Array, to: Int32Array, lo: number, mid: number, hi: number, ms: Float64Array, death: Uint8Array): void {
  let a = lo;
  let b = mid;
  let w = lo;
  while (a < mid && b < hi) {
    const x = from[a]!;
    const y = from[b]!;
    // y first only when it comes strictly before x.
    if (ms[y]! < ms[x]! || (ms[y] === ms[x] && death[y]! < death[x]!)) {
      to[w++] = y;
      b++;
    } else {
      to[w++] = x;
      a++;
    }
  }
  while (a < mid) to[w++] = from[a++]!;
  while (b < hi) to[w++] = from[b++]!;
}

/** One unit's recovery episodes walked in time order, for samples and deaths whose record order is not. */
function recoveryInTimeOrder(
  marks: TimeOrderedMarks,
  track: HpTrack,
  deathMs: readonly number[],
  deathIndex: readonly number[],
  unitId: number,
  name: string,
  out: Episode[],
): void {
  let previous: number | null = null;
  let start: Mark | null = null;
  marks.fill(track, deathMs, deathIndex);
  const { ms, index, fraction, death, order } = marks;
  for (let n = 0; n < marks.length; n++) {
    const k = order[n]!;
    const f = fraction[k]!;
    if (death[k] === 1) {
      if (start) {
        out.push({ unitId, name, start });
        start = null;
        previous = null;
      }
      continue;
    }
    if (!start) {
      if (f < RECOVERY_PARAMS.damagedFrac && previous !== null && previous >= RECOVERY_PARAMS.damagedFrac) {
        start = { ms: ms[k]!, index: index[k]!, fraction: f };
      }
    } else if (f >= RECOVERY_PARAMS.healthyFrac) {
      out.push({ unitId, name, start, end: { ms: ms[k]!, index: index[k]!, fraction: f } });
      start = null;
    }
    previous = f;
  }
}

export function measureRecovery(ctx: AnalyticsContext): RecoveryValue {
  const w = recordWindowOf(ctx);
  const episodes: RecoveryEpisode[] = [];
  let censoredByDeath = 0;
  const all = playerPassOf(ctx.store).episodes;
  for (const k of WindowIndex.of(all, (e) => e.start.index, (e) => e.start.ms).select(w)) {
    const e = all[k]!;
    if (!e.end) {
      censoredByDeath++;
      continue;
    }
    episodes.push({
      unitId: e.unitId,
      name: e.name,
      startMs: finiteOrNull(e.start.ms),
      endMs: finiteOrNull(e.end.ms),
      durationMs: finiteOrNull(e.end.ms - e.start.ms),
    });
  }
  const durationsMs = episodes.flatMap((e) => (e.durationMs === null ? [] : [e.durationMs]));
  return {
    params: { ...RECOVERY_PARAMS, percentiles: [...RECOVERY_PARAMS.percentiles] },
    episodes,
    durationsMs,
    censoredByDeath,
    stats: { completed: distribution(durationsMs, RECOVERY_PARAMS.percentiles), censoredByDeath },
  };
}

export const healResponse: AnalyticDefinition<HealResponseValue, 'healer.healResponse'> = {
  id: 'healer.healResponse',
  title: 'Heal-Response Latency',
  role: 'healer',
  columns: ['eventType', 'target', 'amount', 'side', 'ts'],
  summary: false,
  run: measureHealResponse,
};

export const recovery: AnalyticDefinition<RecoveryValue, 'healer.recovery'> = {
  id: 'healer.recovery',
  title: 'Recovery Time',
  role: 'healer',
  columns: ['eventType', 'target', 'side', 'ts'],
  summary: false,
  run: measureRecovery,
};
