// The real logs written before the game put a year in its stamps: the report the worker sends holds no
// NaN anywhere; what needs a time is null, and every amount is the one the same log with years gives.
import { basename, join } from 'node:path';
import { existsSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { analyticValue, type RunReport } from '../../analysis/report';
import { REAL_DIR, REAL_LOG_TIMEOUT_MS, realBytes, realLogs } from '../../analysis/testing/real-text';
import { coreAvailable, sharedReportOf } from '../../views/testing/report';

const undated = realLogs('mplus-df-10.1');
const skip = undated.length === 0 ? 'real logs not found' : !coreAvailable() ? 'the wasm parser is not built' : '';
if (skip) console.warn(`skipping the undated real-log reports: ${skip}`);

/** Paths of every number in the value that JSON could not carry (NaN, ±Infinity). */
function unsendable(v: unknown, path = '$', out: string[] = []): string[] {
  if (typeof v === 'number') {
    if (!Number.isFinite(v)) out.push(`${path} = ${v}`);
  } else if (Array.isArray(v)) {
    v.forEach((x, i) => unsendable(x, `${path}[${i}]`, out));
  } else if (v !== null && typeof v === 'object') {
    for (const [k, x] of Object.entries(v)) unsendable(x, `${path}.${k}`, out);
  }
  return out;
}

const reportOf = (file: string): Promise<RunReport> => sharedReportOf([file], () => realBytes(file));

describe.skipIf(!!skip)('reports of real logs without years', () => {
  it.each(undated.map((f) => [basename(f), f]))('%s: no NaN anywhere, times null, amounts as with years', async (_name, file) => {
    const report = await reportOf(file);
    expect(unsendable(report)).toEqual([]);
    expect(report.runs.length).toBeGreaterThan(0);
    expect([report.firstMs, report.lastMs, report.durationSeconds]).toEqual([null, null, null]);
    for (const r of report.runs) {
      expect([r.firstMs, r.lastMs, r.durationSeconds, r.run.startMs, r.run.endMs, r.run.durationMs]).toEqual([null, null, null, null, null, null]);
      for (const s of r.segments) expect([s.segment.startMs, s.segment.endMs, s.segment.durationMs]).toEqual([null, null, null]);
      const dps = analyticValue(r, 'dps.overall')!;
      const hps = analyticValue(r, 'hps.overall')!;
      expect([dps.durationSeconds, dps.raidDps, hps.durationSeconds, hps.raidHps]).toEqual([null, null, null, null]);
      expect(dps.bySource.every((e) => e.dps === null) && hps.bySource.every((e) => e.hps === null)).toBe(true);
      expect(dps.totalDamage).toBeGreaterThan(0);
    }

    // The same log with years: the same runs, the same amounts, and rates over their real span.
    const twin = join(REAL_DIR, 'mplus-df-10.1-dated', basename(file));
    if (!existsSync(twin)) return;
    const dated = await reportOf(twin);
    expect(dated.runs.map((r) => r.run.startIdx)).toEqual(report.runs.map((r) => r.run.startIdx));
    report.runs.forEach((r, i) => {
      const d = dated.runs[i]!;
      const [dps, ddps] = [analyticValue(r, 'dps.overall')!, analyticValue(d, 'dps.overall')!];
      const [hps, dhps] = [analyticValue(r, 'hps.overall')!, analyticValue(d, 'hps.overall')!];
      expect(dps.bySource.map((e) => [e.name, e.value])).toEqual(ddps.bySource.map((e) => [e.name, e.value]));
      expect([dps.totalDamage, hps.totalHealing]).toEqual([ddps.totalDamage, dhps.totalHealing]);
      expect(ddps.durationSeconds).toBeGreaterThan(0);
      expect(ddps.raidDps).toBeCloseTo(ddps.totalDamage / ddps.durationSeconds!, 6);
      expect(d.durationSeconds).toBeCloseTo(d.run.durationMs! / 1000, 6);
    });
  }, REAL_LOG_TIMEOUT_MS);
});
