// The module must need no imports, have no start function and offer exactly the listed exports; its
// reset and parse exports keep no stack frame of their own.
// Usage: node wasm_shape.mjs parser_core.wasm exports.txt
import { readFileSync } from 'node:fs';

const [wasmPath, listPath] = process.argv.slice(2);
const module = new WebAssembly.Module(readFileSync(wasmPath));
const imports = WebAssembly.Module.imports(module);
const want = [...readFileSync(listPath, 'utf8').split('\n').filter(Boolean), 'memory', '__data_end', '__heap_base'].sort();
const got = WebAssembly.Module.exports(module).map((e) => e.name).sort();
let failed = false;
if (imports.length) {
  console.error('imports:', JSON.stringify(imports));
  failed = true;
}
if (JSON.stringify(got) !== JSON.stringify(want)) {
  console.error('exports differ:\n  got  ', got.join(' '), '\n  want ', want.join(' '));
  failed = true;
}
// No start function: instantiating must run nothing (the module has no static constructors either).
const bin = readFileSync(wasmPath);
for (let at = 8; at < bin.length; ) {
  const id = bin[at++];
  let size = 0;
  for (let shift = 0; ; shift += 7) {
    const b = bin[at++];
    size |= (b & 0x7f) << shift;
    if (!(b & 0x80)) break;
  }
  if (id === 8) {
    console.error('the module has a start function');
    failed = true;
  }
  at += size;
}
// The exports that put the shadow stack pointer back after a trap (see wasm_exports.cpp) must keep no
// frame of their own, or a trapped parse would leave the next one's frame below the pointer it restores.
// A body that opens a frame starts by moving global 0 (the pointer) down. Link-time inlining of the
// core into them would do that.
{
  const u32At = (at) => {
    let value = 0;
    for (let shift = 0; ; shift += 7) {
      const b = bin[at++];
      value += (b & 0x7f) * 2 ** shift;
      if (!(b & 0x80)) return [value, at];
    }
  };
  const sectionAt = {};
  for (let at = 8; at < bin.length; ) {
    const id = bin[at];
    const [size, start] = u32At(at + 1);
    sectionAt[id] = start;
    at = start + size;
  }
  const funcOf = {};
  let [count, at] = u32At(sectionAt[7]);
  for (let k = 0; k < count; k++) {
    const [len, nameAt] = u32At(at);
    const name = bin.subarray(nameAt, nameAt + len).toString();
    const kind = bin[nameAt + len];
    const [index, next] = u32At(nameAt + len + 1);
    if (kind === 0) funcOf[name] = index;
    at = next;
  }
  const bodies = [];
  [count, at] = u32At(sectionAt[10]);
  for (let k = 0; k < count; k++) {
    const [size, start] = u32At(at);
    bodies.push(start);
    at = start + size;
  }
  for (const name of ['reset', 'parse']) {
    // no imported functions, so a function's index is its body's
    let [groups, p] = u32At(bodies[funcOf[name]]);
    for (let g = 0; g < groups; g++) p = u32At(p)[1] + 1;
    // global.get 0, i32.const n, i32.sub (the linker pads its indices to five bytes)
    let opensFrame = false;
    if (bin[p] === 0x23) {
      const [global, q] = u32At(p + 1);
      let r = q + 1;
      while (bin[r] & 0x80) r++;
      opensFrame = global === 0 && bin[q] === 0x41 && bin[r + 1] === 0x6b;
    }
    if (opensFrame) {
      console.error(`the export ${name} opens a stack frame of its own`);
      failed = true;
    }
  }
}
const instance = await WebAssembly.instantiate(module, {});
if (instance.exports.memory.buffer.byteLength !== 17 * 65536) {
  console.error('initial memory is', instance.exports.memory.buffer.byteLength, 'bytes, not 17 pages');
  failed = true;
}
process.exit(failed ? 1 : 0);
