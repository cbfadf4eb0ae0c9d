// Clutch plays: a curated external or utility ability landing on an ally who was really in danger,
// and whether that ally then lived.
import { ADVANCED } from '../store';
import { AnalysisCache } from './analysis-cache';
import { CLUTCH_ABILITIES, type ClutchKind } from './clutch-abilities';
import { COUNTED_DAMAGE_EVENTS, DAMAGE_EVENTS, HEAL_EVENTS, eventMask, finiteOrNull, isPlayerDeath, meleeTwins, recordWindowOf, unitLabel } from './helpers';
import type { AnalyticDefinition, AnalyticsContext, EventStore } from './types';
import { TimedAmounts, WindowedList } from './windowed-list';

export const DANGER_HP_FRACTION = 0.45;
export const SAVED_HP_FRACTION = 0.2;
export const DAMAGE_LOOK_AHEAD_MS = 6_000;
export const WEATHERED_SHARE = 0.5;
export const SURVIVAL_LOOK_AHEAD_MS = 8_000;

export interface ClutchPlay {
  ms: number | null;
  casterId: number;
  casterName: string;
  targetId: number;
  targetName: string;
  spellId: number;
  spellName: string;
  kind: ClutchKind;
  targetHpFraction: number | null;
  /** null (as are `survived` and `lifeSaved`) on a cast without a time. */
  damageWeathered: number | null;
  survived: boolean | null;
  lifeSaved: boolean | null;
}

export interface ClutchCaster {
  id: number;
  name: string;
  plays: number;
  lifeSaved: number | null;
}

export interface ClutchValue {
  plays: ClutchPlay[];
  byCaster: ClutchCaster[];
  coverageNote: string;
}

export const CLUTCH_COVERAGE_NOTE =
  'A curated external/utility ability counts as "clutch" only when the protected ally was in real danger — at/below ' +
  '45% HP, or weathering ≥50% of their max HP within 6s of the cast. "Saved" = the ally was ≤20% HP and lived ≥8s. ' +
  'Heuristic: HP is the hold-last reconstruction and damage weathered is a value proxy, not the exact mitigated ' +
  "amount; a pull's positional value (Leap of Faith / Rescue) isn't in the log, so pulls are credited on the HP " +
  'signal only. Bounded by the curated ability list.';

interface Candidate {
  i: number;
  ms: number;
  caster: number;
  target: number;
  spellId: number;
}

const playsCache = new WeakMap<EventStore, WindowedList<ClutchPlay>>();

function candidatesOf(store: EventStore): Candidate[] {
  const out: Candidate[] = [];
  const { sourceGuid, targetGuid, spellId, ts } = store;
  for (const [event, detect] of [['SPELL_AURA_APPLIED', 'aura'], ['SPELL_CAST_SUCCESS', 'cast']] as const) {
    for (const i of store.positionsOf(store.eventTypeId(event))) {
      const ability = CLUTCH_ABILITIES.get(spellId[i]!);
      if (!ability || ability.detect !== detect) continue;
      const caster = sourceGuid[i]!;
      const target = targetGuid[i]!;
      if (caster === target || !store.isPlayer(caster) || !store.isPlayer(target)) continue;
      out.push({ i, ms: ts[i]!, caster, target, spellId: spellId[i]! });
    }
  }
  return out.sort((a, b) => a.i - b.i);
}

/**
 * For candidates without a time: the target's last HP sample before the candidate in record order,
 * as [current, max] by candidate position.
 */
function samplesByOrder(store: EventStore, candidates: Candidate[]): Map<number, { currentHp: number; maxHp: number }> {
  const out = new Map<number, { currentHp: number; maxHp: number }>();
  const wanted = candidates.filter((c) => !(c.ms === c.ms));
  if (wanted.length === 0) return out;
  const targets = new Set(wanted.map((c) => c.target));
  const mask = eventMask(store, [...DAMAGE_EVENTS, ...HEAL_EVENTS]);
  const { eventType, formatId } = store;
  const last = new Map<number, { currentHp: number; maxHp: number }>();
  let k = 0;
  for (let i = 0; k < wanted.length; i++) {
    while (k < wanted.length && wanted[k]!.i === i) {
      const sample = last.get(wanted[k]!.target);
      if (sample) out.set(wanted[k]!.i, sample);
      k++;
    }
    if (k >= wanted.length || formatId[i] !== ADVANCED || mask[eventType[i]!] !== 1) continue;
    const snap = store.advancedSnapshot(i);
    if (snap && targets.has(snap.unitId)) last.set(snap.unitId, { currentHp: snap.currentHp, maxHp: snap.maxHp });
  }
  return out;
}

