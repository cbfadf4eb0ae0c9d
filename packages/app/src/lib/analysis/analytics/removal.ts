// How the group handled the curated dangerous debuffs enemies put on players: removed by whom and how
// fast, or missed although someone could have cleared it, or missed with every capable remover on cooldown.
import type { SpellTable } from '../mechanics';
import { ABILITY_TABLE, kitForSpec } from '../../specs';
import { auraEvents, dispelFirst, pairKey, type DispelMark, type Mark } from './aura-events';
import { inRecordWindow, recordWindowOf } from './helpers';
import { WindowIndex } from './windowed-list';
import { firstMarkLater } from './order';
import { distribution, type Distribution } from './stats';
import { tableOf } from './table';
import type { AnalyticDefinition, AnalyticsContext, EventStore } from './types';

const IMMUNITY_MATCH_MS = 150;
const REMOVER_LEAD_MS = 250;
const EARLY_CLEAR_MARGIN_MS = 250;
const PERCENTILES = [50, 95];

export const REMOVAL_COVERAGE_NOTE =
  'Scores dangerous debuffs with known removal categories (DB2 ∪ curation). Removal is detected via SPELL_DISPEL ' +
  '(active breakers + school dispels) OR via an immunity buff (e.g. Blessing of Freedom) applied as the debuff is ' +
  'stripped. A miss is "cooldown-blocked" only when every party remover that could clear it was on cooldown for the ' +
  'whole window (base cooldowns, so approximate); otherwise it was removable if played differently. Healing-absorbs ' +
  'are tracked separately (heal-through). Accuracy is bounded by spell-table coverage; un-curated debuffs are not scored.';

/** Seconds and the fixable / cooldown-blocked split need times: null on a log without them. */
export interface RemovalOverall {
  applied: number;
  removed: number;
  missed: number;
  missedRemovable: number;
  missedFixable: number | null;
  missedCooldownBlocked: number | null;
  healThrough: number;
  activeSeconds: number | null;
  missedSeconds: number | null;
  missedCooldownBlockedSeconds: number | null;
  removableSeconds: number | null;
}

export interface NamedSpell {
  spellId: number;
  name: string;
}

export interface RemovalDebuffEntry extends NamedSpell {
  applied: number;
  removed: number;
  missed: number;
  missedRemovable: number;
  missedFixable: number | null;
  missedCooldownBlocked: number | null;
  activeSeconds: number | null;
  removableSeconds: number | null;
  removerCandidates: NamedSpell[];
  latency: Distribution;
}

export interface RemoverCount extends NamedSpell {
  count: number;
}

export interface HealThroughEntry extends NamedSpell {
  applied: number;
  clearedEarly: number | null;
}

export interface RemovalValue {
  overall: RemovalOverall;
  byDebuff: RemovalDebuffEntry[];
  byRemover: RemoverCount[];
  unusedRemovers: RemoverCount[];
  healThrough: HealThroughEntry[];
  coverageNote: string;
}

interface Application extends Mark {
  player: number;
  spell: number;
  healThrough: boolean;
  durationMs: number;
  /** The first removal of this debuff from the player after the application. */
  removal?: Mark;
  /** How it was removed, when it was: the removing spell and the time. */
  removedBy?: { spell: number; ms: number };
}

interface StorePass {
  applications: Application[];
  /** Remover spell → caster → use times, in store order. */
  uses: Map<number, Map<number, number[]>>;
  combatants: { ms: number; index: number; specId: number }[];
  /** Time of the store's last record that has one; the end of a window that reaches past the store. */
  lastMs: number;
}

const made = new WeakMap<EventStore, WeakMap<SpellTable, StorePass>>();

function isHealThrough(table: SpellTable, spell: number): boolean {
  const cats = table.removableCategoriesOf(spell);
  return cats.length > 0 && cats.every((c) => table.removalCategory(c)?.logSignature === 'heal-through');
}

function firstDebuffDispel(list: readonly DispelMark[] | undefined, a: Mark): DispelMark | undefined {
  if (!list) return undefined;
  for (let k = firstMarkLater(list, a.ms, a.index); k < list.length; k++) if (list[k]!.debuff) return list[k];
  return undefined;
}

