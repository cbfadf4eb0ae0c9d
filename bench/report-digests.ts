// The worker's messages for each log, as digests: the summary, the report (its phase timings left out),
// the discoveries and every run's replay model, each a SHA-256 over a stable text of the message (maps and
// sets in order, NaN and infinities spelled out). Run it on two trees to show that a change leaves every result as it was.
// Bundled and run by bench/report-digests.sh.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { createRegistry } from '../packages/app/src/lib/analysis/analytics';
import { EMBEDDED_MECHANICS } from '../packages/app/src/lib/analysis/mechanics';
import { instantiateCore, type CoreExports } from '../packages/app/src/lib/parser';
import { defaultExtensions } from '../packages/app/src/lib/workers/parse/extensions';
import { ParseWorker } from '../packages/app/src/lib/workers/parse/handler';

const [wasmPath, realDir] = process.argv.slice(2);
if (!wasmPath || !realDir) {
  console.error('usage: node report-digests.mjs WASM REAL_LOG_DIR');
  process.exit(2);
}
const wasm = readFileSync(wasmPath);

function stable(v: unknown): string {
  if (typeof v === 'number') return Number.isFinite(v) ? JSON.stringify(v) : String(v);
  if (typeof v === 'bigint') return `${v}n`;
  if (v === undefined) return 'undefined';
  if (v === null || typeof v !== 'object') return JSON.stringify(v);
  if (v instanceof Map) return `Map{${[...v].map(([k, x]) => `${stable(k)}:${stable(x)}`).join(',')}}`;
  if (v instanceof Set) return `Set{${[...v].map(stable).join(',')}}`;
  if (ArrayBuffer.isView(v)) return `${v.constructor.name}[${Array.from(v as unknown as ArrayLike<number>).join(',')}]`;
  if (Array.isArray(v)) return `[${v.map(stable).join(',')}]`;
  return `{${Object.entries(v).map(([k, x]) => `${JSON.stringify(k)}:${stable(x)}`).join(',')}}`;
}
const digest = (v: unknown) => createHash('sha256').update(stable(v)).digest('hex').slice(0, 16);

const logs: string[] = [];
for (const folder of readdirSync(realDir).sort()) {
  const dir = join(realDir, folder);
  if (!statSync(dir).isDirectory()) continue;
  for (const f of readdirSync(dir).sort()) if (f.endsWith('.gz') || (f.endsWith('.txt') && !f.startsWith('LICENSE'))) logs.push(join(folder, f));
}

for (const name of logs) {
  const raw = readFileSync(join(realDir, name));
  const bytes = name.endsWith('.gz') ? gunzipSync(raw) : raw;
  const sent: Array<Record<string, unknown>> = [];
  const worker = new ParseWorker(
    {
      loadCore: (): Promise<CoreExports> => instantiateCore(wasm),
      loadBundle: async () => EMBEDDED_MECHANICS,
      registry: createRegistry(),
      extensions: defaultExtensions,
    },
    (m) => sent.push(structuredClone(m) as Record<string, unknown>),
  );
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  await worker.handle({ type: 'parse', payload: buffer });
  const of = (type: string) => sent.filter((m) => m.type === type);
  const report = of('report').map((m) => ({ ...m, report: { ...(m.report as object), phases: [] } }));
  const errors = of('error').map((m) => m.message);
  // Each run's replay model as the page gets it (or the error it gets for a run without times).
  const runs = ((of('report')[0]?.report as { runs?: unknown[] } | undefined)?.runs ?? []).length;
  const replays: unknown[] = [];
  for (let runIndex = 0; runIndex < runs; runIndex++) {
    const from = sent.length;
    await worker.handle({ type: 'getReplayModel', id: runIndex + 1, runIndex });
    replays.push(sent.slice(from));
  }
  console.log(
    `digest ${name}: summary ${digest(of('summary'))} report ${digest(report)} discoveries ${digest(of('discovery'))} replays ${digest(replays)}` +
      (errors.length ? ` errors ${errors.join('; ')}` : ''),
  );
}
