// Shapes shared by every analytic. Values are plain JSON so they can leave the worker,
// go into the history and be shared.

import type { ColumnarEventStore } from '../store';

export type EventStore = ColumnarEventStore;

export type AnalyticRole = 'all' | 'dps' | 'healer' | 'tank';
export type AnalyticColumn = 'eventType' | 'source' | 'target' | 'spell' | 'amount' | 'side' | 'ts';

export interface IndexRange {
  start: number;
  end: number;
}

/** The part of a pull segment the analytics layer relies on. */
export interface SegmentLike {
  startIdx: number;
  endIdx: number;
}

export interface AnalyticsContext {
  store: EventStore;
  /** The whole log's pulls, whatever the range. */
  segments: readonly SegmentLike[];
  range?: IndexRange;
  spellTable?: unknown;
}

export interface AnalyticDefinition<V = unknown, Id extends string = string> {
  id: Id;
  title: string;
  role: AnalyticRole;
  columns: readonly AnalyticColumn[];
  summary: boolean;
  run(ctx: AnalyticsContext): V;
}

export interface AnalyticResult<V = unknown> {
  id: string;
  title: string;
  role: AnalyticRole;
  value: V;
}

export interface RankedEntry {
  id: number;
  name: string;
  value: number;
}