function storePass(store: EventStore, table: SpellTable): StorePass {
  let byTable = made.get(store);
  if (!byTable) made.set(store, (byTable = new WeakMap()));
  const done = byTable.get(table);
  if (done) return done;
  const events = auraEvents(store);
  const uses = new Map<number, Map<number, number[]>>();
  const use = (remover: number, caster: number, ms: number) => {
    let byCaster = uses.get(remover);
    if (!byCaster) uses.set(remover, (byCaster = new Map()));
    const list = byCaster.get(caster);
    if (list) list.push(ms);
    else byCaster.set(caster, [ms]);
  };
  for (const d of events.dispels) if (d.debuff && d.removed !== 0 && d.remover !== 0) use(d.remover, d.source, d.ms);
  const buffsOn = new Map<number, { ms: number; index: number; remover: number }[]>();
  for (const a of events.applied) {
    if (a.auraType !== 'BUFF' || !table.isRemover(a.spell)) continue;
    const list = buffsOn.get(a.player);
    if (list) list.push({ ms: a.ms, index: a.index, remover: a.spell });
    else buffsOn.set(a.player, [{ ms: a.ms, index: a.index, remover: a.spell }]);
    use(a.spell, a.source, a.ms);
  }
  for (const byCaster of uses.values()) for (const list of byCaster.values()) list.sort((x, y) => x - y);

  const applications: Application[] = [];
  for (const a of events.applied) {
    if (a.auraType !== 'DEBUFF' || a.source === 0 || store.isPlayer(a.source)) continue;
    if (!table.isDangerousDebuff(a.spell) || table.removableCategoriesOf(a.spell).length === 0) continue;
    const key = pairKey(a.player, a.spell);
    const removals = events.removalsByPair.get(key) ?? [];
    const removal = removals[firstMarkLater(removals, a.ms, a.index)];
    const durationSeconds = table.get(a.spell)?.durationSeconds ?? 0;
    const app: Application = {
      ms: a.ms,
      index: a.index,
      player: a.player,
      spell: a.spell,
      healThrough: isHealThrough(table, a.spell),
      durationMs: durationSeconds > 0 ? durationSeconds * 1000 : 0,
    };
    if (removal) app.removal = { ms: removal.ms, index: removal.index };
    const dispel = firstDebuffDispel(events.dispelsByPair.get(key), a);
    if (dispel && (!removal || dispelFirst(events, key, dispel, removal))) app.removedBy = { spell: dispel.remover, ms: dispel.ms };
    else if (removal && Number.isFinite(removal.ms)) {
      // An immunity or freedom buff landing as the debuff drops took it off; this needs times.
      const buff = buffsOn
        .get(a.player)
        ?.find((b) => Math.abs(b.ms - removal.ms) <= IMMUNITY_MATCH_MS && table.canRemove(b.remover, a.spell));
      if (buff) app.removedBy = { spell: buff.remover, ms: removal.ms };
    }
    applications.push(app);
  }

  const combatants: StorePass['combatants'] = [];
  for (const index of store.positionsOf(store.eventTypeId('COMBATANT_INFO'))) {
    const specId = store.detailNumber(index, 'specId');
    if (specId !== null) combatants.push({ ms: store.ts[index]!, index, specId });
  }
  let lastMs = NaN;
  for (let i = store.count - 1; i >= 0; i--) {
    if (Number.isFinite(store.ts[i]!)) {
      lastMs = store.ts[i]!;
      break;
    }
  }
  const pass: StorePass = { applications, uses, combatants, lastMs };
  byTable.set(table, pass);
  return pass;
}

/** When one caster's remover is next free from t on, before `end`; null when it never is. */
function casterFreeAt(usesMs: readonly number[], from: number, end: number, cooldownMs: number): number | null {
  if (cooldownMs === 0) return from < end ? from : null;
  let t = from;
  for (const u of usesMs) {
    const blockStart = u - REMOVER_LEAD_MS;
    const blockEnd = u + cooldownMs;
    if (blockEnd <= t) continue;
    if (blockStart > t) return t < end ? t : null;
    t = blockEnd;
    if (t >= end) return null;
  }
  return t < end ? t : null;
}

