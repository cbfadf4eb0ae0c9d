// The wasm parser core under Node: MB/s and the module's memory per MB of log.
// Usage: node bench/parser.bench.mjs WASM FILE [repeats]
import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';

const [wasmPath, file, repeatsArg] = process.argv.slice(2);
if (!wasmPath || !file) {
  console.error('usage: node bench/parser.bench.mjs WASM FILE [repeats]');
  process.exit(2);
}
const repeats = Number(repeatsArg ?? 3);
let bytes = readFileSync(file);
if (file.endsWith('.gz')) bytes = gunzipSync(bytes);
const mb = bytes.length / 1e6;

const { instance } = await WebAssembly.instantiate(readFileSync(wasmPath), {});
const x = instance.exports;
const initial = x.memory.buffer.byteLength;

function parseOnce() {
  x.reset();
  const at = x.alloc(bytes.length);
  if (bytes.length && !at) throw new Error('out of memory for the input');
  new Uint8Array(x.memory.buffer, at, bytes.length).set(bytes);
  const t0 = performance.now();
  const n = x.parse(at, bytes.length);
  const ms = performance.now() - t0;
  x.dealloc(at, bytes.length);
  return { n, ms };
}

const first = parseOnce();
const kinds = new Uint8Array(x.memory.buffer, x.col_record_kind_ptr(), first.n);
let errors = 0;
for (const k of kinds) errors += k === 0 ? 1 : 0;
let best = first.ms;
for (let r = 0; r < repeats; r++) best = Math.min(best, parseOnce().ms);
const grown = x.memory.buffer.byteLength - initial;
console.log(`wasm:   ${mb.toFixed(1)} MB, ${first.n} records (${errors} errors)`);
console.log(
  `wasm:   ${(mb / (best / 1000)).toFixed(0)} MB/s, ${(first.n / best / 1000).toFixed(2)} M records/s, ` +
    `memory ${(grown / bytes.length).toFixed(2)} bytes per byte of log (input included)`,
);
