// Times custom-metric evaluation in the parse worker: one rule of each kind over the largest run of
// a synthetic log, as the worker answers "evaluateMetrics" (normalising the rules, then evaluating).
// Usage (through metrics.bench.sh): node metrics.bench.mjs <parser_core.wasm> <log>
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { AnalyticsRegistry } from '../packages/app/src/lib/analysis/analytics/registry';
import { EMBEDDED_MECHANICS } from '../packages/app/src/lib/analysis/mechanics';
import type { ColumnarEventStore } from '../packages/app/src/lib/analysis/store';
import type { MetricsReport } from '../packages/app/src/lib/metrics/evaluate';
import type { FromWorker, RunReport } from '../packages/app/src/lib/workers/messages';
import { defaultExtensions } from '../packages/app/src/lib/workers/parse/extensions';
import { ParseWorker } from '../packages/app/src/lib/workers/parse/handler';
import type { CoreExports } from '../packages/app/src/lib/workers/parse/pipeline';

const REPEATS = 15;
const [wasmPath, logPath] = process.argv.slice(2);
if (!wasmPath || !logPath) {
  console.error('usage: metrics.bench.mjs <parser_core.wasm> <log>');
  process.exit(2);
}

const module = new WebAssembly.Module(readFileSync(wasmPath));
const sent: FromWorker[] = [];
const worker = new ParseWorker(
  {
    loadCore: async () => new WebAssembly.Instance(module, {}).exports as unknown as CoreExports,
    loadBundle: async () => EMBEDDED_MECHANICS,
    // The metrics need no analytics; leaving them out keeps the set-up short.
    registry: new AnalyticsRegistry(),
    extensions: defaultExtensions,
  },
  (m) => sent.push(m),
);

const bytes = readFileSync(logPath);
await worker.handle({ type: 'parse', payload: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) });
const report = sent.find((m) => m.type === 'report')?.report as RunReport | undefined;
if (!report) throw new Error(`parse failed: ${JSON.stringify(sent.filter((m) => m.type === 'error'))}`);
const store = worker.state.current!.store as ColumnarEventStore;

// The largest run in bytes: records are the log's lines, in order.
const lineStart: number[] = [0];
for (let k = 0; k < bytes.length; k++) if (bytes[k] === 10 && k + 1 < bytes.length) lineStart.push(k + 1);
const byteAt = (record: number) => (record < lineStart.length ? lineStart[record]! : bytes.length);
let runIndex = 0;
let runBytes = -1;
report.runs.forEach((r, k) => {
  const size = byteAt(r.run.endIdx) - byteAt(r.run.startIdx);
  if (size > runBytes) (runBytes = size), (runIndex = k);
});
const run = report.runs[runIndex]!.run;

// Subjects the run has: its most cast spell, its most applied aura, the first power type sampled.
const castId = store.eventTypeId('SPELL_CAST_SUCCESS');
const auraId = store.eventTypeId('SPELL_AURA_APPLIED');
const casts = new Map<number, number>();
const auras = new Map<number, number>();
let powerType = -1;
let castCount = 0;
for (let i = run.startIdx; i < run.endIdx; i++) {
  const t = store.eventType[i];
  if (t === castId && store.isPlayer(store.sourceGuid[i]!)) casts.set(store.spellId[i]!, (casts.get(store.spellId[i]!) ?? 0) + 1);
  else if (t === auraId) auras.set(store.spellId[i]!, (auras.get(store.spellId[i]!) ?? 0) + 1);
  if (powerType < 0 && i % 97 === 0) powerType = store.powerSnapshot(i)?.powerType ?? -1;
}
const top = (m: Map<number, number>) => [...m].sort((a, b) => b[1] - a[1])[0]![0];
const spell = top(casts);
const aura = top(auras);
for (let i = run.startIdx; i < run.endIdx; i++) if (store.eventType[i] === castId && store.spellId[i] === spell && store.isPlayer(store.sourceGuid[i]!)) castCount++;

let id = 0;
async function evaluate(rules: unknown[]): Promise<MetricsReport> {
  await worker.handle({ type: 'evaluateMetrics', id: ++id, rules, runIndex });
  const answer = sent.at(-1)!;
  // Kept answers would grow the heap and time the collector instead of the rules.
  sent.length = 0;
  if (answer.type !== 'metricsResult') throw new Error(JSON.stringify(answer));
  return answer.report as MetricsReport;
}

// Check the answer first: with an unreachable minimum every cast of the spell is a window (one at the
// very end of the run has no length), so the windows count the casts a plain loop counts.
const check = (await evaluate([{ id: 'check', subject: { kind: 'targets-hit', spellId: spell, minTargets: 1e9 }, target: 'players' }])).results[0]!;
if (check.windowCount < castCount - 1 || check.windowCount > castCount) throw new Error(`${check.windowCount} windows for ${castCount} casts`);

const rules: Record<string, unknown> = {
  resource: { kind: 'resource', powerType, cmp: '>=', value: 50 },
  aura: { kind: 'aura', spellId: aura, minStacks: 1 },
  'aura-missing': { kind: 'aura-missing', spellId: aura, inCombatOnly: true },
  cooldown: { kind: 'cooldown', spellId: spell, cooldownSeconds: 30, minIdleSeconds: 5 },
  charges: { kind: 'charges', spellId: spell, maxCharges: 2, rechargeSeconds: 20 },
  'targets-hit': { kind: 'targets-hit', spellId: spell, minTargets: 3 },
};

// In-run reference: one plain pass over the run's spell-id column, the least any rule can do.
const refTimes: number[] = [];
let sink = 0;
for (let k = 0; k < REPEATS; k++) {
  const t0 = performance.now();
  const col = store.spellId;
  for (let i = run.startIdx; i < run.endIdx; i++) sink += col[i]! === spell ? 1 : 0;
  refTimes.push(performance.now() - t0);
}

const per100 = (ms: number) => (ms / runBytes) * 1e8;
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
console.log(
  `${logPath}: ${(bytes.length / 1e6).toFixed(1)} MB, largest run #${runIndex} ${(runBytes / 1e6).toFixed(1)} MB, ` +
    `${run.endIdx - run.startIdx} records; spell ${spell} (${castCount} casts), aura ${aura}, power type ${powerType}; target "players"`,
);
console.log(`reference, one pass over the spell-id column: min ${Math.min(...refTimes).toFixed(2)} ms, median ${median(refTimes).toFixed(2)} ms (${sink > 0 ? 'checked' : 'empty'})`);
for (const [kind, subject] of Object.entries(rules)) {
  const times: number[] = [];
  let result = null as MetricsReport['results'][number] | null;
  for (let k = 0; k < REPEATS; k++) {
    const t0 = performance.now();
    result = (await evaluate([{ id: kind, label: kind, target: 'players', subject }])).results[0]!;
    times.push(performance.now() - t0);
  }
  const min = Math.min(...times);
  const med = median(times);
  console.log(
    `${kind.padEnd(12)} min ${min.toFixed(1).padStart(6)} ms, median ${med.toFixed(1).padStart(6)} ms; per 100 MB of run ` +
      `min ${per100(min).toFixed(1).padStart(6)}, median ${per100(med).toFixed(1).padStart(6)} ms (target 50); ${result!.windowCount} windows${result!.note ? `, note: ${result!.note}` : ''}`,
  );
}
