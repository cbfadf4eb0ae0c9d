// Custom metrics on real logs with times, through the parse worker, against a plain reader of the text.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import {
  IDLE_S,
  MIN_TARGETS,
  REAL,
  REAL_LOG_TIMEOUT_MS,
  buffSpans,
  first,
  idleSpans,
  list,
  numbers,
  parsed,
  pickAreaSpell,
  pickBuff,
  playerCasts,
  readLines,
  rounded,
  shortSpans,
  skipReason,
  spansOf,
} from './testing/real-logs';

// The Mythic+ keys are proved on the copies that carry the year; the raid pulls carry it already.
const TIMED = [...list('raid-manaforge-2026'), ...list('mplus-df-10.1-dated')];
if (skipReason) console.warn(`skipping custom metrics on real logs: ${skipReason}`);

describe.skipIf(skipReason !== '')('custom metrics on real logs with times', () => {
  it.each(TIMED)('%s: buff, idle cooldown and short area casts match the text', async (file) => {
    const bytes = gunzipSync(readFileSync(join(REAL, file)));
    const lines = readLines(bytes.toString('utf8'));
    const { report, evaluate } = await parsed(bytes);
    const startMs = lines[0]!.ms;
    const endMs = lines.at(-1)!.ms;
    expect(report.lastMs - report.firstMs).toBeCloseTo(endMs - startMs, 3);

    const buff = pickBuff(lines)!;
    const casts = playerCasts(lines);
    const busiest = first(new Map([...casts].map(([id, l]) => [id, l.length])))!;
    expect(buff && busiest).toBeTruthy();
    // A short pull may have no spell that only the players' own hits carry; the busiest spell then stands in.
    const area = pickAreaSpell(lines, casts);

    const out = await evaluate([
      { id: 'buff', label: 'buff', target: 'players', subject: { kind: 'aura', spellId: Number(buff), minStacks: 1 } },
      { id: 'idle', label: 'idle', target: 'players', subject: { kind: 'cooldown', spellId: Number(busiest), cooldownSeconds: 0, minIdleSeconds: IDLE_S } },
      { id: 'area', label: 'area', target: 'players', subject: { kind: 'targets-hit', spellId: Number(area ?? busiest), minTargets: MIN_TARGETS, windowMs: 1000 } },
    ]);
    const buffText = buffSpans(lines, buff, endMs);
    expect(buffText.length).toBeGreaterThan(0);
    expect(rounded(spansOf(out, 0), report.firstMs)).toEqual(rounded(buffText, startMs));
    expect(rounded(spansOf(out, 1), report.firstMs)).toEqual(rounded(idleSpans(casts.get(busiest)!, startMs, endMs), startMs));
    if (area !== undefined) {
      expect(rounded(spansOf(out, 2), report.firstMs)).toEqual(rounded(shortSpans(lines, area, casts.get(area)!, endMs), startMs));
    }
    expect(numbers(out).every(Number.isFinite)).toBe(true);
  }, REAL_LOG_TIMEOUT_MS);
});
