// What the index counts as a line must be exactly what the parser core counts as a record.
import type { CoreExports } from '../parser';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { beforeAll, describe, expect, it } from 'vitest';
import { CORE_MISSING, coreAvailable, loadCore, parseInto } from '../analysis/testing';
import { detectRuns } from '../analysis/runs/detect-runs';
import { runHash } from '../history/run-hash';
import type * as Loggen from '../../../../../tools/loggen/loggen';
import { LogLineIndex } from './line-index';
import { extractRunLog } from './extract';

const ROOT = fileURLToPath(new URL('../../../../../', import.meta.url));
const FIXTURES = join(ROOT, 'parser/tests/fixtures');
const REAL = join(ROOT, '../shared/testdata/real');

const fixtures = existsSync(FIXTURES) ? readdirSync(FIXTURES).filter((f) => f.endsWith('.txt')) : [];
const realLogs = existsSync(REAL)
  ? readdirSync(REAL, { withFileTypes: true })
      .filter((d) => d.isDirectory())
      .flatMap((d) => readdirSync(join(REAL, d.name)).filter((f) => /\.(txt|log)(\.gz)?$/.test(f)).map((f) => join(d.name, f)))
  : [];
if (!coreAvailable()) console.warn(`skipping line/record alignment: ${CORE_MISSING}`);
if (realLogs.length === 0) console.warn(`skipping real-log line/record alignment: no logs under ${REAL}`);

const EVENT_RE = /^(?:[A-Z][A-Z0-9_]*(?=,))|(?:\t+| {2,})([^,]*)/;

/** The event name the parser reads from a line: name-first lines, else the text after the first separator. */
function eventName(line: string): string {
  const m = EVENT_RE.exec(line);
  return m === null ? '' : (m[1] ?? m[0]);
}

async function checkAligned(core: CoreExports, bytes: Uint8Array) {
  const store = parseInto(core, bytes);
  const index = await LogLineIndex.build(new Blob([bytes as BlobPart]));
  expect(index.count).toBe(store.count);
  // Beyond the count: record i is line i (checked by the event name of every well-formed record).
  const kinds = store.recordKind;
  const types = store.eventType;
  let checked = 0;
  for (let i = 0; i < store.count; i++) {
    if (kinds[i] === 0) continue;
    const line = Buffer.from(bytes.buffer, bytes.byteOffset + index.starts[i], index.ends[i] - index.starts[i]).toString('utf8');
    const name = eventName(line);
    if (name !== store.eventTypeName(types[i])) expect.fail(`record ${i} is ${store.eventTypeName(types[i])}, line ${i} is ${line.slice(0, 80)}`);
    checked++;
  }
  return checked;
}

function crlf(bytes: Uint8Array): Uint8Array {
  return Buffer.from(Buffer.from(bytes).toString('latin1').replace(/\r?\n/g, '\r\n'), 'latin1');
}

describe.skipIf(!coreAvailable())('line index against the parser core', () => {
  let core: CoreExports;
  beforeAll(async () => {
    core = await loadCore();
  });

  it.each(fixtures)('fixture %s, as LF and as CR LF with stray breaks', async (name) => {
    const bytes = readFileSync(join(FIXTURES, name));
    await checkAligned(core, bytes);
    await checkAligned(core, crlf(bytes));
    const noisy = Buffer.from('\r\n\n\r\r\n' + Buffer.from(bytes).toString('latin1').replace(/\n/g, '\n\r\r\n\n') + '\r', 'latin1');
    await checkAligned(core, noisy);
  });

  it.each(realLogs)('real log %s', async (file) => {
    const raw = readFileSync(join(REAL, file));
    expect(await checkAligned(core, file.endsWith('.gz') ? gunzipSync(raw) : raw)).toBeGreaterThan(0);
  });

  async function reopen(bytes: Uint8Array) {
    const store = parseInto(core, bytes);
    const runs = detectRuns(store);
    const index = await LogLineIndex.build(new Blob([bytes as BlobPart]));
    return { runs, index };
  }

  // A raid's hash includes the instance name from a zone line before the run; the sub-log must carry it.
  it.each([
    ['LF', false],
    ['CR LF', true],
  ])('every run saved from a full %s log reopens from its sub-log with the same hash', async (_n, useCrlf) => {
    const loggenUrl = new URL('../../../../../tools/loggen/loggen.mjs', import.meta.url).href;
    const { generateLog } = (await import(/* @vite-ignore */ loggenUrl)) as typeof Loggen;
    const generated = generateLog({
      seed: 11,
      crlf: useCrlf,
      runs: [
        { kind: 'mplus', bytes: 300_000 },
        { kind: 'raid', bytes: 200_000, difficulty: 15 },
        { kind: 'raid', bytes: 200_000, difficulty: 15, success: false },
      ],
    });
    // Push the raid's zone line more than one backward read block away from its first boss.
    const br = useCrlf ? '\r\n' : '\n';
    const zoneAt = generated.indexOf(br, generated.indexOf('ZONE_CHANGE,2810')) + br.length;
    const stamp = generated.slice(generated.lastIndexOf(br, zoneAt - br.length - 1) + br.length).split('  ')[0];
    const filler = `${stamp}  EMOTE,Creature-0-1-2-3-99-0000AB,"Boss",0000000000000000,nil,"waiting"${br}`.repeat(20_000);
    const text = generated.slice(0, zoneAt) + filler + generated.slice(zoneAt);
    const full = await reopen(new TextEncoder().encode(text));
    const raid = full.runs.find((r) => r.contentType === 'raid')!;
    expect(full.index.starts[raid.startIdx] - text.lastIndexOf('ZONE_CHANGE', full.index.starts[raid.startIdx])).toBeGreaterThan(1 << 20);
    const kinds = full.runs.map((r) => r.contentType);
    expect(kinds).toContain('raid');
    expect(kinds).toContain('mplus');
    expect(full.runs.filter((r) => r.contentType === 'raid').every((r) => r.instanceName)).toBe(true);
    for (const run of full.runs) {
      const sub = await reopen(await extractRunLog(full.index, run));
      expect(sub.runs).toHaveLength(1);
      const [again] = sub.runs;
      const h = (r: typeof run) => runHash({ run: r, firstMs: r.startMs, lastMs: r.endMs });
      expect(again.instanceName).toBe(run.instanceName);
      expect(h(again)).toBe(h(run));
      expect(again.endIdx - again.startIdx).toBe(run.endIdx - run.startIdx);
    }
  });
});
