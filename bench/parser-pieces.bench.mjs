// The wasm core's first parse of a log, whole (the log copied into the module's memory, then parsed) beside in
// pieces (each piece copied into one small reused block and fed), each on a fresh instance in a fresh Node
// process, in interleaved rounds; in pieces also as the app's spare worker has it, after the warm-up parse of a
// MiB it runs before a log comes (the engine's optimized code already made, a few pages already there), and on the
// app's own road (the spare's whole warm-up, then its memory laid out for the sample's size or the log's); with
// BEFORE_WASM, that build's whole and piecewise parses and its first-ever road too (the reference from before a
// change, same rounds). Prints MB/s (copy included), CPU ms, page faults and the module's memory per byte of log,
// min and median, and each first parse beside its floor: the warm parse plus the fresh pages it needs.
// Usage: node bench/parser-pieces.bench.mjs WASM FILE [rounds] [BEFORE_WASM]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { parseInPieces, storeBytes, touchFresh } from './wasm-memory.mjs';

const WINDOW = Number(process.env.QM_PIECE_BYTES ?? 1024 * 1024);

if (process.env.QM_PIECES_CHILD) {
  const [wasmPath, file, mode] = process.argv.slice(2);
  let bytes = readFileSync(file);
  if (file.endsWith('.gz')) bytes = gunzipSync(bytes);
  // The log's own pages first read through once, untimed: a fresh read's buffer is not all resident, and its
  // faults are no part of the parse (the worker reads the file through one reused buffer).
  let seen = 0;
  for (let i = 0; i < bytes.length; i += 4096) seen += bytes[i];
  if (seen < 0) console.log(seen);
  const { instance } = await WebAssembly.instantiate(readFileSync(wasmPath), {});
  const x = instance.exports;
  if (mode === 'app-first' || mode === 'app-returning') {
    // The app's road: the spare's warm-up (the core's warm-up parse, then the warm-up log through the whole
    // pipeline WARM_UP_ROUNDS times; only the core's part of it runs here), then, still idle, its memory laid
    // out for the sample's size (a first-ever session) or this log's (a returning user whose last log it was).
    const road = await import(process.env.QM_APP_ROAD);
    const log = new TextEncoder().encode(road.warmUpLog(road.EMBEDDED_MECHANICS, road.WARM_UP_LOG_BYTES));
    road.warmUpCore(x, log);
    for (let round = 0; round < road.WARM_UP_ROUNDS; round++) {
      x.reset();
      parseInPieces(x, log, WINDOW);
    }
    x.reset();
    road.prepareCore(x, mode === 'app-first' ? Number(process.env.QM_SAMPLE_SIZE) : bytes.length, true);
    await new Promise((r) => setTimeout(r, 1000));
  }
  if (mode === 'warmed') {
    // as the worker's warm-up does (lib/parser's warmUpCore), then idle until the log comes
    const start = bytes.subarray(0, 1024 * 1024);
    const at = x.alloc(start.length);
    new Uint8Array(x.memory.buffer, at, start.length).set(start);
    x.parse(at, start.length);
    x.dealloc(at, start.length);
    x.reset();
    await new Promise((r) => setTimeout(r, 1000));
  }
  const initial = x.memory.buffer.byteLength;
  // the free memory the parse starts on, all of it written once already
  const resident = initial - Number(x.__heap_base?.value ?? 0);
  const parse = () => {
    x.reset();
    if (mode === 'whole') {
      const at = x.alloc(bytes.length);
      new Uint8Array(x.memory.buffer, at, bytes.length).set(bytes);
      const n = x.parse(at, bytes.length);
      x.dealloc(at, bytes.length);
      return n;
    }
    return parseInPieces(x, bytes, WINDOW);
  };
  const measure = () => {
    const rss = process.memoryUsage().rss;
    const c0 = process.cpuUsage();
    const f0 = process.resourceUsage().minorPageFault;
    const t0 = performance.now();
    const records = parse();
    const ms = performance.now() - t0;
    const c = process.cpuUsage(c0);
    return { records, ms, cpu: (c.user + c.system) / 1000, faults: process.resourceUsage().minorPageFault - f0, rss: process.memoryUsage().rss - rss };
  };
  const first = measure();
  const grown = x.memory.buffer.byteLength - initial;
  // the least a first parse must write beyond that memory: its store and the block the pieces go through
  const fresh = Math.max(0, storeBytes(x) + (mode === 'whole' ? bytes.length : WINDOW) - resident);
  const warm = measure();
  console.log(JSON.stringify({ first, warm, grown, fresh, size: bytes.length }));
  process.exit(0);
}

