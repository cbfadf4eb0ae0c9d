// Parses logs one after another on one wasm instance, the way the parse worker does, and
// prints the memory size and times after each parse. Memory should stop growing once the
// largest log has been parsed.
// Usage: node bench/parser-reuse.bench.mjs WASM FILE [parses] [FILE ...]
// FILE is parsed `parses` times (default 3); further files follow once each.
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { gunzipSync } from 'node:zlib';

const [wasmPath, file, countArg, ...others] = process.argv.slice(2);
if (!wasmPath || !file) {
  console.error('usage: node bench/parser-reuse.bench.mjs WASM FILE [parses] [FILE ...]');
  process.exit(2);
}
const read = (f) => (f.endsWith('.gz') ? gunzipSync(readFileSync(f)) : readFileSync(f));
const jobs = [...Array(Number(countArg ?? 3)).fill(file), ...others];
const mib = (n) => `${(n / 1048576).toFixed(0)} MiB`;

const { instance } = await WebAssembly.instantiate(readFileSync(wasmPath), {});
const x = instance.exports;
console.log(`reuse:  memory ${mib(x.memory.buffer.byteLength)} at start`);
let before = x.memory.buffer.byteLength;
for (const [i, f] of jobs.entries()) {
  const bytes = read(f);
  const t0 = performance.now();
  x.reset();
  const at = x.alloc(bytes.length);
  if (bytes.length && !at) throw new Error('out of memory for the input');
  new Uint8Array(x.memory.buffer, at, bytes.length).set(bytes);
  const t1 = performance.now();
  const n = x.parse(at, bytes.length);
  const t2 = performance.now();
  x.dealloc(at, bytes.length);
  const size = x.memory.buffer.byteLength;
  console.log(
    `reuse:  parse ${i + 1} ${basename(f)} (${(bytes.length / 1e6).toFixed(1)} MB, ${n} records): ` +
      `copy ${(t1 - t0).toFixed(0)} ms, parse ${(t2 - t1).toFixed(0)} ms, memory ${mib(size)} ` +
      `(${(size / bytes.length).toFixed(2)} × log, grew ${mib(size - before)})`,
  );
  before = size;
}
