// Detected runs checked against what each real log's own lines say.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { sharedStore } from '../../testing/shared-parse';
import { CORE_MISSING, coreAvailable } from '../testing';
import { segmentPulls } from '../segments/segment-pulls';
import { RAID_DIFFICULTIES, detectRuns } from './detect-runs';
import { affixName } from '../../affixes';
import { REAL_LOG_TIMEOUT_MS, unquotedFieldsOf } from '../testing/real-text';

const REAL = fileURLToPath(new URL('../../../../../../../shared/testdata/real/', import.meta.url));
const GAME = fileURLToPath(new URL('../../../../../../../shared/data/game/', import.meta.url));
/** The sourced timers of the real keys' season, read here on their own. */
const sourcedTimers: Map<number, number> = existsSync(join(GAME, 'mplus-timers.json'))
  ? new Map(JSON.parse(readFileSync(join(GAME, 'mplus-timers.json'), 'utf8')).timers.map((r: { challengeModeId: number; timerSeconds: number }) => [r.challengeModeId, r.timerSeconds]))
  : new Map();
const files = existsSync(REAL)
  ? readdirSync(REAL, { withFileTypes: true })
      .filter((d) => d.isDirectory())
      .flatMap((d) => readdirSync(join(REAL, d.name)).filter((f) => /\.(txt|log)(\.gz)?$/.test(f)).map((f) => join(d.name, f)))
  : [];
if (files.length === 0) console.warn(`skipping real-log run checks: no logs under ${REAL}`);
if (!coreAvailable()) console.warn(`skipping real-log run checks: ${CORE_MISSING}`);

/** Fields of an event line's event text, honouring quotes and brackets well enough for these lines. */
function fieldsOf(line: string): string[] {
  return unquotedFieldsOf(/^(?:[^ \t]+ [^ \t]+(?: {2,}|\t+))?(.*)$/.exec(line)![1]);
}

function logLines(bytes: Buffer): string[] {
  return bytes
    .toString('utf8')
    .split('\n')
    .map((l) => l.replace(/\r+$/, ''))
    .filter((l) => l !== '');
}

describe.skipIf(files.length === 0 || !coreAvailable())('runs of the real logs', () => {
  it.each(files)('%s', async (file) => {
    const raw = readFileSync(join(REAL, file));
    const bytes = file.endsWith('.gz') ? gunzipSync(raw) : raw;
    const lines = logLines(bytes);
    const store = await sharedStore(join(REAL, file), () => bytes);
    expect(store.count).toBe(lines.length);

    const segments = segmentPulls(store);
    const runs = detectRuns(store);
    for (let k = 0; k < segments.length; k++) {
      expect(segments[k].startIdx).toBeLessThan(segments[k].endIdx);
      if (k > 0) expect(segments[k].startIdx).toBeGreaterThanOrEqual(segments[k - 1].startIdx);
    }

    const at = (name: string) => lines.flatMap((l, i) => (fieldsOf(l)[0] === name ? [i] : []));
    const cmStarts = at('CHALLENGE_MODE_START');
    const cmEnds = at('CHALLENGE_MODE_END');
    const mplus = runs.filter((r) => r.contentType === 'mplus');
    expect(mplus.map((r) => r.startIdx)).toEqual(cmStarts);
    for (const run of mplus) {
      const f = fieldsOf(lines[run.startIdx]);
      expect(run.dungeonName).toBe(f[1]);
      expect(run.mapId).toBe(Number(f[2]));
      expect(run.challengeModeId).toBe(Number(f[3]));
      expect(run.keystoneLevel).toBe(Number(f[4]));
      expect(run.affixes).toEqual(JSON.parse(f[5]));
      for (const id of run.affixes) expect(affixName(id), `affix ${id}`).toMatch(/^[A-Z][A-Za-z' :]+$/);
      const end = cmEnds.find((e) => e > run.startIdx && e < (cmStarts.find((s) => s > run.startIdx) ?? Infinity));
      if (end === undefined) {
        expect('completed' in run).toBe(false);
      } else {
        const e = fieldsOf(lines[end]);
        expect(run.endIdx).toBe(end + 1);
        expect(run.completed).toBe(e[2] === '1');
        expect(run.completionTimeMs).toBe(Number(e[4]));
        // Timed or over time, and the chests, from the sourced timer and the end line's time.
        const timer = sourcedTimers.get(Number(f[3]));
        if (timer !== undefined && e[2] === '1') {
          const ratio = Number(e[4]) / (timer * 1000);
          expect([run.timerMs, run.chests]).toEqual([timer * 1000, ratio <= 0.6 ? 3 : ratio <= 0.8 ? 2 : ratio <= 1 ? 1 : 0]);
        }
      }
    }

    const raidStarts = at('ENCOUNTER_START').filter((h) => {
      const f = fieldsOf(lines[h]);
      return RAID_DIFFICULTIES.has(Number(f[3])) && !mplus.some((r) => r.startIdx <= h && h < r.endIdx);
    });
    const raid = runs.filter((r) => r.contentType === 'raid');
    for (const h of raidStarts) expect(raid.some((r) => r.startIdx <= h && h < r.endIdx)).toBe(true);
    for (const run of raid) {
      const f = fieldsOf(lines[run.startIdx]);
      expect(f[0]).toBe('ENCOUNTER_START');
      expect(run.difficultyId).toBe(Number(f[3]));
      if (f[5] !== undefined) expect(run.instanceId).toBe(Number(f[5]));
      const last = lines[run.endIdx - 1];
      expect(['ENCOUNTER_END', 'ENCOUNTER_START'].includes(fieldsOf(last)[0]) || run.endIdx === lines.length).toBe(true);
    }
    // every encounter of a raid run is an encounter segment of the same records
    for (const h of raidStarts) expect(segments.some((s) => s.kind === 'encounter' && s.startIdx === h)).toBe(true);

    if (cmStarts.length === 0 && raidStarts.length === 0) {
      expect(runs).toHaveLength(1);
      expect(runs[0]).toMatchObject({ contentType: 'other', synthetic: true, startIdx: 0, endIdx: lines.length });
    }
    runs.forEach((r, k) => expect(r.index).toBe(k));
  }, REAL_LOG_TIMEOUT_MS);
});
