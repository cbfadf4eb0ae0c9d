// Times what the parse worker does after the parse: pulls and runs, the summary over the whole log
// and every pull, then every registered analytic per run and pull, with roster and combatants.
// Before that, the death recap per run and per pull and the replay tracks per run, over rounds
// (the first round makes the recap's whole-store passes).
// Usage (through analytics.bench.sh): node analytics.bench.mjs <parser_core.wasm> <log>...
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { ColumnarEventStore } from '../packages/app/src/lib/analysis/store';
import { parseBytes, type CoreExports } from '../packages/app/src/lib/parser';
import { segmentPulls } from '../packages/app/src/lib/analysis/segments';
import { detectRuns } from '../packages/app/src/lib/analysis/runs';
import { buildSummary, createRegistry } from '../packages/app/src/lib/analysis/analytics';
import type { SourceCount } from '../packages/app/src/lib/analysis/analytics/event-counts';
import { buildCombatants, buildRoster, findLogOwner } from '../packages/app/src/lib/analysis/roster';
import { EMBEDDED_MECHANICS, spellTableFromBundle } from '../packages/app/src/lib/analysis/mechanics';
import { ReplayTracks } from '../packages/app/src/lib/analysis/replay';

const [wasmPath, ...logs] = process.argv.slice(2);
if (!wasmPath || logs.length === 0) {
  console.error('usage: analytics.bench.mjs <parser_core.wasm> <log>...');
  process.exit(2);
}
const core = new WebAssembly.Instance(new WebAssembly.Module(readFileSync(wasmPath)), {}).exports as unknown as CoreExports;
const registry = createRegistry();
const spellTable = spellTableFromBundle(EMBEDDED_MECHANICS);
const ROUNDS = 5;

/** Times `fn` over rounds: the first round, and the min and median of all. */
function rounds(fn: () => void): string {
  const times: number[] = [];
  for (let r = 0; r < ROUNDS; r++) {
    const t = performance.now();
    fn();
    times.push(performance.now() - t);
  }
  const sorted = [...times].sort((a, b) => a - b);
  return `first ${times[0]!.toFixed(0)} ms, min ${sorted[0]!.toFixed(0)} ms, median ${sorted[ROUNDS >> 1]!.toFixed(0)} ms`;
}

function countLines(bytes: Uint8Array, needle: string): number {
  const text = new TextDecoder().decode(bytes);
  let n = 0;
  for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) n++;
  return n;
}

const rows: Array<{ mb: number; ms: number }> = [];
for (const log of logs) {
  const bytes = readFileSync(log);
  parseBytes(core, bytes);
  const store = new ColumnarEventStore(core);
  const tSeg = performance.now();
  const segments = segmentPulls(store);
  const runs = detectRuns(store);
  const segMs = performance.now() - tSeg;
  const pulls = segments.filter((seg) => runs.some((run) => seg.startIdx >= run.startIdx && seg.endIdx <= run.endIdx));
  const recap = registry.get('deaths.recap')!;
  let deaths = 0;
  const recapRuns = rounds(() => {
    deaths = 0;
    for (const run of runs) {
      const v = recap.run({ store, segments, spellTable, range: { start: run.startIdx, end: run.endIdx } }) as { deaths: unknown[] };
      deaths += v.deaths.length;
    }
  });
  const recapPulls = rounds(() => {
    for (const seg of pulls) recap.run({ store, segments, spellTable, range: { start: seg.startIdx, end: seg.endIdx } });
  });
  let auras = 0;
  const tracks = rounds(() => {
    auras = 0;
    for (const run of runs) auras += ReplayTracks.build(store, { start: run.startIdx, end: run.endIdx }).aurasByUnit.size;
  });
  console.log(`${log}: deaths.recap over ${runs.length} runs (${deaths} deaths): ${recapRuns}`);
  console.log(`${log}: deaths.recap over ${pulls.length} pulls: ${recapPulls}`);
  console.log(`${log}: ReplayTracks.build over ${runs.length} runs (${auras} units with auras): ${tracks}`);

  const tSum = performance.now();
  buildSummary({ store, segments }, registry, { spellTable });
  const summaryMs = performance.now() - tSum;

  const t0 = performance.now();
  let calls = 0;
  for (const run of runs) {
    const ctx = { store, segments, spellTable, range: { start: run.startIdx, end: run.endIdx } };
    registry.run(ctx);
    calls++;
    for (const seg of segments) {
      if (seg.startIdx < run.startIdx || seg.endIdx > run.endIdx) continue;
      registry.run({ store, segments, spellTable, range: { start: seg.startIdx, end: seg.endIdx } });
      calls++;
    }
    buildRoster(store, ctx.range);
    buildCombatants(store, ctx.range);
  }
  findLogOwner(store);
  buildRoster(store);
  const ms = performance.now() - t0;

  // Check the answer: interrupts over the whole log against the text.
  const interrupts = registry.get('interrupts')!.run({ store, segments }) as SourceCount;
  const expected = countLines(bytes, '  SPELL_INTERRUPT,');
  if (interrupts.total !== expected) throw new Error(`interrupts ${interrupts.total} != ${expected} in the text`);
  const mb = bytes.length / 1e6;
  const afterParse = segMs + summaryMs + ms;
  rows.push({ mb, ms: afterParse });
  console.log(
    `${log}: ${mb.toFixed(1)} MB, ${store.count} records, ${runs.length} runs, ${segments.length} pulls, ` +
      `pulls+runs ${segMs.toFixed(0)} ms, summary ${summaryMs.toFixed(0)} ms, ` +
      `${registry.all().length} analytics × ${calls} ranges: ${ms.toFixed(0)} ms ` +
      `(all after the parse ${afterParse.toFixed(0)} ms, ${((afterParse / mb) * 100).toFixed(0)} ms per 100 MB)`,
  );
}
if (rows.length > 1) {
  const per = rows.map((r) => r.ms / r.mb);
  console.log(`ms per MB: ${per.map((p) => p.toFixed(2)).join(', ')} (linear growth keeps these close)`);
}
