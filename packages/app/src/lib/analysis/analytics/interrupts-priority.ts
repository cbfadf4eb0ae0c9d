// The group's interrupts and the interruptible enemy casts that got through, split by the spell
// table's interrupt priority.
import { addTo, recordWindowOf, unitList } from './helpers';
import { priorityFacts, spellTableOf, type PriorityBucket } from './interrupt-facts';
import type { AnalyticDefinition, AnalyticsContext, RankedEntry } from './types';

export interface PriorityCounts {
  success: number;
  missed: number;
}

export interface InterruptPriorityValue {
  total: number;
  bySource: RankedEntry[];
  bySourceDangerous: RankedEntry[];
  byPriority: Record<PriorityBucket, PriorityCounts>;
  successRateByPriority: Record<PriorityBucket, number | null>;
  coverageNote: string;
}

export const PRIORITY_COVERAGE_NOTE =
  'Priority split is bounded by curated spell-table coverage; spells absent from the table fall into "unknown".';

const BUCKETS: readonly PriorityBucket[] = ['dangerous', 'regular', 'unknown'];

export function measureInterruptPriority(ctx: AnalyticsContext): InterruptPriorityValue {
  const { store } = ctx;
  const facts = priorityFacts(store, spellTableOf(ctx));
  const w = recordWindowOf(ctx);
  const byPriority = {
    dangerous: { success: 0, missed: 0 },
    regular: { success: 0, missed: 0 },
    unknown: { success: 0, missed: 0 },
  };
  const bySource = new Map<number, number>();
  const bySourceDangerous = new Map<number, number>();
  let total = 0;
  for (const { source, bucket } of facts.interrupts.select(w)) {
    total++;
    byPriority[bucket].success++;
    if (source === 0) continue;
    addTo(bySource, source, 1);
    if (bucket === 'dangerous') addTo(bySourceDangerous, source, 1);
  }
  for (const bucket of facts.misses.select(w)) byPriority[bucket].missed++;

  const rate = (c: PriorityCounts) => (c.success + c.missed === 0 ? null : c.success / (c.success + c.missed));
  const successRateByPriority = Object.fromEntries(BUCKETS.map((b) => [b, rate(byPriority[b])])) as Record<PriorityBucket, number | null>;
  return {
    total,
    bySource: unitList(store, bySource),
    bySourceDangerous: unitList(store, bySourceDangerous),
    byPriority,
    successRateByPriority,
    coverageNote: PRIORITY_COVERAGE_NOTE,
  };
}

export const interruptPriority: AnalyticDefinition<InterruptPriorityValue, 'interrupts.priority'> = {
  id: 'interrupts.priority',
  title: 'Interrupts by Priority',
  role: 'all',
  columns: ['eventType', 'source', 'spell', 'side', 'ts'],
  summary: false,
  run: measureInterruptPriority,
};
