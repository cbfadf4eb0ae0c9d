// The clean-run record of every real Mythic+ log, through the real parse worker, against the log's own lines.
import { basename, dirname } from 'node:path';
import { describe, expect, it } from 'vitest';
import { REAL_LOG_TIMEOUT_MS, realBytes, realLogs, textLines } from '../analysis/testing/real-text';
import { runOutcome } from '../format/run';
import { runHash } from '../history/run-hash';
import { coreAvailable, sharedReportOf } from '../views/testing/report';
import { cleanRunRecord } from './clean-runs';

const SLOW_MS = REAL_LOG_TIMEOUT_MS;
// The dated copies are the same keys as the undated ones; the raid clear shows that pulls give no record.
const logs = [...realLogs('mplus-df-10.1-dated'), ...realLogs('mplus-df-10.1').filter((f) => f.includes('icecrown'))];
const skip = logs.length === 0 ? 'real logs not found' : !coreAvailable() ? 'the wasm parser is not built' : '';
if (skip) console.warn(`skipping the real clean-run checks: ${skip}`);

describe.skipIf(skip !== '')('clean-run records of the real logs', () => {
  it.each(logs.map((f) => [`${basename(dirname(f))}/${basename(f)}`, f]))(
    '%s',
    async (_label, file) => {
      const bytes = realBytes(file);
      const lines = textLines(bytes);
      const report = await sharedReportOf([file], () => bytes);
      const startLine = lines.find((l) => l.fields[0] === 'CHALLENGE_MODE_START');
      if (!startLine) {
        // A raid clear: its pulls give no record.
        expect(report.runs.length).toBeGreaterThan(0);
        for (const r of report.runs) expect(cleanRunRecord(report, r, runHash)).toBeNull();
        return;
      }
      const start = startLine.fields;
      const end = lines.find((l) => l.fields[0] === 'CHALLENGE_MODE_END')!.fields;
      const keys = report.runs.filter((r) => r.run.contentType === 'mplus');
      expect(keys).toHaveLength(1);
      const key = keys[0];
      const record = cleanRunRecord(report, key, runHash)!;
      expect(record).not.toBeNull();

      // CHALLENGE_MODE_START,"<zone>",<instance>,<challenge id>,<level>,[affixes]; the END's level is its fourth field.
      expect(record.dungeon).toBe(start[1]!.replace(/^"|"$/g, ''));
      expect(record.keyLevel).toBe(Number(start[4]));
      expect(record.keyLevel).toBe(Number(end[3]));
      expect(record.timed).toBe(end[2] === '1' && runOutcome(key.run).outcome === 'timed');
      expect(record.characterName).toBe(report.owner!.name);

      // The owner's deaths inside the key: UNIT_DIED of the owner's GUID, not flagged unconscious.
      const owner = report.owner!.guid;
      const ownerDeaths = lines.filter(
        (l) => l.line >= key.run.startIdx && l.line < key.run.endIdx && l.fields[0] === 'UNIT_DIED' && l.fields[5] === owner && l.fields.at(-1) !== '1',
      ).length;
      expect(record.mechanicFailures).toBe(ownerDeaths);
    },
    SLOW_MS,
  );
});
