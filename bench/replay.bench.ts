// Times the replay model as the parse worker builds it (tracks, then the builder, for every run) against
// a target of 1.5 s per 100 MB, and every ReplayModelView query at 1,000 random moments for every unit
// of the largest run against one animation frame (16 ms) per call. Each round lays a fresh store over
// the parsed log, so the whole-store passes are paid again as after a real parse.
// Usage (through replay.bench.sh): node replay.bench.mjs <parser_core.wasm> <log>
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { ColumnarEventStore, type ParserCoreExports } from '../packages/app/src/lib/analysis/store';
import { detectRuns } from '../packages/app/src/lib/analysis/runs';
import { ReplayModelBuilder, ReplayTracks, type ReplayModel } from '../packages/app/src/lib/analysis/replay';
import { ReplayModelView } from '../packages/app/src/lib/replay';

type Core = ParserCoreExports & { reset(): void; alloc(n: number): number; dealloc(p: number, n: number): void; parse(p: number, n: number): number };

const ROUNDS = 3;
const MOMENTS = 1000;

const [wasmPath, log] = process.argv.slice(2);
if (!wasmPath || !log) {
  console.error('usage: replay.bench.mjs <parser_core.wasm> <log>');
  process.exit(2);
}
const core = new WebAssembly.Instance(new WebAssembly.Module(readFileSync(wasmPath)), {}).exports as unknown as Core;

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return { min: s[0]!, median: s[Math.floor(s.length / 2)]!, max: s.at(-1)! };
};
const ms = (x: number) => (x < 10 ? x.toFixed(3) : x.toFixed(0));

const bytes = readFileSync(log);
core.reset();
const at = core.alloc(bytes.length);
if (at === 0 && bytes.length > 0) throw new Error('parser core is out of memory');
new Uint8Array(core.memory.buffer, at, bytes.length).set(bytes);
core.parse(at, bytes.length);
core.dealloc(at, bytes.length);
const runs = detectRuns(new ColumnarEventStore(core));
const mb = bytes.length / 1e6;

const reference: number[] = [];
const totals: number[] = [];
const perRun = runs.map(() => [] as number[]);
let largest: ReplayModel | null = null;
let largestSize = -1;
for (let round = 0; round < ROUNDS; round++) {
  const store = new ColumnarEventStore(core);
  // The in-run reference: one pass over the event-type column.
  let t = performance.now();
  const types = store.eventType;
  let sum = 0;
  for (let i = 0; i < store.count; i++) sum += types[i]!;
  reference.push(performance.now() - t);
  if (sum < 0) console.log(sum);
  const t0 = performance.now();
  runs.forEach((run, k) => {
    t = performance.now();
    const range = { start: run.startIdx, end: run.endIdx };
    const model = ReplayModelBuilder.build(ReplayTracks.build(store, range), store, null, range);
    perRun[k]!.push(performance.now() - t);
    if (round === 0 && run.endIdx - run.startIdx > largestSize) {
      largestSize = run.endIdx - run.startIdx;
      largest = structuredClone(model);
    }
  });
  totals.push(performance.now() - t0);
}

console.log(`${log}: ${mb.toFixed(1)} MB, ${runs.length} runs; ${ROUNDS} rounds`);
console.log(`  reference, one pass over the event-type column: min ${ms(stats(reference).min)} ms, median ${ms(stats(reference).median)} ms`);
runs.forEach((run, k) => {
  const s = stats(perRun[k]!);
  console.log(`  run ${k} (${run.endIdx - run.startIdx} records): min ${ms(s.min)} ms, median ${ms(s.median)} ms`);
});
const total = stats(totals);
console.log(`  tracks + builder, every run: min ${ms(total.min)} ms, median ${ms(total.median)} ms = ` +
  `${((total.median / mb) * 100).toFixed(0)} ms per 100 MB at the median (target ≤ 1500 ms per 100 MB)`);

if (largest) {
  const model: ReplayModel = largest;
  const view = new ReplayModelView(model);
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
  const span = Math.max(1, view.lastMs - view.firstMs);
  const moments = Array.from({ length: MOMENTS }, () => view.firstMs + random() * span);
  const unitIds = model.units.map((u) => u.unitId);
  const perUnit: Record<string, (u: number, t: number) => unknown> = {
    hpAt: (u, t) => view.hpAt(u, t),
    powerAt: (u, t) => view.powerAt(u, t),
    aurasAt: (u, t) => view.aurasAt(u, t),
    castAt: (u, t) => view.castAt(u, t),
    playerCastAt: (u, t) => view.playerCastAt(u, t),
    combatAggregate: (u, t) => view.combatAggregate(u, t),
    recentCombat: (u, t) => view.recentCombat(u, t),
    cooldownsAt: (u, t) => view.cooldownsAt(u, t),
    playerJournal: (u, t) => view.playerJournal(u, t),
    gcdRemaining: (u, t) => view.gcdRemaining(u, t),
    capacityAt: (u, t) => view.capacityAt(u, t),
    nameOf: (u) => view.nameOf(u),
  };
  const perMoment: Record<string, (t: number) => unknown> = {
    metersAt: (t) => view.metersAt(t),
    enemyCastFeed: (t) => view.enemyCastFeed(t),
    enemyCastsAround: (t) => view.enemyCastsAround(t),
    dispellableCategoriesAt: (t) => view.dispellableCategoriesAt(t),
    deathsBetween: (t) => view.deathsBetween(t - 1000, t),
  };
  const once: Record<string, () => unknown> = {
    interrupts: () => view.interrupts(),
    criticalWindows: () => view.criticalWindows(),
    journalSpellIds: () => view.journalSpellIds(),
  };
  console.log(`  queries on the largest run: ${model.units.length} units, ${MOMENTS} moments (target ≤ 16 ms per call)`);
  for (const [name, f] of Object.entries(once)) {
    let t = performance.now();
    f();
    const first = performance.now() - t;
    t = performance.now();
    f();
    console.log(`    ${name}: first ${ms(first)} ms (builds the list), then ${ms(performance.now() - t)} ms`);
  }
  for (const [name, f] of Object.entries(perUnit)) {
    const xs: number[] = [];
    for (const u of unitIds) for (const t of moments) {
      const t0 = performance.now();
      f(u, t);
      xs.push(performance.now() - t0);
    }
    const s = stats(xs);
    console.log(`    ${name}: median ${ms(s.median)} ms, max ${ms(s.max)} ms over ${xs.length} calls`);
  }
  for (const [name, f] of Object.entries(perMoment)) {
    const xs: number[] = [];
    for (const t of moments) {
      const t0 = performance.now();
      f(t);
      xs.push(performance.now() - t0);
    }
    const s = stats(xs);
    console.log(`    ${name}: median ${ms(s.median)} ms, max ${ms(s.max)} ms over ${xs.length} calls`);
  }
  // One frame of the replay: every per-unit query for five players plus the per-moment ones.
  const five = view.players().slice(0, 5).map((u) => u.unitId);
  const frames: number[] = [];
  for (const t of moments) {
    const t0 = performance.now();
    for (const u of five) for (const f of Object.values(perUnit)) f(u, t);
    for (const f of Object.values(perMoment)) f(t);
    frames.push(performance.now() - t0);
  }
  const f = stats(frames);
  console.log(`    one frame for ${five.length} players (all queries): median ${ms(f.median)} ms, max ${ms(f.max)} ms`);
}
