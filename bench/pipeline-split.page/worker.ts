// The parse worker's pipeline as the worker runs it, with each analytic's own time (first call apart
// from later ones) and the floor any analytics of this report must pay, measured after it in the same
// worker: one pass over every record's columns and side values, and one structured clone of the report.
import { EMBEDDED_MECHANICS } from '../../packages/app/src/lib/analysis/mechanics';
import { defaultExtensions } from '../../packages/app/src/lib/workers/parse/extensions';
import { runParse, WorkerState } from '../../packages/app/src/lib/workers/parse/pipeline';
import { copyPayloadIn, instantiateCore, parseInput, payloadSize, reserveInput, warmUpCore } from '../../packages/app/src/lib/parser';
import { WARM_UP_LOG_BYTES, warmUpLog } from '../../packages/app/src/lib/workers/parse/warm-up-log';
import { ColumnarEventStore as Store } from '../../packages/app/src/lib/analysis/store';
import { buildHpTimeline } from '../../packages/app/src/lib/analysis/analytics/hp-timeline';
import { UnitEventIndex } from '../../packages/app/src/lib/analysis/analytics/unit-event-index';
import { AnalysisCache } from '../../packages/app/src/lib/analysis/analytics/analysis-cache';
import { meleeTwins } from '../../packages/app/src/lib/analysis/analytics/helpers';
import { detectRuns } from '../../packages/app/src/lib/analysis/runs';
import { forcesNpcIds, segmentPulls } from '../../packages/app/src/lib/analysis/segments';
import type { ColumnarEventStore } from '../../packages/app/src/lib/analysis/store';
import { onePass, timedRegistry } from '../split-probes';

const { registry, spent } = timedRegistry();

const module = fetch('/core.wasm').then(async (r) => WebAssembly.compile(await r.arrayBuffer()));
const state = new WorkerState({
  loadCore: async () => instantiateCore(await module),
  loadBundle: async () => EMBEDDED_MECHANICS,
  registry,
  extensions: defaultExtensions,
});
void state.core();

// Parse only, then each whole-store index the analytics share built once, cold, in this fresh worker.
async function pieces(blob: Blob): Promise<void> {
  const core = await state.core();
  core.reset();
  const n = payloadSize(blob);
  const address = reserveInput(core, n);
  await copyPayloadIn(core, address, blob, () => {});
  parseInput(core, address, n);
  const store = new Store(core);
  const ms: Record<string, number> = {};
  const time = (name: string, f: () => unknown) => {
    const t = performance.now();
    f();
    ms[name] = performance.now() - t;
  };
  time('hp timeline', () => buildHpTimeline(store));
  time('unit events', () => UnitEventIndex.build(store));
  time('pet owners', () => store.petOwners());
  time('melee twins', () => meleeTwins(store));
  // The damage and healing sums in the order the pipeline asks for them: every pull, then the whole log and
  // each run (joined from the pulls inside).
  const pulls = segmentPulls(store, { enemyNpcIds: forcesNpcIds(EMBEDDED_MECHANICS.enemies) });
  const runs = detectRuns(store);
  const cache = AnalysisCache.for(store);
  time('range sums', () => {
    for (const p of pulls) cache.rangeTotals(p.startIdx, p.endIdx);
    cache.rangeTotals(0, store.count);
    for (const r of runs) cache.rangeTotals(r.startIdx, r.endIdx);
  });
  time('one pass', () => onePass(store));
  postMessage({ type: 'pieces', ms });
}

// As a waiting spare warms up in the app: the core's parse once on the generated warm-up log, then the
// whole pipeline on it twice, the core's memory grown between, in a state of its own whose messages go
// nowhere, the core left empty.
async function appWarmUp(): Promise<void> {
  const core = await state.core();
  const bytes = new TextEncoder().encode(warmUpLog(EMBEDDED_MECHANICS, WARM_UP_LOG_BYTES));
  warmUpCore(core, bytes);
  await new Promise((resolve) => setTimeout(resolve, 0));
  const own = new WorkerState({ ...state.deps, loadCore: () => state.core() });
  try {
    await runParse(own, bytes.buffer, () => {});
    own.forget();
    await new Promise((resolve) => setTimeout(resolve, 0));
    core.reset();
    core.memory.grow(1);
    await runParse(own, bytes.buffer, () => {});
    // The floor's own pass warmed up alike.
    if (own.current) onePass(own.current.store);
  } finally {
    own.forget();
    core.reset();
  }
  postMessage({ type: 'bench' });
}

self.onmessage = async (e: MessageEvent) => {
  if (e.data?.pieces) return void pieces(e.data.blob);
  if (e.data?.appWarmUp) return void appWarmUp().catch((err) => postMessage({ type: 'error', message: String(err) }));
  for (const id of Object.keys(spent)) delete spent[id];
  const marks: Record<string, number> = {};
  let report: unknown = null;
  let phases: unknown = null;
  const t0 = performance.now();
  try {
    await runParse(state, e.data, (m) => {
      const at = performance.now() - t0;
      const key = m.type === 'progress' ? `${m.phase} ${m.ratio}` : m.type;
      marks[key] ??= at;
      if (m.type === 'report') {
        report = m.report;
        phases = m.report.phases;
      }
      postMessage(m);
      if (m.type !== 'progress') marks[`${m.type} posted`] ??= performance.now() - t0;
    });
  } catch (err) {
    postMessage({ type: 'error', message: String(err) });
    return;
  }
  const store = state.current!.store;
  let t = performance.now();
  onePass(store);
  const passCold = performance.now() - t;
  // The clone's best of three too: a collection of the parse's garbage can land inside any one of them.
  let cloneMs = Infinity;
  for (let k = 0; k < 3; k++) {
    t = performance.now();
    structuredClone(report);
    cloneMs = Math.min(cloneMs, performance.now() - t);
  }
  // The first pass can run in baseline code while the optimising compiler works through the queue of
  // everything that became hot meanwhile (after a warm-up the first pass took 100-240 ms, later ones
  // 4-16 ms, and with compiling on the main thread the first took 12-17 ms): the floor takes the best.
  let passBest = passCold;
  for (let k = 0; k < 3; k++) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    t = performance.now();
    onePass(store);
    passBest = Math.min(passBest, performance.now() - t);
  }
  postMessage({ type: 'bench', marks, phases, spent, passCold, passBest, cloneMs, records: store.count, origin: performance.timeOrigin + t0 });
};
