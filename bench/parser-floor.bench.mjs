// The floor under the wasm parser's warm figure, in one run with rounds interleaved: a plain line
// count, the parser's field split alone, the split with every field written to the store untyped
// (parser_floor.wasm, from bench/parser_floor.cpp), and the warm parse itself, each as MB/s and as a
// ratio to the line count. Usage: node bench/parser-floor.bench.mjs BUILD_DIR FILE [rounds]
//   BUILD_DIR: holds bench/line_count.wasm, bench/parser_floor.wasm and parser/parser_core.wasm
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';

const [build, file, roundsArg] = process.argv.slice(2);
if (!build || !file) {
  console.error('usage: node bench/parser-floor.bench.mjs BUILD_DIR FILE [rounds]');
  process.exit(2);
}
const paths = {
  count: join(build, 'bench', 'line_count.wasm'),
  floor: join(build, 'bench', 'parser_floor.wasm'),
  parser: join(build, 'parser', 'parser_core.wasm'),
};
for (const p of Object.values(paths)) {
  if (!existsSync(p)) {
    console.log(`wasm:   floor: ${p} not built`);
    process.exit(0);
  }
}
const rounds = Math.max(1, Number(roundsArg ?? 5));
let bytes = readFileSync(file);
if (file.endsWith('.gz')) bytes = gunzipSync(bytes);
const mb = bytes.length / 1e6;
const load = async (p) => (await WebAssembly.instantiate(readFileSync(p), {})).instance.exports;
const [lc, fl, pc] = await Promise.all([load(paths.count), load(paths.floor), load(paths.parser)]);

// Each module holds its own copy of the bytes, placed once.
const countAt = lc.room(bytes.length);
new Uint8Array(lc.memory.buffer, countAt, bytes.length).set(bytes);
const floorAt = fl.floor_alloc(bytes.length);
if (bytes.length && !floorAt) throw new Error('out of memory for the input');
new Uint8Array(fl.memory.buffer, floorAt, bytes.length).set(bytes);

const time = (fn) => {
  const t0 = performance.now();
  const v = fn();
  return [performance.now() - t0, v];
};
const parseWarm = () => {
  pc.reset();
  const at = pc.alloc(bytes.length);
  if (bytes.length && !at) throw new Error('out of memory for the input');
  new Uint8Array(pc.memory.buffer, at, bytes.length).set(bytes);
  const [ms] = time(() => pc.parse(at, bytes.length));
  pc.dealloc(at, bytes.length);
  return ms;
};

parseWarm(); // the parser's first parse grows its memory; the figures are warm
fl.floor_store(floorAt, bytes.length);
const ms = { ref: [], split: [], store: [], parse: [] };
let fields = 0;
let stubSides = 0;
for (let r = 0; r < rounds; r++) {
  ms.ref.push(time(() => lc.count_lines(countAt, bytes.length))[0]);
  let t;
  [t, fields] = time(() => fl.floor_split(floorAt, bytes.length));
  ms.split.push(t);
  [t, stubSides] = time(() => fl.floor_store(floorAt, bytes.length));
  ms.store.push(t);
  ms.parse.push(parseWarm());
}
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const rate = (t) => (mb / (t / 1000)).toFixed(0);
const ref = median(ms.ref);
const line = (what, v) =>
  console.log(
    `wasm:   ${what.padEnd(22)} best ${rate(Math.min(...v))} MB/s, median ${rate(median(v))} MB/s` +
      (v === ms.ref ? '' : `, ${(median(v) / ref).toFixed(1)} x line count (medians)`),
  );
console.log(`wasm:   floor: ${mb.toFixed(1)} MB, ${fields} fields, ${rounds} rounds`);
line('line count (ref)', ms.ref);
line('floor, split alone', ms.split);
line('floor, split + store', ms.store);
line('parse, warm (again)', ms.parse);
console.log(`wasm:   floor: the untyped store writes ${stubSides} side values where the parse writes ${pc.side_len()}`);
const [w, sp, st] = [median(ms.parse), median(ms.split), median(ms.store)];
console.log(
  `wasm:   floor: of the warm parse (medians), the split is ${((100 * sp) / w).toFixed(0)} %, writing every field ` +
    `untyped ${((100 * (st - sp)) / w).toFixed(0)} %, typing and interning the rest ${((100 * (w - st)) / w).toFixed(0)} %`,
);