const [wasmPath, file, roundsArg, beforePath] = process.argv.slice(2);
if (!wasmPath || !file) {
  console.error('usage: node bench/parser-pieces.bench.mjs WASM FILE [rounds] [BEFORE_WASM]');
  process.exit(2);
}
const rounds = Math.max(1, Number(roundsArg ?? 5));
const kinds = [
  ...(beforePath
    ? [
        { name: 'before, whole', wasm: beforePath, mode: 'whole' },
        { name: 'before, pieces', wasm: beforePath, mode: 'pieces' },
      ]
    : []),
  { name: 'whole', wasm: wasmPath, mode: 'whole' },
  { name: 'in pieces', wasm: wasmPath, mode: 'pieces' },
  { name: 'pieces, warmed', wasm: wasmPath, mode: 'warmed' },
];
// The app's own road, from its code (bundled here): the spare's warm-up and layout before the log comes.
const roadDir = mkdtempSync(join(tmpdir(), 'quellmir-pieces-'));
const roadModule = join(roadDir, 'app-road.mjs');
let sampleSize = 0;
try {
  const { build } = await import('rolldown');
  await build({ input: fileURLToPath(new URL('./app-road.ts', import.meta.url)), platform: 'node', output: { file: roadModule, format: 'esm' }, logLevel: 'silent' });
  const { loadConfigFromFile } = await import('vite');
  const config = await loadConfigFromFile({ command: 'build', mode: 'production' }, fileURLToPath(new URL('../packages/app/vite.config.ts', import.meta.url)), undefined, 'silent');
  sampleSize = Number(JSON.parse(config?.config.define?.__QUELLMIR_SAMPLE_SIZE__ ?? '0')) || 0;
  kinds.push(
    { name: 'app, first-ever', wasm: wasmPath, mode: 'app-first', label: `the app's road, first-ever session: the spare's warm-up, memory laid out for the sample's ${(sampleSize / 1e6).toFixed(1)} MB` },
    { name: 'app, returning', wasm: wasmPath, mode: 'app-returning', label: "the app's road, returning user: the same, laid out for this log's size" },
  );
  if (beforePath) kinds.push({ name: 'before, app first-ever', wasm: beforePath, mode: 'app-first', label: "the earlier build on the app's road, first-ever session" });
} catch (err) {
  console.log(`pieces: the app's road skipped (${err instanceof Error ? err.message : err})`);
}
process.on('exit', () => rmSync(roadDir, { recursive: true, force: true }));
const runs = new Map(kinds.map((k) => [k.name, []]));
let size = 0;
const records = new Map();
for (let r = 0; r < rounds; r++) {
  for (const k of kinds) {
    const out = spawnSync(process.execPath, [fileURLToPath(import.meta.url), k.wasm, file, k.mode], {
      env: { ...process.env, QM_PIECES_CHILD: '1', QM_APP_ROAD: roadModule, QM_SAMPLE_SIZE: String(sampleSize) },
      encoding: 'utf8',
      maxBuffer: 1 << 20,
    });
    try {
      const got = JSON.parse(out.stdout.trim().split('\n').pop());
      size = got.size;
      records.set(k.name, got.first.records);
      runs.get(k.name).push(got);
    } catch {
      console.log(`pieces: ${k.name}: the child run failed: ${(out.stderr ?? '').trim().split('\n').pop()}`);
    }
  }
}
const min = (v) => Math.min(...v);
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const mb = size / 1e6;
const rate = (ms) => (mb / (ms / 1000)).toFixed(0);
console.log(`pieces: ${mb.toFixed(1)} MB, ${rounds} interleaved rounds, each parse a fresh instance in a fresh process; pieces of ${WINDOW} bytes`);
const same = new Set(records.values()).size <= 1;
console.log(`pieces: records ${[...records].map(([k, n]) => `${k} ${n}`).join(', ')}${same ? ' (equal)' : ' (DIFFER)'}`);
for (const k of kinds) {
  const v = runs.get(k.name);
  if (!v.length) continue;
  if (k.label) console.log(`pieces: ${k.name}: ${k.label}`);
  const first = v.map((g) => g.first.ms);
  const warm = v.map((g) => g.warm.ms);
  console.log(
    `pieces: ${k.name.padEnd(22)} first parse best ${rate(min(first))} MB/s, median ${rate(median(first))} MB/s; ` +
      `CPU ms median ${median(v.map((g) => g.first.cpu)).toFixed(0)}, page faults median ${median(v.map((g) => g.first.faults))}; ` +
      `memory grown ${(median(v.map((g) => g.grown)) / size).toFixed(2)} and resident growth ${(median(v.map((g) => g.first.rss)) / size).toFixed(2)} bytes per byte of log; ` +
      `warm best ${rate(min(warm))} MB/s, median ${rate(median(warm))} MB/s`,
  );
}

// The floor of a first parse in pieces on this machine: its warm parse plus touching, alone and fresh, as many
// pages as it grew resident (the store's; a first parse cannot skip them without narrower columns). Beside it
// the least such floor: the pages the store must take beyond the memory it started on (already written, by the
// warm-up and the layout), were not one page of that memory spent on a reserve's unwritten end.
for (const name of ['in pieces', 'pieces, warmed', 'app, first-ever', 'before, app first-ever', 'app, returning']) {
  const pieces = runs.get(name);
  if (!pieces?.length) continue;
  const resident = Math.max(0, median(pieces.map((g) => g.first.rss)));
  const least = median(pieces.map((g) => g.fresh ?? 0));
  const touch = [];
  const touchLeast = [];
  for (let r = 0; r < 3; r++) {
    touch.push(touchFresh(resident));
    touchLeast.push(touchFresh(least));
  }
  const warm = median(pieces.map((g) => g.warm.ms));
  const floor = warm + median(touch);
  const first = median(pieces.map((g) => g.first.ms));
  console.log(
    `pieces: first parse ${name} ${rate(first)} MB/s (median) beside its floor ${rate(floor)} MB/s = warm median ${warm.toFixed(0)} ms ` +
      `+ fresh memory alone ${median(touch).toFixed(0)} ms (the ${(resident / 1048576).toFixed(0)} MiB it made resident; best ${min(touch).toFixed(0)} ms); ` +
      `least ${rate(warm + median(touchLeast))} MB/s (the ${(least / 1048576).toFixed(0)} MiB its store needs beyond the memory it started on, ${median(touchLeast).toFixed(0)} ms)`,
  );
}
