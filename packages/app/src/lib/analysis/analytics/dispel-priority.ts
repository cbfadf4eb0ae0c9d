// Whether each enemy debuff with a dispel priority was dispelled before it went away, and how fast.
import type { Priority, SpellTable } from '../mechanics';
import { auraEvents, dispelFirst, pairKey } from './aura-events';
import { addTo, finiteOrNull, recordWindowOf, unitList } from './helpers';
import { WindowIndex } from './windowed-list';
import { firstMarkLater } from './order';
import { distribution, type Distribution } from './stats';
import { tableOf } from './table';
import type { AnalyticDefinition, AnalyticsContext, EventStore, RankedEntry } from './types';

const PERCENTILES = [50, 95];
export const PRIORITY_COVERAGE_NOTE =
  'Priority split is bounded by curated spell-table coverage; spells absent from the table fall into "unknown".';

export interface PriorityBucket {
  success: number;
  miss: number;
  latency: Distribution;
}

export interface DispelPriorityValue {
  byPriority: { dangerous: PriorityBucket; regular: PriorityBucket };
  bySourceDangerous: RankedEntry[];
  coverageNote: string;
}

interface Scored {
  ms: number;
  index: number;
  priority: Priority;
  /** The dispelling unit of a success. */
  dispeller?: number;
  latencyMs: number | null;
}

const made = new WeakMap<EventStore, WeakMap<SpellTable, Scored[]>>();

/** Every scored application of the whole store with its outcome; runs and pulls only pick theirs. */
function scoredOf(store: EventStore, table: SpellTable): Scored[] {
  let byTable = made.get(store);
  if (!byTable) made.set(store, (byTable = new WeakMap()));
  const done = byTable.get(table);
  if (done) return done;
  const events = auraEvents(store);
  const out: Scored[] = [];
  for (const a of events.applied) {
    if (a.auraType !== 'DEBUFF' || a.source === 0 || store.isPlayer(a.source)) continue;
    // The table knows only "dangerous" and "regular"; a spell it gives neither is not scored.
    const priority = table.dispelPriority(a.spell);
    if (priority === null) continue;
    const key = pairKey(a.player, a.spell);
    const dispels = events.dispelsByPair.get(key) ?? [];
    const removals = events.removalsByPair.get(key) ?? [];
    const d = firstMarkLater(dispels, a.ms, a.index);
    const r = firstMarkLater(removals, a.ms, a.index);
    const dispel = dispels[d];
    const removal = removals[r];
    if (dispel && (!removal || dispelFirst(events, key, dispel, removal))) {
      out.push({ ms: a.ms, index: a.index, priority, dispeller: dispel.source, latencyMs: finiteOrNull(dispel.ms - a.ms) });
    } else out.push({ ms: a.ms, index: a.index, priority, latencyMs: null });
  }
  byTable.set(table, out);
  return out;
}

export function measureDispelPriority(ctx: AnalyticsContext): DispelPriorityValue {
  const { store } = ctx;
  const w = recordWindowOf(ctx);
  const counts = { dangerous: { success: 0, miss: 0, latencies: [] as number[] }, regular: { success: 0, miss: 0, latencies: [] as number[] } };
  const bySource = new Map<number, number>();
  const scored = scoredOf(store, tableOf(ctx));
  for (const k of WindowIndex.of(scored, (s) => s.index, (s) => s.ms).select(w)) {
    const s = scored[k]!;
    const bucket = counts[s.priority];
    if (s.dispeller === undefined) {
      bucket.miss++;
      continue;
    }
    bucket.success++;
    if (s.latencyMs !== null) bucket.latencies.push(s.latencyMs);
    if (s.priority === 'dangerous') addTo(bySource, s.dispeller, 1);
  }
  const bucket = (b: (typeof counts)['dangerous']): PriorityBucket => ({
    success: b.success,
    miss: b.miss,
    latency: distribution(b.latencies, PERCENTILES),
  });
  return {
    byPriority: { dangerous: bucket(counts.dangerous), regular: bucket(counts.regular) },
    bySourceDangerous: unitList(store, bySource),
    coverageNote: PRIORITY_COVERAGE_NOTE,
  };
}

export const dispelPriority: AnalyticDefinition<DispelPriorityValue, 'dispels.priority'> = {
  id: 'dispels.priority',
  title: 'Dispels by Priority',
  role: 'healer',
  columns: ['eventType', 'source', 'target', 'spell', 'side', 'ts'],
  summary: false,
  run: measureDispelPriority,
};
