// Run keys on the real logs without years: every run its own key, the same from the whole log and from its sub-log.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { AnalyticsRegistry } from '../analysis/analytics';
import { EMBEDDED_MECHANICS } from '../analysis/mechanics';
import type { RunReport } from '../analysis/report';
import { RAID_DIFFICULTIES } from '../analysis/runs';
import { REAL_LOG_TIMEOUT_MS, unquotedFieldsOf } from '../analysis/testing/real-text';
import { LogLineIndex, extractRunLog } from '../logindex';
import { REAL, skipReason } from '../metrics/testing/real-logs';
import type { CoreExports } from '../parser';
import { loadCore } from '../analysis/testing';
import type { FromWorker } from '../workers/messages';
import { defaultExtensions } from '../workers/parse/extensions';
import { ParseWorker } from '../workers/parse/handler';
import { runHash } from './run-hash';

/** The report of a parse without analytics: runs and their keys need none. */
async function report(bytes: Uint8Array): Promise<RunReport> {
  const sent: FromWorker[] = [];
  const worker = new ParseWorker(
    { loadCore: async () => loadCore() as unknown as CoreExports, loadBundle: async () => EMBEDDED_MECHANICS, registry: new AnalyticsRegistry(), extensions: defaultExtensions },
    (m) => sent.push(m),
  );
  await worker.handle({ type: 'parse', payload: bytes.slice().buffer });
  const found = sent.find((m) => m.type === 'report');
  if (!found || found.type !== 'report') throw new Error(JSON.stringify(sent.filter((m) => m.type === 'error')));
  return found.report;
}

/** Raid pulls counted from the log's own text: ENCOUNTER_START lines of a raid difficulty. */
function raidPullsInText(text: string): number {
  return text
    .split('\n')
    .map((l) => /  (ENCOUNTER_START,.*)$/.exec(l.replace(/\r$/, ''))?.[1])
    .filter((e): e is string => e !== undefined && RAID_DIFFICULTIES.has(Number(unquotedFieldsOf(e)[3]))).length;
}

const read = (file: string) => gunzipSync(readFileSync(join(REAL, file)));
/** Two pulls of one raid boss, each a log of its own as the live carver cuts them, with the year taken out of
 *  every stamp, as the game wrote them before. */
const undatedPulls = () =>
  ['enc-3135-pull-1-dimensius-the-all-devouring.log.gz', 'enc-3135-pull-2-dimensius-the-all-devouring.log.gz'].map((f) =>
    Buffer.from(read(`raid-manaforge-2026/${f}`).toString('utf8').replace(/^(\d+\/\d+)\/\d{4} /gm, '$1 ')),
  );
const LOGS: [string, () => Buffer[]][] = [
  ['two raid pulls of one boss', undatedPulls],
  ['an M+ key', () => [read('mplus-df-10.1/WoWCombatLog-051323_095734_10_the-vortex-pinnacle.txt.gz')]],
];

describe.skipIf(skipReason !== '')('run keys of logs whose stamps carry no year', () => {
  it.each(LOGS)('%s: one key per run, and each run keeps its key when parsed from its own sub-log', async (name, logsOf) => {
    const keys: string[] = [];
    for (const bytes of logsOf()) {
      const runs = (await report(bytes)).runs.filter((r) => !r.run.synthetic);
      if (name.includes('raid')) expect(runs.filter((r) => r.run.contentType === 'raid')).toHaveLength(raidPullsInText(bytes.toString('utf8')));
      expect(runs.length).toBeGreaterThan(0);
      expect(runs.every((r) => !Number.isFinite(r.firstMs))).toBe(true);
      const index = await LogLineIndex.build(new File([new Uint8Array(bytes)], 'WoWCombatLog.txt'));
      for (const r of runs) {
        const key = runHash(r);
        keys.push(key);
        const again = (await report(await extractRunLog(index, r.run))).runs.filter((x) => !x.run.synthetic);
        expect(again.map((x) => runHash(x))).toEqual([key]);
        // A report read back from storage (JSON: the missing times become null) gives the same key.
        expect(runHash(JSON.parse(JSON.stringify(again[0])))).toBe(key);
      }
    }
    expect(new Set(keys).size).toBe(keys.length);
  }, REAL_LOG_TIMEOUT_MS * 2);
});

// Keys already in users' histories, taken when the worker still sent a missing time as NaN: a run without
// times must keep its key now that the time is null, or saved runs would come back as new ones.
const KEPT_KEYS: [string, string][] = [
  ['WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz', '5f78b809'],
  ['WoWCombatLog-050923_172619_7_freehold.txt.gz', 'fff28336'],
  ['WoWCombatLog-051023_160438_14_the-underrot.txt.gz', 'bc9e5f3c'],
  ['WoWCombatLog-051123_172416_12_halls-of-infusion.txt.gz', 'e5ab86e8'],
  ['WoWCombatLog-051323_095734_10_the-vortex-pinnacle.txt.gz', 'ac0192a6'],
  ['WoWCombatLog-072923_190656_icecrown_citadel.txt.gz', 'ea11374e'],
];

describe.skipIf(skipReason !== '')('stored keys of runs without times', () => {
  it.each(KEPT_KEYS)('%s keeps key %s, its times null, whether read fresh, from storage or in the old NaN form', async (file, key) => {
    const [r, ...more] = (await report(read(`mplus-df-10.1/${file}`))).runs;
    expect(more).toEqual([]);
    expect([r!.firstMs, r!.lastMs, r!.durationSeconds]).toEqual([null, null, null]);
    expect(runHash(r!)).toBe(key);
    expect(runHash(JSON.parse(JSON.stringify(r)))).toBe(key);
    expect(runHash({ ...r!, firstMs: Number.NaN, lastMs: Number.NaN })).toBe(key);
  }, REAL_LOG_TIMEOUT_MS);
});
