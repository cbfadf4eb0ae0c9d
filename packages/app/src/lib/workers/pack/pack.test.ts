import { describe, expect, it } from 'vitest';
import { gzipBytes } from '../../history/gzip';
import { LogLineIndex, extractRunLog } from '../../logindex';
import { REAL_LOG_TIMEOUT_MS, realBytes, realLogs } from '../../analysis/testing/real-text';
import { packCarvedRunLog } from './pack';

const enc = (s: string) => new TextEncoder().encode(s);
const gunzip = async (gz: Uint8Array) =>
  new Uint8Array(await new Response(new Blob([gz as BlobPart]).stream().pipeThrough(new DecompressionStream('gzip'))).arrayBuffer());

/** What a save cuts and gzips on the page for the run spanning every line after the header. */
async function pageRoad(bytes: Uint8Array): Promise<{ count: number; gz: Uint8Array | null }> {
  const index = await LogLineIndex.build(new Blob([bytes as BlobPart]));
  if (index.count < 2) return { count: index.count, gz: null };
  return { count: index.count, gz: await gzipBytes(await extractRunLog(index, { startIdx: 1, endIdx: index.count, contentType: 'mplus' })) };
}

const HEADER = 'COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1';
const L1 = '5/9/2023 17:26:19.123  CHALLENGE_MODE_START,"Freehold",1754,245,7,[9,6]';
const L2 = '5/9/2023 17:26:20.000  SPELL_CAST_SUCCESS,Player-1-A,"Ann",0x511,0x0,0000000000000000,nil,0x80000000,0x80000000,1,"X",0x1';
const L3 = '5/9/2023 17:55:00.000  CHALLENGE_MODE_END,1754,1,7,1712400';

describe('packCarvedRunLog', () => {
  it.each<[string, Uint8Array, number, string | null]>([
    ['LF lines', enc(`${HEADER}\n${L1}\n${L2}\n${L3}\n`), 4, `${HEADER}\n${L1}\n${L2}\n${L3}`],
    ['CRLF lines, the last without a break', enc(`${HEADER}\r\n${L1}\r\n${L2}\r\n${L3}`), 4, `${HEADER}\n${L1}\r\n${L2}\r\n${L3}`],
    ['blank and CR-only lines between and after', enc(`${HEADER}\n\n${L1}\r\n\r\n\r\r\n${L2}\n\n\r`), 3, `${HEADER}\n${L1}\r\n\r\n\r\r\n${L2}`],
    ['a byte-order mark before the header', enc(`\ufeff${HEADER}\n${L1}\n${L3}\n`), 3, `${HEADER}\n${L1}\n${L3}`],
    ['the header on the third line', enc(`${L1}\n${L2}\n${HEADER}\n${L3}\n`), 4, `${HEADER}\n${L2}\n${HEADER}\n${L3}`],
    ['no header in the first eight lines', enc(`${Array(9).fill(L2).join('\n')}\n${HEADER}\n`), 10, `${Array(8).fill(L2).join('\n')}\n${HEADER}`],
    ['bytes that are not UTF-8 in the header and a line', new Uint8Array([...enc(`${HEADER},"`), 0xff, 0xc3, ...enc(`"\n${L1}\n`), 0x80, 0x0a]), 3, null],
    ['a line cut short with a lone CR at the end', enc(`${HEADER}\n${L1}\n5/9/2023 17:26\r`), 3, `${HEADER}\n${L1}\n5/9/2023 17:26`],
    ['a header alone', enc(`${HEADER}\r\n\r\n`), 1, null],
    ['nothing', new Uint8Array(0), 0, null],
  ])('cuts and gzips what a save would for %s', async (_, bytes, count, subLog) => {
    const packed = await packCarvedRunLog(bytes);
    const page = await pageRoad(bytes);
    expect(packed.count).toBe(count);
    expect(page.count).toBe(count);
    if (page.gz === null) {
      expect(packed.gz).toBeNull();
      return;
    }
    // Byte for byte the entry a save writes, not only the same text.
    expect(packed.gz).toEqual(page.gz);
    if (subLog !== null) expect(new TextDecoder().decode(await gunzip(packed.gz!))).toBe(subLog);
  });

  // The live road's own benchmark key.
  const keys = realLogs('mplus-df-10.1').filter((p) => p.includes('freehold'));
  if (keys.length === 0) console.warn('skipping the real-key pack check: no real logs');
  it.skipIf(keys.length === 0)(
    'writes the same log.gz as a save on the page for a real key',
    async () => {
      for (const path of keys.slice(0, 1)) {
        const bytes = realBytes(path);
        const packed = await packCarvedRunLog(bytes);
        const page = await pageRoad(bytes);
        // Lines counted from the log's own text: non-empty lines, a lone CR being none.
        const lines = new TextDecoder('latin1').decode(bytes).split('\n').filter((l) => l.replace(/\r/g, '') !== '').length;
        expect(packed.count).toBe(lines);
        expect(packed.gz).toEqual(page.gz);
      }
    },
    REAL_LOG_TIMEOUT_MS,
  );
});
