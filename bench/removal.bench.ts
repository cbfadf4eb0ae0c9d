// Times every registered analytic per run and per pull, and the removal discoveries, on the synthetic logs.
// A bench-only table curates the generator's synthetic debuffs (its hexes are dangerous magic debuffs, its
// siphons healing absorbs) on top of the shipped bundle, so the removal paths have work to do.
// Usage (through removal.bench.sh): node removal.bench.mjs <parser_core.wasm> <rounds> <log>...
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { ColumnarEventStore, type ParserCoreExports } from '../packages/app/src/lib/analysis/store';
import { segmentPulls } from '../packages/app/src/lib/analysis/segments';
import { detectRuns } from '../packages/app/src/lib/analysis/runs';
import { createRegistry, type AnalyticsContext } from '../packages/app/src/lib/analysis/analytics';
import type { RemovalValue } from '../packages/app/src/lib/analysis/analytics/removal';
import { EMBEDDED_MECHANICS, SpellTable, type DebuffInfo, type SpellFacts } from '../packages/app/src/lib/analysis/mechanics';
import { findDiscoveries } from '../packages/app/src/lib/analysis/discoveries';

type Core = ParserCoreExports & { reset(): void; alloc(n: number): number; dealloc(p: number, n: number): void; parse(p: number, n: number): number };

const [wasmPath, roundsArg, ...logs] = process.argv.slice(2);
const rounds = Math.max(1, Number(roundsArg) || 3);
if (!wasmPath || logs.length === 0) {
  console.error('usage: removal.bench.mjs <parser_core.wasm> <rounds> <log>...');
  process.exit(2);
}
const core = new WebAssembly.Instance(new WebAssembly.Module(readFileSync(wasmPath)), {}).exports as unknown as Core;
const registry = createRegistry();

function parse(bytes: Uint8Array): ColumnarEventStore {
  core.reset();
  const at = core.alloc(bytes.length);
  if (at === 0 && bytes.length > 0) throw new Error('parser core is out of memory');
  new Uint8Array(core.memory.buffer, at, bytes.length).set(bytes);
  core.parse(at, bytes.length);
  const store = new ColumnarEventStore(core);
  core.dealloc(at, bytes.length);
  return store;
}

/** The shipped bundle plus the synthetic debuffs found in this log, curated as a curator would. */
function benchTable(store: ColumnarEventStore): { table: SpellTable; hexes: Set<number> } {
  const debuffs: Record<string, DebuffInfo> = {};
  const facts: Record<string, SpellFacts> = { ...EMBEDDED_MECHANICS.facts };
  const hexes = new Set<number>();
  for (const [spellId] of store.spellNameById) {
    const name = store.spellName(spellId);
    if (name === 'Synthetic Hex') {
      hexes.add(spellId);
      debuffs[spellId] = { priority: 'dangerous', name, removableBy: ['magic'] };
      facts[spellId] = { name, durationSeconds: 6 };
    } else if (name === 'Synthetic Siphon') {
      debuffs[spellId] = { priority: 'dangerous', name, removableBy: ['healing-absorb'] };
      facts[spellId] = { name, durationSeconds: 8 };
    }
  }
  const b = EMBEDDED_MECHANICS;
  const table = SpellTable.fromData(b.seed, b.overlay, { categories: b.categories, removers: b.removers, debuffs: { ...b.debuffs, Synthetic: debuffs } }, { facts });
  return { table, hexes };
}

function lineCount(bytes: Uint8Array): number {
  let n = 0;
  for (let i = 0; i < bytes.length; i++) if (bytes[i] === 10) n++;
  return n;
}

const stat = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return { min: s[0]!, median: s[Math.floor((s.length - 1) / 2)]! };
};
const fmt = (xs: number[]) => {
  const { min, median } = stat(xs);
  return `min ${min.toFixed(0).padStart(5)} ms, median ${median.toFixed(0).padStart(5)} ms`;
};

for (const log of logs) {
  const bytes = readFileSync(log);
  const mb = bytes.length / 1e6;
  const perAnalytic = new Map<string, number[]>();
  const discoveries: number[] = [];
  const totals: number[] = [];
  const reference: number[] = [];
  let shape = '';
  for (let round = 0; round < rounds; round++) {
    // A fresh store each round, so every whole-store pass is paid again as in a real parse.
    const store = parse(bytes);
    const segments = segmentPulls(store);
    const runs = detectRuns(store);
    const { table, hexes } = benchTable(store);
    const contexts: AnalyticsContext[] = [];
    for (const run of runs) {
      contexts.push({ store, segments, spellTable: table, range: { start: run.startIdx, end: run.endIdx } });
      for (const seg of segments) {
        if (seg.startIdx >= run.startIdx && seg.endIdx <= run.endIdx) contexts.push({ store, segments, spellTable: table, range: { start: seg.startIdx, end: seg.endIdx } });
      }
    }
    if (round === 0) {
      // The answer first: every generated dispel of a hex (always written before the hex's removal) is a
      // removal by that dispel. A hex on a player who died is never written as removed, so the next dispel
      // on that player counts for it too: never fewer removals than dispels, never more than applications.
      const text = new TextDecoder().decode(bytes);
      const byDispel = new Map<number, number>();
      let dispelled = 0;
      for (const line of text.match(/ {2}SPELL_DISPEL,.*,DEBUFF\r?$/gm) ?? []) {
        const f = line.split(',');
        if (!hexes.has(Number(f[12]))) continue;
        byDispel.set(Number(f[9]), (byDispel.get(Number(f[9])) ?? 0) + 1);
        dispelled++;
      }
      const whole = registry.get('removal.cleanse')!.run({ store, segments, spellTable: table }) as RemovalValue;
      for (const [spell, count] of byDispel) {
        const got = whole.byRemover.find((r) => r.spellId === spell)?.count ?? 0;
        if (got < count) throw new Error(`removal.cleanse credits ${spell} with ${got} removals, the text has ${count} dispels`);
      }
      if (whole.overall.removed > whole.overall.applied) throw new Error('removal.cleanse removed more than was applied');
      shape = `${store.count} records, ${runs.length} runs, ${contexts.length - runs.length} pulls, ${dispelled} hex dispels`;
    }
    let total = 0;
    for (const def of registry.all()) {
      const t = performance.now();
      for (const ctx of contexts) def.run(ctx);
      const ms = performance.now() - t;
      total += ms;
      (perAnalytic.get(def.id) ?? perAnalytic.set(def.id, []).get(def.id)!).push(ms);
    }
    const t = performance.now();
    findDiscoveries(store, table);
    const dms = performance.now() - t;
    discoveries.push(dms);
    totals.push(total + dms);
    const r = performance.now();
    lineCount(bytes);
    reference.push(performance.now() - r);
  }
  console.log(`${log}: ${mb.toFixed(1)} MB, ${shape}; ${rounds} rounds`);
  for (const [id, xs] of perAnalytic) console.log(`  ${id.padEnd(28)} ${fmt(xs)}`);
  console.log(`  ${'(removal discoveries)'.padEnd(28)} ${fmt(discoveries)}`);
  const { min, median } = stat(totals);
  console.log(`  ${'total'.padEnd(28)} ${fmt(totals)}  = ${((min / mb) * 100).toFixed(0)} / ${((median / mb) * 100).toFixed(0)} ms per 100 MB (target 1000)`);
  console.log(`  ${'reference: count the lines'.padEnd(28)} ${fmt(reference)}`);
}
