import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { beforeAll, describe, expect, it } from 'vitest';
import {
  CORE_EXPORTS,
  CORE_FUNCTIONS,
  CombatLineSniffer,
  SNIFF_BYTES,
  RecordKind,
  SLICE_BYTES,
  SideKind,
  TOO_LARGE,
  MAX_LOG_BYTES,
  copyPayloadIn,
  payloadSize,
  parseBytes,
  reserveInput,
  type CoreExports,
} from './core';
import { ABSENT_SCHOOL, columnLayout, recordValue, sideInt, sideNameId, viewColumns, type ParsedColumns } from './layout';
import { CORE_WASM_PATH, coreModule, loadCore } from './testing';
import { realBytes, realLogs } from '../analysis/testing/real-text';

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = resolve(here, '../../../../../parser/tests/fixtures');

function wasmBytes(): Uint8Array<ArrayBuffer> {
  coreModule(); // says what is missing when the module is not built
  return new Uint8Array(readFileSync(CORE_WASM_PATH));
}

const columns = (core: CoreExports): ParsedColumns => viewColumns(core.memory.buffer, columnLayout(core));
const utf8 = new TextDecoder();
const internText = (c: ParsedColumns, id: number) => utf8.decode(c.internBytes.subarray(c.internOffsets[id], c.internOffsets[id + 1]));

// Reads the sections the host API does not expose: memory limits and a start function.
function moduleSections(bytes: Uint8Array): { ids: number[]; memory?: { min: number; hasMax: boolean } } {
  let at = 8;
  const leb = () => {
    let v = 0;
    let shift = 0;
    for (;;) {
      const b = bytes[at++];
      v |= (b & 0x7f) << shift;
      if (!(b & 0x80)) return v >>> 0;
      shift += 7;
    }
  };
  const ids: number[] = [];
  let memory: { min: number; hasMax: boolean } | undefined;
  while (at < bytes.length) {
    const id = bytes[at++];
    const size = leb();
    const end = at + size;
    ids.push(id);
    if (id === 5) {
      leb(); // count
      const flags = bytes[at++];
      memory = { min: leb(), hasMax: (flags & 1) === 1 };
    }
    at = end;
  }
  return { ids, memory };
}

// The native build's columns for the same fixture, as written by parser_dump.
function nativeColumns(name: string): Record<string, unknown[]> {
  return JSON.parse(readFileSync(resolve(fixtures, name), 'utf8'));
}

function byteText(bytes: Uint8Array): string {
  let s = '';
  for (const b of bytes) s += String.fromCharCode(b);
  return s;
}

function asJsonColumns(c: ParsedColumns): Record<string, unknown[]> {
  const num = (a: ArrayLike<number>) => Array.from(a, (v) => (Number.isNaN(v) ? 'NaN' : v));
  // exact, as text: what a 4-byte column leaves unsaid is listed under record * 8 + the column's number
  const listed = (i: number, column: number) => {
    const w = c.recordWideAt.indexOf(i * 8 + column);
    return w < 0 ? null : c.recordWide[w]!.toString();
  };
  const flags = (a: Uint32Array, column: number) => Array.from(a, (v, i) => listed(i, column) ?? String(v));
  const schools = Array.from(c.spellSchool, (v, i) => (v !== ABSENT_SCHOOL ? String(v) : (listed(i, 4) ?? String(-(2n ** 63n)))));
  const texts: string[] = [];
  for (let k = 0; k < c.internCount; k++) {
    texts.push(byteText(c.internBytes.subarray(c.internOffsets[k], c.internOffsets[k + 1])));
  }
  return {
    ts: num(c.ts), event_type: num(c.eventType), record_kind: num(c.recordKind), format: num(c.format),
    source_guid: num(c.sourceGuid), source_name: num(c.sourceName),
    source_flags: flags(c.sourceFlags, 0), source_raid: flags(c.sourceRaid, 1),
    target_guid: num(c.targetGuid), target_name: num(c.targetName),
    target_flags: flags(c.targetFlags, 2), target_raid: flags(c.targetRaid, 3),
    spell_id: num(c.spellId), spell_name: num(c.spellName), spell_school: schools, amount: num(c.amount),
    side_offsets: num(c.sideOffsets), side_name: Array.from(c.sideField, (_, k) => sideNameId(c, k)), side_kind: num(c.sideKind),
    // one slot per value, read as the integer and double columns it stands for
    side_ival: Array.from(c.sideValue, (v, k) => {
      const kind = c.sideKind[k];
      if (kind === SideKind.FLOAT) return '0';
      return kind === SideKind.INT ? String(sideInt(c, k, v)) : String(v >>> 0);
    }),
    side_fval: num(Array.from(c.sideValue, (v, k) => (c.sideKind[k] === SideKind.FLOAT ? c.sideFloat[v]! : 0))),
    actor_guid: num(c.actorGuid), actor_name: num(c.actorName), spell_ids: num(c.spellIds), spell_names: num(c.spellNames),
    intern: texts,
  };
}

