// Writes the reports the review-views benchmark shows: the dated Uldaman key and the seven raid pulls joined,
// each computed by the real parser core and the parse worker's pipeline, reduced to the run on screen.
// Usage (through views.bench.sh): node views-reports.mjs <real-logs dir> <out dir>
import { readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { realBytes } from '../packages/app/src/lib/analysis/testing/real-text';
import { joinedRaidPulls } from '../packages/app/src/lib/views/testing/real-logs';
import { reportOf } from '../packages/app/src/lib/views/testing/report';

const [real, out] = process.argv.slice(2);
if (!real || !out) {
  console.error('usage: views-reports.mjs <real-logs dir> <out dir>');
  process.exit(2);
}

const uldaman = await reportOf(realBytes(join(real, 'mplus-df-10.1-dated', 'WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz')));
const raidDir = join(real, 'raid-manaforge-2026');
const raid = await reportOf(joinedRaidPulls(readdirSync(raidDir).filter((f) => f.endsWith('.log.gz')).map((f) => join(raidDir, f))));

for (const [name, report, pick] of [
  ['uldaman', uldaman, (r: (typeof uldaman.runs)[number]) => r.run.dungeonName?.startsWith('Uldaman') === true],
  ['raid', raid, (r: (typeof raid.runs)[number]) => r.run.contentType === 'raid'],
] as const) {
  const run = report.runs.find(pick);
  if (!run) throw new Error(`${name}: no run to show`);
  writeFileSync(join(out, `${name}.json`), JSON.stringify({ ...report, runs: [run] }));
}
