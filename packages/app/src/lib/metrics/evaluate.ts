// Custom-metric evaluation: every rule over one record range, giving the time windows in which
// its condition held, per unit, with totals. Runs inside the parse worker.
import { meleeTwins } from '../analysis/analytics/melee';
import { DAMAGE_EVENTS, SideKind, sideInt, type ColumnarEventStore } from '../analysis/store';
import type { LogOwner } from '../analysis/roster';
import {
  DEFAULT_TARGETS_WINDOW_MS,
  normalizeRule,
  type AuraMissingSubject,
  type AuraSubject,
  type ChargesSubject,
  type Comparator,
  type CooldownSubject,
  type CustomMetricRule,
  type MetricTarget,
  type ResourceSubject,
  type TargetsHitSubject,
} from './rules';

export interface MetricWindow {
  unitId: number;
  unitName: string;
  startMs: number;
  endMs: number;
  durationMs: number;
  detail?: string;
}

export interface MetricResult {
  ruleId: string;
  label: string;
  windows: MetricWindow[];
  windowCount: number;
  totalDurationMs: number;
  longestMs: number;
  pctOfRange: number;
  note?: string;
}

export interface MetricsReport {
  owner: LogOwner | null;
  results: MetricResult[];
}

export interface MetricsEvaluation {
  store: ColumnarEventStore;
  rules: readonly CustomMetricRule[];
  /** Record indices [start, end); clamped to the store. */
  range: { start: number; end: number };
  owner: LogOwner | null;
}

/** Damage involving a unit no further apart than this keeps it in one combat stretch. */
const COMBAT_GAP_MS = 5000;

export const NOTES = {
  noSamples: 'no samples for this power type on the targeted unit(s)',
  neverApplied: 'no targeted unit ever had this buff applied — nothing to flag as missing',
  noCastsCooldown: 'no casts of this spell by the targeted unit(s) — cannot infer the cooldown',
  noCastsCharges: 'no casts of this spell by the targeted unit(s) — cannot simulate charges',
  badRecharge: 'recharge must be above 0 — cannot simulate charges',
  noCooldown: 'no cooldown known for this spell — cannot tell when it was ready again',
  noRecharge: 'no recharge time known for this spell — cannot simulate charges',
  noCastEvents: 'no SPELL_CAST_SUCCESS events',
  noCastsTargets: 'no casts of this spell by the targeted unit(s)',
} as const;

interface Span {
  start: number;
  end: number;
}

interface Found {
  windows: MetricWindow[];
  note?: string;
}

class Scope {
  readonly start: number;
  readonly end: number;
  readonly startMs: number;
  readonly endMs: number;
  readonly windows: MetricWindow[] = [];
  #memo: Uint8Array;
  #guidId = 0;

  constructor(
    readonly store: ColumnarEventStore,
    range: Span,
    readonly owner: LogOwner | null,
    readonly target: MetricTarget,
  ) {
    const clamp = (i: number) => (Number.isFinite(i) ? Math.min(Math.max(Math.trunc(i), 0), store.count) : 0);
    this.start = clamp(range.start);
    this.end = Math.max(this.start, clamp(range.end));
    const ts = store.ts;
    const empty = this.end <= this.start;
    this.startMs = empty ? 0 : ts[this.start]!;
    this.endMs = empty ? 0 : ts[this.end - 1]!;
    this.#memo = new Uint8Array(store.internCount);
    if (typeof target === 'object') this.#guidId = store.internIdOf(target.guid);
  }

