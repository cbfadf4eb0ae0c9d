// The wasm parser core in headless Chromium, the engine family the app's page runs in: the first parse on a
// new instance beside its floor (the warm parse plus as much fresh memory alone), then warm parses, each
// right after a plain line count of the same bytes (line_count.wasm, built with the module's flags) in the
// same page. Usage: node bench/parser.bench.chromium.mjs WASM FILE [rounds] [LINE_COUNT_WASM]
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { serveDir } from './static-server.mjs';

const [wasmPath, file, roundsArg, countPathArg] = process.argv.slice(2);
if (!wasmPath || !file) {
  console.error('usage: node bench/parser.bench.chromium.mjs WASM FILE [rounds] [LINE_COUNT_WASM]');
  process.exit(2);
}
const chromiumPath = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';
if (!existsSync(chromiumPath)) {
  console.log(`chromium: not run (no browser at ${chromiumPath})`);
  process.exit(0);
}
const rounds = Math.max(1, Number(roundsArg ?? 5));
const countPath = countPathArg ?? join(dirname(wasmPath), '..', 'bench', 'line_count.wasm');
let bytes = readFileSync(file);
if (file.endsWith('.gz')) bytes = gunzipSync(bytes);

// Runs in the page. Memory freed by one instance is not reused by the next, so the first parse gets
// its own instance, and the fresh-memory floor its own memory.
async function measure({ rounds, withCount }) {
  const log = new Uint8Array(await (await fetch('/log')).arrayBuffer());
  const module = await WebAssembly.compile(await (await fetch('/parser_core.wasm')).arrayBuffer());
  const median = (v) => {
    const s = [...v].sort((a, b) => a - b);
    return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  };
  const parseOnce = (x) => {
    x.reset();
    const at = x.alloc(log.length);
    if (log.length && !at) throw new Error('out of memory for the input');
    new Uint8Array(x.memory.buffer, at, log.length).set(log);
    const t0 = performance.now();
    const n = x.parse(at, log.length);
    const ms = performance.now() - t0;
    x.dealloc(at, log.length);
    return { n, ms };
  };
  let countLines = null;
  if (withCount) {
    const lc = (await WebAssembly.instantiate(await (await fetch('/line_count.wasm')).arrayBuffer(), {})).instance.exports;
    const at = lc.room(log.length);
    new Uint8Array(lc.memory.buffer, at, log.length).set(log);
    countLines = () => lc.count_lines(at, log.length);
  }
  const x = (await WebAssembly.instantiate(module, {})).exports;
  const before = x.memory.buffer.byteLength;
  const first = parseOnce(x);
  const grown = x.memory.buffer.byteLength - before;
  // the engine's optimised code is ready only for calls made after it is built
  parseOnce(x);
  const warm = [];
  const ref = [];
  for (let r = 0; r < rounds; r++) {
    if (countLines) {
      const t0 = performance.now();
      countLines();
      ref.push(performance.now() - t0);
    }
    warm.push(parseOnce(x).ms);
  }
  const touch = [];
  for (let r = 0; r < 3; r++) {
    const pages = Math.ceil(grown / 65536);
    const t0 = performance.now();
    const memory = new WebAssembly.Memory({ initial: 1, maximum: pages + 1 });
    memory.grow(pages);
    const u8 = new Uint8Array(memory.buffer);
    for (let i = 65536; i < u8.length; i += 4096) u8[i] = 1;
    touch.push(performance.now() - t0);
  }
  return { n: first.n, first: first.ms, grown, warm, ref, touch: median(touch), ua: navigator.userAgent };
}