describe('parser_core.wasm module shape', () => {
  it('has no imports and exactly the listed exports', () => {
    const module = new WebAssembly.Module(wasmBytes());
    expect(WebAssembly.Module.imports(module)).toEqual([]);
    expect(WebAssembly.Module.exports(module).map((e) => e.name).sort()).toEqual([...CORE_EXPORTS].sort());
  });

  it('every listed function is one the loader reads, and the other way round', () => {
    const core = loadCore();
    const functions = Object.keys(core).filter((k) => typeof (core as unknown as Record<string, unknown>)[k] === 'function');
    expect(functions.sort()).toEqual([...CORE_FUNCTIONS].sort());
    // Laying the views calls every getter the loader knows; a name missing from the module would throw here.
    parseBytes(core, new TextEncoder().encode('A,1\n'));
    expect(columns(core).count).toBe(1);
  });

  it('starts with 17 pages, no maximum and no start function', () => {
    const { ids, memory } = moduleSections(wasmBytes());
    expect(memory).toEqual({ min: 17, hasMax: false });
    expect(ids).not.toContain(8);
  });
});

describe('parser core boundary', () => {
  let core: CoreExports;
  beforeAll(() => {
    core = loadCore();
  });

  it('refuses getters before any parse and after reset, and keeps working afterwards', () => {
    const fresh = loadCore();
    expect(() => fresh.event_count()).toThrow(WebAssembly.RuntimeError);
    expect(parseBytes(fresh, new TextEncoder().encode('A,1\n'))).toBe(1);
    fresh.reset();
    expect(() => fresh.col_ts_ptr()).toThrow(WebAssembly.RuntimeError);
    expect(parseBytes(fresh, new Uint8Array())).toBe(0);
  });

  it('alloc: 0 for size 0, traps for sizes of 2^31 and more instead of wrapping', () => {
    expect(core.alloc(0)).toBe(0);
    expect(() => core.alloc(2 ** 31)).toThrow(WebAssembly.RuntimeError);
    expect(() => core.dealloc(8, -1)).toThrow(WebAssembly.RuntimeError);
    const a = core.alloc(100);
    expect(a).toBeGreaterThan(0);
    expect(a % 8).toBe(0);
    core.dealloc(a, 100);
  });

  it('refuses an input the core cannot hold with one clear text', () => {
    expect(() => reserveInput({ ...core, alloc: () => 0 }, 10)).toThrow(TOO_LARGE);
  });

  it.each([
    [MAX_LOG_BYTES + 1, 'log too large: it is 1,025 MiB, and logs of up to 1,024 MiB can be opened'],
    [1.5e9, 'log too large: it is 1,431 MiB, and logs of up to 1,024 MiB can be opened'],
    [2 ** 31, 'log too large: it is 2,048 MiB, and logs of up to 1,024 MiB can be opened'],
    [3e9, 'log too large: it is 2,862 MiB, and logs of up to 1,024 MiB can be opened'],
  ])('refuses %d bytes before asking the core for memory, naming the limit', (n, text) => {
    let asked = 0;
    expect(() => reserveInput({ ...core, alloc: () => (asked++, 8) }, n)).toThrow(text);
    expect(asked).toBe(0);
    // At the limit the core is asked.
    expect(reserveInput({ ...core, alloc: () => (asked++, 8) }, MAX_LOG_BYTES)).toBe(8);
  });

  it.each<[string, (text: Uint8Array) => Blob | ArrayBuffer[], number[]]>([
    ['a Blob', (text) => new Blob([text as BlobPart]), [1]],
    // A line cut across two pieces, and an empty piece, must join as the same bytes.
    ['pieces one after another', (text) => [text.slice(0, 11).buffer, new ArrayBuffer(0), text.slice(11).buffer], [11 / 16, 11 / 16, 1]],
  ])('copies %s in through the same path as bytes and reports the share read', async (_, payloadOf, expected) => {
    const text = new TextEncoder().encode('A_ONE,1\nA_TWO,2\n');
    const fresh = loadCore();
    fresh.reset();
    const payload = payloadOf(text);
    expect(payloadSize(payload)).toBe(text.byteLength);
    const address = reserveInput(fresh, text.byteLength);
    const ratios: number[] = [];
    await copyPayloadIn(fresh, address, payload, (r) => ratios.push(r));
    expect(ratios).toEqual(expected);
    expect(fresh.parse(address, text.byteLength)).toBe(2);
    expect(internText(columns(fresh), columns(fresh).eventType[0])).toBe('A_ONE');
    expect(internText(columns(fresh), columns(fresh).eventType[1])).toBe('A_TWO');
  });

  describe('frees each read buffer once its bytes are in the core, never before', () => {
    // A transfer that spoils the bytes it frees: a buffer released before its copy would show in the records.
    type Transferable = ArrayBuffer & { transfer?: (length: number) => ArrayBuffer };
    const proto = ArrayBuffer.prototype as Transferable;
    class WithoutByob extends Blob {
      stream(): never {
        throw new TypeError('no byte stream');
      }
    }
    it.each([
      ['a byte stream (one reused buffer)', (parts: BlobPart[]) => new Blob(parts), 1],
      ['slices (a buffer per slice)', (parts: BlobPart[]) => new WithoutByob(parts), 2],
    ])('read through %s', async (_, makeBlob, buffers) => {
      const line = 'A_ONE,1\n';
      const text = new TextEncoder().encode(line.repeat(Math.ceil((SLICE_BYTES + 4096) / line.length)));
      const released: number[] = [];
      const own = Object.getOwnPropertyDescriptor(proto, 'transfer');
      proto.transfer = function (this: ArrayBuffer, length: number) {
        released.push(this.byteLength);
        new Uint8Array(this).fill(0x21);
        structuredClone(this, { transfer: [this] });
        return new ArrayBuffer(length);
      };
      try {
        const fresh = loadCore();
        fresh.reset();
        const address = reserveInput(fresh, text.byteLength);
        await copyPayloadIn(fresh, address, makeBlob([text]), () => {});
        expect(fresh.parse(address, text.byteLength)).toBe(text.byteLength / line.length);
        const c = columns(fresh);
        expect(new Set(c.eventType).size).toBe(1);
        expect(Array.from(c.recordKind).every((k) => k === RecordKind.EVENT)).toBe(true);
      } finally {
        if (own) Object.defineProperty(proto, 'transfer', own);
        else delete proto.transfer;
      }
      expect(released).toHaveLength(buffers);
      expect(released.every((n) => n > 0 && n <= SLICE_BYTES)).toBe(true);
    });
  });

  it('parses an empty buffer into an empty store', () => {
    expect(parseBytes(core, new Uint8Array())).toBe(0);
    const c = columns(core);
    expect([c.count, c.sideLen, c.internCount, c.internBytes.length]).toEqual([0, 0, 1, 0]);
    expect(Array.from(c.sideOffsets)).toEqual([0]);
  });

  it('reads the fixture exactly as the native build does', () => {
    const text = readFileSync(resolve(fixtures, 'mixed.txt'));
    const count = parseBytes(core, text);
    const c = columns(core);
    expect(c.count).toBe(count);
    expect(asJsonColumns(c)).toEqual(nativeColumns('mixed.columns.json'));
  });

  it('gives typed access to records, side values and interned texts', () => {
    parseBytes(core, new TextEncoder().encode(
      '6/13/2026 21:30:36.406-5  COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1\nbad line\n',
    ));
    const c = columns(core);
    const names = { text: (id: number) => internText(c, id) };
    expect(c.ts[0]).toBe(1781404236406);
    expect(Array.from(c.recordKind)).toEqual([RecordKind.HEADER, RecordKind.ERROR]);
    const side = (r: number) => {
      const out: Record<string, unknown> = {};
      for (let k = c.sideOffsets[r]; k < c.sideOffsets[r + 1]; k++) {
        const kind = c.sideKind[k];
        out[names.text(sideNameId(c, k))] =
          kind === SideKind.STRING ? names.text(c.sideValue[k]! >>> 0) : kind === SideKind.NULL ? null : sideInt(c, k, c.sideValue[k]!);
      }
      return out;
    };
    expect(side(0)).toMatchObject({ formatVersion: 22, advancedLogEnabled: 1, 'options.advancedLogEnabled': 1 });
    expect(side(1)).toEqual({
      error: 'Line does not match WoW combat log timestamp/event format',
      rawLine: 'bad line',
    });
  });

  it('reads unit flags and schools of every width, from their 4-byte columns or the list beside them', () => {
    const cases: [text: string, value: number | null][] = [
      ['0x0', 0],
      ['0x10a48', 0x10a48],
      ['0x80000000', 0x80000000],
      ['0xFFFFFFFF', 0xffffffff],
      ['0x100000000', 2 ** 32],
      ['-1', -1],
      ['-2147483648', -(2 ** 31)],
      ['nil', null],
      ['junk', null],
    ];
    const text = cases
      .map(([v]) => `SPELL_DRAIN,Player-1-AA,"Ann",${v},0x0,Creature-0-2-BB,"Boss",0x511,${v},1,"Bolt",${v},5,0,1,100\n`)
      .join('');
    parseBytes(core, new TextEncoder().encode(text));
    const c = columns(core);
    cases.forEach(([v, want], i) => {
      expect([v, recordValue(c, i, 'sourceFlags'), recordValue(c, i, 'sourceRaid')]).toEqual([v, want, 0]);
      expect([v, recordValue(c, i, 'targetFlags'), recordValue(c, i, 'targetRaid')]).toEqual([v, 0x511, want]);
      expect([v, recordValue(c, i, 'spellSchool')]).toEqual([v, want]);
      // a loop over flag bits reads the low word alone
      expect([v, c.targetRaid[i]]).toEqual([v, (want ?? 0) >>> 0]);
    });
  });

  it('a second parse replaces the first and restarts intern ids', () => {
    parseBytes(core, new TextEncoder().encode('A_ONE,1\nA_TWO,2\n'));
    parseBytes(core, new TextEncoder().encode('B_ONLY,1\n'));
    const c = columns(core);
    expect(c.count).toBe(1);
    expect(internText(c, 0)).toBe('');
    expect(internText(c, c.eventType[0])).toBe('B_ONLY');
    expect(c.eventType[0]).toBe(1);
  });
});

