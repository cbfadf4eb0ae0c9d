// Custom metrics on the real logs written before the game put a year in its time stamps.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { NOTES } from './evaluate';
import { REAL, REAL_LOG_TIMEOUT_MS, first, list, numbers, parsed, pickBuff, playerCasts, readLines, skipReason } from './testing/real-logs';

const UNDATED = list('mplus-df-10.1');

describe.skipIf(skipReason !== '')('custom metrics on real logs without times', () => {
  it.each(UNDATED)('%s: no window, no NaN', async (file) => {
    const bytes = gunzipSync(readFileSync(join(REAL, file)));
    // The reader only picks the spells here, so any year will do.
    const lines = readLines(bytes.toString('utf8').replace(/^(\d+\/\d+) /gm, '$1/2000 '));
    const casts = playerCasts(lines);
    const busiest = Number(first(new Map([...casts].map(([id, l]) => [id, l.length]))));
    const buff = Number(pickBuff(lines));
    const { evaluate } = await parsed(bytes);
    const out = await evaluate([
      { kind: 'resource', powerType: 0, cmp: '>=', value: 0, target: 'players' },
      { kind: 'aura', spellId: buff, target: 'players' },
      { kind: 'aura-missing', spellId: buff, target: 'players' },
      { kind: 'cooldown', spellId: busiest, cooldownSeconds: 3, target: 'players' },
      { kind: 'charges', spellId: busiest, target: 'players' },
      { kind: 'targets-hit', spellId: busiest, target: 'players', minTargets: 50 },
    ]);
    expect(out.results.map((r) => r.windowCount)).toEqual([0, 0, 0, 0, 0, 0]);
    // The legacy raid log has no advanced logging, so no power samples.
    const resourceNote = file.includes('icecrown') ? NOTES.noSamples : null;
    expect(out.results.map((r) => r.note ?? null)).toEqual([resourceNote, null, null, null, null, null]);
    expect(numbers(out).every(Number.isFinite)).toBe(true);
  }, REAL_LOG_TIMEOUT_MS);
});
