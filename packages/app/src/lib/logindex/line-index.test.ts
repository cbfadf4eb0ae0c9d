import { describe, expect, it } from 'vitest';
import { LogLineIndex } from './line-index';
import { extractRunLog, readHeaderLine } from './extract';

const enc = new TextEncoder();
const dec = new TextDecoder();

/** A Blob whose stream hands out chunks of `size` bytes, to put line breaks on chunk edges. */
function chunked(bytes: Uint8Array, size: number): Blob {
  const blob = new Blob([bytes as BlobPart]);
  return {
    size: blob.size,
    slice: (a?: number, b?: number) => blob.slice(a, b),
    stream: () => {
      let at = 0;
      return new ReadableStream<Uint8Array>({
        pull(c) {
          if (at >= bytes.length) return c.close();
          c.enqueue(bytes.slice(at, at + size));
          at += size;
        },
      });
    },
  } as unknown as Blob;
}

async function lines(index: LogLineIndex): Promise<string[]> {
  const out: string[] = [];
  for (let i = 0; i < index.count; i++) out.push(await index.line(i));
  return out;
}

describe('LogLineIndex lines', () => {
  it.each([
    ['LF', 'a\nbb\nccc', ['a', 'bb', 'ccc']],
    ['CR LF', 'a\r\nbb\r\nccc', ['a', 'bb', 'ccc']],
    ['blank lines and a trailing LF', '\n\na\n\n\nb\n\n', ['a', 'b']],
    ['a last line without LF', 'a\nb', ['a', 'b']],
    ['a line of two CRs is no line', 'a\r\n\r\r\nb\r\n', ['a', 'b']],
    ['a lone CR at the end', 'a\n\r', ['a']],
    ['a final CR is dropped', 'a\nb\r', ['a', 'b']],
    ['one CR only is dropped', 'a\r\r\nb', ['a\r', 'b']],
    ['a CR inside a line stays', 'a\rb\n', ['a\rb']],
    ['blanks are a line', ' \n\t\n', [' ', '\t']],
    ['empty', '', []],
    ['only breaks', '\r\n\n\r\r\n\r', []],
  ])('%s', async (_name, text, expected) => {
    const bytes = enc.encode(text);
    const whole = await LogLineIndex.build(new Blob([bytes]));
    expect(await lines(whole)).toEqual(expected);
    // Every chunking gives the same offsets, CR LF split across chunks included.
    for (const size of [1, 2, 3, 5]) {
      const idx = await LogLineIndex.build(chunked(bytes, size));
      expect([...idx.starts], `chunk ${size}`).toEqual([...whole.starts]);
      expect([...idx.ends], `chunk ${size}`).toEqual([...whole.ends]);
    }
  });

  it('decodes malformed UTF-8 as replacement characters and answers "" outside the index', async () => {
    const idx = await LogLineIndex.build(new Blob([new Uint8Array([0x61, 0xff, 0x62, 0x0a, 0xc3, 0xa9])]));
    expect(await idx.line(0)).toBe('a\uFFFDb');
    expect(await idx.line(1)).toBe('é');
    for (const i of [-1, 2, 0.5, Number.NaN]) expect(await idx.line(i)).toBe('');
  });

  it.each([
    [3, 1, ''],
    [-5, 0, 'l0'],
    [1, 2, 'l1\r\nl2'],
    [2, 99, 'l2\r\n\r\nl3'],
    [4, 9, ''],
    [Number.NaN, 1, ''],
  ])('bytesForLines(%s, %s)', async (a, b, expected) => {
    const idx = await LogLineIndex.build(new Blob(['l0\r\nl1\r\nl2\r\n\r\nl3\r\n']));
    expect(dec.decode(await idx.bytesForLines(a, b))).toBe(expected);
  });

  it('stops reading once told to, after the chunk in hand', async () => {
    const stop = new AbortController();
    const seen: number[] = [];
    const built = LogLineIndex.build(chunked(enc.encode('x\n'.repeat(10)), 6), (r) => {
      seen.push(r);
      if (seen.length === 1) stop.abort();
    }, stop.signal);
    await expect(built).rejects.toThrow();
    expect(seen).toEqual([0.3]);
  });

  it('reports progress after every chunk up to 1', async () => {
    const seen: number[] = [];
    await LogLineIndex.build(chunked(enc.encode('x\n'.repeat(10)), 6), (r) => seen.push(r));
    expect(seen).toEqual([0.3, 0.6, 0.9, 1]);
  });
});

describe('sub-log', () => {
  const header = 'T  COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1';
  const log = (lines: string[], br: string) => new Blob([lines.join(br) + br]);

  it('is the header with one LF, then lines 10 to 20 with their CR LF breaks and none after', async () => {
    const body = Array.from({ length: 30 }, (_, i) => `T  EVENT_${i},x`);
    const idx = await LogLineIndex.build(log([header, ...body.slice(1)], '\r\n'));
    const sub = dec.decode(await extractRunLog(idx, { startIdx: 10, endIdx: 21, contentType: 'mplus' }));
    expect(sub).toBe(`${header}\n${body.slice(10, 21).join('\r\n')}`);
  });

  it.each([
    ['first', 0, true],
    ['fifth', 4, true],
    ['eighth', 7, true],
    ['ninth', 8, false],
  ])('finds a header in the %s line: %s', async (_n, at, found) => {
    const lines = Array.from({ length: 12 }, (_, i) => `T  EVENT_${i},x`);
    lines[at] = header;
    const idx = await LogLineIndex.build(log(lines, '\n'));
    expect(dec.decode((await readHeaderLine(idx)) ?? new Uint8Array())).toBe(found ? `${header}\n` : '');
    const sub = dec.decode(await extractRunLog(idx, { startIdx: 10, endIdx: 12, contentType: 'mplus' }));
    expect(sub).toBe((found ? `${header}\n` : '') + 'T  EVENT_10,x\nT  EVENT_11,x');
  });

  it('of a raid run carries the last named zone line before it, as its own bytes', async () => {
    const lines = [
      header,
      'T  ZONE_CHANGE,1,"Old Zone",14',
      'T  SPELL_CAST_SUCCESS,x,"ZONE_CHANGE,2,""Fake"",14"',
      'T  ZONE_CHANGE,2,"Caf\u00e9 ""Raid""",14',
      'T  ZONE_CHANGE,3,"",14',
      'T  ENCOUNTER_START,1,"Boss",14,20,2',
      'T  ENCOUNTER_END,1,"Boss",14,20,1,1000',
      'T  ZONE_CHANGE,4,"After",14',
    ];
    const idx = await LogLineIndex.build(log(lines, '\r\n'));
    const raid = { startIdx: 5, endIdx: 7, contentType: 'raid' as const, instanceName: 'Café "Raid"' };
    expect(dec.decode(await extractRunLog(idx, raid))).toBe(`${header}\n${lines[3]}\n${lines[5]}\r\n${lines[6]}`);
    // Without a known instance, or for a key, nothing is added.
    expect(dec.decode(await extractRunLog(idx, { ...raid, instanceName: undefined }))).toBe(`${header}\n${lines[5]}\r\n${lines[6]}`);
    expect(dec.decode(await extractRunLog(idx, { ...raid, contentType: 'mplus' }))).toBe(`${header}\n${lines[5]}\r\n${lines[6]}`);
  });
});
