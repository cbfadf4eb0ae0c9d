// Whole-store passes behind the two interrupt analytics, made once per store and spell table: the
// pipeline asks for every run and every pull, and each of those only selects its window of the lists.
import { ABILITY_TABLE, interruptSpellOf, roleOfSpec } from '../../specs';
import { SpellTable } from '../mechanics';
import { isPlayerDeath } from './helpers';
import type { AnalyticsContext, EventStore } from './types';
import { TimedAmounts, WindowedList } from './windowed-list';

export type PriorityBucket = 'dangerous' | 'regular' | 'unknown';

const EMPTY_TABLE = SpellTable.empty();
const DEFAULT_INTERRUPT_COOLDOWN_MS = 15_000;
export const DAMAGE_WINDOW_MS = 8_000;

/** The context's spell table; an empty one stands in when the context has none. */
export function spellTableOf(ctx: AnalyticsContext): SpellTable {
  return ctx.spellTable instanceof SpellTable ? ctx.spellTable : EMPTY_TABLE;
}

/** A table priority as a bucket: priorities other than the two known ones count as unknown. */
export function bucketOf(priority: string | null | undefined): PriorityBucket {
  return priority === 'dangerous' || priority === 'regular' ? priority : 'unknown';
}

export interface InterruptRecord {
  source: number;
  bucket: PriorityBucket;
}

export interface PriorityFacts {
  interrupts: WindowedList<InterruptRecord>;
  /** Interruptible enemy casts that completed, by bucket. */
  misses: WindowedList<PriorityBucket>;
}

export interface TrackedPlayer {
  id: number;
  name: string;
  interruptSpellId: number | null;
  interruptName: string | null;
  cooldownMs: number;
}

export interface DangerousCast {
  /** Slots (in `players`) of the damage dealers whose interrupt was ready. */
  eligible: number[];
  /** Slots whose readiness the log cannot tell (a cast or interrupt without a time). */
  undecided: number[];
  /** The cast's spell landing on players within the damage window; null without a time. */
  damage: number | null;
}

export interface AccountabilityFacts {
  players: TrackedPlayer[];
  /** Interrupts of dangerous casts by anyone; `slot` is the interrupter's slot, or −1. */
  dangerousInterrupts: WindowedList<number>;
  dangerousCasts: WindowedList<DangerousCast>;
}

const cache = new WeakMap<EventStore, WeakMap<SpellTable, { priority?: PriorityFacts; accountability?: AccountabilityFacts }>>();

function slotFor(store: EventStore, table: SpellTable) {
  let byTable = cache.get(store);
  if (!byTable) cache.set(store, (byTable = new WeakMap()));
  let slot = byTable.get(table);
  if (!slot) byTable.set(table, (slot = {}));
  return slot;
}

function interruptedSpell(store: EventStore, i: number): number | null {
  const id = store.detail(i, 'extraSpellId');
  return typeof id === 'number' ? id : null;
}

export function priorityFacts(store: EventStore, table: SpellTable): PriorityFacts {
  const slot = slotFor(store, table);
  return (slot.priority ??= gatherPriorityFacts(store, table));
}

export function accountabilityFacts(store: EventStore, table: SpellTable): AccountabilityFacts {
  const slot = slotFor(store, table);
  return (slot.accountability ??= gatherAccountabilityFacts(store, table));
}

function gatherPriorityFacts(store: EventStore, table: SpellTable): PriorityFacts {
  const { ts, sourceGuid, spellId } = store;
  const interrupts = new WindowedList<InterruptRecord>();
  for (const i of store.positionsOf(store.eventTypeId('SPELL_INTERRUPT'))) {
    const stopped = interruptedSpell(store, i);
    const bucket = stopped === null ? 'unknown' : bucketOf(table.interruptPriority(stopped));
    // A pet's kick (Spell Lock, a hunter pet's) is its owner's.
    const source = sourceGuid[i]!;
    interrupts.push(i, ts[i]!, { source: source === 0 ? 0 : store.ownerOf(source), bucket });
  }
  const misses = new WindowedList<PriorityBucket>();
  const interruptible = new Map<number, PriorityBucket | null>();
  for (const i of store.positionsOf(store.eventTypeId('SPELL_CAST_SUCCESS'))) {
    // Most casts are players': the flat player table rules them out before the spell's lookup.
    const source = sourceGuid[i]!;
    if (source === 0 || store.isPlayer(source)) continue;
    const spell = spellId[i]!;
    let bucket = interruptible.get(spell);
    if (bucket === undefined) {
      const rec = table.get(spell);
      bucket = rec?.interruptible ? bucketOf(rec.interruptPriority ?? 'regular') : null;
      interruptible.set(spell, bucket);
    }
    if (bucket === null) continue;
    misses.push(i, ts[i]!, bucket);
  }
  return { interrupts, misses };
}

/** Spec by player GUID text from the combatant lines; a later line replaces an earlier one. */
export function specsByPlayer(store: EventStore): Map<string, number> {
  const specs = new Map<string, number>();
  for (const i of store.positionsOf(store.eventTypeId('COMBATANT_INFO'))) {
    const guid = store.detail(i, 'playerGuid');
    const spec = store.detailNumber(i, 'specId');
    if (typeof guid === 'string' && guid !== '' && spec !== null) specs.set(guid, spec);
  }
  return specs;
}

