// Builds an event store from log text for tests. It runs the real wasm parser when one is
// built (QUELLMIR_PARSER_WASM, or the default test build); until then a small stand-in core
// lays out the same columns for the fixture lines these tests write.
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ColumnarEventStore, type ParserCoreExports } from '../store';

const HERE = fileURLToPath(new URL('.', import.meta.url));

const WASM_CANDIDATES = [
  process.env.QUELLMIR_PARSER_WASM,
  resolve(HERE, '../../../../../../build/test/parser/parser_core.wasm'),
  resolve(HERE, '../../../../../../build/release/parser/parser_core.wasm'),
].filter((p): p is string => !!p);

let realCore: (ParserCoreExports & Record<string, (...a: number[]) => number>) | null | undefined;

function loadRealCore() {
  if (realCore !== undefined) return realCore;
  const path = WASM_CANDIDATES.find((p) => existsSync(p));
  realCore = null;
  if (path) {
    const module = new WebAssembly.Module(readFileSync(path));
    realCore = new WebAssembly.Instance(module, {}).exports as never;
  }
  return realCore;
}

export const usingRealParser = () => loadRealCore() !== null;

export function storeOf(text: string | Uint8Array): ColumnarEventStore {
  const bytes = typeof text === 'string' ? new TextEncoder().encode(text) : text;
  const core = loadRealCore();
  if (!core) return new ColumnarEventStore(standInCore(new TextDecoder().decode(bytes)));
  core.reset!();
  const at = core.alloc!(bytes.length);
  new Uint8Array(core.memory.buffer, at, bytes.length).set(bytes);
  core.parse!(at, bytes.length);
  const store = new ColumnarEventStore(core);
  core.dealloc!(at, bytes.length);
  return store;
}

// ---- stand-in core -------------------------------------------------------------------------

const ABSENT_I64 = -(2n ** 63n);
const ABSENT_I32 = -2147483648;
const enum Kind {
  NULL = 0,
  INT = 1,
  STRING = 4,
  INT_ARRAY = 5,
}

function splitFields(body: string): string[] {
  const out: string[] = [];
  let cur = '';
  let depth = 0;
  let quoted = false;
  for (const c of body) {
    if (quoted) {
      if (c === '"') quoted = false;
      else cur += c;
    } else if (c === '"') quoted = true;
    else if (c === ',' && depth === 0) {
      out.push(cur);
      cur = '';
    } else {
      if (c === '[' || c === '(') depth++;
      if (c === ']' || c === ')') depth--;
      cur += c;
    }
  }
  out.push(cur);
  return out;
}

const COMBATANT_FIELDS: ReadonlyArray<readonly [number, string, Kind]> = [
  [1, 'playerGuid', Kind.STRING],
  [3, 'primaryStat', Kind.INT],
  [5, 'stamina', Kind.INT],
  [11, 'critRating', Kind.INT],
  [14, 'speedRating', Kind.INT],
  [15, 'leechRating', Kind.INT],
  [16, 'hasteRating', Kind.INT],
  [19, 'avoidanceRating', Kind.INT],
  [20, 'masteryRating', Kind.INT],
  [21, 'versatilityRating', Kind.INT],
  [24, 'armor', Kind.INT],
  [25, 'specId', Kind.INT],
  [26, 'talents', Kind.STRING],
  [27, 'pvpTalents', Kind.STRING],
  [28, 'gear', Kind.STRING],
  [29, 'combatantAuras', Kind.STRING],
];

