// Removals the spell table cannot explain: a player's dispel of a debuff the table says that ability
// cannot remove, and a debuff stripped early at the moment a player's buff landed on its bearer.
import { auraEvents } from '../analytics/aura-events';
import { finiteOrNull, unitLabel } from '../analytics/helpers';
import type { SpellTable } from '../mechanics';
import type { ColumnarEventStore } from '../store';

const MATCH_MS = 60;
const EXPIRY_MARGIN_MS = 750;
const MAX_NEAREST_SPELLS = 2;

export type DiscoveryReason = 'unknown-remover' | 'capability-gap' | 'unknown-debuff';

export interface RemovalDiscovery {
  removerSpellId: number;
  removerName: string;
  removedSpellId: number;
  removedName: string;
  reason: DiscoveryReason;
  occurrences: number;
  /** Log times of the first and last occurrence; null on a log without times. */
  firstMs: number | null;
  lastMs: number | null;
  sampleSource: string;
  via: 'dispel' | 'immunity';
}

export const discoveryKey = (d: { removerSpellId: number; removedSpellId: number }) => `${d.removerSpellId}:${d.removedSpellId}`;

interface Removal {
  player: number;
  spell: number;
  ms: number;
}

interface Buff {
  ms: number;
  spell: number;
  caster: number;
}

function push<K, V>(map: Map<K, V[]>, key: K, value: V): void {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

/** First position of a time-ordered list whose time is at least t. */
function lowerBound(length: number, msAt: (k: number) => number, t: number): number {
  let a = 0;
  let b = length;
  while (a < b) {
    const mid = (a + b) >>> 1;
    if (msAt(mid) < t) a = mid + 1;
    else b = mid;
  }
  return a;
}

/** Whether a sorted list holds a value within [lo, hi]. */
function anyWithin(sorted: readonly number[], lo: number, hi: number): boolean {
  const a = lowerBound(sorted.length, (k) => sorted[k]!, lo);
  return a < sorted.length && sorted[a]! <= hi;
}

export function findDiscoveries(store: ColumnarEventStore, table: SpellTable): RemovalDiscovery[] {
  const found = new Map<string, RemovalDiscovery>();
  const note = (d: Omit<RemovalDiscovery, 'occurrences' | 'firstMs' | 'lastMs' | 'sampleSource'>, ms: number, source: number) => {
    const key = discoveryKey(d);
    const seen = found.get(key);
    if (seen) {
      seen.occurrences++;
      seen.lastMs = finiteOrNull(ms);
    } else {
      const at = finiteOrNull(ms);
      found.set(key, { ...d, occurrences: 1, firstMs: at, lastMs: at, sampleSource: unitLabel(store, source) });
    }
  };
  const { sourceGuid, targetGuid, ts } = store;
  const text = (i: number, field: string) => {
    const v = store.detail(i, field);
    return typeof v === 'string' ? v : '';
  };
  const hasCategories = (spell: number) => table.removableCategoriesOf(spell).length > 0;

  const dispelsOn = new Map<number, { ms: number; removed: number }[]>();
  for (const i of store.positionsOf(store.eventTypeId('SPELL_DISPEL'))) {
    if (text(i, 'auraType') !== 'DEBUFF') continue;
    const removed = store.detailNumber(i, 'extraSpellId');
    if (removed === null) continue;
    const target = targetGuid[i]!;
    if (store.isPlayer(target)) push(dispelsOn, target, { ms: ts[i]!, removed });
    const source = sourceGuid[i]!;
    const remover = store.spellIdNum(i);
    if (!store.isPlayer(source) || remover === null || table.canRemove(remover, removed)) continue;
    const reason: DiscoveryReason = !table.isRemover(remover)
      ? 'unknown-remover'
      : !hasCategories(removed)
        ? 'unknown-debuff'
        : 'capability-gap';
    const removedName = text(i, 'extraSpellName') || store.spellName(removed) || `spell:${removed}`;
    note(
      { removerSpellId: remover, removerName: store.spellName(remover) || `spell:${remover}`, removedSpellId: removed, removedName, reason, via: 'dispel' },
      ts[i]!,
      source,
    );
  }

  // The buff path needs times (±60 ms, 750 ms): a log without them has none to match.
  const events = auraEvents(store);
  const removals: Removal[] = [];
  const removalTimes = new Map<number, number[]>();
  for (const r of events.removals) {
    if (!r.debuff || !Number.isFinite(r.ms) || !hasCategories(r.spell)) continue;
    removals.push(r);
    push(removalTimes, r.player, r.ms);
  }
  if (removals.length > 0) {
    const applied = new Map<string, number[]>();
    const buffsOn = new Map<number, Buff[]>();
    for (const a of events.applied) {
      if (!Number.isFinite(a.ms)) continue;
      if (a.auraType === 'DEBUFF') {
        if (hasCategories(a.spell)) push(applied, `${a.player}:${a.spell}`, a.ms);
      } else if (a.auraType === 'BUFF' && store.isPlayer(a.source)) {
        const times = removalTimes.get(a.player);
        if (times && anyWithin(times, a.ms - MATCH_MS, a.ms + MATCH_MS)) push(buffsOn, a.player, { ms: a.ms, spell: a.spell, caster: a.source });
      }
    }
    for (const { player, spell, ms } of removals) {
      if (dispelsOn.get(player)?.some((d) => d.removed === spell && Math.abs(d.ms - ms) <= MATCH_MS)) continue;
      const durationMs = (table.get(spell)?.durationSeconds ?? 0) * 1000;
      if (!(durationMs > 0)) continue;
      const apps = applied.get(`${player}:${spell}`) ?? [];
      // The last application at or before the removal.
      let last = lowerBound(apps.length, (k) => apps[k]!, ms);
      if (last >= apps.length || apps[last]! > ms) last--;
      if (last < 0 || ms - apps[last]! > durationMs - EXPIRY_MARGIN_MS) continue;
      const buffs = buffsOn.get(player) ?? [];
      const near: Buff[] = [];
      for (let k = lowerBound(buffs.length, (j) => buffs[j]!.ms, ms - MATCH_MS); k < buffs.length && buffs[k]!.ms <= ms + MATCH_MS; k++) near.push(buffs[k]!);
      if (near.length === 0 || near.some((b) => table.canRemove(b.spell, spell))) continue;
      let nearest = Infinity;
      for (const b of near) nearest = Math.min(nearest, Math.abs(b.ms - ms));
      const closest = near.filter((b) => Math.abs(b.ms - ms) === nearest);
      if (new Set(closest.map((b) => b.spell)).size > MAX_NEAREST_SPELLS) continue;
      const removedName = table.get(spell)?.name || store.spellName(spell) || `spell:${spell}`;
      for (const b of closest) {
        if (b.spell === spell) continue;
        note(
          {
            removerSpellId: b.spell,
            removerName: store.spellName(b.spell) || `spell:${b.spell}`,
            removedSpellId: spell,
            removedName,
            reason: table.isRemover(b.spell) ? 'capability-gap' : 'unknown-remover',
            via: 'immunity',
          },
          ms,
          b.caster,
        );
      }
    }
  }
  // Stable: equal counts keep the order of their first note.
  return [...found.values()].sort((a, b) => b.occurrences - a.occurrences);
}
