// Distribution summary shared by the latency and duration figures.

export interface Distribution {
  count: number;
  mean: number | null;
  /** One key per requested percentile ("p50", "p95"); null when there are no values. */
  percentiles: Record<string, number | null>;
}

/** Nearest rank: percentile q of n sorted values is the value at rank min(max(⌈q / 100 × n⌉, 1), n). */
export function distribution(values: readonly number[], percentiles: readonly number[]): Distribution {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  const out: Record<string, number | null> = {};
  for (const q of percentiles) {
    out[`p${q}`] = n === 0 ? null : sorted[Math.min(Math.max(Math.ceil((q / 100) * n), 1), n) - 1]!;
  }
  let sum = 0;
  for (const v of sorted) sum += v;
  return { count: n, mean: n === 0 ? null : sum / n, percentiles: out };
}
