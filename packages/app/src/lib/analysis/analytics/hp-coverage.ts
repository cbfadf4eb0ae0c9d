// How much HP data the log holds per player. The same for every run and pull, so it is made once per store.
import { AnalysisCache } from './analysis-cache';
import type { AnalyticDefinition, AnalyticsContext, EventStore } from './types';

export interface HpCoverageEntry {
  unitId: number;
  name: string;
  samples: number;
  sampleDensity: number;
  /** Lowest HP fraction among the samples; a sample with maximum HP 0 counts as full. */
  minFraction: number;
}

export interface HpCoverageValue {
  players: HpCoverageEntry[];
  totalUnitsTracked: number;
  note: string;
}

export const HP_COVERAGE_NOTE =
  'Raw current HP from advanced snapshots; maxHp is per-sample. Absorb-adjusted effective health is a v2 refinement (TODO).';

const made = new WeakMap<EventStore, HpCoverageValue>();

function measure(store: EventStore): HpCoverageValue {
  const timeline = AnalysisCache.for(store).hpTimeline();
  const players: HpCoverageEntry[] = [];
  for (const unit of timeline.byUnit.values()) {
    if (!store.isPlayer(unit.unitId)) continue;
    const { length, currentHp, maxHp } = timeline.track(unit.unitId)!;
    let minFraction = 1;
    for (let k = 0; k < length; k++) {
      const f = maxHp[k] === 0 ? 1 : currentHp[k]! / maxHp[k]!;
      if (f < minFraction) minFraction = f;
    }
    // Densities come from sample times, which a log without a year does not have.
    const density = Number.isFinite(unit.sampleDensity) ? unit.sampleDensity : 0;
    players.push({ unitId: unit.unitId, name: unit.name, samples: length, sampleDensity: density, minFraction });
  }
  // Stable: equal counts keep the order of each unit's first sample (the timeline's insertion order).
  players.sort((a, b) => b.samples - a.samples);
  return { players, totalUnitsTracked: timeline.byUnit.size, note: HP_COVERAGE_NOTE };
}

/** The same value for every context of one store. */
export function measureHpCoverage(ctx: AnalyticsContext): HpCoverageValue {
  let value = made.get(ctx.store);
  if (!value) made.set(ctx.store, (value = measure(ctx.store)));
  return value;
}

export const hpCoverage: AnalyticDefinition<HpCoverageValue, 'hp.timeline'> = {
  id: 'hp.timeline',
  title: 'HP Timeline Coverage',
  role: 'all',
  columns: ['eventType', 'amount', 'side', 'ts'],
  summary: false,
  run: measureHpCoverage,
};
