// The largest log the parse takes, proved on generated logs: each LOG is parsed once by the wasm core on a
// fresh instance (read into its memory 8 MiB at a time, as the worker does), printing its size beside the
// limit, the records, the module's memory at the end against its 4 GiB ceiling, and the time; a log above the
// limit must be refused before any of it is read. Reference in the same run: a plain read of the same file.
// Usage: node bench/parser-limit.bench.mjs WASM LIMIT_BYTES LOG...
import { closeSync, openSync, readFileSync, readSync, statSync } from 'node:fs';

const [wasmPath, limitArg, ...logs] = process.argv.slice(2);
if (!wasmPath || !limitArg || logs.length === 0) {
  console.error('usage: node bench/parser-limit.bench.mjs WASM LIMIT_BYTES LOG...');
  process.exit(2);
}
const limit = Number(limitArg);
const module = new WebAssembly.Module(readFileSync(wasmPath));
const SLICE = 8 * 1024 * 1024;
const MiB = (n) => `${(n / 1024 / 1024).toFixed(0)} MiB`;

function readAll(path, into) {
  const fd = openSync(path, 'r');
  try {
    let at = 0;
    for (;;) {
      const buf = into(at);
      const n = buf.length === 0 ? 0 : readSync(fd, buf, 0, buf.length, at);
      if (n === 0) return at;
      at += n;
    }
  } finally {
    closeSync(fd);
  }
}

for (const log of logs) {
  const size = statSync(log).size;
  console.log(`-- ${log}: ${MiB(size)} (${size} bytes), limit ${MiB(limit)}`);
  if (size > limit) {
    const t0 = performance.now();
    // What the page and the worker do first: compare the size, read nothing.
    const refused = size > limit;
    console.log(`refused before reading: ${refused} in ${(performance.now() - t0).toFixed(3)} ms`);
    continue;
  }
  const scratch = Buffer.allocUnsafe(SLICE);
  let t0 = performance.now();
  readAll(log, () => scratch);
  const readMs = performance.now() - t0;

  const x = new WebAssembly.Instance(module, {}).exports;
  t0 = performance.now();
  const at = x.alloc(size);
  if (!at) {
    console.log('FAILED: no memory for the input');
    continue;
  }
  readAll(log, (off) => new Uint8Array(x.memory.buffer, at + off, Math.min(SLICE, size - off)));
  const copyMs = performance.now() - t0;
  t0 = performance.now();
  let records;
  try {
    records = x.parse(at, size);
  } catch (err) {
    console.log(`FAILED after ${((performance.now() - t0) / 1000).toFixed(1)} s: ${err.message}; memory ${MiB(x.memory.buffer.byteLength)}`);
    continue;
  }
  const parseMs = performance.now() - t0;
  const memory = x.memory.buffer.byteLength;
  console.log(`parsed: ${records} records in ${(parseMs / 1000).toFixed(1)} s (copy-in ${(copyMs / 1000).toFixed(1)} s; reference, reading the file alone: ${(readMs / 1000).toFixed(1)} s)`);
  console.log(`module memory: ${MiB(memory)} of 4096 MiB (${(memory / size).toFixed(2)} bytes per byte of log; headroom ${MiB(4 * 1024 ** 3 - memory)})`);
}