function removerName(store: EventStore, table: SpellTable, spell: number): string {
  return (
    store.spellName(spell) ||
    ABILITY_TABLE.get(spell)?.name ||
    table.remover(spell)?.name ||
    table.get(spell)?.name ||
    `spell:${spell}`
  );
}

function debuffName(store: EventStore, table: SpellTable, spell: number): string {
  return table.get(spell)?.name || store.spellName(spell) || `spell:${spell}`;
}

interface DebuffTally {
  spellId: number;
  applied: number;
  removed: number;
  missed: number;
  missedRemovable: number;
  missedFixable: number;
  missedCooldownBlocked: number;
  activeMs: number;
  removableMs: number;
  candidates: Set<number>;
  latencies: number[];
  untimed: boolean;
}

const kitRemoversMade = new WeakMap<SpellTable, Map<number, readonly number[]>>();

/** A spec's kit spells that remove something, in kit order; found once per table and spec, not per combatant and range. */
function kitRemovers(table: SpellTable, specId: number): readonly number[] {
  let bySpec = kitRemoversMade.get(table);
  if (!bySpec) kitRemoversMade.set(table, (bySpec = new Map()));
  let list = bySpec.get(specId);
  if (!list) bySpec.set(specId, (list = kitForSpec(specId).map((e) => e.spellId).filter((id) => table.isRemover(id))));
  return list;
}

const seconds = (ms: number, untimed: boolean) => (untimed ? null : Math.round(ms / 1000));
const byCountDesc = <T extends { count: number }>(list: T[]) => list.sort((a, b) => b.count - a.count);

