// Memory laid out ahead of a parse: the parse must land on it and give exactly the columns a fresh core gives.
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { beforeAll, describe, expect, it } from 'vitest';
import { FREEHOLD } from '../views/testing/real-logs';
import { REAL_LOG_TIMEOUT_MS, realBytes } from '../analysis/testing/real-text';
import {
  MAX_PREPARED_LOG_BYTES,
  PARSE_BYTES_PER_LOG_BYTE,
  PREPARE_SLICE_BYTES,
  parsePayloadInPieces,
  prepareCore,
  prepareCoreInSlices,
  warmUpCore,
  type CoreExports,
} from './core';
import { columnLayout, viewColumns } from './layout';
import { coreAvailable, loadCore } from './testing';

const skip = !coreAvailable() ? 'the wasm parser is not built' : !existsSync(FREEHOLD) ? 'real logs not found' : '';
if (skip) console.warn(`skipping the prepared-memory tests: ${skip}`);

/** One digest over every column, side value and interned text, in layout order. */
function columnsDigest(core: CoreExports): string {
  const hash = createHash('sha256');
  const c = viewColumns(core.memory.buffer, columnLayout(core));
  for (const [name, v] of Object.entries(c)) {
    hash.update(name);
    if (ArrayBuffer.isView(v)) hash.update(new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
    else hash.update(String(v));
  }
  return hash.digest('hex');
}

/** The parse as the worker runs it: the log read in pieces, after the previous one is dropped. */
async function parseAsWorker(core: CoreExports, log: Uint8Array): Promise<void> {
  core.reset();
  await parsePayloadInPieces(core, new Uint8Array(log).buffer, () => {});
}

describe.skipIf(skip !== '')('memory laid out ahead of a parse', () => {
  const log = skip ? new Uint8Array() : realBytes(FREEHOLD);
  const fresh = { digest: '', memory: 0 };
  beforeAll(async () => {
    const core = loadCore();
    await parseAsWorker(core, log);
    Object.assign(fresh, { digest: columnsDigest(core), memory: core.memory.buffer.byteLength });
  }, REAL_LOG_TIMEOUT_MS);

  it.each([
    ['for the log it gets', 1],
    ['for a log a quarter its size', 0.25],
    ['for a log twice its size', 2],
  ])('%s: the same columns as a fresh core, in the memory laid out', async (_, scale) => {
    const core = loadCore();
    const touched = prepareCore(core, log.byteLength * scale);
    const prepared = core.memory.buffer.byteLength;
    expect(touched).toBeGreaterThan(0);
    expect(prepared).toBeGreaterThanOrEqual(log.byteLength * scale * PARSE_BYTES_PER_LOG_BYTE);
    let input = 0;
    const watched: CoreExports = Object.create(core, { alloc: { value: (n: number) => (input = core.alloc(n)) } });
    await parseAsWorker(watched, log);
    expect(columnsDigest(core)).toBe(fresh.digest);
    // The freed block was reused: the log went in at its start, and the store grew the memory no more
    // than on a fresh core.
    expect(input).toBeLessThan(Number(core.__heap_base!.value) + 2 ** 16);
    expect(core.memory.buffer.byteLength).toBeLessThanOrEqual(Math.max(prepared, fresh.memory));
    if (scale > 1) expect(core.memory.buffer.byteLength).toBe(prepared);
  }, REAL_LOG_TIMEOUT_MS);

  it('two parses in a row on prepared memory give the same columns and grow nothing more', async () => {
    const core = loadCore();
    prepareCore(core, log.byteLength);
    await parseAsWorker(core, log);
    const first = core.memory.buffer.byteLength;
    await parseAsWorker(core, log);
    expect(columnsDigest(core)).toBe(fresh.digest);
    expect(core.memory.buffer.byteLength).toBe(first);
    expect(first).toBeLessThanOrEqual(fresh.memory);
    // A core that holds enough memory already lays out nothing more.
    expect(prepareCore(core, log.byteLength)).toBe(0);
  }, REAL_LOG_TIMEOUT_MS);

  it('a warm-up on the log’s start, then a prepare, gives the same columns on the same memory', async () => {
    const core = loadCore();
    warmUpCore(core, log);
    expect(() => core.event_count()).toThrow();
    prepareCore(core, log.byteLength, true);
    const prepared = core.memory.buffer.byteLength;
    // The warm-up's freed memory is part of the block, not all of it.
    expect(prepared).toBeGreaterThanOrEqual(log.byteLength * PARSE_BYTES_PER_LOG_BYTE);
    await parseAsWorker(core, log);
    expect(columnsDigest(core)).toBe(fresh.digest);
    expect(core.memory.buffer.byteLength).toBeLessThanOrEqual(Math.max(prepared, fresh.memory));
  }, REAL_LOG_TIMEOUT_MS);

  it('a prepare that cannot grow the memory touches nothing and leaves the parse working', async () => {
    const core = loadCore();
    const refusing: CoreExports = Object.create(core, { alloc: { value: () => 0 } });
    expect(prepareCore(refusing, log.byteLength)).toBe(0);
    await parseAsWorker(core, log);
    expect(columnsDigest(core)).toBe(fresh.digest);
  }, REAL_LOG_TIMEOUT_MS);

  it.each([
    ['zero', 0],
    ['negative', -5],
    ['not a number', Number.NaN],
    ['infinite', Number.POSITIVE_INFINITY],
  ])('a %s size lays out nothing', (_, bytes) => {
    const core = loadCore();
    const before = core.memory.buffer.byteLength;
    expect(prepareCore(core, bytes)).toBe(0);
    expect(core.memory.buffer.byteLength).toBe(before);
  });

  describe('in slices', () => {
    /** The core's memory reads, and the block the layout took, seen from outside. */
    const watched = (core: CoreExports) => {
      const seen = { blocks: [] as number[], freed: [] as number[] };
      const w: CoreExports = Object.create(core, {
        alloc: { value: (n: number) => (seen.blocks.push(n), core.alloc(n)) },
        dealloc: { value: (at: number, n: number) => (seen.freed.push(n), core.dealloc(at, n)) },
      });
      return { w, seen };
    };

    it('going on at every pause lays out what it lays out at once, pausing once between each two slices', async () => {
      const whole = loadCore();
      const atOnce = prepareCore(whole, log.byteLength);
      const core = loadCore();
      let pauses = 0;
      const touched = await prepareCoreInSlices(core, log.byteLength, false, async () => (pauses++, true));
      expect(touched).toBe(atOnce);
      expect(pauses).toBe(Math.ceil(atOnce / PREPARE_SLICE_BYTES) - 1);
      expect(core.memory.buffer.byteLength).toBe(whole.memory.buffer.byteLength);
      await parseAsWorker(core, log);
      expect(columnsDigest(core)).toBe(fresh.digest);
    }, REAL_LOG_TIMEOUT_MS);

    it.each([
      ['stopped at its first pause', 1],
      ['stopped at its third pause', 3],
    ])('%s: touched that many slices, freed its block, and the parse gives the same columns', async (_, stopAt) => {
      const core = loadCore();
      const { w, seen } = watched(core);
      let pauses = 0;
      const touched = await prepareCoreInSlices(w, log.byteLength, false, async () => ++pauses < stopAt);
      expect(pauses).toBe(stopAt);
      expect(touched).toBe(stopAt * PREPARE_SLICE_BYTES);
      expect(seen.freed).toEqual(seen.blocks);
      // The memory is grown all the same; the parse lands at its start and grows it no more than a fresh core.
      const grown = core.memory.buffer.byteLength;
      expect(grown).toBeGreaterThanOrEqual(log.byteLength * PARSE_BYTES_PER_LOG_BYTE);
      let input = 0;
      await parseAsWorker(Object.create(core, { alloc: { value: (n: number) => (input = core.alloc(n)) } }), log);
      expect(input).toBeLessThan(Number(core.__heap_base!.value) + 2 ** 16);
      expect(columnsDigest(core)).toBe(fresh.digest);
      expect(core.memory.buffer.byteLength).toBeLessThanOrEqual(Math.max(grown, fresh.memory));
    }, REAL_LOG_TIMEOUT_MS);

    it('a pause that fails frees the block and throws its error', async () => {
      const core = loadCore();
      const { w, seen } = watched(core);
      await expect(prepareCoreInSlices(w, log.byteLength, false, async () => Promise.reject(new Error('gone')))).rejects.toThrow('gone');
      expect(seen.blocks).toHaveLength(1);
      expect(seen.freed).toEqual(seen.blocks);
      await parseAsWorker(core, log);
      expect(columnsDigest(core)).toBe(fresh.digest);
    }, REAL_LOG_TIMEOUT_MS);
  });

  it('a size past the limit is laid out as the limit', () => {
    const core = loadCore();
    let asked = 0;
    const counting: CoreExports = Object.create(core, { alloc: { value: (n: number) => ((asked = n), 0) } });
    prepareCore(counting, 2 ** 40);
    expect(asked).toBeGreaterThan(0);
    expect(asked).toBeLessThanOrEqual(Math.ceil(MAX_PREPARED_LOG_BYTES * PARSE_BYTES_PER_LOG_BYTE));
  });
});
