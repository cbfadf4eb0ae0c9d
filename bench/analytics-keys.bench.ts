// The parse worker's own pipeline (runParse) under Node on real keys, on the app's road: a fresh process
// runs the worker's warm-up rounds on its own log, then parses the key once, as a spare worker takes the
// first log dropped on it. Prints one line of figures per log (JSON), which `--table` sets side by side.
// Beside the time after the parse (segment → report) stands the core's parse of the same round, the
// in-run reference; and the processor time after the parse, which on a loaded machine leaves out the time
// other processes held the processor.
// Usage (through analytics-keys.bench.sh):
//   node analytics-keys.bench.mjs <parser_core.wasm> <label> <log>...        (ROUNDS_IN_PROCESS=n: more rounds in the process)
//   node analytics-keys.bench.mjs --table <file of JSON lines>
// PER=1 times each analytic too, by range (the whole log, a run, a pull).
import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import { performance } from 'node:perf_hooks';
import { createRegistry, AnalyticsRegistry, type AnalyticDefinition } from '../packages/app/src/lib/analysis/analytics';
import { EMBEDDED_MECHANICS } from '../packages/app/src/lib/analysis/mechanics';
import type { CoreExports } from '../packages/app/src/lib/parser';
import { defaultExtensions } from '../packages/app/src/lib/workers/parse/extensions';
import { WARM_UP_ROUNDS } from '../packages/app/src/lib/workers/parse/handler';
import { runParse, WorkerState } from '../packages/app/src/lib/workers/parse/pipeline';
import { HANDLERS } from '../packages/app/src/lib/workers/parse/queries';
import { WARM_UP_LOG_BYTES, warmUpLog } from '../packages/app/src/lib/workers/parse/warm-up-log';

interface Row {
  label: string;
  log: string;
  mb: number;
  round: number;
  /** Bytes handed over → report posted. */
  reportMs: number;
  /** Segment → report: pulls and runs, summary, analytics, report. */
  afterMs: number;
  afterCpuMs: number;
  analyticsMs: number;
  /** The core's parse of the same round: the reference. */
  parseMs: number;
  perAnalytic?: Record<string, number>;
}

const sorted = (xs: number[]) => [...xs].sort((a, b) => a - b);
const median = (xs: number[]) => sorted(xs)[xs.length >> 1]!;
const mm = (xs: number[]) => `${sorted(xs)[0]!.toFixed(0)}/${median(xs).toFixed(0)}`;

function table(file: string): void {
  const rows = readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l) as Row);
  const labels = [...new Set(rows.map((r) => r.label))];
  console.log('figures in ms, min/median of rounds; each build in fresh processes, interleaved round by round');
  for (const log of [...new Set(rows.map((r) => r.log))]) {
    const mine = rows.filter((r) => r.log === log);
    console.log(`${log} (${mine[0]!.mb.toFixed(1)} MB):`);
    for (const label of labels) {
      const of = mine.filter((r) => r.label === label);
      if (of.length === 0) continue;
      const per100 = of.map((r) => (r.reportMs / r.mb) * 100);
      console.log(
        `  ${label.padEnd(8)} ${of.length} rounds: bytes → report ${mm(of.map((r) => r.reportMs))} (${mm(per100)} per 100 MB, target ≤ 1000); ` +
          `after the parse ${mm(of.map((r) => r.afterMs))}, its processor time ${mm(of.map((r) => r.afterCpuMs))}; ` +
          `analytics(all) ${mm(of.map((r) => r.analyticsMs))} (target ≤ 150); in-run reference, the core's parse ${mm(of.map((r) => r.parseMs))}`,
      );
    }
  }
}

async function measure(wasmPath: string, label: string, logs: string[]): Promise<void> {
  const rounds = Number(process.env.ROUNDS_IN_PROCESS ?? 1);
  const core = new WebAssembly.Instance(new WebAssembly.Module(readFileSync(wasmPath)), {}).exports as unknown as CoreExports;
  const spent = new Map<string, number>();
  const timed = (def: AnalyticDefinition): AnalyticDefinition => ({
    ...def,
    run(ctx) {
      const t = performance.now();
      try {
        return def.run(ctx);
      } finally {
        const kind = !ctx.range ? 'log' : ctx.range.end - ctx.range.start > ctx.store.count / 2 ? 'run' : 'pull';
        const key = `${def.id}@${kind}`;
        spent.set(key, (spent.get(key) ?? 0) + performance.now() - t);
      }
    },
  });
  const per = process.env.PER === '1';
  const registry = per ? new AnalyticsRegistry().registerAll(createRegistry().all().map(timed)) : createRegistry();
  const state = new WorkerState({ loadCore: async () => core, loadBundle: async () => EMBEDDED_MECHANICS, registry, extensions: defaultExtensions });
  // The worker's warm-up, as a waiting spare runs it.
  const warm = new TextEncoder().encode(warmUpLog(EMBEDDED_MECHANICS, WARM_UP_LOG_BYTES));
  for (let round = 0; round < WARM_UP_ROUNDS; round++) {
    await runParse(state, warm.slice().buffer, () => {});
    const runs = state.current!.runs;
    if (runs.length > 0) HANDLERS.getReplayModel(state, { type: 'getReplayModel', id: 0, runIndex: runs[round % runs.length]!.index });
    state.forget();
  }
  for (const log of logs) {
    const raw = readFileSync(log);
    const bytes = log.endsWith('.gz') ? gunzipSync(raw) : raw;
    for (let round = 1; round <= rounds; round++) {
      spent.clear();
      const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
      let segmentAt = 0;
      let cpuFrom: NodeJS.CpuUsage | undefined;
      const row: Partial<Row> = { label, log: log.split('/').pop()!, mb: bytes.length / 1e6, round };
      const t0 = performance.now();
      await runParse(state, buffer, (m) => {
        if (m.type === 'progress' && m.phase === 'segment' && m.ratio === 0) {
          segmentAt = performance.now();
          cpuFrom = process.cpuUsage();
        }
        if (m.type !== 'report') return;
        const cpu = process.cpuUsage(cpuFrom);
        const now = performance.now();
        row.reportMs = now - t0;
        row.afterMs = now - segmentAt;
        row.afterCpuMs = (cpu.user + cpu.system) / 1000;
        row.analyticsMs = m.report.phases.find((p) => p.name === 'analytics(all)')?.ms ?? NaN;
        row.parseMs = m.report.phases.find((p) => p.name === 'parse+views')?.ms ?? NaN;
      });
      if (per) row.perAnalytic = Object.fromEntries([...spent].filter(([, ms]) => ms >= 0.05).map(([id, ms]) => [id, Math.round(ms * 10) / 10]));
      console.log(JSON.stringify(row));
    }
    state.forget();
  }
}

const args = process.argv.slice(2);
if (args[0] === '--table' && args[1]) table(args[1]);
else if (args.length >= 3) await measure(args[0]!, args[1]!, args.slice(2));
else {
  console.error('usage: analytics-keys.bench.mjs <parser_core.wasm> <label> <log>... | --table <file>');
  process.exit(2);
}