// The app's road, in a page of its own (its own renderer, so the module's code is as cold as for the whole-buffer
// first parse): the log fed in 1 MiB pieces on a fresh instance, the copies timed too.
async function measurePieces() {
  const log = new Uint8Array(await (await fetch('/log')).arrayBuffer());
  const y = (await WebAssembly.instantiate(await (await fetch('/parser_core.wasm')).arrayBuffer(), {})).instance.exports;
  if (!y.parse_begin) return null;
  const window = 1 << 20;
  const before = y.memory.buffer.byteLength;
  const t0 = performance.now();
  const at = y.alloc(window);
  y.parse_begin(log.length);
  for (let from = 0; from < log.length; from += window) {
    const piece = log.subarray(from, Math.min(log.length, from + window));
    new Uint8Array(y.memory.buffer, at, piece.length).set(piece);
    y.parse_feed(at, piece.length);
  }
  const n = y.parse_end();
  return { n, ms: performance.now() - t0, grown: y.memory.buffer.byteLength - before };
}

const root = mkdtempSync(join(tmpdir(), 'quellmir-parser-bench-'));
let server;
let browser;
try {
  writeFileSync(join(root, 'index.html'), '<!doctype html><meta charset="utf-8"><title>parser bench</title>');
  writeFileSync(join(root, 'parser_core.wasm'), readFileSync(wasmPath));
  const withCount = existsSync(countPath);
  if (withCount) writeFileSync(join(root, 'line_count.wasm'), readFileSync(countPath));
  const served = await serveDir(root, { '/log': bytes });
  server = served.server;
  const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), '..', 'packages', 'app', 'package.json'));
  const { chromium } = require('playwright-core');
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-sandbox', '--disable-gpu'] });
  const page = await browser.newPage();
  await page.goto(served.url);
  const m = await page.evaluate(measure, { rounds, withCount });
  const own = await (await browser.newContext()).newPage();
  await own.goto(served.url);
  m.pieces = await own.evaluate(measurePieces);

  const mb = bytes.length / 1e6;
  const rate = (ms) => (mb / (ms / 1000)).toFixed(0);
  const min = (v) => Math.min(...v);
  const median = (v) => {
    const s = [...v].sort((a, b) => a - b);
    return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  };
  const version = /Chrome\/([\d.]+)/.exec(m.ua)?.[1] ?? '?';
  const vsRef = (ms) => (m.ref.length ? `, ${(ms / median(m.ref)).toFixed(1)} x line count (medians)` : '');
  console.log(`chromium: ${version}, ${mb.toFixed(1)} MB, ${m.n} records, ${rounds} rounds`);
  if (m.ref.length) console.log(`chromium: line count (ref)     best ${rate(min(m.ref))} MB/s, median ${rate(median(m.ref))} MB/s`);
  else console.log('chromium: line count (ref)     line_count.wasm not built');
  const floorMs = median(m.warm) + m.touch;
  console.log(
    `chromium: parse, first         ${rate(m.first)} MB/s${vsRef(m.first)}; floor ${rate(floorMs)} MB/s = warm median ${median(m.warm).toFixed(0)} ms ` +
      `+ fresh memory alone ${m.touch.toFixed(0)} ms (the ${(m.grown / 1048576).toFixed(0)} MiB it grew), against ${m.first.toFixed(0)} ms`,
  );
  if (m.pieces) {
    console.log(
      `chromium: parse in pieces, first ${rate(m.pieces.ms)} MB/s (1 MiB pieces, copies included; ${m.pieces.n} records), ` +
        `memory grown ${(m.pieces.grown / bytes.length).toFixed(2)} bytes per byte of log against ${(m.grown / bytes.length).toFixed(2)} whole`,
    );
  }
  const pairs = m.ref.length ? `, ${median(m.warm.map((w, i) => w / m.ref[i])).toFixed(1)} x line count (median of the pairs)` : '';
  console.log(`chromium: parse, warm          best ${rate(min(m.warm))} MB/s, median ${rate(median(m.warm))} MB/s${pairs}`);
} catch (e) {
  console.log(`chromium: the run failed: ${e?.message ?? e}`);
} finally {
  await browser?.close();
  server?.close();
  rmSync(root, { recursive: true, force: true });
}
