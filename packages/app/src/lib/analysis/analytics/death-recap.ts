// Each player death of the range explained: the killing blow, how fast the player went down, the
// healing and damage of the last 20 s, the player's own defensives, and an 8 s autopsy.
import { specInfo } from '../../specs';
import { SideKind, sideInt } from '../store';
import type { DefensiveInfo, SpellTable } from '../mechanics';
import { clampRange, forEachCombatantLine } from '../roster/combatant-lines';
import { AnalysisCache } from './analysis-cache';
import {
  COUNTED_DAMAGE_EVENTS,
  meleeTwins,
  HEAL_EVENTS,
  eventMask,
  finiteOrNull,
  isPlayerDeath,
  rangeOf,
  spellLabel,
} from './helpers';
import { lastIndexAtOrBefore, type HpTimeline } from './hp-timeline';
import type { AnalyticDefinition, AnalyticsContext, EventStore } from './types';
import { overhealReader } from './unit-event-index';

/**
 * The name of damage without a spell: the kind of an environmental hit as the line gives it ("Falling",
 * "Lava", "Drowning" …), else a melee swing.
 */
export function unspelledDamageName(store: EventStore, i: number): string {
  if (store.eventTypeName(store.eventType[i]!) !== 'ENVIRONMENTAL_DAMAGE') return 'Melee';
  const kind = store.detail(i, 'environmentalType');
  // Only a plain word: the text is shown as it stands.
  if (typeof kind === 'string' && /^[A-Za-z]{1,24}$/.test(kind)) return kind[0]!.toUpperCase() + kind.slice(1).toLowerCase();
  return 'Environment';
}

export const WINDOW_SECONDS = 20;
const HEALTHY_FRACTION = 0.9;
const ONE_SHOT_MS = 1000;
const ONE_SHOT_FRACTION = 0.7;
const BURST_MS = 3000;
const BURST_FRACTION = 0.45;
export const AUTOPSY_WINDOW_MS = 8000;
const LOOK_BACK_RECORDS = 64;
const SELF_SURVIVAL_TYPES: ReadonlySet<string> = new Set(['personal', 'tank', 'raid']);
export const TIMING_UNKNOWN_VERDICT = 'timing unknown: the log\u2019s time stamps carry no year';

export type Avoidability = 'avoidable' | 'interruptible' | 'unavoidable' | 'unknown';
export type DeathPace = 'one-shot' | 'burst' | 'gradual' | 'unknown';

export interface Interval {
  startMs: number;
  endMs: number;
}

export interface RecapDefensive {
  spellId: number;
  name: string;
  type: string;
  cooldownSeconds?: number;
  durationSeconds?: number;
  selfSurvival: boolean;
  /** The timing fields are null on a log without times. */
  usedInWindow: boolean | null;
  lastUsedSecBeforeDeath: number | null;
  activeAtDeath: boolean | null;
  availableAtDeath: boolean | null;
}

export interface AutopsyEvent {
  ms: number;
  kind: 'damage' | 'heal';
  spellId: number | null;
  spellName: string;
  amount: number;
  overkill?: number;
  absorbed?: number;
  overheal?: number;
  sourceName: string;
  avoidable: boolean;
  hpFractionAfter: number | null;
}

export interface AutopsyMarker {
  ms: number;
  kind: 'avoidable' | 'killing-blow';
  spellId: number | null;
  name: string;
  amount: number;
}

export interface Autopsy {
  windowMs: number;
  /** Null on a log without times, as are the lists empty. */
  startMs: number | null;
  endMs: number | null;
  maxHp: number;
  hp: { ms: number; hp: number; maxHp: number }[];
  events: AutopsyEvent[];
  defensives: { spellId: number; name: string; type: string; availableIntervals: Interval[]; activeIntervals: Interval[] }[];
  debuffs: { spellId: number; name: string; removable: boolean; intervals: Interval[] }[];
  markers: AutopsyMarker[];
}

export interface DeathRecord {
  actorId: number;
  name: string;
  tsMs: number | null;
  classSpec: string | null;
  killingBlowSpellId?: number;
  killingBlowName?: string;
  killingBlowAvoidable?: Avoidability;
  killingBlowAmount?: number;
  windowSeconds: number;
  hpEnteringWindowPct: number | null;
  timeFromHealthyMs: number | null;
  deathPace: DeathPace;
  healingReceivedInWindow: number | null;
  damageTakenInWindow: number | null;
  pressed: number | null;
  availableUnused: number | null;
  verdict: string;
  defensives: RecapDefensive[];
  autopsy: Autopsy;
}