describe('the look at a log\'s start for a combat-log line', () => {
  const enc = new TextEncoder();
  const sniffed = (text: string | Uint8Array, pieces = 1) => {
    const bytes = typeof text === 'string' ? enc.encode(text) : text;
    const s = new CombatLineSniffer();
    const step = Math.ceil(bytes.byteLength / pieces) || 1;
    let answer = true;
    for (let at = 0; at < bytes.byteLength; at += step) answer = s.see(bytes.subarray(at, at + step));
    return { found: s.found, goOn: answer };
  };

  it.each([
    ['a header line', '5/9/2023 17:26:19.123  COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1\n', true],
    ['an event after two blanks', 'junk\n5/9 17:26:19.200  SPELL_DAMAGE,Player-1,"A",0x511\n', true],
    ['an event after more blanks', '5/9 17:26:19.200     UNIT_DIED,0000000000000000,nil\n', true],
    ['an event after tabs', '5/9 17:26:19.200\t\tSPELL_HEAL,Player-1\n', true],
    ['a line that begins with its event', 'SPELL_DRAIN,Player-1,"Ann"\n', true],
    ['EMOTE', '5/9 17:26:19.200  EMOTE,Creature-0-1,"Boss"\n', true],
    ['a last line without its line end', 'x\n5/9 17:26:19.200  SPELL_DAMAGE,', true],
    ['one blank only (no separator to the core)', '5/9 17:26:19.200 SPELL_DAMAGE,Player-1\n', false],
    ['a lower-case name', '5/9 17:26:19.200  spell_damage,Player-1\n', false],
    ['a name too short', '5/9 17:26:19.200  A_B,1\n', false],
    ['a name without an underscore', '5/9 17:26:19.200  DAMAGE,1\n', false],
    ['a name not ended by a comma', '5/9 17:26:19.200  SPELL_DAMAGE\n', false],
    ['an event name further along the line than its first field', 'Dear  diary, SPELL_DAMAGE,1\n', false],
    ['an event name after the second separator', 'a  b  SPELL_DAMAGE,1\n', false],
    ['prose', 'Dear diary,\nN, G6, X\nabc_def,1\n', false],
  ])('%s: %s', (_n, text, found) => {
    expect(sniffed(text).found).toBe(found);
    // Wherever the bytes are cut.
    for (const pieces of [2, 7, text.length]) expect(sniffed(text, pieces).found).toBe(found);
  });

  it('answers "go on" until its bytes are seen without a line, then "stop"', () => {
    const s = new CombatLineSniffer();
    const junk = new Uint8Array(SNIFF_BYTES / 4).fill(0x78);
    for (let i = 0; i < 3; i++) expect(s.see(junk)).toBe(true);
    expect(s.see(junk)).toBe(false);
    expect(s.see(enc.encode('\nSPELL_DAMAGE,1\n'))).toBe(false);
  });

  it('a line found early holds for the rest', () => {
    const s = new CombatLineSniffer();
    expect(s.see(enc.encode('SPELL_DAMAGE,1\n'))).toBe(true);
    expect(s.see(new Uint8Array(SNIFF_BYTES))).toBe(true);
  });

  it('finds a line in the start of every real log', () => {
    const paths = ['mplus-df-10.1', 'mplus-df-10.1-dated', 'raid-manaforge-2026'].flatMap(realLogs);
    if (paths.length === 0) console.warn('real logs not found: the look at a log\'s start is checked on small texts only');
    for (const path of paths) expect(sniffed(realBytes(path).subarray(0, SNIFF_BYTES)).found, path).toBe(true);
  });
});
