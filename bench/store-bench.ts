// Times the event store, segmentation and run detection over a large log, beyond the parse itself.
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { ColumnarEventStore } from '../packages/app/src/lib/analysis/store/columnar-event-store';
import { segmentPulls } from '../packages/app/src/lib/analysis/segments/segment-pulls';
import { detectRuns } from '../packages/app/src/lib/analysis/runs/detect-runs';
import { copyIn, instantiateCore, parseInput, reserveInput } from '../packages/app/src/lib/parser';

const [wasmPath, logPath] = process.argv.slice(2);
const TARGET = 100 * 1024 * 1024;

function input(): { bytes: Uint8Array; what: string } {
  if (logPath) return { bytes: readFileSync(logPath), what: logPath };
  // No generated log given: repeat the real keystone logs until the input passes 100 MB.
  const dir = '../shared/testdata/real/mplus-df-10.1';
  if (!existsSync(dir)) throw new Error(`no log given and ${dir} is absent`);
  const parts = readdirSync(dir).filter((f) => f.endsWith('.gz')).map((f) => gunzipSync(readFileSync(join(dir, f))));
  const chunks: Buffer[] = [];
  let size = 0;
  while (size < TARGET) for (const p of parts) (chunks.push(p), (size += p.length));
  return { bytes: Buffer.concat(chunks), what: `real keystone logs repeated (${chunks.length} files)` };
}

function countLines(bytes: Uint8Array, needle: string): number {
  const text = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('latin1');
  let n = 0;
  for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) n++;
  return n;
}

const ms = (t0: number) => performance.now() - t0;

async function main() {
  const { bytes, what } = input();
  const core = await instantiateCore(readFileSync(wasmPath));
  core.reset();
  const ptr = reserveInput(core, bytes.length);
  copyIn(core, ptr, 0, bytes);
  let t = performance.now();
  parseInput(core, ptr, bytes.length);
  const parseMs = ms(t);
  t = performance.now();
  const store = new ColumnarEventStore(core);
  const storeMs = ms(t);
  t = performance.now();
  const segments = segmentPulls(store);
  const segMs = ms(t);
  t = performance.now();
  const runs = detectRuns(store);
  const runMs = ms(t);

  const keys = countLines(bytes, '  CHALLENGE_MODE_START,');
  const found = runs.filter((r) => r.contentType === 'mplus').length;
  if (found !== keys) throw new Error(`found ${found} keystone runs, the input has ${keys}`);

  const mb = bytes.length / 1048576;
  const beyond = storeMs + segMs + runMs;
  console.log(`input            ${mb.toFixed(1)} MB, ${store.count} records (${what})`);
  console.log(`parse (core)     ${parseMs.toFixed(0)} ms  ${(mb / (parseMs / 1000)).toFixed(1)} MB/s`);
  console.log(`store build      ${storeMs.toFixed(1)} ms`);
  console.log(`segmentPulls     ${segMs.toFixed(1)} ms  ${segments.length} segments  ${((store.count / segMs) * 1000 / 1e6).toFixed(1)} M records/s`);
  console.log(`detectRuns       ${runMs.toFixed(1)} ms  ${runs.length} runs`);
  console.log(`beyond parse     ${beyond.toFixed(0)} ms (target <= 500 ms)`);
}

main().catch((err) => {
  console.error(err instanceof Error ? err.message : err);
  process.exit(1);
});
