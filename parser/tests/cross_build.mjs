// Native and wasm builds must give the same columns, value for value, for each log given.
// Usage: node cross_build.mjs parser_core.wasm parser_dump LOG [LOG...]   (LOG may be .gz)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';

const [wasmPath, dumpPath, ...logs] = process.argv.slice(2);
const instance = await WebAssembly.instantiate(new WebAssembly.Module(readFileSync(wasmPath)), {});
const x = instance.exports;
const scratch = mkdtempSync(join(tmpdir(), 'parser-cross-'));

function wasmColumns(bytes) {
  x.reset();
  const at = x.alloc(bytes.length);
  new Uint8Array(x.memory.buffer, at, bytes.length).set(bytes);
  const n = x.parse(at, bytes.length);
  const buf = x.memory.buffer;
  const side = x.side_len();
  const num = (T, p, len) => Array.from(new T(buf, p, len), (v) => (Number.isNaN(v) ? 'NaN' : v));
  const kinds = new Uint8Array(buf, x.side_kind_ptr(), side);
  const INT = 1;
  const FLOAT = 2;
  const slots = new Int32Array(buf, x.side_value_ptr(), side);
  const floats = new Float64Array(buf, x.side_float_ptr(), x.side_float_len());
  // an INT beyond 32 bits: its slot is the smallest i32 and its value is listed by side index
  const wideAt = new Uint32Array(buf, x.side_wide_at_ptr(), x.side_wide_len());
  const wide = new BigInt64Array(buf, x.side_wide_ptr(), x.side_wide_len());
  // a name is a field number, or OTHER with its intern id listed by side index
  const OTHER = 255;
  const fields = new Uint8Array(buf, x.side_field_ptr(), side);
  const fieldNames = new Uint32Array(buf, x.field_names_ptr(), x.field_count());
  const otherAt = new Uint32Array(buf, x.side_other_at_ptr(), x.side_other_len());
  const otherName = new Uint32Array(buf, x.side_other_name_ptr(), x.side_other_len());
  const intOf = (k, v) => (v !== -2147483648 ? String(v) : String(wide[wideAt.indexOf(k)]));
  // flags keep their low 32 bits and a school its value or the smallest i32; what they leave unsaid is listed
  // under record * 8 + the column's number
  const recordWideAt = new Uint32Array(buf, x.record_wide_at_ptr(), x.record_wide_len());
  const recordWide = new BigInt64Array(buf, x.record_wide_ptr(), x.record_wide_len());
  const listed = (r, c) => {
    const w = recordWideAt.indexOf(r * 8 + c);
    return w < 0 ? null : recordWide[w].toString();
  };
  const flags = (p, c) => Array.from(new Uint32Array(buf, p, n), (v, r) => listed(r, c) ?? String(v));
  const schools = (p) =>
    Array.from(new Int32Array(buf, p, n), (v, r) => (v !== -2147483648 ? String(v) : (listed(r, 4) ?? String(-(2n ** 63n)))));
  const ic = x.intern_count();
  const offs = new Uint32Array(buf, x.intern_offsets_ptr(), ic + 1);
  const ib = new Uint8Array(buf, x.intern_bytes_ptr(), x.intern_bytes_len());
  const intern = [];
  for (let k = 0; k < ic; k++) {
    let s = '';
    for (let j = offs[k]; j < offs[k + 1]; j++) s += String.fromCharCode(ib[j]);
    intern.push(s);
  }
  return {
    ts: num(Float64Array, x.col_ts_ptr(), n), event_type: num(Uint32Array, x.col_event_type_ptr(), n),
    record_kind: num(Uint8Array, x.col_record_kind_ptr(), n), format: num(Uint8Array, x.col_format_ptr(), n),
    source_guid: num(Uint32Array, x.col_source_guid_ptr(), n), source_name: num(Uint32Array, x.col_source_name_ptr(), n),
    source_flags: flags(x.col_source_flags_ptr(), 0), source_raid: flags(x.col_source_raid_ptr(), 1),
    target_guid: num(Uint32Array, x.col_target_guid_ptr(), n), target_name: num(Uint32Array, x.col_target_name_ptr(), n),
    target_flags: flags(x.col_target_flags_ptr(), 2), target_raid: flags(x.col_target_raid_ptr(), 3),
    spell_id: num(Int32Array, x.col_spell_id_ptr(), n), spell_name: num(Uint32Array, x.col_spell_name_ptr(), n),
    spell_school: schools(x.col_spell_school_ptr()), amount: num(Float64Array, x.col_amount_ptr(), n),
    side_offsets: num(Uint32Array, x.side_offsets_ptr(), n + 1), side_name: Array.from(fields, (f, k) => (f !== OTHER ? fieldNames[f] : otherName[otherAt.indexOf(k)])),
    side_kind: num(Uint8Array, x.side_kind_ptr(), side),
    // one slot per value, read as the integer and double columns it stands for
    side_ival: Array.from(slots, (v, k) => (kinds[k] === FLOAT ? '0' : kinds[k] === INT ? intOf(k, v) : String(v >>> 0))),
    side_fval: Array.from(slots, (v, k) => (kinds[k] === FLOAT ? floats[v] : 0)).map((v) => (Number.isNaN(v) ? 'NaN' : v)),
    actor_guid: num(Uint32Array, x.actor_guid_ptr(), x.actor_count()), actor_name: num(Uint32Array, x.actor_name_ptr(), x.actor_count()),
    spell_ids: num(Int32Array, x.spell_id_ptr(), x.spell_count()), spell_names: num(Uint32Array, x.spell_name_ptr(), x.spell_count()),
    intern,
  };
}

let failed = false;
for (const log of logs) {
  let bytes = readFileSync(log);
  if (log.endsWith('.gz')) bytes = gunzipSync(bytes);
  const plain = join(scratch, 'log.txt');
  writeFileSync(plain, bytes);
  const native = JSON.parse(execFileSync(dumpPath, [plain], { maxBuffer: 1 << 30 }).toString('latin1'));
  const wasm = wasmColumns(bytes);
  for (const key of Object.keys(native)) {
    const a = native[key];
    const b = wasm[key];
    const i = a.length !== b.length ? -2 : a.findIndex((v, j) => v !== b[j]);
    if (i !== -1) {
      console.error(`${log}: column ${key} differs at ${i === -2 ? 'length' : i}: native ${a[i]} wasm ${b[i]}`);
      failed = true;
    }
  }
  console.log(`${log}: ${wasm.ts.length} records compared`);
}
rmSync(scratch, { recursive: true, force: true });
process.exit(failed ? 1 : 0);