export interface DeathRecapValue {
  params: { windowSeconds: number };
  deaths: DeathRecord[];
  coverageNote: string;
}

/** The spell table the pipeline hands over, or none for a context without one. */
function tableOf(ctx: AnalyticsContext): SpellTable | null {
  const t = ctx.spellTable as Partial<SpellTable> | undefined;
  return t && typeof t.defensiveSpellIds === 'function' && typeof t.isDangerousDebuff === 'function' ? (t as SpellTable) : null;
}

interface Casts {
  ms: number[];
  index: number[];
}

interface DebuffSpan {
  startMs: number;
  endMs: number;
}

/** The whole-store passes of the recap, made once per store and spell table. */
interface RecapPasses {
  specByGuid: Map<string, number>;
  /** Player → defensive spell → its casts in record order. */
  defensiveCasts: Map<number, Map<number, Casts>>;
  /** Player → dangerous debuff → its intervals. */
  debuffs: Map<number, Map<number, DebuffSpan[]>>;
}

const NO_TABLE = {};
const passCache = new WeakMap<EventStore, WeakMap<object, RecapPasses>>();

function passesOf(store: EventStore, table: SpellTable | null): RecapPasses {
  let byTable = passCache.get(store);
  if (!byTable) passCache.set(store, (byTable = new WeakMap()));
  let passes = byTable.get(table ?? NO_TABLE);
  if (!passes) {
    passes = buildPasses(store, table);
    byTable.set(table ?? NO_TABLE, passes);
  }
  return passes;
}

function lastFiniteTime(store: EventStore): number {
  for (let i = store.count - 1; i >= 0; i--) if (Number.isFinite(store.ts[i]!)) return store.ts[i]!;
  return NaN;
}

function buildPasses(store: EventStore, table: SpellTable | null): RecapPasses {
  const specByGuid = new Map<string, number>();
  forEachCombatantLine(store, clampRange(store), (i, guid) => {
    const spec = store.detailNumber(i, 'specId');
    if (spec != null) specByGuid.set(guid, spec);
  });

  const { sourceGuid, targetGuid, ts } = store;
  const defensiveCasts = new Map<number, Map<number, Casts>>();
  const debuffs = new Map<number, Map<number, DebuffSpan[]>>();
  if (!table) return { specByGuid, defensiveCasts, debuffs };

  const defensiveIds = table.defensiveSpellIds();
  if (defensiveIds.size > 0) {
    for (const i of store.positionsOf(store.eventTypeId('SPELL_CAST_SUCCESS'))) {
      const spell = store.spellIdNum(i);
      const player = sourceGuid[i]!;
      if (spell == null || !defensiveIds.has(spell) || !store.isPlayer(player)) continue;
      let bySpell = defensiveCasts.get(player);
      if (!bySpell) defensiveCasts.set(player, (bySpell = new Map()));
      let casts = bySpell.get(spell);
      if (!casts) bySpell.set(spell, (casts = { ms: [], index: [] }));
      casts.ms.push(ts[i]!);
      casts.index.push(i);
    }
  }

  if (table.dangerousDebuffSpellIds().size > 0) {
    const opens = eventMask(store, ['SPELL_AURA_APPLIED', 'SPELL_AURA_REFRESH']);
    const { eventType } = store;
    // The dangerous debuffs' records on players from the aura types' positions, put back in store order:
    // no look at every record.
    const picked: number[] = [];
    for (const name of ['SPELL_AURA_APPLIED', 'SPELL_AURA_REFRESH', 'SPELL_AURA_REMOVED', 'SPELL_AURA_BROKEN_SPELL']) {
      const positions = store.positionsOf(store.eventTypeId(name));
      for (let n = 0; n < positions.length; n++) {
        const i = positions[n]!;
        const spell = store.spellIdNum(i);
        if (spell != null && table.isDangerousDebuff(spell) && store.isPlayer(targetGuid[i]!)) picked.push(i);
      }
    }
    const records = Int32Array.from(picked).sort();
    const open = new Map<number, Map<number, DebuffSpan>>();
    for (let n = 0; n < records.length; n++) {
      const i = records[n]!;
      const opening = opens[eventType[i]!] === 1;
      const spell = store.spellIdNum(i)!;
      const player = targetGuid[i]!;
      let openOf = open.get(player);
      if (opening) {
        if (!openOf) open.set(player, (openOf = new Map()));
        if (openOf.has(spell)) continue;
        const span = { startMs: ts[i]!, endMs: NaN };
        openOf.set(spell, span);
        let bySpell = debuffs.get(player);
        if (!bySpell) debuffs.set(player, (bySpell = new Map()));
        const list = bySpell.get(spell);
        if (list) list.push(span);
        else bySpell.set(spell, [span]);
      } else {
        const span = openOf?.get(spell);
        if (!span) continue;
        span.endMs = ts[i]!;
        openOf!.delete(spell);
      }
    }
    const last = lastFiniteTime(store);
    for (const openOf of open.values()) for (const span of openOf.values()) span.endMs = last;
  }
  return { specByGuid, defensiveCasts, debuffs };
}