function trackedPlayers(store: EventStore): TrackedPlayer[] {
  const specs = specsByPlayer(store);
  const players: TrackedPlayer[] = [];
  for (const id of store.actorIds()) {
    if (!store.isPlayer(id)) continue;
    const spec = specs.get(store.str(id));
    if (roleOfSpec(spec) !== 'dps') continue;
    const interrupt = interruptSpellOf(spec) ?? null;
    const ability = interrupt === null ? undefined : ABILITY_TABLE.get(interrupt);
    players.push({
      id,
      name: store.actorName(id) || `#${id}`,
      interruptSpellId: interrupt,
      interruptName: ability?.name ?? null,
      cooldownMs: ability ? ability.cooldownSeconds * 1000 : DEFAULT_INTERRUPT_COOLDOWN_MS,
    });
  }
  return players;
}

const NO_SLOT = -1;

function gatherAccountabilityFacts(store: EventStore, table: SpellTable): AccountabilityFacts {
  const players = trackedPlayers(store);
  const dangerousInterrupts = new WindowedList<number>();
  const pending: { i: number; ms: number; spell: number; cast: DangerousCast }[] = [];
  const dangerousCasts = new WindowedList<DangerousCast>();

  const type = (name: string) => store.eventTypeId(name) ?? -1;
  const castSuccess = type('SPELL_CAST_SUCCESS');
  const castStart = type('SPELL_CAST_START');
  const interrupt = type('SPELL_INTERRUPT');
  const died = type('UNIT_DIED');
  const damage = type('SPELL_DAMAGE');
  const periodic = type('SPELL_PERIODIC_DAMAGE');

  // Unit ids are intern ids: a flat table answers "which tracked player" per record without hashing.
  const slotOf = new Int32Array(store.internCount).fill(NO_SLOT);
  players.forEach((p, k) => (slotOf[p.id] = k));
  const alive = players.map(() => true);
  const lastDangerous = players.map(() => -Infinity);
  const dangerousInterruptible = new Map<number, boolean>();
  const isDangerousInterruptible = (spell: number): boolean => {
    let known = dangerousInterruptible.get(spell);
    if (known === undefined) {
      const rec = table.get(spell);
      known = rec !== undefined && rec.interruptible && (rec.interruptPriority ?? 'regular') === 'dangerous';
      dangerousInterruptible.set(spell, known);
    }
    return known;
  };
  const { sourceGuid, targetGuid, spellId, amount, ts } = store;

  // Each dangerous spell's damage to players, in record order: the two damage kinds' lists merged. Most
  // of it is no dangerous spell's on a player, so a record reads only what rules it out.
  const damageBySpell = new Map<number, TimedAmounts>();
  const direct = store.positionsOf(damage);
  const ticks = store.positionsOf(periodic);
  for (let a = 0, b = 0; a < direct.length || b < ticks.length; ) {
    const i = b >= ticks.length || (a < direct.length && direct[a]! < ticks[b]!) ? direct[a++]! : ticks[b++]!;
    const hit = amount[i]!;
    if (!(hit > 0) || !store.isPlayer(targetGuid[i]!) || !isDangerousInterruptible(spellId[i]!)) continue;
    let list = damageBySpell.get(spellId[i]!);
    if (!list) damageBySpell.set(spellId[i]!, (list = new TimedAmounts()));
    list.add(ts[i]!, hit);
  }

  // Casts, interrupts and deaths in record order: who is alive and whose interrupt is ready.
  const parts = [castSuccess, castStart, interrupt, died].map((t) => store.positionsOf(t));
  const records = new Int32Array(parts.reduce((n, p) => n + p.length, 0));
  parts.reduce((at, p) => (records.set(p, at), at + p.length), 0);
  records.sort();
  const { eventType } = store;
  for (let r = 0; r < records.length; r++) {
    const i = records[r]!;
    const e = eventType[i]!;
    const source = sourceGuid[i]!;
    if (e === castSuccess || e === castStart) {
      const slot = slotOf[source] ?? NO_SLOT;
      if (slot !== NO_SLOT) alive[slot] = true;
      if (e !== castSuccess || source === 0 || store.isPlayer(source) || !isDangerousInterruptible(spellId[i]!)) continue;
      const ms = ts[i]!;
      const cast: DangerousCast = { eligible: [], undecided: [], damage: null };
      for (let k = 0; k < players.length; k++) {
        if (players[k]!.interruptSpellId === null || !alive[k]) continue;
        const since = ms - lastDangerous[k]!;
        if (since >= players[k]!.cooldownMs) cast.eligible.push(k);
        // A cast or interrupt without a time leaves readiness open.
        else if (!(since === since)) cast.undecided.push(k);
      }
      pending.push({ i, ms, spell: spellId[i]!, cast });
    } else if (e === interrupt) {
      const stopped = interruptedSpell(store, i);
      if (stopped === null || table.interruptPriority(stopped) !== 'dangerous') continue;
      const ms = ts[i]!;
      // A pet's kick is its owner's, whose interrupt it is.
      const slot = source === 0 ? NO_SLOT : (slotOf[store.ownerOf(source)] ?? NO_SLOT);
      if (slot !== NO_SLOT && players[slot]!.interruptSpellId !== null) lastDangerous[slot] = ms;
      dangerousInterrupts.push(i, ms, slot);
    } else {
      const target = slotOf[targetGuid[i]!] ?? NO_SLOT;
      if (target !== NO_SLOT && isPlayerDeath(store, i)) alive[target] = false;
    }
  }

  for (const { i, ms, spell, cast } of pending) {
    if (cast.eligible.length > 0 && ms === ms) {
      const list = damageBySpell.get(spell);
      cast.damage = list ? list.sumBetween(ms, ms + DAMAGE_WINDOW_MS) : 0;
    }
    dangerousCasts.push(i, ms, cast);
  }
  return { players, dangerousInterrupts, dangerousCasts };
}
