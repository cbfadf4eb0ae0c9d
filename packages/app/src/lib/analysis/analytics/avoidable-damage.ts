// Damage players took from spells the spell table marks avoidable, per player and per spell. Pets and
// guardians (a death knight's army, a warlock's imps) stand in it as they please: they are left out.
import { COUNTED_DAMAGE_EVENTS, addTo, eventMask, rangeOf, spellLabel, topList, unitList } from './helpers';
import { spellTableOf } from './interrupt-facts';
import type { SpellTable } from '../mechanics';
import type { AnalyticDefinition, AnalyticsContext, EventStore, RankedEntry } from './types';
import { firstAtLeast } from './windowed-list';

export interface AvoidableSpellEntry extends RankedEntry {
  byUnit: RankedEntry[];
}

export interface AvoidableDamageValue {
  totalAvoidable: number;
  byUnit: RankedEntry[];
  bySpell: AvoidableSpellEntry[];
  knownAvoidableSpells: number;
  coverageNote: string;
}

export const AVOIDABLE_COVERAGE_NOTE =
  'Counts only damage from spells flagged avoidable in our database (known avoidable mechanics), not ground truth. ' +
  'Accuracy is bounded by table coverage.';

/** The store's avoidable hits on players in store order: record index, target, spell, amount. */
interface AvoidableHits {
  index: number[];
  target: number[];
  spell: number[];
  amount: number[];
}

const hitsCache = new WeakMap<EventStore, WeakMap<SpellTable, AvoidableHits>>();

function avoidableHits(store: EventStore, table: SpellTable): AvoidableHits {
  let byTable = hitsCache.get(store);
  if (!byTable) hitsCache.set(store, (byTable = new WeakMap()));
  let hits = byTable.get(table);
  if (hits) return hits;
  hits = { index: [], target: [], spell: [], amount: [] };
  const avoidable = table.avoidableSpellIds();
  if (avoidable.size > 0) {
    const mask = eventMask(store, COUNTED_DAMAGE_EVENTS);
    const { eventType, targetGuid, spellId, amount } = store;
    for (let i = 0, n = store.count; i < n; i++) {
      if (mask[eventType[i]!] !== 1 || !avoidable.has(spellId[i]!) || !store.isPlayer(targetGuid[i]!)) continue;
      const a = amount[i]!;
      // An amount the line did not carry adds nothing (and would not survive JSON).
      if (!Number.isFinite(a)) continue;
      hits.index.push(i);
      hits.target.push(targetGuid[i]!);
      hits.spell.push(spellId[i]!);
      hits.amount.push(a);
    }
  }
  byTable.set(table, hits);
  return hits;
}

export function measureAvoidableDamage(ctx: AnalyticsContext): AvoidableDamageValue {
  const { store } = ctx;
  const table = spellTableOf(ctx);
  const hits = avoidableHits(store, table);
  const { start, end } = rangeOf(ctx);
  let total = 0;
  const byUnit = new Map<number, number>();
  const bySpell = new Map<number, number>();
  const bySpellUnit = new Map<number, Map<number, number>>();
  for (let k = firstAtLeast(hits.index, start), stop = firstAtLeast(hits.index, end); k < stop; k++) {
    const a = hits.amount[k]!;
    const target = hits.target[k]!;
    const spell = hits.spell[k]!;
    total += a;
    addTo(bySpell, spell, a);
    addTo(byUnit, target, a);
    let units = bySpellUnit.get(spell);
    if (!units) bySpellUnit.set(spell, (units = new Map()));
    addTo(units, target, a);
  }
  return {
    totalAvoidable: total,
    byUnit: unitList(store, byUnit),
    bySpell: topList(bySpell, (id) => spellLabel(store, id)).map((e) => ({
      ...e,
      byUnit: unitList(store, bySpellUnit.get(e.id) ?? new Map()),
    })),
    knownAvoidableSpells: table.avoidableSpellIds().size,
    coverageNote: AVOIDABLE_COVERAGE_NOTE,
  };
}

export const avoidableDamage: AnalyticDefinition<AvoidableDamageValue, 'avoidableDamage'> = {
  id: 'avoidableDamage',
  title: 'Avoidable Damage Taken',
  role: 'all',
  columns: ['eventType', 'target', 'spell', 'amount'],
  summary: false,
  run: measureAvoidableDamage,
};