function avoidabilityOf(table: SpellTable | null, spellId: number): Avoidability {
  if (!table) return 'unknown';
  if (table.isAvoidable(spellId)) return 'avoidable';
  if (table.interruptPriority(spellId) !== null) return 'interruptible';
  return table.get(spellId) ? 'unavoidable' : 'unknown';
}

function specMatches(spec: string | undefined, specName: string): boolean {
  if (spec === undefined || spec === null || spec === 'All') return true;
  return String(spec)
    .split(',')
    .some((s) => s.trim() === specName);
}

// The same order as localeCompare without arguments, from one collator instead of one per comparison.
const collator = new Intl.Collator();
const byName = (a: { name: string }, b: { name: string }) => collator.compare(a.name, b.name);

/** Joins intervals that touch or overlap, after sorting by start. */
export function mergeIntervals(list: Interval[]): Interval[] {
  const sorted = [...list].sort((a, b) => a.startMs - b.startMs);
  const out: Interval[] = [];
  for (const iv of sorted) {
    const last = out[out.length - 1];
    if (last && iv.startMs <= last.endMs) last.endMs = Math.max(last.endMs, iv.endMs);
    else out.push({ ...iv });
  }
  return out;
}

/** The parts of [s, e] not covered by the merged intervals; a zero-length interval splits it. */
export function gapsOf(s: number, e: number, merged: Interval[]): Interval[] {
  const out: Interval[] = [];
  let cursor = s;
  for (const iv of merged) {
    if (iv.startMs > e) break;
    if (iv.startMs > cursor) out.push({ startMs: cursor, endMs: iv.startMs });
    cursor = Math.max(cursor, iv.endMs);
  }
  if (cursor < e) out.push({ startMs: cursor, endMs: e });
  return out;
}

interface Candidate {
  spellId: number;
  info: DefensiveInfo;
  casts: Casts | undefined;
}

/** The table's curated defensives by class, each class's in the table's order, found once per table. */
const classDefensives = new WeakMap<SpellTable, Map<unknown, { spellId: number; info: DefensiveInfo }[]>>();
/** A spec's curated defensives in the table's order, found once per table and spec. */
const specDefensives = new WeakMap<SpellTable, Map<string, { spellId: number; info: DefensiveInfo }[]>>();

function defensivesOfSpec(table: SpellTable, spec: { className: string; specName: string }): { spellId: number; info: DefensiveInfo }[] {
  let bySpec = specDefensives.get(table);
  if (!bySpec) specDefensives.set(table, (bySpec = new Map()));
  const key = `${spec.className}\u0000${spec.specName}`;
  let list = bySpec.get(key);
  if (!list) {
    let byClass = classDefensives.get(table);
    if (!byClass) {
      // One look at each spell for all specs: a spec's list then only reads its class's spells.
      classDefensives.set(table, (byClass = new Map()));
      for (const spellId of table.defensiveSpellIds()) {
        const info = table.defensive(spellId);
        if (!info) continue;
        const same = byClass.get(info.class);
        if (same) same.push({ spellId, info });
        else byClass.set(info.class, [{ spellId, info }]);
      }
    }
    list = (byClass.get(spec.className) ?? []).filter(({ info }) => specMatches(info.spec, spec.specName));
    bySpec.set(key, list);
  }
  return list;
}

function candidatesOf(
  table: SpellTable | null,
  spec: { className: string; specName: string } | undefined,
  casts: Map<number, Casts> | undefined,
): Candidate[] {
  if (!table) return [];
  const out: Candidate[] = [];
  if (spec) {
    for (const { spellId, info } of defensivesOfSpec(table, spec)) out.push({ spellId, info, casts: casts?.get(spellId) });
  } else if (casts) {
    for (const [spellId, list] of casts) {
      const info = table.defensive(spellId);
      if (info) out.push({ spellId, info, casts: list });
    }
  }
  return out;
}

const hasNumber = (x: unknown): x is number => typeof x === 'number' && Number.isFinite(x);
const round1 = (x: number) => Math.round(x * 10) / 10;

