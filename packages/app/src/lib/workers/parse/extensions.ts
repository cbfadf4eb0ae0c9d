// Hooks for the analyses built on request or after the report; tests plug stand-ins in here.
import { evaluateCustomMetrics, normalizeRequestRules } from '../../metrics/evaluate';
import type { ColumnarEventStore } from '../../analysis/store';
import type { Segment } from '../../analysis/segments';
import type { Run } from '../../analysis/runs';
import type { IndexRange } from '../../analysis/analytics';
import type { MechanicsBundle, SpellTable } from '../../analysis/mechanics';
import type { LogOwner } from '../../analysis/roster';
import { findDiscoveries, type RemovalDiscovery } from '../../analysis/discoveries';
import { ReplayModelBuilder, ReplayTracks } from '../../analysis/replay';

export interface ReplayModelInput {
  store: ColumnarEventStore;
  segments: readonly Segment[];
  run: Run;
  runIndex: number;
  bundle: MechanicsBundle;
  spellTable: SpellTable;
}

export interface MetricsInput {
  store: ColumnarEventStore;
  segments: readonly Segment[];
  rules: unknown[];
  range: IndexRange;
  /** The run evaluated, or null for the whole log. */
  run: Run | null;
  spellTable: SpellTable;
  /** The parse's log owner: the "self" of the rules. */
  owner: LogOwner | null;
}

export interface WorkerExtensions {
  findDiscoveries(store: ColumnarEventStore, spellTable: SpellTable): RemovalDiscovery[];
  buildReplayModel(input: ReplayModelInput): unknown;
  evaluateMetrics(input: MetricsInput): unknown;
}

export const defaultExtensions: WorkerExtensions = {
  findDiscoveries,
  buildReplayModel: ({ store, run, spellTable }) => {
    const range = { start: run.startIdx, end: run.endIdx };
    return ReplayModelBuilder.build(ReplayTracks.build(store, range), store, spellTable, range);
  },
  evaluateMetrics: ({ store, rules, range, owner }) =>
    evaluateCustomMetrics({ store, rules: normalizeRequestRules(rules), range, owner }),
};
