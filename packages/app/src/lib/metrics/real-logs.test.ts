// Custom metrics on real logs with times, through the parse worker, against a plain reader of the text.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { sharedStore } from '../testing/shared-parse';
import { evaluateCustomMetrics, normalizeRequestRules } from './evaluate';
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
/** The idle test's cooldown: long enough to matter, short enough to leave idle time. */
const COOLDOWN_S = 3;
const TIMED = [...list('raid-manaforge-2026'), ...list('mplus-df-10.1-dated')];
if (skipReason) console.warn(`skipping custom metrics on real logs: ${skipReason}`);

describe.skipIf(skipReason !== '')('custom metrics on real logs with times', () => {
  it.each(TIMED)('%s: buff, idle cooldown and short area casts match the text', async (file) => {
    const bytes = gunzipSync(readFileSync(join(REAL, file)));
    const lines = readLines(bytes.toString('utf8'));
    const { report, evaluate } = await parsed(bytes);
    const [firstMs, lastMs] = [report.firstMs!, report.lastMs!];
    const startMs = lines[0]!.ms;
    const endMs = lines.at(-1)!.ms;
    expect(lastMs - firstMs).toBeCloseTo(endMs - startMs, 3);

    const buff = pickBuff(lines)!;
    const casts = playerCasts(lines);
    const busiest = first(new Map([...casts].map(([id, l]) => [id, l.length])))!;
    expect(buff && busiest).toBeTruthy();
    // A short pull may have no spell that only the players' own hits carry; the busiest spell then stands in.
    const area = pickAreaSpell(lines, casts);

    const out = await evaluate([
      { id: 'buff', label: 'buff', target: 'players', subject: { kind: 'aura', spellId: Number(buff), minStacks: 1 } },
      { id: 'idle', label: 'idle', target: 'players', subject: { kind: 'cooldown', spellId: Number(busiest), cooldownSeconds: COOLDOWN_S, minIdleSeconds: IDLE_S } },
      { id: 'area', label: 'area', target: 'players', subject: { kind: 'targets-hit', spellId: Number(area ?? busiest), minTargets: MIN_TARGETS, windowMs: 1000 } },
    ]);
    const buffText = buffSpans(lines, buff, endMs);
    expect(buffText.length).toBeGreaterThan(0);
    expect(rounded(spansOf(out, 0), firstMs)).toEqual(rounded(buffText, startMs));
    expect(rounded(spansOf(out, 1), firstMs)).toEqual(rounded(idleSpans(casts.get(busiest)!, startMs, endMs, COOLDOWN_S * 1000), startMs));
    if (area !== undefined) {
      expect(rounded(spansOf(out, 2), firstMs)).toEqual(rounded(shortSpans(lines, area, casts.get(area)!, endMs), startMs));
    }
    expect(numbers(out).every(Number.isFinite)).toBe(true);
  }, REAL_LOG_TIMEOUT_MS);
});

describe.skipIf(skipReason !== '')('resource windows on a real pull', () => {
  it('follow the store\'s own power snapshots, sample by sample', async () => {
    const file = join(REAL, 'raid-manaforge-2026', 'enc-3135-pull-2-dimensius-the-all-devouring.log.gz');
    const bytes = gunzipSync(readFileSync(file));
    const store = await sharedStore(file, () => bytes);
    // The windows the rule describes, built from the store's snapshot reader record by record.
    const expected = (powerType: number, value: number): [number, number, number, string][] => {
      const open = new Map<number, { start: number; peak: number }>();
      const out: [number, number, number, string][] = [];
      for (let i = 0; i < store.count; i++) {
        const p = store.powerSnapshot(i);
        if (!p || p.powerType !== powerType || !store.isPlayer(p.unitId)) continue;
        const w = open.get(p.unitId);
        if (p.currentPower >= value) {
          if (!w) open.set(p.unitId, { start: store.ts[i]!, peak: p.currentPower });
          else w.peak = Math.max(w.peak, p.currentPower);
        } else if (w) {
          out.push([p.unitId, w.start, store.ts[i]!, `peak ${w.peak}`]);
          open.delete(p.unitId);
        }
      }
      for (const [unit, w] of open) out.push([unit, w.start, store.ts[store.count - 1]!, `peak ${w.peak}`]);
      return out.filter((w) => w[2] > w[1]).sort((a, b) => a[1] - b[1] || a[0] - b[0]);
    };
    const cases = [
      { powerType: 0, value: 0.9 * 2_000_000 },
      { powerType: 3, value: 90 },
      { powerType: 6, value: 90 },
      { powerType: 17, value: 90 },
    ];
    const report = evaluateCustomMetrics({
      store,
      rules: normalizeRequestRules(cases.map((c) => ({ target: 'players', subject: { kind: 'resource', cmp: '>=', ...c } }))),
      range: { start: 0, end: store.count },
      owner: null,
    });
    let found = 0;
    cases.forEach((c, k) => {
      const got = report.results[k]!.windows.map((w) => [w.unitId, w.startMs, w.endMs, w.detail]);
      expect(got, `power type ${c.powerType}`).toEqual(expected(c.powerType, c.value));
      found += got.length;
    });
    expect(found).toBeGreaterThan(0);
  }, REAL_LOG_TIMEOUT_MS);
});