function defensiveRecord(c: Candidate, deathIndex: number, t: number, w: number): RecapDefensive {
  const { info } = c;
  const rec: RecapDefensive = {
    spellId: c.spellId,
    name: info.name,
    type: info.type,
    selfSurvival: SELF_SURVIVAL_TYPES.has(info.type),
    usedInWindow: null,
    lastUsedSecBeforeDeath: null,
    activeAtDeath: null,
    availableAtDeath: null,
  };
  if (hasNumber(info.cooldownSeconds)) rec.cooldownSeconds = info.cooldownSeconds;
  if (hasNumber(info.durationSeconds)) rec.durationSeconds = info.durationSeconds;
  if (!Number.isFinite(t)) return rec;
  // The last cast strictly before the death, in record order and time.
  let last = NaN;
  if (c.casts) {
    for (let k = c.casts.index.length - 1; k >= 0; k--) {
      const ms = c.casts.ms[k]!;
      if (c.casts.index[k]! < deathIndex && ms < t) {
        last = ms;
        break;
      }
    }
  }
  const cast = Number.isFinite(last);
  rec.usedInWindow = cast && last >= w;
  rec.lastUsedSecBeforeDeath = cast ? round1((t - last) / 1000) : null;
  rec.availableAtDeath = !cast
    ? true
    : hasNumber(info.cooldownSeconds)
      ? t - last >= info.cooldownSeconds * 1000
      : !rec.usedInWindow;
  rec.activeAtDeath = cast && hasNumber(info.durationSeconds) && last + info.durationSeconds * 1000 >= t;
  return rec;
}

/** Hold-last fraction at `ms` raised by every sample from there up to `t`; −1 without any. */
function peakFraction(hp: HpTimeline, unit: number, ms: number, t: number): number {
  let peak = hp.hpAt(unit, ms)?.fraction ?? -1;
  const track = hp.track(unit);
  if (!track) return peak;
  const { currentHp, maxHp } = track;
  for (let k = lastIndexAtOrBefore(track.ms, t); k >= 0 && track.ms[k]! >= ms; k--) {
    const f = maxHp[k] === 0 ? 0 : currentHp[k]! / maxHp[k]!;
    if (f > peak) peak = f;
  }
  return peak;
}

function paceOf(hp: HpTimeline, unit: number, t: number): DeathPace {
  const p3 = peakFraction(hp, unit, t - BURST_MS, t);
  if (p3 < 0) return 'unknown';
  if (peakFraction(hp, unit, t - ONE_SHOT_MS, t) >= ONE_SHOT_FRACTION) return 'one-shot';
  return p3 >= BURST_FRACTION ? 'burst' : 'gradual';
}

function timeFromHealthy(hp: HpTimeline, unit: number, t: number): number | null {
  const track = hp.track(unit);
  if (!track) return null;
  const { currentHp, maxHp } = track;
  for (let k = lastIndexAtOrBefore(track.ms, t); k >= 0; k--) {
    // A sample from a line without a time gives no figure.
    if (maxHp[k]! > 0 && currentHp[k]! / maxHp[k]! > HEALTHY_FRACTION) return finiteOrNull(t - track.ms[k]!);
  }
  return null;
}

/**
 * Numeric side fields as `detailNumber` reads them (the first of the name; a number when it is an integer
 * or a float, else null), with the names' intern ids taken once instead of per record.
 */
class NumberFields {
  readonly #offsets: Uint32Array;
  readonly #names: Uint8Array;
  readonly #kinds: Uint8Array;
  readonly #store: EventStore;
  readonly #slots: Int32Array;
  readonly #floats: Float64Array;
  /** A heal record's overheal, as `detailNumber` reads it. */
  readonly overhealOf: (i: number) => number;
  readonly overkill: number;
  readonly absorbed: number;

  constructor(store: EventStore) {
    this.#offsets = store.sideOffsets;
    this.#names = store.sideField;
    this.#kinds = store.sideKind;
    this.#store = store;
    this.#slots = store.sideValue;
    this.#floats = store.sideFloat;
    this.overhealOf = overhealReader(store);
    this.overkill = store.fieldOf('overkill');
    this.absorbed = store.fieldOf('absorbed');
  }