export function measureRemoval(ctx: AnalyticsContext): RemovalValue {
  const { store } = ctx;
  const table = tableOf(ctx);
  const pass = storePass(store, table);
  const w = recordWindowOf(ctx);
  // A window open to the end of time ends at the store's last record, so open debuffs get finite seconds.
  const windowEnd = Number.isFinite(w.endMs) ? w.endMs : pass.lastMs;

  const group = new Set<number>();
  for (const c of pass.combatants) {
    if (!inRecordWindow(w, c.index, c.ms)) continue;
    for (const spellId of kitRemovers(table, c.specId)) group.add(spellId);
  }
  for (const remover of pass.uses.keys()) group.add(remover);
  // The group's removers of each debuff, found once per call rather than once per missed application.
  const candidatesBySpell = new Map<number, number[]>();

  const tallies = new Map<number, DebuffTally>();
  const healThrough = new Map<number, { applied: number; clearedEarly: number; untimed: boolean }>();
  const byRemover = new Map<number, number>();
  const unused = new Map<number, number>();
  const overall = { missedMs: 0, cooldownBlockedMs: 0, healThrough: 0, untimed: false };

  for (const k of WindowIndex.of(pass.applications, (a) => a.index, (a) => a.ms).select(w)) {
    const a = pass.applications[k]!;
    const timed = Number.isFinite(a.ms);
    if (a.healThrough) {
      overall.healThrough++;
      let h = healThrough.get(a.spell);
      if (!h) healThrough.set(a.spell, (h = { applied: 0, clearedEarly: 0, untimed: false }));
      h.applied++;
      if (!timed) h.untimed = true;
      else if (a.durationMs > 0 && a.removal && a.removal.ms > a.ms && a.removal.ms < a.ms + a.durationMs - EARLY_CLEAR_MARGIN_MS) {
        h.clearedEarly++;
      }
      continue;
    }
    let t = tallies.get(a.spell);
    if (!t) {
      t = { spellId: a.spell, applied: 0, removed: 0, missed: 0, missedRemovable: 0, missedFixable: 0, missedCooldownBlocked: 0, activeMs: 0, removableMs: 0, candidates: new Set(), latencies: [], untimed: false };
      tallies.set(a.spell, t);
    }
    t.applied++;
    if (!timed) t.untimed = overall.untimed = true;
    let end = a.removedBy ? a.removedBy.ms : a.removal ? a.removal.ms : a.durationMs > 0 ? a.ms + a.durationMs : windowEnd;
    if (end > windowEnd) end = windowEnd;
    const active = Math.max(0, end - a.ms);
    if (timed) t.activeMs += active;

    if (a.removedBy) {
      t.removed++;
      if (timed) t.latencies.push(end - a.ms);
      byRemover.set(a.removedBy.spell, (byRemover.get(a.removedBy.spell) ?? 0) + 1);
      continue;
    }
    t.missed++;
    if (timed) overall.missedMs += active;
    if (table.removersForDebuff(a.spell).length > 0) t.missedRemovable++;
    let candidates = candidatesBySpell.get(a.spell);
    if (!candidates) candidatesBySpell.set(a.spell, (candidates = [...group].filter((r) => table.canRemove(r, a.spell))));
    for (const r of candidates) t.candidates.add(r);
    if (candidates.length === 0 || !timed) continue;
    let earliest: number | null = null;
    const free: number[] = [];
    for (const r of candidates) {
      const cooldownMs = (ABILITY_TABLE.get(r)?.cooldownSeconds ?? 0) * 1000;
      const byCaster = pass.uses.get(r);
      let at: number | null = null;
      if (!byCaster) at = a.ms < end ? a.ms : null;
      else {
        for (const usesMs of byCaster.values()) {
          const f = casterFreeAt(usesMs, a.ms, end, cooldownMs);
          if (f !== null && (at === null || f < at)) at = f;
        }
      }
      if (at === null) continue;
      free.push(r);
      if (earliest === null || at < earliest) earliest = at;
    }
    if (earliest !== null) {
      t.missedFixable++;
      t.removableMs += end - earliest;
      for (const r of free) unused.set(r, (unused.get(r) ?? 0) + 1);
    } else {
      t.missedCooldownBlocked++;
      overall.cooldownBlockedMs += active;
    }
  }

  const named = (spellId: number): NamedSpell => ({ spellId, name: removerName(store, table, spellId) });
  const byDebuff: RemovalDebuffEntry[] = [...tallies.values()].map((t) => ({
    spellId: t.spellId,
    name: debuffName(store, table, t.spellId),
    applied: t.applied,
    removed: t.removed,
    missed: t.missed,
    missedRemovable: t.missedRemovable,
    missedFixable: t.untimed ? null : t.missedFixable,
    missedCooldownBlocked: t.untimed ? null : t.missedCooldownBlocked,
    activeSeconds: seconds(t.activeMs, t.untimed),
    removableSeconds: seconds(t.removableMs, t.untimed),
    removerCandidates: [...t.candidates].map(named).sort((x, y) => x.name.localeCompare(y.name)),
    latency: distribution(t.latencies, PERCENTILES),
  }));
  byDebuff.sort((x, y) => y.applied - x.applied);

  const sum = (f: (t: DebuffTally) => number) => [...tallies.values()].reduce((s, t) => s + f(t), 0);
  const untimed = overall.untimed;
  return {
    overall: {
      applied: sum((t) => t.applied),
      removed: sum((t) => t.removed),
      missed: sum((t) => t.missed),
      missedRemovable: sum((t) => t.missedRemovable),
      missedFixable: untimed ? null : sum((t) => t.missedFixable),
      missedCooldownBlocked: untimed ? null : sum((t) => t.missedCooldownBlocked),
      healThrough: overall.healThrough,
      activeSeconds: seconds(sum((t) => t.activeMs), untimed),
      missedSeconds: seconds(overall.missedMs, untimed),
      missedCooldownBlockedSeconds: seconds(overall.cooldownBlockedMs, untimed),
      removableSeconds: seconds(sum((t) => t.removableMs), untimed),
    },
    byDebuff,
    byRemover: byCountDesc([...byRemover].map(([id, count]) => ({ ...named(id), count }))),
    unusedRemovers: byCountDesc([...unused].map(([id, count]) => ({ ...named(id), count }))),
    healThrough: [...healThrough]
      .map(([spellId, h]) => ({ spellId, name: debuffName(store, table, spellId), applied: h.applied, clearedEarly: h.untimed ? null : h.clearedEarly }))
      .sort((x, y) => y.applied - x.applied),
    coverageNote: REMOVAL_COVERAGE_NOTE,
  };
}

export const removalCleanse: AnalyticDefinition<RemovalValue, 'removal.cleanse'> = {
  id: 'removal.cleanse',
  title: 'Cleanse / Removal',
  role: 'all',
  columns: ['eventType', 'source', 'target', 'spell', 'side', 'ts'],
  summary: false,
  run: measureRemoval,
};
