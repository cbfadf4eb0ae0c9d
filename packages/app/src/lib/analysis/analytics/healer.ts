// How fast players low on HP got a real heal, and how long they stayed low.
import { AnalysisCache } from './analysis-cache';
import { finiteOrNull, recordWindowOf } from './helpers';
import type { HpTrack } from './hp-timeline';
import { firstLaterIn, firstMarkLater, notAfter } from './order';
import { WindowIndex } from './windowed-list';
import { distribution, type Distribution } from './stats';
import type { AnalyticDefinition, AnalyticsContext, EventStore } from './types';
import { healEntry, type HealEntry, type HealTrack, type UnitEventIndex } from './unit-event-index';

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

const fractionAt = (t: HpTrack, k: number) => (t.maxHp[k] === 0 ? 1 : t.currentHp[k]! / t.maxHp[k]!);

function firstQualifyingHeal(heals: HealTrack | undefined, ms: number, index: number, min: number): HealEntry | undefined {
  if (!heals) return undefined;
  const at = firstLaterIn(heals.ms, heals.index, heals.length, ms, index);
  for (let k = at; k < heals.length; k++) if (heals.effective[k]! >= min) return healEntry(heals, k);
  return undefined;
}

interface DeathMark {
  ms: number;
  index: number;
}

/** A unit's deaths (Feign Death left out) with their record indices. */
function deathsOf(events: UnitEventIndex, unitId: number): DeathMark[] {
  const times = events.deathsByUnit.get(unitId) ?? [];
  const indices = events.deathIndicesByUnit.get(unitId) ?? [];
  return times.map((ms, k) => ({ ms, index: indices[k]! }));
}

interface Crossing {
  unitId: number;
  name: string;
  ms: number;
  index: number;
  outcome: 'died' | 'healed' | 'unresolved';
  heal?: HealEntry;
}

/** Every crossing below half HP of the whole store with its outcome; runs and pulls only pick theirs. */
const crossingsMade = new WeakMap<EventStore, Crossing[]>();

function crossingsOf(store: EventStore): Crossing[] {
  const done = crossingsMade.get(store);
  if (done) return done;
  const cache = AnalysisCache.for(store);
  const timeline = cache.hpTimeline();
  const events = cache.unitEvents();
  const out: Crossing[] = [];
  for (const unit of timeline.byUnit.values()) {
    if (!store.isPlayer(unit.unitId)) continue;
    const track = timeline.track(unit.unitId)!;
    const indices = track.index;
    const deaths = deathsOf(events, unit.unitId);
    const heals = events.healTracks.get(unit.unitId);
    let before = track.length > 0 ? fractionAt(track, 0) : 0;
    for (let k = 1; k < track.length; k++) {
      const now = fractionAt(track, k);
      const crossed = before >= RESPONSE_PARAMS.thresholdFrac && now < RESPONSE_PARAMS.thresholdFrac;
      before = now;
      if (!crossed) continue;
      const ms = track.ms[k]!;
      const index = indices[k]!;
      const heal = firstQualifyingHeal(heals, ms, index, RESPONSE_PARAMS.minEffectiveHeal);
      const death = deaths[firstMarkLater(deaths, ms, index)];
      const base = { unitId: unit.unitId, name: unit.name, ms, index };
      if (death && (!heal || notAfter(death.ms, death.index, heal.ms, heal.eventIndex))) out.push({ ...base, outcome: 'died' });
      else if (heal) out.push({ ...base, outcome: 'healed', heal });
      else out.push({ ...base, outcome: 'unresolved' });
    }
  }
  crossingsMade.set(store, out);
  return out;
}

