// The wasm parser core under Node: the first parse on a new instance and several warm ones, as
// MB/s and as a ratio to a plain line count of the same bytes built with the same wasm flags;
// the module's memory per byte of log; the warm parse on each of a few processors, beside the native
// parse of the same bytes on the same processor (bench/parser_bench beside LINE_COUNT_WASM, when built);
// then the same in headless Chromium (parser.bench.chromium.mjs;
// QM_PARSER_BENCH_CHROMIUM=0 leaves it out). Usage: node bench/parser.bench.mjs WASM FILE [rounds] [LINE_COUNT_WASM]
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { moduleMemory, storeBytes, touchFresh } from './wasm-memory.mjs';

const [wasmPath, file, roundsArg, countPathArg] = process.argv.slice(2);
if (!wasmPath || !file) {
  console.error('usage: node bench/parser.bench.mjs WASM FILE [rounds] [LINE_COUNT_WASM]');
  process.exit(2);
}
const rounds = Math.max(1, Number(roundsArg ?? 5));
let bytes = readFileSync(file);
if (file.endsWith('.gz')) bytes = gunzipSync(bytes);
const mb = bytes.length / 1e6;

// A child run (see "by processor" below): a first parse, then warm rounds each right after a line
// count, printed as JSON for the parent.
const child = process.env.QM_PARSER_BENCH_CHILD === '1';

const { instance } = await WebAssembly.instantiate(readFileSync(wasmPath), {});
const x = instance.exports;
const initial = x.memory.buffer.byteLength;

// The reference, when its module was built (build/<dir>/bench/line_count.wasm).
const countPath = countPathArg ?? join(dirname(wasmPath), '..', 'bench', 'line_count.wasm');
let countLines = null;
if (existsSync(countPath)) {
  const lc = (await WebAssembly.instantiate(readFileSync(countPath), {})).instance.exports;
  const at = lc.room(bytes.length);
  new Uint8Array(lc.memory.buffer, at, bytes.length).set(bytes);
  countLines = () => lc.count_lines(at, bytes.length);
}

function parseOnce() {
  x.reset();
  const at = x.alloc(bytes.length);
  if (bytes.length && !at) throw new Error('out of memory for the input');
  new Uint8Array(x.memory.buffer, at, bytes.length).set(bytes);
  const rss = process.memoryUsage().rss;
  const c0 = process.cpuUsage();
  const f0 = process.resourceUsage().minorPageFault;
  const t0 = performance.now();
  const n = x.parse(at, bytes.length);
  const ms = performance.now() - t0;
  const c = process.cpuUsage(c0);
  const cpu = (c.user + c.system) / 1000;
  const faults = process.resourceUsage().minorPageFault - f0;
  // The pages the parse touched for the first time: its store, on a fresh instance.
  const touched = Math.max(0, process.memoryUsage().rss - rss);
  x.dealloc(at, bytes.length);
  return { n, ms, cpu, faults, touched };
}

const min = (v) => Math.min(...v);
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const first = parseOnce();
if (child) {
  const ref = [];
  const parse = [];
  for (let r = 0; r < rounds; r++) {
    const t0 = performance.now();
    countLines?.();
    ref.push(performance.now() - t0);
    parse.push(parseOnce().ms);
  }
  console.log(JSON.stringify({ ref, parse }));
  process.exit(0);
}
// The fresh-memory floor is measured on as many pages as the first parse touched.
const touched = first.touched;
const forced = bytes.length + storeBytes(x);
const kinds = new Uint8Array(x.memory.buffer, x.col_record_kind_ptr(), first.n);
let errors = 0;
for (const k of kinds) errors += k === 0 ? 1 : 0;
const warm = [];
const warmCpu = [];
const warmFaults = [];
const ref = [];
for (let r = 0; r < rounds; r++) {
  if (countLines) {
    const t0 = performance.now();
    countLines();
    ref.push(performance.now() - t0);
  }
  const w = parseOnce();
  warm.push(w.ms);
  warmCpu.push(w.cpu);
  warmFaults.push(w.faults);
}
const grown = x.memory.buffer.byteLength - initial;
const touch = [];
const touchCpu = [];
let touchFaults = 0;
for (let r = 0; r < 3; r++) {
  const c0 = process.cpuUsage();
  const f0 = process.resourceUsage().minorPageFault;
  touch.push(touchFresh(touched));
  touchFaults = process.resourceUsage().minorPageFault - f0;
  const c = process.cpuUsage(c0);
  touchCpu.push((c.user + c.system) / 1000);
}
// Its own instance: the memory above was reused by the warm rounds.
const fresh = await moduleMemory(readFileSync(wasmPath), bytes);
const rate = (ms) => (mb / (ms / 1000)).toFixed(0);
const vsRef = (ms) => (ref.length ? `, ${(ms / median(ref)).toFixed(1)} x line count (medians)` : '');
console.log(`wasm:   ${mb.toFixed(1)} MB, ${first.n} records (${errors} errors), ${rounds} rounds`);
if (ref.length) console.log(`wasm:   line count (ref)     best ${rate(min(ref))} MB/s, median ${rate(median(ref))} MB/s`);
else console.log('wasm:   line count (ref)     line_count.wasm not built');
// The first parse's floor: the warm parse plus touching, alone, as much fresh memory as it touched (its store).
const floorMs = median(warm) + median(touch);
console.log(
  `wasm:   parse, first         ${rate(first.ms)} MB/s${vsRef(first.ms)}; floor ${rate(floorMs)} MB/s = warm median ${median(warm).toFixed(0)} ms ` +
    `+ fresh memory alone ${median(touch).toFixed(0)} ms (the ${(touched / 1048576).toFixed(0)} MiB it touched), against ${first.ms.toFixed(0)} ms`,
);
console.log(`wasm:   parse, warm          best ${rate(min(warm))} MB/s, median ${rate(median(warm))} MB/s${vsRef(median(warm))}`);
console.log(`wasm:   fresh memory alone   ${(touched / 1048576).toFixed(0)} MiB grown and touched: best ${min(touch).toFixed(0)} ms, median ${median(touch).toFixed(0)} ms`);
// CPU time (user + system; a page fault here is charged to both) holds steadier than wall time on a shared machine.
console.log(
  `wasm:   CPU ms               first parse ${first.cpu.toFixed(0)}, warm median ${median(warmCpu).toFixed(0)}, fresh memory alone median ${median(touchCpu).toFixed(0)}; ` +
    `first − warm ${(first.cpu - median(warmCpu)).toFixed(0)}; page faults: first parse ${first.faults}, warm median ${median(warmFaults)}, fresh memory alone ${touchFaults}`,
);
console.log(`wasm:   memory ${(grown / bytes.length).toFixed(2)} bytes per byte of log (input included); one fresh instance ${(fresh.grown / bytes.length).toFixed(2)}`);
console.log(`wasm:   memory floor ${(forced / bytes.length).toFixed(2)} bytes per byte: the log in the module's memory (1.00) + the store at its column widths (${((forced - bytes.length) / bytes.length).toFixed(2)}); fed in pieces, ${(fresh.forced / bytes.length).toFixed(2)}: the block (${(fresh.held / bytes.length).toFixed(2)}) + the store`);

