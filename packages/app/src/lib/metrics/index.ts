// The page's side of custom metrics; the worker imports `./evaluate` itself.
export * from './rules';
export * from './library';
export type { MetricTimelineWindow } from './timeline';
export type { MetricsReport, MetricResult, MetricWindow } from './evaluate';
