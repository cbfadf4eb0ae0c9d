// The module must need no imports, have no start function and offer exactly the listed exports.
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
const instance = await WebAssembly.instantiate(module, {});
if (instance.exports.memory.buffer.byteLength !== 17 * 65536) {
  console.error('initial memory is', instance.exports.memory.buffer.byteLength, 'bytes, not 17 pages');
  failed = true;
}
process.exit(failed ? 1 : 0);
