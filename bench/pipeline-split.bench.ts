// The parse worker's own pipeline (runParse, as the worker runs it) over one log in a fresh process, so
// every pass pays its first-run cost as in a new worker; prints each stage after the parse, and beside
// them, in the same process and over the same store, the floor any analytics of this report must pay:
// one pass over every record's columns and side values, and one structured clone of the report (the
// worker posts it without transfer); what fresh memory costs; then the analytics that cost most, first
// call apart from later ones.
// Usage (through pipeline-split.bench.sh): node pipeline-split.bench.mjs <parser_core.wasm> <log> [<log>...]
// (several logs are read and joined in name order, as the raid day's pulls are).
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { gunzipSync } from 'node:zlib';
import { EMBEDDED_MECHANICS } from '../packages/app/src/lib/analysis/mechanics';
import { ColumnarEventStore } from '../packages/app/src/lib/analysis/store';
import { defaultExtensions } from '../packages/app/src/lib/workers/parse/extensions';
import { runParse, WorkerState, type CoreExports } from '../packages/app/src/lib/workers/parse/pipeline';
import type { FromWorker } from '../packages/app/src/lib/workers/messages';
import { onePass, timedRegistry } from './split-probes';

const [wasmPath, ...logs] = process.argv.slice(2);
if (!wasmPath || logs.length === 0) {
  console.error('usage: pipeline-split.bench.mjs <parser_core.wasm> <log> [<log>...]');
  process.exit(2);
}
const parts = logs.map((l) => (l.endsWith('.gz') ? gunzipSync(readFileSync(l)) : readFileSync(l)));
const joined = parts.length === 1 ? parts[0]! : Buffer.concat(parts);
const bytes = joined.buffer.slice(joined.byteOffset, joined.byteOffset + joined.byteLength) as ArrayBuffer;
const name = logs.length === 1 ? logs[0]! : `${logs[0]!.replace(/\/[^/]*$/, '')} (${logs.length} joined)`;

const { registry, spent } = timedRegistry();

const mod = new WebAssembly.Module(readFileSync(wasmPath));
const state = new WorkerState({
  loadCore: async () => new WebAssembly.Instance(mod, {}).exports as unknown as CoreExports,
  loadBundle: async () => EMBEDDED_MECHANICS,
  registry,
  extensions: defaultExtensions,
});

const marks = new Map<string, number>();
let report: Extract<FromWorker, { type: 'report' }>['report'] | null = null;
const t0 = performance.now();
await runParse(state, bytes, (m) => {
  const at = performance.now() - t0;
  if (m.type === 'progress') marks.set(`${m.phase} ${m.ratio}`, at);
  else if (!marks.has(m.type)) marks.set(m.type, at);
  if (m.type === 'report') report = m.report;
});
if (!report || !state.current) throw new Error(`${name}: no report`);
const phases = new Map((report as { phases: { name: string; ms: number }[] }).phases.map((p) => [p.name, p.ms]));
const store: ColumnarEventStore = state.current.store;

// The floor's pass: every record's event, units, spell, amount and time, and every side value's name and
// integer slot (the hit point snapshots the analytics read live there). Cold first, as the analytics run.
let tp = performance.now();
const sink = onePass(store);
const passCold = performance.now() - tp;
const warm: number[] = [];
for (let r = 0; r < 5; r++) {
  tp = performance.now();
  if (onePass(store) !== sink) throw new Error('the pass is not repeatable');
  warm.push(performance.now() - tp);
}
tp = performance.now();
const clone = structuredClone(report);
const cloneMs = performance.now() - tp;
const reportBytes = JSON.stringify(clone).length;

// What fresh memory costs here: the first write into a new typed array pays the page faults the
// rewrite does not. 64 MiB is past the allocator's largest reuse threshold, so its pages are new.
const freshBytes = 64 * 2 ** 20;
const fresh = new Float64Array(freshBytes / 8);
tp = performance.now();
for (let k = 0; k < fresh.length; k++) fresh[k] = k;
const freshMs = performance.now() - tp;
tp = performance.now();
for (let k = 0; k < fresh.length; k++) fresh[k] = k + 1;
const rewriteMs = performance.now() - tp;

const mb = joined.length / 1e6;
const get = (k: string) => marks.get(k) ?? NaN;
const segment = phases.get('segment') ?? NaN;
const summary = get('summary 1') - get('summary 0');
const analytics = phases.get('analytics(all)') ?? NaN;
const reportBuild = get('report') - get('summary 1') - analytics;
const after = get('report') - get('segment 0');
const floor = passCold + cloneMs;
const f = (x: number) => x.toFixed(0);
console.log(`pipeline split, ${name}: ${mb.toFixed(1)} MB, ${store.count} records, ${report!.runs.length} runs, report JSON ${(reportBytes / 1e6).toFixed(1)} MB`);
console.log(
  `  read ${f(phases.get('read') ?? NaN)} ms, parse+views ${f(phases.get('parse+views') ?? NaN)} ms; after the parse: ` +
    `segment ${f(segment)}, summary ${f(summary)}, analytics(all) ${f(analytics)}, whole-log roster and the rest ${f(reportBuild)}; ` +
    `total after the parse ${f(after)} ms (${f((after / mb) * 100)} ms per 100 MB)`,
);
console.log(
  `  floor in this run: one pass over every record and side value ${f(passCold)} ms cold (warm min ${Math.min(...warm).toFixed(1)} ms) ` +
    `+ structured clone of the report ${f(cloneMs)} ms = ${f(floor)} ms; after the parse / floor ${(after / floor).toFixed(1)}×`,
);
console.log(
  `  fresh memory in this run: first write ${(freshMs / 64).toFixed(2)} ms per MiB, rewrite ${(rewriteMs / 64).toFixed(2)} ms per MiB ` +
    `(every new column an analytic fills pays the first)`,
);
const costly = Object.entries(spent).sort((x, y) => y[1].first + y[1].rest - (x[1].first + x[1].rest)).slice(0, 8);
console.log(
  `  slowest analytics (first call + later calls, ms): ` +
    costly.map(([id, e]) => `${id} ${f(e.first)}+${f(e.rest)}`).join(', '),
);