  /** The target test, memoised per unit: 1 yes, 2 no. */
  matches(unit: number): boolean {
    if (!(unit > 0 && unit < this.#memo.length)) return false;
    let known = this.#memo[unit]!;
    if (known === 0) this.#memo[unit] = known = this.#test(unit) ? 1 : 2;
    return known === 1;
  }

  #test(unit: number): boolean {
    const t = this.target;
    if (t === 'self') return this.owner !== null && unit === this.owner.unitId;
    if (t === 'players') return this.store.isPlayer(unit);
    if (t === 'enemies') return !this.store.isPlayer(unit);
    if (t === 'all') return true;
    return unit === this.#guidId;
  }

  /** Adds a window unless its end is not after its start (which also drops times that are NaN). */
  add(unitId: number, startMs: number, endMs: number, detail?: string): void {
    if (!(endMs > startMs)) return;
    const w: MetricWindow = {
      unitId,
      unitName: this.store.actorName(unitId) || this.store.str(unitId),
      startMs,
      endMs,
      durationMs: endMs - startMs,
    };
    if (detail !== undefined) w.detail = detail;
    this.windows.push(w);
  }

  eventId(name: string): number {
    return this.store.eventTypeId(name) ?? -1;
  }
}

function compare(cmp: Comparator, a: number, b: number): boolean {
  if (cmp === '>') return a > b;
  if (cmp === '>=') return a >= b;
  if (cmp === '<') return a < b;
  return a <= b;
}

// ---------------------------------------------------------------------------------------------
// Resource

/** "3|4" → [3, 4]; a part that is not a whole number gives -1, which no rule matches. */
function powerList(text: string): number[] {
  return text.split('|').map((x) => (/^-?\d+$/.test(x) ? Number(x) : -1));
}

function resource(s: Scope, rule: ResourceSubject): string | undefined {
  const { store } = s;
  const infoId = store.fieldOf('infoGuid');
  const typeId = store.fieldOf('powerType');
  const currentId = store.fieldOf('currentPower');
  if (infoId < 0 || typeId < 0 || currentId < 0) return NOTES.noSamples;
  const off = store.sideOffsets;
  const name = store.sideField;
  const kind = store.sideKind;
  const slots = store.sideValue;
  const ts = store.ts;
  const open = new Map<number, { startMs: number; peak: number }>();
  let sampled = false;
  for (let i = s.start; i < s.end; i++) {
    let unit = -1;
    let type = -1;
    let current = -1;
    let seen = 0;
    // Lists ("3|4" with "191|7"): a unit with two resources writes both.
    let typeList = -1;
    let currentList = -1;
    // The first value of each name with the expected kind counts, as in the store's power snapshot.
    for (let k = off[i]!, e = off[i + 1]!; k < e && seen !== 7; k++) {
      const n = name[k]!;
      if (n === infoId) {
        if ((seen & 1) === 0 && kind[k] === SideKind.STRING) (unit = slots[k]! >>> 0), (seen |= 1);
      } else if (n === typeId) {
        if ((seen & 2) === 0 && kind[k] === SideKind.INT) (type = sideInt(store, k, slots[k]!)), (seen |= 2);
        else if ((seen & 2) === 0 && kind[k] === SideKind.INT_ARRAY) (typeList = slots[k]! >>> 0), (seen |= 2);
      } else if (n === currentId) {
        if ((seen & 4) === 0 && kind[k] === SideKind.INT) (current = sideInt(store, k, slots[k]!)), (seen |= 4);
        else if ((seen & 4) === 0 && kind[k] === SideKind.INT_ARRAY) (currentList = slots[k]! >>> 0), (seen |= 4);
      }
    }
    if (seen === 7 && (typeList >= 0 || currentList >= 0)) {
      const types = typeList >= 0 ? powerList(store.str(typeList)) : [type];
      const currents = currentList >= 0 ? powerList(store.str(currentList)) : [current];
      const at = types.indexOf(rule.powerType);
      if (at >= 0 && at < currents.length) {
        type = rule.powerType;
        current = currents[at]!;
      } else type = -1;
    }
    if (seen !== 7 || type < 0 || type !== rule.powerType || !(unit > 0) || current < 0 || !s.matches(unit)) continue;
    sampled = true;
    const t = ts[i]!;
    const w = open.get(unit);
    if (compare(rule.cmp, current, rule.value)) {
      if (!w) open.set(unit, { startMs: t, peak: current });
      else if (current > w.peak) w.peak = current;
    } else if (w) {
      s.add(unit, w.startMs, t, `peak ${w.peak}`);
      open.delete(unit);
    }
  }
  for (const [unit, w] of open) s.add(unit, w.startMs, s.endMs, `peak ${w.peak}`);
  return sampled ? undefined : NOTES.noSamples;
}

// ---------------------------------------------------------------------------------------------
// Auras

interface AuraState {
  present: boolean;
  stacks: number;
  openMs: number | null;
  intervals: Span[];
}

/** Per target unit seen in an aura event of the spell: the intervals with at least `minStacks`. */
function auraPresence(s: Scope, spellId: number, auraType: string | undefined, minStacks: number): Map<number, Span[]> {
  const { store } = s;
  const applied = s.eventId('SPELL_AURA_APPLIED');
  const removed = s.eventId('SPELL_AURA_REMOVED');
  const dose = s.eventId('SPELL_AURA_APPLIED_DOSE');
  const undose = s.eventId('SPELL_AURA_REMOVED_DOSE');
  const refresh = s.eventId('SPELL_AURA_REFRESH');
  const spell = store.spellId;
  const type = store.eventType;
  const target = store.targetGuid;
  const ts = store.ts;
  const units = new Map<number, AuraState>();
  for (let i = s.start; i < s.end; i++) {
    if (spell[i] !== spellId) continue;
    const ev = type[i]!;
    if (ev !== applied && ev !== removed && ev !== dose && ev !== undose && ev !== refresh) continue;
    const unit = target[i]!;
    if (!s.matches(unit)) continue;
    if (auraType !== undefined && store.detail(i, 'auraType') !== auraType) continue;
    let u = units.get(unit);
    if (!u) units.set(unit, (u = { present: false, stacks: 0, openMs: null, intervals: [] }));
    if (ev === applied) (u.present = true), (u.stacks = 1);
    else if (ev === removed) (u.present = false), (u.stacks = 0);
    else if (ev === dose) (u.present = true), (u.stacks += 1);
    else if (ev === undose) u.stacks = Math.max(0, u.stacks - 1);
    else {
      u.present = true;
      if (u.stacks === 0) u.stacks = 1;
    }
    const active = u.present && u.stacks >= minStacks;
    const t = ts[i]!;
    if (active && u.openMs === null) u.openMs = t;
    else if (!active && u.openMs !== null) {
      u.intervals.push({ start: u.openMs, end: t });
      u.openMs = null;
    }
  }
  const out = new Map<number, Span[]>();
  for (const [unit, u] of units) {
    if (u.openMs !== null) u.intervals.push({ start: u.openMs, end: s.endMs });
    out.set(unit, u.intervals);
  }
  return out;
}

function aura(s: Scope, rule: AuraSubject): undefined {
  const detail = rule.minStacks > 1 ? `≥${rule.minStacks} stacks` : undefined;
  for (const [unit, list] of auraPresence(s, rule.spellId, rule.auraType, rule.minStacks)) {
    for (const iv of list) s.add(unit, iv.start, iv.end, detail);
  }
  return undefined;
}

/** Sorted by start; overlapping or touching spans join. */
export function mergeSpans(list: readonly Span[]): Span[] {
  const sorted = list.filter((x) => x.end >= x.start).sort((a, b) => a.start - b.start);
  const out: Span[] = [];
  for (const x of sorted) {
    const last = out.at(-1);
    if (last && x.start <= last.end) last.end = Math.max(last.end, x.end);
    else out.push({ ...x });
  }
  return out;
}

function gapsOf(list: readonly Span[], fromMs: number, toMs: number): Span[] {
  const gaps: Span[] = [];
  let pos = fromMs;
  for (const iv of mergeSpans(list)) {
    if (!(pos < toMs)) break;
    if (iv.start > pos) gaps.push({ start: pos, end: Math.min(iv.start, toMs) });
    pos = Math.max(pos, iv.end);
  }
  if (pos < toMs) gaps.push({ start: pos, end: toMs });
  return gaps.filter((g) => g.end > g.start);
}

export function intersectSpans(a: readonly Span[], b: readonly Span[]): Span[] {
  const x = mergeSpans(a);
  const y = mergeSpans(b);
  const out: Span[] = [];
  let i = 0;
  let j = 0;
  while (i < x.length && j < y.length) {
    const start = Math.max(x[i]!.start, y[j]!.start);
    const end = Math.min(x[i]!.end, y[j]!.end);
    if (end > start) out.push({ start, end });
    if (x[i]!.end < y[j]!.end) i++;
    else j++;
  }
  return out;
}

/** Per unit: stretches of damage done or taken, cut where two records lie more than 5 s apart. */
function combatIntervals(s: Scope, units: ReadonlySet<number>): Map<number, Span[]> {
  const { store } = s;
  const damage = store.eventTypeMask(DAMAGE_EVENTS);
  const twins = meleeTwins(store);
  const type = store.eventType;
  const src = store.sourceGuid;
  const dst = store.targetGuid;
  const ts = store.ts;
  const wanted = new Uint8Array(store.internCount);
  for (const unit of units) if (unit > 0 && unit < wanted.length) wanted[unit] = 1;
  const state = new Map<number, { list: Span[]; start: number; prev: number }>();
  const touch = (unit: number, t: number) => {
    const c = state.get(unit);
    if (!c) state.set(unit, { list: [], start: t, prev: t });
    else if (t - c.prev > COMBAT_GAP_MS) {
      c.list.push({ start: c.start, end: c.prev });
      c.start = c.prev = t;
    } else c.prev = t;
  };
  for (let i = s.start; i < s.end; i++) {
    if (damage[type[i]!] !== 1 || twins[i] === 1) continue;
    const a = src[i]!;
    const b = dst[i]!;
    if (wanted[a] === 1) touch(a, ts[i]!);
    if (b !== a && wanted[b] === 1) touch(b, ts[i]!);
  }
  const out = new Map<number, Span[]>();
  for (const [unit, c] of state) {
    c.list.push({ start: c.start, end: c.prev });
    out.set(unit, c.list);
  }
  return out;
}

function auraMissing(s: Scope, rule: AuraMissingSubject): string | undefined {
  const presence = auraPresence(s, rule.spellId, rule.auraType, 1);
  if (presence.size === 0) return NOTES.neverApplied;
  const combat = rule.inCombatOnly ? combatIntervals(s, new Set(presence.keys())) : null;
  const detail = rule.inCombatOnly ? 'missing (in combat)' : 'missing';
  for (const [unit, list] of presence) {
    let gaps = gapsOf(list, s.startMs, s.endMs);
    if (combat) gaps = intersectSpans(gaps, combat.get(unit) ?? []);
    for (const g of gaps) s.add(unit, g.start, g.end, detail);
  }
  return undefined;
}

// ---------------------------------------------------------------------------------------------
// Casts: cooldowns and charges

/** Per casting unit that passes the target test: the times of its casts of the spell, in record order. */
function castsBy(s: Scope, spellId: number): Map<number, number[]> {
  const { store } = s;
  const cast = s.eventId('SPELL_CAST_SUCCESS');
  const spell = store.spellId;
  const type = store.eventType;
  const src = store.sourceGuid;
  const ts = store.ts;
  const out = new Map<number, number[]>();
  for (let i = s.start; i < s.end; i++) {
    if (spell[i] !== spellId || type[i] !== cast) continue;
    const unit = src[i]!;
    if (!s.matches(unit)) continue;
    let list = out.get(unit);
    if (!list) out.set(unit, (list = []));
    list.push(ts[i]!);
  }
  return out;
}

function cooldown(s: Scope, rule: CooldownSubject): string | undefined {
  // Without a cooldown every pause between casts would read as time sitting on it.
  if (!(rule.cooldownSeconds > 0)) return NOTES.noCooldown;
  const casts = castsBy(s, rule.spellId);
  if (casts.size === 0) return NOTES.noCastsCooldown;
  const idle = rule.minIdleSeconds * 1000;
  const cd = rule.cooldownSeconds * 1000;
  const detail = 'available, unused';
  for (const [unit, times] of casts) {
    let available = s.startMs;
    for (const c of times) {
      if (c > available && c - available >= idle) s.add(unit, available, c, detail);
      available = c + cd;
    }
    if (s.endMs > available && s.endMs - available >= idle) s.add(unit, available, s.endMs, detail);
  }
  return undefined;
}

function charges(s: Scope, rule: ChargesSubject): string | undefined {
  // A recharge of 0 or below would divide by zero (NaN charges) or run time backwards.
  if (rule.rechargeSeconds === 0) return NOTES.noRecharge;
  if (!(rule.rechargeSeconds > 0)) return NOTES.badRecharge;
  const casts = castsBy(s, rule.spellId);
  if (casts.size === 0) return NOTES.noCastsCharges;
  const r = rule.rechargeSeconds * 1000;
  const max = rule.maxCharges;
  const detail = 'charges capped';
  for (const [unit, times] of casts) {
    let count = max;
    let last = s.startMs;
    let cappedSince: number | null = s.startMs;
    for (const c of times) {
      const before = count;
      count = Math.min(max, before + (c - last) / r);
      if (before < max && count >= max && cappedSince === null) cappedSince = last + (max - before) * r;
      if (cappedSince !== null && cappedSince < c) s.add(unit, cappedSince, c, detail);
      // The cast spends a charge, so whatever was pending is no longer capped.
      cappedSince = null;
      count = Math.max(0, count - 1);
      last = c;
    }
    const fullAt = last + (max - count) * r;
    if (fullAt < s.endMs) s.add(unit, fullAt, s.endMs, detail);
  }
  return undefined;
}

// ---------------------------------------------------------------------------------------------
// Targets hit

function targetsHit(s: Scope, rule: TargetsHitSubject): string | undefined {
  const { store } = s;
  const cast = store.eventTypeId('SPELL_CAST_SUCCESS');
  if (cast === null) return NOTES.noCastEvents;
  const damage = store.eventTypeMask(DAMAGE_EVENTS);
  const windowMs = rule.windowMs ?? DEFAULT_TARGETS_WINDOW_MS;
  const spell = store.spellId;
  const type = store.eventType;
  const src = store.sourceGuid;
  const dst = store.targetGuid;
  const ts = store.ts;
  const casts: { t: number; unit: number }[] = [];
  const hits = new Map<number, { t: number[]; target: number[] }>();
  for (let i = s.start; i < s.end; i++) {
    if (spell[i] !== rule.spellId) continue;
    const ev = type[i]!;
    if (ev === cast) {
      const unit = src[i]!;
      if (s.matches(unit)) casts.push({ t: ts[i]!, unit });
    } else if (damage[ev] === 1) {
      const target = dst[i]!;
      if (target === 0 || store.isPlayer(target)) continue;
      // A pet's or guardian's hits count for its owner.
      const owner = store.ownerOf(src[i]!);
      let h = hits.get(owner);
      if (!h) hits.set(owner, (h = { t: [], target: [] }));
      h.t.push(ts[i]!);
      h.target.push(target);
    }
  }
  if (casts.length === 0) return NOTES.noCastsTargets;
  for (const h of hits.values()) sortHits(h);
  for (const { t: c, unit } of casts) {
    const h = hits.get(unit);
    const seen = new Set<number>();
    if (h) {
      for (let k = lowerBound(h.t, c); k < h.t.length && h.t[k]! <= c + windowMs; k++) seen.add(h.target[k]!);
    }
    if (seen.size < rule.minTargets) s.add(unit, c, Math.min(c + windowMs, s.endMs), `hit ${seen.size} (<${rule.minTargets})`);
  }
  return undefined;
}

/** Hits in time order (a log's times may step back), for the binary search. */
function sortHits(h: { t: number[]; target: number[] }): void {
  let sorted = true;
  for (let k = 1; k < h.t.length && sorted; k++) sorted = !(h.t[k]! < h.t[k - 1]!);
  if (sorted) return;
  const order = h.t.map((_, k) => k).sort((a, b) => h.t[a]! - h.t[b]! || a - b);
  const t = order.map((k) => h.t[k]!);
  const target = order.map((k) => h.target[k]!);
  h.t = t;
  h.target = target;
}

function lowerBound(sorted: readonly number[], x: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid]! < x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// ---------------------------------------------------------------------------------------------

function detect(s: Scope, rule: CustomMetricRule): string | undefined {
  const subject = rule.subject;
  switch (subject.kind) {
    case 'resource':
      return resource(s, subject);
    case 'aura':
      return aura(s, subject);
    case 'aura-missing':
      return auraMissing(s, subject);
    case 'cooldown':
      return cooldown(s, subject);
    case 'charges':
      return charges(s, subject);
    case 'targets-hit':
      return targetsHit(s, subject);
  }
}

function unionMs(windows: readonly MetricWindow[]): number {
  let total = 0;
  for (const x of mergeSpans(windows.map((w) => ({ start: w.startMs, end: w.endMs })))) total += x.end - x.start;
  return total;
}

function resultOf(s: Scope, rule: CustomMetricRule, note: string | undefined): MetricResult {
  const windows = s.windows.sort((a, b) => a.startMs - b.startMs || a.unitId - b.unitId);
  let total = 0;
  let longest = 0;
  for (const w of windows) {
    total += w.durationMs;
    if (w.durationMs > longest) longest = w.durationMs;
  }
  const span = s.endMs - s.startMs;
  // A range without times has no length: nothing can be a share of it.
  const pct = Number.isNaN(span) ? 0 : (unionMs(windows) / Math.max(span, 1)) * 100;
  const out: MetricResult = {
    ruleId: rule.id,
    label: rule.label,
    windows,
    windowCount: windows.length,
    totalDurationMs: total,
    longestMs: longest,
    pctOfRange: pct,
  };
  if (note !== undefined) out.note = note;
  return out;
}

export function evaluateCustomMetrics(input: MetricsEvaluation): MetricsReport {
  const results = input.rules.map((rule) => {
    const s = new Scope(input.store, input.range, input.owner, rule.target);
    return resultOf(s, rule, detect(s, rule));
  });
  return { owner: input.owner, results };
}

/** The rules as the page sent them, each normalised; one that cannot be fails the whole request. */
export function normalizeRequestRules(rules: readonly unknown[]): CustomMetricRule[] {
  return rules.map((value, k) => {
    try {
      return normalizeRule(value);
    } catch (err) {
      throw new Error(`evaluateMetrics: rule ${k + 1}: ${err instanceof Error ? err.message : String(err)}`);
    }
  });
}