function standInCore(text: string): ParserCoreExports {
  const strings = new Map<string, number>([['', 0]]);
  const intern = (s: string) => {
    let id = strings.get(s);
    if (id === undefined) strings.set(s, (id = strings.size));
    return id;
  };
  const actors = new Map<number, number>();
  const spells = new Map<number, number>();
  const cols = {
    ts: [] as number[], ev: [] as number[], kind: [] as number[], fmt: [] as number[],
    sg: [] as number[], sn: [] as number[], sf: [] as bigint[], tg: [] as number[], tn: [] as number[],
    tf: [] as bigint[], sp: [] as number[], spn: [] as number[], amt: [] as number[],
  };
  const side = { off: [0], name: [] as number[], kind: [] as number[], ival: [] as bigint[] };
  const put = (name: string, kind: Kind, value: string) => {
    side.name.push(intern(name));
    side.kind.push(value === 'nil' ? Kind.NULL : kind);
    side.ival.push(value === 'nil' ? 0n : kind === Kind.INT ? BigInt(value) : BigInt(intern(value)));
  };

  for (const line of text.split('\n')) {
    if (line.trim() === '') continue;
    const m = /^(\d+)\/(\d+) (\d+):(\d+):(\d+)\.(\d+)\s+(.*)$/.exec(line)!;
    const f = splitFields(m[7]!);
    const ev = f[0]!;
    cols.ts.push(Date.UTC(2023, +m[1]! - 1, +m[2]!, +m[3]!, +m[4]!, +m[5]!, +m[6]!));
    cols.ev.push(intern(ev));
    cols.kind.push(ev === 'COMBAT_LOG_VERSION' ? 2 : 1);
    let amount = 0;
    let sg = 0, sn = 0, tg = 0, tn = 0, sp = ABSENT_I32, spn = 0, fmt = 1;
    let sf = ABSENT_I64, tf = ABSENT_I64;
    const unitEvent = /^(SPELL_|SWING_|RANGE_|UNIT_DIED)/.test(ev);
    if (unitEvent) {
      const unit = (g: string, n: string) => {
        if (g === '0000000000000000') return [0, 0] as const;
        const gid = intern(g);
        const nid = n === 'nil' ? 0 : intern(n);
        if (!actors.has(gid)) actors.set(gid, nid);
        return [gid, nid] as const;
      };
      [sg, sn] = unit(f[1]!, f[2]!);
      [tg, tn] = unit(f[5]!, f[6]!);
      sf = sg ? BigInt(f[3]!) : ABSENT_I64;
      tf = tg ? BigInt(f[7]!) : ABSENT_I64;
      let k = 9;
      if (ev.startsWith('SPELL_') || ev.startsWith('RANGE_')) {
        sp = +f[9]!;
        spn = intern(f[10]!);
        if (!spells.has(sp)) spells.set(sp, spn);
        k = 12;
      }
      if (/_(DAMAGE|HEAL)$/.test(ev)) {
        fmt = 2;
        put('infoGuid', Kind.STRING, f[k]!);
        put('ownerGuid', Kind.STRING, f[k + 1]!);
        put('currentHp', Kind.INT, f[k + 2]!);
        put('maxHp', Kind.INT, f[k + 3]!);
        k += 17;
        if (ev.endsWith('_HEAL')) {
          put('healedToHp', Kind.INT, f[k]!);
          put('amount', Kind.INT, f[k + 1]!);
          put('overheal', Kind.INT, f[k + 2]!);
          amount = +f[k + 1]!;
        } else {
          put('baseAmount', Kind.INT, f[k]!);
          amount = +f[k]!;
        }
      } else if (ev === 'SPELL_INTERRUPT' || ev === 'SPELL_DISPEL') {
        put('extraSpellId', Kind.INT, f[12]!);
      }
    } else if (ev === 'CHALLENGE_MODE_START') {
      put('dungeonName', Kind.STRING, f[1]!);
      put('affixes', Kind.INT_ARRAY, f[5]!);
    } else if (ev === 'COMBATANT_INFO') {
      for (const [at, name, kind] of COMBATANT_FIELDS) if (at < f.length) put(name, kind, f[at]!);
    }
    cols.sg.push(sg); cols.sn.push(sn); cols.sf.push(sf); cols.tg.push(tg); cols.tn.push(tn); cols.tf.push(tf);
    cols.sp.push(sp); cols.spn.push(spn); cols.amt.push(amount); cols.fmt.push(fmt);
    side.off.push(side.name.length);
  }

  const enc = new TextEncoder();
  const texts = [...strings.keys()].map((s) => enc.encode(s));
  const internOffsets = [0];
  for (const t of texts) internOffsets.push(internOffsets[internOffsets.length - 1]! + t.length);

  // Lay every column out in one buffer, 8-byte aligned, and answer pointers into it.
  const parts: Array<[string, ArrayBufferView]> = [
    ['ts', new Float64Array(cols.ts)], ['ev', new Uint32Array(cols.ev)], ['kind', new Uint8Array(cols.kind)],
    ['fmt', new Uint8Array(cols.fmt)], ['sg', new Uint32Array(cols.sg)], ['sn', new Uint32Array(cols.sn)],
    ['sf', new BigInt64Array(cols.sf)], ['sr', new BigInt64Array(cols.sf.length)], ['tg', new Uint32Array(cols.tg)],
    ['tn', new Uint32Array(cols.tn)], ['tf', new BigInt64Array(cols.tf)], ['tr', new BigInt64Array(cols.tf.length)],
    ['sp', new Int32Array(cols.sp)], ['spn', new Uint32Array(cols.spn)],
    ['school', new BigInt64Array(cols.sp.length).fill(ABSENT_I64)], ['amt', new Float64Array(cols.amt)],
    ['off', new Uint32Array(side.off)], ['sname', new Uint32Array(side.name)], ['skind', new Uint8Array(side.kind)],
    ['sival', new BigInt64Array(side.ival)], ['sfval', new Float64Array(side.name.length)],
    ['ibytes', new Uint8Array(texts.flatMap((t) => [...t]))], ['ioff', new Uint32Array(internOffsets)],
    ['ag', new Uint32Array([...actors.keys()])], ['an', new Uint32Array([...actors.values()])],
    ['spid', new Int32Array([...spells.keys()])], ['spname', new Uint32Array([...spells.values()])],
  ];
  const ptr: Record<string, number> = {};
  let size = 8;
  for (const [name, view] of parts) {
    ptr[name] = size;
    size += Math.ceil(view.byteLength / 8) * 8 + 8;
  }
  const memory = new WebAssembly.Memory({ initial: Math.ceil(size / 65536) + 1 });
  for (const [name, view] of parts) {
    new Uint8Array(memory.buffer, ptr[name], view.byteLength).set(new Uint8Array(view.buffer, view.byteOffset, view.byteLength));
  }
  const p = (name: string) => () => ptr[name]!;
  return {
    memory,
    event_count: () => cols.ts.length,
    col_ts_ptr: p('ts'), col_event_type_ptr: p('ev'), col_record_kind_ptr: p('kind'), col_format_ptr: p('fmt'),
    col_source_guid_ptr: p('sg'), col_source_name_ptr: p('sn'), col_source_flags_ptr: p('sf'), col_source_raid_ptr: p('sr'),
    col_target_guid_ptr: p('tg'), col_target_name_ptr: p('tn'), col_target_flags_ptr: p('tf'), col_target_raid_ptr: p('tr'),
    col_spell_id_ptr: p('sp'), col_spell_name_ptr: p('spn'), col_spell_school_ptr: p('school'), col_amount_ptr: p('amt'),
    side_len: () => side.name.length, side_offsets_ptr: p('off'), side_name_ptr: p('sname'), side_kind_ptr: p('skind'),
    side_ival_ptr: p('sival'), side_fval_ptr: p('sfval'),
    intern_count: () => texts.length, intern_bytes_ptr: p('ibytes'),
    intern_bytes_len: () => internOffsets[internOffsets.length - 1]!, intern_offsets_ptr: p('ioff'),
    actor_count: () => actors.size, actor_guid_ptr: p('ag'), actor_name_ptr: p('an'),
    spell_count: () => spells.size, spell_id_ptr: p('spid'), spell_name_ptr: p('spname'),
  };
}