// On a shared machine a process tends to stay on one processor, and processors run at different speeds
// while others' work comes and goes, so all of one process's warm rounds can be slow together (within a
// process the rounds agree: the engine has tiered the module up after the first parse, and the rounds
// make no garbage). So the warm parse is also run in a fresh process on each of a few processors in
// turn (pinned where `taskset` exists), each round right after a line count in the same process.
const cpus = availableParallelism();
const pin = spawnSync('taskset', ['-c', '0', 'true']).status === 0;
const picked = [...new Set([0, 1, 2, 3].map((k) => Math.floor((k * cpus) / 4)))];
// The native warm parse of the same bytes on the same processor, right after the wasm child there: the
// processor's own speed, so a slow processor's wasm figure can be read against it.
const nativeBin = join(dirname(countPath), 'parser_bench');
const nativeOn = (cpu) => {
  if (!pin || !existsSync(nativeBin)) return null;
  const r = spawnSync('taskset', ['-c', String(cpu), nativeBin, file, '2'], { encoding: 'utf8' });
  const m = /native: parse, warm +cpu +best [\d.]+ MB\/s, median ([\d.]+) MB\/s/.exec(r.stdout ?? '');
  return m ? Number(m[1]) : null;
};
const byCpu = [];
for (const cpu of picked) {
  const args = [fileURLToPath(import.meta.url), wasmPath, file, '2', countPath];
  const cmd = pin ? ['taskset', ['-c', String(cpu), process.execPath, ...args]] : [process.execPath, args];
  const r = spawnSync(cmd[0], cmd[1], { env: { ...process.env, QM_PARSER_BENCH_CHILD: '1' }, encoding: 'utf8' });
  try {
    const { ref: cr, parse } = JSON.parse(r.stdout.trim().split('\n').pop());
    byCpu.push({ cpu, ms: median(parse), ratio: median(parse.map((p, i) => p / cr[i])), native: nativeOn(cpu) });
  } catch {
    console.log(`wasm:   parse, warm on processor ${cpu}: the child run failed`);
  }
}
if (byCpu.length) {
  const [label, labels] = pin ? ['processor', 'processors'] : ['process', 'processes'];
  console.log(`wasm:   parse, warm by ${label} (MB/s) ${byCpu.map((b) => `${b.cpu}: ${rate(b.ms)}`).join(', ')}`);
  const ms = byCpu.map((b) => b.ms);
  const ratios = byCpu.map((b) => b.ratio);
  console.log(
    `wasm:   parse, warm on ${byCpu.length} ${labels}  best ${rate(min(ms))} MB/s, median ${rate(median(ms))} MB/s, ` +
      `${median(ratios).toFixed(1)} x line count (median of each ${label}'s pairs)`,
  );
  const paired = byCpu.filter((b) => b.native);
  if (paired.length) {
    const share = paired.map((b) => mb / (b.ms / 1000) / b.native);
    console.log(
      `wasm:   parse, warm beside native on the same processor (MB/s, wasm / native) ` +
        `${paired.map((b) => `${b.cpu}: ${rate(b.ms)} / ${b.native.toFixed(0)}`).join(', ')}; ` +
        `wasm at ${median(share).toFixed(2)} x native (median; ${min(share).toFixed(2)}–${Math.max(...share).toFixed(2)})`,
    );
  }
}

// The same module in headless Chromium, where the app's page runs it (its own engine and tiers).
if (process.env.QM_PARSER_BENCH_CHROMIUM !== '0') {
  const page = join(dirname(fileURLToPath(import.meta.url)), 'parser.bench.chromium.mjs');
  spawnSync(process.execPath, [page, wasmPath, file, String(rounds), countPath], { stdio: 'inherit' });
}
