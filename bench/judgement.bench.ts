// Times the four judgement analytics (interrupt priority and accountability, avoidable damage, clutch
// plays) over every run and every pull, as the parse worker calls them, and all registered analytics
// against the worker's target of 1 s per 100 MB. Each round lays a fresh store over the parsed log,
// so the whole-store passes are paid again as after a real parse.
// Usage (through judgement.bench.sh): node judgement.bench.mjs <parser_core.wasm> <log>...
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { ColumnarEventStore, type ParserCoreExports } from '../packages/app/src/lib/analysis/store';
import { segmentPulls } from '../packages/app/src/lib/analysis/segments';
import { detectRuns } from '../packages/app/src/lib/analysis/runs';
import { createRegistry, type AnalyticsContext, type IndexRange } from '../packages/app/src/lib/analysis/analytics';
import { SpellTable } from '../packages/app/src/lib/analysis/mechanics';

type Core = ParserCoreExports & { reset(): void; alloc(n: number): number; dealloc(p: number, n: number): void; parse(p: number, n: number): number };

const ROUNDS = 5;
const JUDGEMENT = ['interrupts.priority', 'avoidableDamage', 'utility.clutch', 'interrupts.accountability'];
// The generator's enemy spells live in this reserved block.
const SYNTHETIC_SPELL_BASE = 9_000_000;

const [wasmPath, ...logs] = process.argv.slice(2);
if (!wasmPath || logs.length === 0) {
  console.error('usage: judgement.bench.mjs <parser_core.wasm> <log>...');
  process.exit(2);
}
const core = new WebAssembly.Instance(new WebAssembly.Module(readFileSync(wasmPath)), {}).exports as unknown as Core;
const registry = createRegistry();
const judgement = JUDGEMENT.map((id) => registry.get(id)!);

/**
 * A bench-only table over the generator's enemy spells: of the casts players interrupted, every other
 * one dangerous (the rest regular); of the enemy spells that hit players, every other one avoidable.
 */
function curatedTable(store: ColumnarEventStore): SpellTable {
  const interrupted = new Set<number>();
  for (const i of store.positionsOf(store.eventTypeId('SPELL_INTERRUPT'))) {
    const id = store.detailNumber(i, 'extraSpellId');
    if (id !== null && id >= SYNTHETIC_SPELL_BASE) interrupted.add(id);
  }
  const hits = new Set<number>();
  const { spellId, targetGuid } = store;
  for (const i of store.positionsOf(store.eventTypeId('SPELL_DAMAGE'))) {
    if (spellId[i]! >= SYNTHETIC_SPELL_BASE && store.isPlayer(targetGuid[i]!)) hits.add(spellId[i]!);
  }
  const overlay: Record<string, { interruptPriority?: 'dangerous'; avoidable?: boolean }> = {};
  [...interrupted].sort((a, b) => a - b).forEach((id, k) => k % 2 === 0 && (overlay[id] = { interruptPriority: 'dangerous' }));
  [...hits].sort((a, b) => a - b).forEach((id, k) => k % 2 === 0 && (overlay[id] = { ...overlay[id], avoidable: true }));
  return SpellTable.fromData({ spells: [...interrupted].map((id) => ({ spellId: id, interruptible: true })) }, { spells: overlay });
}

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return { min: s[0]!, median: s[Math.floor(s.length / 2)]! };
};
const fmt = (xs: number[]) => {
  const { min, median } = stats(xs);
  return `min ${min.toFixed(0)} ms, median ${median.toFixed(0)} ms`;
};

