// A log parsed as it is read, piece by piece through the core's small block, gives the columns of the same
// log parsed whole; failures say whose they are.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { REAL_DIR, REAL_LOG_TIMEOUT_MS, realBytes, realLogs } from '../analysis/testing/real-text';
import { CoreFailure, MAX_LOG_BYTES, SLICE_BYTES, WINDOW_BYTES, gunzipPieces, gzipSizeHint, parseBytes, parsePayloadInPieces, tooLargeMessage, type CoreExports } from './core';
import { columnLayout, viewColumns } from './layout';
import { coreAvailable, loadCore } from './testing';

const skip = !coreAvailable();
if (skip) console.warn('skipping the parse in pieces: the wasm parser is not built');

/** One digest over every column, side value and interned text, in layout order. */
function columnsDigest(core: CoreExports): string {
  const hash = createHash('sha256');
  for (const [name, v] of Object.entries(viewColumns(core.memory.buffer, columnLayout(core)))) {
    hash.update(name);
    if (ArrayBuffer.isView(v)) hash.update(new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
    else hash.update(String(v));
  }
  return hash.digest('hex');
}

/** The bytes cut at the given sizes in turn (the last size repeated), each piece a buffer of its own. */
function cut(bytes: Uint8Array, sizes: number[]): ArrayBuffer[] {
  const out: ArrayBuffer[] = [];
  for (let at = 0, k = 0; at < bytes.byteLength; k++) {
    const n = sizes[Math.min(k, sizes.length - 1)];
    // a copy: a Node Buffer's slice shares the whole buffer
    out.push(new Uint8Array(bytes.subarray(at, at + n)).buffer);
    at += n;
  }
  return out;
}

const wholeDigest = (bytes: Uint8Array) => {
  const core = loadCore();
  parseBytes(core, bytes);
  return { digest: columnsDigest(core), records: core.event_count() };
};

function everyRealLog(): string[] {
  const arena = join(REAL_DIR, 'arena-fragments');
  const plain = existsSync(arena) ? readdirSync(arena).filter((f) => f.endsWith('.txt')).map((f) => join(arena, f)) : [];
  return [...['mplus-df-10.1', 'mplus-df-10.1-dated', 'raid-manaforge-2026'].flatMap(realLogs), ...plain];
}
const logs = skip ? [] : everyRealLog();
if (!skip && logs.length === 0) console.warn('real logs not found: the parse in pieces is checked on small logs only');

describe.skipIf(skip)('a log parsed in pieces', () => {
  // A first piece too small to size the store from, pieces that cut lines and UTF-8 sequences, and pieces
  // larger than the core's block (copied in several goes).
  it.each(logs.map((p) => [p.slice(REAL_DIR.length), p]))('%s: the columns of the whole log', async (_, path) => {
    const bytes = path.endsWith('.gz') ? realBytes(path) : new Uint8Array(readFileSync(path));
    const whole = wholeDigest(bytes);
    // The gzip as it is stored, unpacked as it is parsed.
    const gz = path.endsWith('.gz') ? new Uint8Array(readFileSync(path)) : gzipSync(bytes, { level: 1 });
    for (const payload of [cut(bytes, [5, 999_983]), cut(bytes, [WINDOW_BYTES * 3 + 17]), { gzip: new Uint8Array(gz).buffer }]) {
      const core = loadCore();
      core.reset();
      const ratios: number[] = [];
      const got = await parsePayloadInPieces(core, payload, (r) => ratios.push(r));
      expect(got.records).toBe(whole.records);
      expect(columnsDigest(core)).toBe(whole.digest);
      expect(ratios.at(-1)).toBe(1);
    }
  }, REAL_LOG_TIMEOUT_MS);

  it('a file without line ends is held no further than the longest line the core takes', async () => {
    // 64 MiB of NUL bytes in the core's 1 MiB blocks, announced as small so the store is not laid out for them.
    const core = loadCore();
    core.reset();
    const before = core.memory.buffer.byteLength;
    const window = core.alloc(WINDOW_BYTES);
    core.parse_begin(0);
    for (let i = 0; i < 64; i++) {
      new Uint8Array(core.memory.buffer, window, WINDOW_BYTES).fill(0);
      core.parse_feed(window, WINDOW_BYTES);
    }
    expect(core.parse_end()).toBe(1);
    core.dealloc(window, WINDOW_BYTES);
    // The 8 MiB line limit, the block and the store's start; before the limit it grew past the 64 MiB it read.
    expect(core.memory.buffer.byteLength - before).toBeLessThan(24 << 20);
  });

  it('a Blob read in slices gives the columns of the bytes, with the share read rising to 1', async () => {
    const line = '5/9/2023 17:26:19.200  SPELL_CAST_SUCCESS,Player-1,"Zoë",0x511,0x0,0000000000000000,nil,0x80000000,0x80000000,8921,"月火术",0x40\n';
    const bytes = new TextEncoder().encode(line.repeat(Math.ceil((9 << 20) / line.length)));
    const whole = wholeDigest(bytes);
    const core = loadCore();
    core.reset();
    const ratios: number[] = [];
    const got = await parsePayloadInPieces(core, new Blob([bytes]), (r) => ratios.push(r));
    expect(got.records).toBe(whole.records);
    expect(columnsDigest(core)).toBe(whole.digest);
    expect(ratios).toEqual([...ratios].sort((a, b) => a - b));
    expect(ratios.at(-1)).toBe(1);
  });

  it('a Blob’s bytes reach the core as they arrive, before its first slice is whole, with the same columns', async () => {
    const line = '5/9/2023 17:26:19.200  SPELL_DAMAGE,Player-1,"Zoë",0x511,0x0,Creature-0-1-2-3-4-5,"Boar",0xa48,0x0,1,"Hit",0x1,77\n';
    const bytes = new TextEncoder().encode(line.repeat(Math.ceil((SLICE_BYTES + (3 << 20)) / line.length)));
    const whole = wholeDigest(bytes);
    // A stream that gives 256 KiB per pull, as a file arrives from the browser in pipe-sized chunks.
    const chunk = 256 * 1024;
    let sent = 0;
    const blob = new Blob([bytes]);
    Object.defineProperty(blob, 'stream', {
      value: () =>
        new ReadableStream({
          type: 'bytes',
          pull: (c) => {
            if (sent >= bytes.byteLength) {
              c.close();
              // A read still waiting is answered done.
              c.byobRequest?.respond(0);
              return;
            }
            c.enqueue(bytes.slice(sent, sent + chunk));
            sent = Math.min(bytes.byteLength, sent + chunk);
          },
        }),
    });
    const core = loadCore();
    core.reset();
    const sentAtFeed: number[] = [];
    const watched = Object.create(core, {
      parse_feed: { value: (a: number, n: number) => (sentAtFeed.push(sent), core.parse_feed(a, n)) },
    }) as CoreExports;
    const ratios: number[] = [];
    const got = await parsePayloadInPieces(watched, blob, (r) => ratios.push(r));
    expect(got.records).toBe(whole.records);
    expect(columnsDigest(core)).toBe(whole.digest);
    // Parsed while the rest of the first slice was still on its way.
    expect(sentAtFeed[0]).toBeLessThan(SLICE_BYTES);
    // The share read still rises a slice at a time.
    expect(ratios).toEqual([SLICE_BYTES / bytes.byteLength, 1]);
  });

  // The module's memory a parse wrote: its non-zero 4 KiB pages (fresh memory is all zero).
  const writtenPages = (core: CoreExports) => {
    const words = new BigUint64Array(core.memory.buffer);
    let n = 0;
    for (let page = 0; page < words.length; page += 512) {
      for (let k = page; k < page + 512; k++) {
        if (words[k] !== 0n) {
          n++;
          break;
        }
      }
    }
    return n;
  };

  it('a first piece that sizes the store alone is read where it lies, not copied', () => {
    const line = '5/9/2023 17:26:19.200  SPELL_AURA_APPLIED,Player-1,"Ann",0x511,0x0,Player-1,"Ann",0x511,0x0,774,"Rejuvenation",0x8,BUFF\n';
    const bytes = new TextEncoder().encode(line.repeat(Math.ceil((3 * WINDOW_BYTES) / line.length)));
    // Both feed through one block of the window's size, filling all of it: only the first piece's size differs.
    const written = (piece: number) => {
      const core = loadCore();
      core.reset();
      const at = core.alloc(WINDOW_BYTES);
      core.parse_begin(bytes.byteLength);
      for (let from = 0; from < bytes.byteLength; from += piece) {
        const part = bytes.subarray(from, Math.min(bytes.byteLength, from + piece));
        const to = at + (from % WINDOW_BYTES);
        new Uint8Array(core.memory.buffer, to, part.byteLength).set(part);
        core.parse_feed(to, part.byteLength);
      }
      expect(core.parse_end()).toBe(bytes.byteLength / line.length);
      return writtenPages(core);
    };
    // a copy of the first piece would write a MiB (256 pages) more than pieces of 64 KiB
    expect(Math.abs(written(WINDOW_BYTES) - written(WINDOW_BYTES / 16))).toBeLessThan(32);
  });

  it.each([
    ['an empty buffer', () => new ArrayBuffer(0)],
    ['no pieces', () => []],
    ['an empty Blob', () => new Blob([])],
    ['the gzip of nothing', () => ({ gzip: new Uint8Array(gzipSync('')).buffer })],
  ])('%s gives an empty store', async (_, payload) => {
    const core = loadCore();
    core.reset();
    expect((await parsePayloadInPieces(core, payload(), () => {})).records).toBe(0);
    expect(core.event_count()).toBe(0);
  });

  describe('a gzip log', () => {
    const line = '5/9/2023 17:26:19.200  SPELL_DAMAGE,Player-1,"Zoë",0x511,0x0,Creature-0-1-2-3-4-5,"Mob",0xa48,0x0,8921,"月火术",0x40\n';
    const text = new TextEncoder().encode(line.repeat(Math.ceil((3 << 20) / line.length)));
    const gz = () => new Uint8Array(gzipSync(text)).buffer;
    const flip = (b: ArrayBuffer, at: number) => {
      new Uint8Array(b)[at] ^= 0xff;
      return b;
    };
    /** The gzip with its trailer's size field set to `size`. */
    const trailer = (size: number) => {
      const b = gz();
      new DataView(b).setUint32(b.byteLength - 4, size, true);
      return b;
    };

    it('gives the columns of its bytes, the share read rising to 1', async () => {
      const whole = wholeDigest(text);
      const core = loadCore();
      core.reset();
      const ratios: number[] = [];
      const got = await parsePayloadInPieces(core, { gzip: gz() }, (r) => ratios.push(r));
      expect(got.records).toBe(whole.records);
      expect(columnsDigest(core)).toBe(whole.digest);
      expect(ratios).toEqual([...ratios].sort((a, b) => a - b));
      expect(ratios.at(-1)).toBe(1);
    });

    it('trusts no trailer past what the deflated bytes can hold', () => {
      expect(gzipSizeHint(gz())).toBe(text.byteLength);
      expect(gzipSizeHint(trailer(0xffffffff))).toBe(0);
      expect(gzipSizeHint(new ArrayBuffer(10))).toBe(0);
    });

    it('stops unpacking before the pieces pass the limit', async () => {
      const pieces: number[] = [];
      const err = await (async () => {
        for await (const p of gunzipPieces(gz(), 1 << 20)) pieces.push(p.byteLength);
      })().catch((e: Error) => e);
      expect((err as Error).message).toMatch(/^log too large: /);
      expect(pieces.reduce((a, b) => a + b, 0)).toBeLessThanOrEqual(1 << 20);
    });

    it.each([
      ['a flipped byte', () => flip(gz(), 1 << 10)],
      ['a cut-off end', () => gz().slice(0, gz().byteLength >> 1)],
      ['a trailer with another size', () => trailer(text.byteLength - 1)],
      ['bytes that are no gzip', () => new Uint8Array(1 << 12).fill(0x41).buffer],
    ])('%s is the unpack’s failure, not the core’s, and the core parses the next log as a fresh one does', async (_, spoiled) => {
      const core = loadCore();
      core.reset();
      const err = await parsePayloadInPieces(core, { gzip: spoiled() }, () => {}).catch((e: unknown) => e);
      expect(err).not.toBeInstanceOf(CoreFailure);
      expect((err as Error).message).toBe('log could not be unpacked: the compressed file is cut short or damaged');
      core.reset();
      await parsePayloadInPieces(core, { gzip: gz() }, () => {});
      expect(columnsDigest(core)).toBe(wholeDigest(text).digest);
    });
  });

  describe('failures', () => {
    const text = new TextEncoder().encode('A_ONE,1\nA_TWO,2\n');
    const spy = (over: Partial<CoreExports>) => {
      const core = loadCore();
      const calls: string[] = [];
      const watched = Object.create(core, {
        alloc: { value: (n: number) => (calls.push('alloc'), core.alloc(n)) },
        dealloc: { value: (a: number, n: number) => (calls.push('dealloc'), core.dealloc(a, n)) },
        ...Object.fromEntries(Object.entries(over).map(([k, v]) => [k, { value: v }])),
      }) as CoreExports;
      return { core, watched, calls };
    };

    it('a log over the limit is refused before the core is asked for memory', async () => {
      const { watched, calls } = spy({});
      const huge = { size: MAX_LOG_BYTES + 1, slice: () => new Blob([]), stream: () => new Blob([]).stream() } as unknown as Blob;
      await expect(parsePayloadInPieces(watched, Object.setPrototypeOf(huge, Blob.prototype), () => {})).rejects.toThrow(tooLargeMessage(MAX_LOG_BYTES + 1));
      expect(calls).toEqual([]);
    });

    it('a trap in the core comes out as the core’s failure, and the block is given back', async () => {
      const { watched, calls } = spy({
        parse_feed: () => {
          throw new WebAssembly.RuntimeError('unreachable');
        },
      });
      const err = await parsePayloadInPieces(watched, new Uint8Array(text).buffer, () => {}).catch((e: unknown) => e);
      expect(err).toBeInstanceOf(CoreFailure);
      expect((err as Error).message).toBe('parser core failed: unreachable');
      expect(calls).toEqual(['alloc', 'dealloc']);
    });

    it('a read that fails is no failure of the core, which parses the next log as a fresh one does', async () => {
      const { core, watched, calls } = spy({});
      const broken = new Blob([text]);
      let pulls = 0;
      Object.defineProperty(broken, 'stream', {
        value: () => new ReadableStream({ type: 'bytes', pull: (c) => (pulls++ === 0 ? c.error(new Error('disk gone')) : c.close()) }),
      });
      const err = await parsePayloadInPieces(watched, broken, () => {}).catch((e: unknown) => e);
      expect(err).not.toBeInstanceOf(CoreFailure);
      expect((err as Error).message).toBe('log could not be read: disk gone');
      expect(calls).toEqual(['alloc', 'dealloc']);
      core.reset();
      await parsePayloadInPieces(core, new Uint8Array(text).buffer, () => {});
      expect(columnsDigest(core)).toBe(wholeDigest(text).digest);
    });
  });
});
