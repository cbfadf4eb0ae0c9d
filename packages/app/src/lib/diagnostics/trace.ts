// Named points and request counts along a run's road, for the benchmarks. Nothing is kept unless a
// benchmark has put its sink on the page (`globalThis.__QUELLMIR_TRACE__`); the running program keeps no marks.
export interface TraceSink {
  marks: Array<[name: string, atMs: number]>;
  counts: Record<string, number>;
  /** Lengths measured elsewhere (a worker's own phases), when the benchmark asks for them. */
  spans?: Array<[name: string, ms: number]>;
}

function sink(): TraceSink | null {
  const s = (globalThis as { __QUELLMIR_TRACE__?: unknown }).__QUELLMIR_TRACE__;
  return typeof s === 'object' && s !== null && Array.isArray((s as TraceSink).marks) ? (s as TraceSink) : null;
}

export function mark(name: string): void {
  const s = sink();
  if (s) s.marks.push([name, performance.timeOrigin + performance.now()]);
}

export function count(name: string): void {
  const s = sink();
  if (s) s.counts[name] = (s.counts[name] ?? 0) + 1;
}

export function span(name: string, ms: number): void {
  const s = sink();
  if (s && Array.isArray(s.spans) && Number.isFinite(ms)) s.spans.push([name, ms]);
}