  get(i: number, nameId: number): number | null {
    if (nameId < 0) return null;
    const names = this.#names;
    for (let k = this.#offsets[i]!, end = this.#offsets[i + 1]!; k < end; k++) {
      if (names[k] !== nameId) continue;
      const kind = this.#kinds[k];
      if (kind === SideKind.INT) return sideInt(this.#store, k, this.#slots[k]!);
      return kind === SideKind.FLOAT ? this.#floats[this.#slots[k]!]! : null;
    }
    return null;
  }
}

function emptyAutopsy(): Autopsy {
  return { windowMs: AUTOPSY_WINDOW_MS, startMs: null, endMs: null, maxHp: 0, hp: [], events: [], defensives: [], debuffs: [], markers: [] };
}

interface DeathInput {
  store: EventStore;
  fields: NumberFields;
  table: SpellTable | null;
  hp: HpTimeline;
  damage: Uint8Array;
  heal: Uint8Array;
  unit: number;
  t: number;
  /** The unit's damage and heal records of the autopsy's window, latest first (the window walk found them). */
  near: readonly number[];
  candidates: Candidate[];
  debuffs: Map<number, DebuffSpan[]> | undefined;
}

function autopsyOf(d: DeathInput): Autopsy {
  const { store, table, hp, unit, t } = d;
  const { eventType, sourceGuid, ts } = store;
  const c = t - AUTOPSY_WINDOW_MS;

  const trace: { ms: number; hp: number; maxHp: number }[] = [];
  const at = hp.hpAt(unit, c);
  if (at) trace.push({ ms: c, hp: at.currentHp, maxHp: at.maxHp });
  const track = hp.track(unit);
  if (track) {
    for (let k = lastIndexAtOrBefore(track.ms, c) + 1; k < track.length && track.ms[k]! <= t; k++) {
      trace.push({ ms: track.ms[k]!, hp: track.currentHp[k]!, maxHp: track.maxHp[k]! });
    }
  }
  let maxHp = 0;
  for (const p of trace) if (p.maxHp > maxHp) maxHp = p.maxHp;

  // Back from the death record, then the events put in time order.
  const found: AutopsyEvent[] = [];
  const { fields, near } = d;
  for (let n = 0; n < near.length; n++) {
    const j = near[n]!;
    const et = eventType[j]!;
    const isDamage = d.damage[et] === 1;
    if (!isDamage && d.heal[et] !== 1) continue;
    const spellId = store.spellIdNum(j);
    const ms = ts[j]!;
    const sourceName = store.actorName(sourceGuid[j]!);
    const hpFractionAfter = hp.hpAt(unit, ms)?.fraction ?? null;
    if (isDamage) {
      const event: AutopsyEvent = {
        ms,
        kind: 'damage',
        spellId,
        spellName: spellId == null ? unspelledDamageName(store, j) : spellLabel(store, spellId),
        amount: store.amount[j]!,
        sourceName,
        avoidable: spellId != null && table !== null && table.isAvoidable(spellId),
        hpFractionAfter,
      };
      const overkill = fields.get(j, fields.overkill) ?? 0;
      const absorbed = fields.get(j, fields.absorbed) ?? 0;
      if (overkill > 0) event.overkill = overkill;
      if (absorbed > 0) event.absorbed = absorbed;
      found.push(event);
    } else if (store.amount[j]! > 0) {
      const overheal = fields.overhealOf(j);
      const event: AutopsyEvent = {
        ms,
        kind: 'heal',
        spellId,
        spellName: spellId == null ? 'heal' : spellLabel(store, spellId),
        amount: Math.max(0, store.amount[j]! - overheal),
        sourceName,
        avoidable: false,
        hpFractionAfter,
      };
      if (overheal > 0) event.overheal = overheal;
      found.push(event);
    }
  }
  found.reverse();
  // Lines of one moment are not always written in time order.
  for (let k = 1; k < found.length; k++) {
    if (found[k]!.ms < found[k - 1]!.ms) {
      found.sort((a, b) => a.ms - b.ms);
      break;
    }
  }

  let killIndex = -1;
  for (let k = found.length - 1; k >= 0; k--) {
    if (found[k]!.kind === 'damage') {
      killIndex = k;
      break;
    }
  }
  let e = t;
  if (killIndex >= 0) {
    const kill = found[killIndex]!;
    kill.hpFractionAfter = 0;
    e = kill.ms;
    // Heals after the killing blow came too late: drop them, by time (one in its millisecond stays).
    let keep = found.length;
    while (keep > killIndex + 1 && found[keep - 1]!.ms > e) keep--;
    found.length = keep;
    while (trace.length > 0 && trace[trace.length - 1]!.ms >= e) trace.pop();
    const prev = trace[trace.length - 1];
    if (prev && prev.hp > 0) trace.push({ ms: e, hp: prev.hp, maxHp: prev.maxHp });
    trace.push({ ms: e, hp: 0, maxHp: maxHp > 0 ? maxHp : (prev?.maxHp ?? 0) });
  } else {
    const lastPoint = trace[trace.length - 1];
    if (!(lastPoint && lastPoint.ms >= e && lastPoint.hp === 0)) trace.push({ ms: e, hp: 0, maxHp: maxHp > 0 ? maxHp : (lastPoint?.maxHp ?? 0) });
  }
  const s = e - AUTOPSY_WINDOW_MS;
  const events = found;

  const markers: AutopsyMarker[] = [];
  for (const ev of events) {
    if (ev.kind === 'damage' && ev.avoidable) markers.push({ ms: ev.ms, kind: 'avoidable', spellId: ev.spellId, name: ev.spellName, amount: ev.amount });
  }
  if (killIndex >= 0) {
    const kill = events[killIndex]!;
    markers.push({ ms: kill.ms, kind: 'killing-blow', spellId: kill.spellId, name: kill.spellName, amount: kill.amount });
  }
  markers.sort((a, b) => a.ms - b.ms);

  const defensives: Autopsy['defensives'] = [];
  for (const cand of d.candidates) {
    const { info } = cand;
    if (!SELF_SURVIVAL_TYPES.has(info.type)) continue;
    const cooldowns: Interval[] = [];
    const active: Interval[] = [];
    const casts = cand.casts;
    for (let k = 0; casts && k < casts.ms.length; k++) {
      const r = casts.ms[k]!;
      if (!(r <= e)) continue;
      if (hasNumber(info.cooldownSeconds)) cooldowns.push({ startMs: r, endMs: r + info.cooldownSeconds * 1000 });
      if ('durationSeconds' in info) {
        const iv = { startMs: Math.max(r, s), endMs: Math.min(r + (info.durationSeconds ?? 0) * 1000, e) };
        if (iv.endMs > iv.startMs) active.push(iv);
      }
    }
    defensives.push({
      spellId: cand.spellId,
      name: info.name,
      type: info.type,
      availableIntervals: hasNumber(info.cooldownSeconds) ? gapsOf(s, e, mergeIntervals(cooldowns)) : [{ startMs: s, endMs: e }],
      activeIntervals: mergeIntervals(active),
    });
  }
  defensives.sort((a, b) => Number(b.activeIntervals.length > 0) - Number(a.activeIntervals.length > 0) || byName(a, b));

  const debuffs: Autopsy['debuffs'] = [];
  for (const [spellId, spans] of d.debuffs ?? []) {
    const intervals: Interval[] = [];
    for (const span of spans) {
      if (span.startMs < e && span.endMs > s) intervals.push({ startMs: Math.max(span.startMs, s), endMs: Math.min(span.endMs, e) });
    }
    if (intervals.length === 0) continue;
    debuffs.push({ spellId, name: spellLabel(store, spellId), removable: (table?.removableCategoriesOf(spellId).length ?? 0) > 0, intervals });
  }

  return { windowMs: AUTOPSY_WINDOW_MS, startMs: s, endMs: e, maxHp, hp: trace, events, defensives, debuffs, markers };
}

// A record copied whole, a spread per object of one shape (fields keep their order): a record handed out
// twice must not be one object in two results.
const copyPoint = (p: Autopsy['hp'][number]): Autopsy['hp'][number] => ({ ...p });
const copyEvent = (e: AutopsyEvent): AutopsyEvent => ({ ...e });
const copyMarker = (m: AutopsyMarker): AutopsyMarker => ({ ...m });
const copyInterval = (iv: Interval): Interval => ({ ...iv });
const copyAutopsyDefensive = (x: Autopsy['defensives'][number]): Autopsy['defensives'][number] => ({
  ...x,
  availableIntervals: x.availableIntervals.map(copyInterval),
  activeIntervals: x.activeIntervals.map(copyInterval),
});
const copyDebuff = (x: Autopsy['debuffs'][number]): Autopsy['debuffs'][number] => ({ ...x, intervals: x.intervals.map(copyInterval) });
const copyDefensive = (x: RecapDefensive): RecapDefensive => ({ ...x });

function copyOf(r: DeathRecord): DeathRecord {
  const a = r.autopsy;
  return {
    ...r,
    defensives: r.defensives.map(copyDefensive),
    autopsy: {
      ...a,
      hp: a.hp.map(copyPoint),
      events: a.events.map(copyEvent),
      defensives: a.defensives.map(copyAutopsyDefensive),
      debuffs: a.debuffs.map(copyDebuff),
      markers: a.markers.map(copyMarker),
    },
  };
}

/**
 * Records of deaths whose walks back stop on their time window before the range's start: the same in
 * every range that holds the death (a run and its pull), so made once per store and table. Beside each,
 * where its walk stopped: the last record before the death with a time before the window (or none, −1).
 */
interface MadeRecord {
  record: DeathRecord;
  stop: number;
}

const recordCache = new WeakMap<EventStore, WeakMap<SpellTable | typeof NO_TABLE, Map<number, MadeRecord>>>();

function recordsOf(store: EventStore, table: SpellTable | null): Map<number, MadeRecord> {
  let byTable = recordCache.get(store);
  if (!byTable) recordCache.set(store, (byTable = new WeakMap()));
  let records = byTable.get(table ?? NO_TABLE);
  if (!records) byTable.set(table ?? NO_TABLE, (records = new Map()));
  return records;
}

/** Whether a walk back that stopped at `stop` ended on its time before it would pass `start`. */
function windowWithin(ts: Float64Array, stop: number, w: number, start: number): boolean {
  return stop >= start || (stop === start - 1 && (stop < 0 || !(ts[stop]! >= w)));
}

/** The columns a death's walk back reads, taken once per call. */
interface WalkColumns {
  ts: Float64Array;
  targetGuid: ArrayLike<number>;
  eventType: ArrayLike<number>;
  amount: Float64Array;
  damage: Uint8Array;
  heal: Uint8Array;
  twins: Uint8Array;
  overhealOf: (i: number) => number;
}

interface WindowWalk {
  /** The first record the walk left out. */
  stop: number;
  damage: number;
  heal: number;
}

/**
 * One walk back from death record i over the window's times (≥ w), not before `start`: the unit's damage
 * taken and effective healing, and into `near` its damage and heal records of the autopsy's shorter window
 * (times ≥ c), latest first, which ends where the first record before c is met. A function of its own, so
 * the engine optimises this loop early.
 */
function walkWindow(cols: WalkColumns, i: number, unit: number, w: number, c: number, start: number, near: number[], out: WindowWalk): void {
  const { ts, targetGuid, eventType, amount, damage, heal, twins } = cols;
  let damageSum = 0;
  let healSum = 0;
  let inAutopsy = true;
  let j = i - 1;
  for (; j >= start && ts[j]! >= w; j--) {
    if (inAutopsy && !(ts[j]! >= c)) inAutopsy = false;
    if (targetGuid[j] !== unit) continue;
    const et = eventType[j]!;
    if (damage[et] === 1) {
      if (twins[j] === 1) continue;
      damageSum += amount[j]!;
    } else if (heal[et] === 1) healSum += Math.max(0, amount[j]! - cols.overhealOf(j));
    else continue;
    if (inAutopsy) near.push(j);
  }
  out.stop = j;
  out.damage = damageSum;
  out.heal = healSum;
}

export function measureDeathRecap(ctx: AnalyticsContext): DeathRecapValue {
  const { store } = ctx;
  const params = { windowSeconds: WINDOW_SECONDS };
  const died = store.eventTypeId('UNIT_DIED');
  if (died == null) return { params, deaths: [], coverageNote: '' };

  const table = tableOf(ctx);
  const passes = passesOf(store, table);
  // Built on the first timed death: a log without times has no use for it.
  let timeline: HpTimeline | undefined;
  const damage = eventMask(store, COUNTED_DAMAGE_EVENTS);
  const heal = eventMask(store, HEAL_EVENTS);
  const twins = meleeTwins(store);
  const { eventType, targetGuid, ts } = store;
  const { start, end } = rangeOf(ctx);
  const deaths: DeathRecord[] = [];
  let withoutSpec = 0;
  const made = recordsOf(store, table);
  let fields: NumberFields | undefined;
  const near: number[] = [];
  let cols: WalkColumns | undefined;
  const walk: WindowWalk = { stop: 0, damage: 0, heal: 0 };

  for (const i of store.positionsIn(died, start, end)) {
    if (!isPlayerDeath(store, i)) continue;
    const unit = targetGuid[i]!;
    const t = ts[i]!;
    const timed = Number.isFinite(t);
    const w = t - WINDOW_SECONDS * 1000;
    const spec = specInfo(passes.specByGuid.get(store.str(unit)));
    if (!spec) withoutSpec++;
    // The walk that made a known record stopped on its time: the record holds wherever that stop lies at or
    // after the record just before `start`.
    const known = made.get(i);
    if (known && (!timed || known.stop >= start - 1)) {
      deaths.push(copyOf(known.record));
      continue;
    }
    let stop = start - 1;
    let damageSum = 0;
    let healSum = 0;
    near.length = 0;
    if (timed) {
      fields ??= new NumberFields(store);
      cols ??= { ts, targetGuid, eventType, amount: store.amount, damage, heal, twins, overhealOf: fields.overhealOf };
      walkWindow(cols, i, unit, w, t - AUTOPSY_WINDOW_MS, start, near, walk);
      ({ stop, damage: damageSum, heal: healSum } = walk);
    }
    const shared = !timed || windowWithin(ts, stop, w, start);

    const record: DeathRecord = {
      actorId: unit,
      name: store.actorName(unit),
      tsMs: finiteOrNull(t),
      classSpec: spec ? `${spec.specName} ${spec.className}` : null,
      windowSeconds: WINDOW_SECONDS,
      hpEnteringWindowPct: null,
      timeFromHealthyMs: null,
      deathPace: 'unknown',
      healingReceivedInWindow: null,
      damageTakenInWindow: null,
      pressed: null,
      availableUnused: null,
      verdict: '',
      defensives: [],
      autopsy: emptyAutopsy(),
    };

    // The killing blow goes by record order and may lie before the range.
    for (let j = i - 1; j >= Math.max(0, i - LOOK_BACK_RECORDS); j--) {
      if (targetGuid[j] !== unit || damage[eventType[j]!] !== 1 || twins[j] === 1) continue;
      const spellId = store.spellIdNum(j);
      if (spellId != null) {
        record.killingBlowSpellId = spellId;
        record.killingBlowName = spellLabel(store, spellId);
        record.killingBlowAvoidable = avoidabilityOf(table, spellId);
      } else record.killingBlowName = unspelledDamageName(store, j);
      record.killingBlowAmount = store.amount[j]!;
      break;
    }

    const candidates = candidatesOf(table, spec, passes.defensiveCasts.get(unit));
    record.defensives = candidates.map((c) => defensiveRecord(c, i, t, w));

    if (timed) {
      const hp = (timeline ??= AnalysisCache.for(store).hpTimeline());
      record.damageTakenInWindow = damageSum;
      record.healingReceivedInWindow = healSum;
      const entering = hp.hpAt(unit, w);
      record.hpEnteringWindowPct = entering ? Math.round(entering.fraction * 1000) / 10 : null;
      record.timeFromHealthyMs = timeFromHealthy(hp, unit, t);
      record.deathPace = paceOf(hp, unit, t);
      record.autopsy = autopsyOf({
        store, fields: fields!, table, hp, damage, heal, unit, t, near, candidates,
        debuffs: passes.debuffs.get(unit),
      });
      const self = record.defensives.filter((x) => x.selfSurvival);
      record.pressed = self.filter((x) => x.usedInWindow).length;
      record.availableUnused = self.filter((x) => x.availableAtDeath && !x.usedInWindow).length;
    }

    const ready = (x: RecapDefensive) => (x.selfSurvival && x.availableAtDeath === true && x.usedInWindow === false ? 0 : 1);
    record.defensives.sort((a, b) => ready(a) - ready(b) || byName(a, b));

    if (!timed) record.verdict = TIMING_UNKNOWN_VERDICT;
    else if (!spec) record.verdict = `class/spec unknown \u2014 showing ${record.defensives.length} cast defensive(s)`;
    else {
      const total = record.pressed! + record.availableUnused!;
      record.verdict =
        total === 0
          ? 'no survival cooldowns available'
          : `pressed ${record.pressed} of ${total} off-cooldown survival cooldown(s) in the last ${WINDOW_SECONDS}s`;
    }
    if (shared) made.set(i, { record: copyOf(record), stop });
    deaths.push(record);
  }

  let coverageNote = 'no player deaths in range';
  if (deaths.length > 0) {
    coverageNote = `${deaths.length} death(s); ${withoutSpec} without COMBATANT_INFO class/spec`;
    if (!table || table.defensiveSpellIds().size === 0) coverageNote += ' \u2014 no defensives curated, recap is empty';
  }
  return { params, deaths, coverageNote };
}

export const deathRecap: AnalyticDefinition<DeathRecapValue, 'deaths.recap'> = {
  id: 'deaths.recap',
  title: 'Death Recap (defensives used vs available)',
  role: 'all',
  columns: ['eventType', 'source', 'target', 'spell', 'amount', 'ts'],
  summary: false,
  run: measureDeathRecap,
};