function gatherPlays(store: EventStore): WindowedList<ClutchPlay> {
  const plays = new WindowedList<ClutchPlay>();
  const candidates = candidatesOf(store);
  if (candidates.length === 0) return plays;

  const targets = new Set(candidates.map((c) => c.target));
  const damage = new Map<number, TimedAmounts>();
  const deaths = new Map<number, TimedAmounts>();
  for (const t of targets) (damage.set(t, new TimedAmounts()), deaths.set(t, new TimedAmounts()));
  const counted = eventMask(store, COUNTED_DAMAGE_EVENTS);
  const twins = meleeTwins(store);
  const { eventType, targetGuid, amount, ts } = store;
  for (let i = 0, n = store.count; i < n; i++) {
    if (counted[eventType[i]!] !== 1 || twins[i] === 1) continue;
    const a = amount[i]!;
    if (a > 0) damage.get(targetGuid[i]!)?.add(ts[i]!, a);
  }
  for (const i of store.positionsOf(store.eventTypeId('UNIT_DIED'))) {
    const list = deaths.get(targetGuid[i]!);
    if (list && isPlayerDeath(store, i)) list.add(ts[i]!);
  }

  const hp = AnalysisCache.for(store).hpTimeline();
  const byOrder = samplesByOrder(store, candidates);
  for (const c of candidates) {
    const timed = c.ms === c.ms;
    const sample = timed ? hp.hpAt(c.target, c.ms) : byOrder.get(c.i);
    const fraction = sample ? sample.currentHp / sample.maxHp : null;
    const maxHp = sample?.maxHp ?? 0;
    let weathered: number | null = null;
    let survived: boolean | null = null;
    if (timed) {
      const hits = damage.get(c.target)!;
      weathered = hits.sumBetween(c.ms, c.ms + DAMAGE_LOOK_AHEAD_MS);
      const died = deaths.get(c.target)!;
      survived = !died.ms.some((t) => t >= c.ms && t <= c.ms + SURVIVAL_LOOK_AHEAD_MS);
    }
    const inDanger = (fraction !== null && fraction <= DANGER_HP_FRACTION) || (maxHp > 0 && weathered !== null && weathered >= WEATHERED_SHARE * maxHp);
    if (!inDanger) continue;
    const ability = CLUTCH_ABILITIES.get(c.spellId)!;
    plays.push(c.i, c.ms, {
      ms: finiteOrNull(c.ms),
      casterId: c.caster,
      casterName: unitLabel(store, c.caster),
      targetId: c.target,
      targetName: unitLabel(store, c.target),
      spellId: c.spellId,
      spellName: ability.name,
      kind: ability.kind,
      targetHpFraction: fraction,
      damageWeathered: weathered === null ? null : Math.round(weathered),
      survived,
      lifeSaved: survived === null ? null : fraction !== null && fraction <= SAVED_HP_FRACTION && survived,
    });
  }
  return plays;
}

export function measureClutch(ctx: AnalyticsContext): ClutchValue {
  const { store } = ctx;
  let all = playsCache.get(store);
  if (!all) playsCache.set(store, (all = gatherPlays(store)));
  // Copies, so a caller that edits one result leaves the cached plays alone.
  const plays = all.select(recordWindowOf(ctx)).map((p) => ({ ...p }));
  plays.sort(
    (a, b) =>
      Number(b.lifeSaved === true) - Number(a.lifeSaved === true) ||
      (a.targetHpFraction ?? 1) - (b.targetHpFraction ?? 1) ||
      (b.damageWeathered ?? 0) - (a.damageWeathered ?? 0),
  );
  const casters = new Map<number, ClutchCaster>();
  for (const p of plays) {
    let c = casters.get(p.casterId);
    if (!c) casters.set(p.casterId, (c = { id: p.casterId, name: p.casterName, plays: 0, lifeSaved: 0 }));
    c.plays++;
    // One play whose outcome the log cannot tell leaves the caster's count open.
    if (p.lifeSaved === null) c.lifeSaved = null;
    else if (p.lifeSaved && c.lifeSaved !== null) c.lifeSaved++;
  }
  const byCaster = [...casters.values()].sort((a, b) => (b.lifeSaved ?? 0) - (a.lifeSaved ?? 0) || b.plays - a.plays);
  return { plays, byCaster, coverageNote: CLUTCH_COVERAGE_NOTE };
}

export const utilityClutch: AnalyticDefinition<ClutchValue, 'utility.clutch'> = {
  id: 'utility.clutch',
  title: 'Clutch Plays',
  role: 'all',
  columns: ['eventType', 'source', 'target', 'spell', 'ts', 'amount'],
  summary: false,
  run: measureClutch,
};
