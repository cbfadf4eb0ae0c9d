// A parse that traps for memory must cost the module nothing: the next parse gives the same
// records, the shadow stack pointer is back at its top and every byte of the heap is free again.
// Usage: node wasm_trap.mjs parser_core.wasm log.txt
//
// The test builds its own copy of the module with a memory maximum (so memory can run out
// quickly) and with the stack pointer global exported (so it can be read); the code is unchanged.
import { readFileSync } from 'node:fs';

const [wasmPath, logPath] = process.argv.slice(2);
const MAX_PAGES = 1024; // 64 MiB

function readU32(bytes, at) {
  let value = 0;
  let shift = 0;
  for (;;) {
    const b = bytes[at++];
    value |= (b & 0x7f) << shift;
    if (!(b & 0x80)) return [value >>> 0, at];
    shift += 7;
  }
}

function u32(value) {
  const out = [];
  do {
    let b = value & 0x7f;
    value >>>= 7;
    if (value) b |= 0x80;
    out.push(b);
  } while (value);
  return out;
}

function sections(bytes) {
  const out = [];
  let at = 8;
  while (at < bytes.length) {
    const id = bytes[at];
    const [size, start] = readU32(bytes, at + 1);
    out.push({ id, body: bytes.subarray(start, start + size) });
    at = start + size;
  }
  return out;
}

function patched(bytes) {
  const parts = [bytes.subarray(0, 8)];
  for (const s of sections(bytes)) {
    let body = s.body;
    if (s.id === 5) {
      // one memory, limits without a maximum
      const [count, at] = readU32(body, 0);
      if (count !== 1 || body[at] !== 0) throw new Error('unexpected memory section');
      const [min] = readU32(body, at + 1);
      body = Uint8Array.from([1, 1, ...u32(min), ...u32(MAX_PAGES)]);
    } else if (s.id === 6) {
      const [, at] = readU32(body, 0);
      // global 0 is the stack pointer: a mutable i32
      if (body[at] !== 0x7f || body[at + 1] !== 1) throw new Error('global 0 is not a mutable i32');
    } else if (s.id === 7) {
      const [count, at] = readU32(body, 0);
      const name = [...Buffer.from('__test_sp')];
      body = Uint8Array.from([...u32(count + 1), ...body.subarray(at), ...u32(name.length), ...name, 3, 0]);
    }
    parts.push(Uint8Array.from([s.id, ...u32(body.length)]), body);
  }
  return Buffer.concat(parts);
}

let failures = 0;
function check(name, ok, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok ? '' : `  ${detail}`}`);
  if (!ok) failures++;
}

const { instance } = await WebAssembly.instantiate(patched(readFileSync(wasmPath)), {});
const core = instance.exports;
const stackTop = () => core.__test_sp.value;

// Every block the heap can still hand out, largest first; returns them so they can be freed.
function takeAll() {
  const taken = [];
  for (let size = 1 << 30; size >= 8; size >>>= 1) {
    for (let p = core.alloc(size); p; p = core.alloc(size)) taken.push([p, size]);
  }
  return taken;
}
function freeAll(taken) {
  for (const [p, size] of taken) core.dealloc(p, size);
}
function freeBytes() {
  const taken = takeAll();
  freeAll(taken);
  return taken.reduce((sum, [, size]) => sum + size, 0);
}

// A log of a few hundred KiB: big enough that the store grows while it is read.
const one = readFileSync(logPath);
const input = Buffer.concat(Array.from({ length: Math.ceil((384 << 10) / one.length) }, () => one));

core.reset();
const top = stackTop();
const at = core.alloc(input.length);
new Uint8Array(core.memory.buffer, at, input.length).set(input);
const records = core.parse(at, input.length);
check('the log parses', records > 0, records);
core.reset();
const free = freeBytes();
check('the free heap is measured the same twice', freeBytes() === free);

let traps = 0;
for (let hole = 1 << 10; hole <= 32 << 20; hole *= 2) {
  // Leave exactly `hole` bytes free, then parse.
  const gap = core.alloc(hole);
  const rest = takeAll();
  core.dealloc(gap, hole);
  let trapped = false;
  try {
    core.parse(at, input.length);
  } catch (e) {
    trapped = e instanceof WebAssembly.RuntimeError;
    if (!trapped) throw e;
  }
  freeAll(rest);
  if (trapped) traps++;

  const again = core.parse(at, input.length);
  check(`after ${hole} free bytes the next parse gives the same records`, again === records, again);
  check(`after ${hole} free bytes the stack pointer is back at its top`, stackTop() === top, `${stackTop()} != ${top}`);
  core.reset();
  const now = freeBytes();
  check(`after ${hole} free bytes the heap is whole again`, now === free, `${free - now} bytes lost`);
}
check('parses trapped for memory at several points', traps >= 4, traps);

console.log(`${failures ? 'FAILED' : 'passed'}: ${traps} trapped parses`);
process.exit(failures ? 1 : 0);