for (const log of logs) {
  const bytes = readFileSync(log);
  core.reset();
  const at = core.alloc(bytes.length);
  if (at === 0 && bytes.length > 0) throw new Error('parser core is out of memory');
  new Uint8Array(core.memory.buffer, at, bytes.length).set(bytes);
  core.parse(at, bytes.length);
  core.dealloc(at, bytes.length);
  const first = new ColumnarEventStore(core);
  const segments = segmentPulls(first);
  const runs = detectRuns(first);
  const ranges: IndexRange[] = [];
  for (const run of runs) {
    ranges.push({ start: run.startIdx, end: run.endIdx });
    for (const seg of segments) if (seg.startIdx >= run.startIdx && seg.endIdx <= run.endIdx) ranges.push({ start: seg.startIdx, end: seg.endIdx });
  }
  const mb = bytes.length / 1e6;
  const timed = Number.isFinite(first.ts[Math.floor(first.count / 2)]!);

  const reference: number[] = [];
  const fourMs: number[] = [];
  const byIdMs = new Map(JUDGEMENT.map((id) => [id, [] as number[]]));
  const allMs: number[] = [];
  let sample = '';
  for (let round = 0; round < ROUNDS; round++) {
    // The in-run reference: one pass over the event-type column.
    const store = new ColumnarEventStore(core);
    let t = performance.now();
    const types = store.eventType;
    let sum = 0;
    for (let i = 0; i < store.count; i++) sum += types[i]!;
    reference.push(performance.now() - t);
    if (sum < 0) console.log(sum);

    const table = curatedTable(store);
    const ctxs: AnalyticsContext[] = ranges.map((range) => ({ store, segments, range, spellTable: table }));
    const t0 = performance.now();
    for (const def of judgement) {
      t = performance.now();
      for (const ctx of ctxs) def.run(ctx);
      byIdMs.get(def.id)!.push(performance.now() - t);
    }
    fourMs.push(performance.now() - t0);

    // All registered analytics on another fresh store, as the worker runs them after a parse.
    const fresh = new ColumnarEventStore(core);
    const freshTable = curatedTable(fresh);
    t = performance.now();
    let last: unknown;
    for (const range of ranges) last = registry.run({ store: fresh, segments, range, spellTable: freshTable });
    allMs.push(performance.now() - t);
    if (round === 0) {
      const r = registry.run({ store: fresh, segments, range: ranges[0], spellTable: freshTable });
      const v = (id: string) => r.find((x) => x.id === id)!.value as Record<string, unknown>;
      const p = v('interrupts.priority') as { total: number; byPriority: { dangerous: { success: number; missed: number } } };
      const a = v('interrupts.accountability') as { dangerousCompleted: number; players: { missed: number | null }[] };
      const av = v('avoidableDamage') as { totalAvoidable: number };
      const c = v('utility.clutch') as { plays: unknown[] };
      sample = `first run: ${p.total} interrupts (${p.byPriority.dangerous.success} dangerous, ${p.byPriority.dangerous.missed} dangerous missed), ` +
        `${a.dangerousCompleted} dangerous completed, ${a.players.length} damage dealers listed, ` +
        `${a.players.filter((x) => x.missed === null).length} with readiness open, ` +
        `avoidable ${av.totalAvoidable.toFixed(0)}, ${c.plays.length} clutch plays`;
      void last;
    }
  }
  const per100 = (ms: number) => ((ms / mb) * 100).toFixed(0);
  console.log(`${log}: ${mb.toFixed(1)} MB, ${first.count} records, ${timed ? 'times' : 'no times (stamps without a year)'}, ` +
    `${runs.length} runs + ${ranges.length - runs.length} pulls = ${ranges.length} contexts; ${ROUNDS} rounds`);
  console.log(`  reference, one pass over the event-type column: ${fmt(reference)}`);
  for (const [id, xs] of byIdMs) console.log(`  ${id}: ${fmt(xs)}`);
  console.log(`  the four together: ${fmt(fourMs)} (${per100(stats(fourMs).median)} ms per 100 MB)`);
  console.log(`  all ${registry.all().length} registered analytics: ${fmt(allMs)} = ${per100(stats(allMs).median)} ms per 100 MB at the median ` +
    `(target ≤ 1000 ms per 100 MB)`);
  console.log(`  ${sample}`);
}