export function measureHealResponse(ctx: AnalyticsContext): HealResponseValue {
  const w = recordWindowOf(ctx);
  const episodes: HealResponseEpisode[] = [];
  const byType = { direct: 0, hot: 0 };
  let diedWhileLow = 0;
  let unresolved = 0;
  const crossings = crossingsOf(ctx.store);
  for (const k of WindowIndex.of(crossings, (c) => c.index, (c) => c.ms).select(w)) {
    const c = crossings[k]!;
    if (c.outcome === 'died') diedWhileLow++;
    else if (c.outcome === 'unresolved') unresolved++;
    else {
      const heal = c.heal!;
      episodes.push({
        unitId: c.unitId,
        name: c.name,
        crossingMs: finiteOrNull(c.ms),
        latencyMs: finiteOrNull(heal.ms - c.ms),
        respType: heal.type,
      });
      byType[heal.type]++;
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
 * Samples and deaths of one unit in one list, as columns reused from unit to unit: by time with samples
 * first at equal times, or in record order without times. `order` gives the list's positions in that order.
 */
class MergedMarks {
  length = 0;
  ms = new Float64Array(256);
  index = new Int32Array(256);
  fraction = new Float64Array(256);
  /** 1 marks a death. */
  death = new Uint8Array(256);
  order: ArrayLike<number> = new Int32Array(0);
  #identity = new Int32Array(0);

  fill(track: HpTrack, deathMs: readonly number[], deathIndex: readonly number[]): void {
    const length = track.length + deathMs.length;
    if (length > this.ms.length) {
      const cap = Math.max(length, this.ms.length * 2);
      this.ms = new Float64Array(cap);
      this.index = new Int32Array(cap);
      this.fraction = new Float64Array(cap);
      this.death = new Uint8Array(cap);
      this.#identity = new Int32Array(0);
    }
    const { ms, index, fraction, death } = this;
    let n = 0;
    let d = 0;
    let allTimed = true;
    let sorted = true;
    const put = (t: number, i: number, f: number, dead: number) => {
      if (!Number.isFinite(t)) allTimed = false;
      // Out of order: a later mark earlier in time, or a death before a sample at the same time.
      else if (n > 0 && (t < ms[n - 1]! || (t === ms[n - 1]! && death[n - 1]! > dead))) sorted = false;
      ms[n] = t;
      index[n] = i;
      fraction[n] = f;
      death[n] = dead;
      n++;
    };
    for (let k = 0; k < track.length; k++) {
      const at = track.index[k]!;
      while (d < deathMs.length && deathIndex[d]! < at) put(deathMs[d]!, deathIndex[d++]!, 0, 1);
      put(track.ms[k]!, at, fractionAt(track, k), 0);
    }
    while (d < deathMs.length) put(deathMs[d]!, deathIndex[d++]!, 0, 1);
    this.length = n;
    if (allTimed && !sorted) {
      const order = Array.from({ length: n }, (_, k) => k);
      order.sort((a, b) => ms[a]! - ms[b]! || death[a]! - death[b]!);
      this.order = order;
    } else {
      if (this.#identity.length < n) this.#identity = Int32Array.from({ length: this.ms.length }, (_, k) => k);
      this.order = this.#identity;
    }
  }
}

interface Episode {
  unitId: number;
  name: string;
  start: Mark;
  /** The sample back at or above the healthy line; absent when a death ended the episode. */
  end?: Mark;
}

const episodesMade = new WeakMap<EventStore, Episode[]>();

function episodesOf(store: EventStore): Episode[] {
  const done = episodesMade.get(store);
  if (done) return done;
  const cache = AnalysisCache.for(store);
  const timeline = cache.hpTimeline();
  const events = cache.unitEvents();
  const out: Episode[] = [];
  const marks = new MergedMarks();
  const none: number[] = [];
  for (const unit of timeline.byUnit.values()) {
    if (!store.isPlayer(unit.unitId)) continue;
    let previous: number | null = null;
    let start: Mark | null = null;
    marks.fill(timeline.track(unit.unitId)!, events.deathsByUnit.get(unit.unitId) ?? none, events.deathIndicesByUnit.get(unit.unitId) ?? none);
    const { ms, index, fraction, death, order } = marks;
    for (let n = 0; n < marks.length; n++) {
      const k = order[n]!;
      const f = fraction[k]!;
      if (death[k] === 1) {
        if (start) {
          out.push({ unitId: unit.unitId, name: unit.name, start });
          start = null;
          // After a death the next episode needs a fresh sample at or above the damaged line first.
          previous = null;
        }
        continue;
      }
      if (!start) {
        if (f < RECOVERY_PARAMS.damagedFrac && previous !== null && previous >= RECOVERY_PARAMS.damagedFrac) {
          start = { ms: ms[k]!, index: index[k]!, fraction: f };
        }
      } else if (f >= RECOVERY_PARAMS.healthyFrac) {
        out.push({ unitId: unit.unitId, name: unit.name, start, end: { ms: ms[k]!, index: index[k]!, fraction: f } });
        start = null;
      }
      previous = f;
    }
  }
  episodesMade.set(store, out);
  return out;
}

export function measureRecovery(ctx: AnalyticsContext): RecoveryValue {
  const w = recordWindowOf(ctx);
  const episodes: RecoveryEpisode[] = [];
  let censoredByDeath = 0;
  const all = episodesOf(ctx.store);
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
