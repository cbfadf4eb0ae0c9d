import { existsSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { beforeAll, describe, expect, it } from 'vitest';
import {
  InternTable,
  PARSER_EXPORTS,
  ParserCore,
  RecordKind,
  SideKind,
  instantiateParserCore,
  type ParsedColumns,
} from './parserCore';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../../../../..');
const wasmPath = resolve(root, 'packages/app/generated/parser_core.wasm');
const fixtures = resolve(root, 'parser/tests/fixtures');

function wasmBytes(): Uint8Array<ArrayBuffer> {
  if (!existsSync(wasmPath)) {
    throw new Error(`${wasmPath} is missing: build it with "cmake --build <build dir> --target parser_wasm"`);
  }
  return new Uint8Array(readFileSync(wasmPath));
}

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
  const big = (a: BigInt64Array) => Array.from(a, (v) => v.toString());
  const texts: string[] = [];
  for (let k = 0; k < c.internCount; k++) {
    texts.push(byteText(c.internBytes.subarray(c.internOffsets[k], c.internOffsets[k + 1])));
  }
  return {
    ts: num(c.ts), event_type: num(c.eventType), record_kind: num(c.recordKind), format: num(c.format),
    source_guid: num(c.sourceGuid), source_name: num(c.sourceName),
    source_flags: big(c.sourceFlags), source_raid: big(c.sourceRaid),
    target_guid: num(c.targetGuid), target_name: num(c.targetName),
    target_flags: big(c.targetFlags), target_raid: big(c.targetRaid),
    spell_id: num(c.spellId), spell_name: num(c.spellName), spell_school: big(c.spellSchool), amount: num(c.amount),
    side_offsets: num(c.sideOffsets), side_name: num(c.sideName), side_kind: num(c.sideKind),
    side_ival: big(c.sideIval), side_fval: num(c.sideFval),
    actor_guid: num(c.actorGuid), actor_name: num(c.actorName), spell_ids: num(c.spellIds), spell_names: num(c.spellNames),
    intern: texts,
  };
}

describe('parser_core.wasm module shape', () => {
  it('has no imports and exactly the listed exports', () => {
    const module = new WebAssembly.Module(wasmBytes());
    expect(WebAssembly.Module.imports(module)).toEqual([]);
    expect(WebAssembly.Module.exports(module).map((e) => e.name).sort()).toEqual([...PARSER_EXPORTS].sort());
  });

  it('starts with 17 pages, no maximum and no start function', () => {
    const { ids, memory } = moduleSections(wasmBytes());
    expect(memory).toEqual({ min: 17, hasMax: false });
    expect(ids).not.toContain(8);
  });
});

describe('ParserCore', () => {
  let core: ParserCore;
  beforeAll(async () => {
    core = await instantiateParserCore(wasmBytes());
  });

  it('refuses getters before any parse and after reset, and keeps working afterwards', async () => {
    const fresh = await instantiateParserCore(wasmBytes());
    expect(() => fresh.exports.event_count()).toThrow(WebAssembly.RuntimeError);
    expect(fresh.parse(new TextEncoder().encode('A,1\n'))).toBe(1);
    fresh.exports.reset();
    expect(() => fresh.exports.col_ts_ptr()).toThrow(WebAssembly.RuntimeError);
    expect(fresh.parse(new Uint8Array())).toBe(0);
  });

  it('alloc: 0 for size 0, traps for sizes of 2^31 and more instead of wrapping', () => {
    expect(core.exports.alloc(0)).toBe(0);
    expect(() => core.exports.alloc(2 ** 31)).toThrow(WebAssembly.RuntimeError);
    expect(() => core.exports.dealloc(8, -1)).toThrow(WebAssembly.RuntimeError);
    const a = core.exports.alloc(100);
    expect(a).toBeGreaterThan(0);
    expect(a % 8).toBe(0);
    core.exports.dealloc(a, 100);
  });

  it('parses an empty buffer into an empty store', () => {
    expect(core.parse(new Uint8Array())).toBe(0);
    const c = core.columns();
    expect([c.count, c.sideLen, c.internCount, c.internBytes.length]).toEqual([0, 0, 1, 0]);
    expect(Array.from(c.sideOffsets)).toEqual([0]);
  });

  it('reads the fixture exactly as the native build does', () => {
    const text = readFileSync(resolve(fixtures, 'mixed.txt'));
    const count = core.parse(text);
    const c = core.columns();
    expect(c.count).toBe(count);
    expect(asJsonColumns(c)).toEqual(nativeColumns('mixed.columns.json'));
  });

  it('gives typed access to records, side values and interned texts', () => {
    core.parse(new TextEncoder().encode(
      '6/13/2026 21:30:36.406-5  COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1\nbad line\n',
    ));
    const c = core.columns();
    const names = new InternTable(c);
    expect(c.ts[0]).toBe(1781404236406);
    expect(Array.from(c.recordKind)).toEqual([RecordKind.Header, RecordKind.Error]);
    const side = (r: number) => {
      const out: Record<string, unknown> = {};
      for (let k = c.sideOffsets[r]; k < c.sideOffsets[r + 1]; k++) {
        const kind = c.sideKind[k];
        out[names.text(c.sideName[k])] =
          kind === SideKind.String ? names.text(Number(c.sideIval[k])) : kind === SideKind.Null ? null : Number(c.sideIval[k]);
      }
      return out;
    };
    expect(side(0)).toMatchObject({ formatVersion: 22, advancedLogEnabled: 1, 'options.advancedLogEnabled': 1 });
    expect(side(1)).toEqual({
      error: 'Line does not match WoW combat log timestamp/event format',
      rawLine: 'bad line',
    });
  });

  it('a second parse replaces the first and restarts intern ids', () => {
    core.parse(new TextEncoder().encode('A_ONE,1\nA_TWO,2\n'));
    core.parse(new TextEncoder().encode('B_ONLY,1\n'));
    const c = core.columns();
    const names = new InternTable(c);
    expect(c.count).toBe(1);
    expect(names.text(0)).toBe('');
    expect(names.text(c.eventType[0])).toBe('B_ONLY');
    expect(c.eventType[0]).toBe(1);
  });
});
