// Driven by worker.bench.sh: builds the probe page, serves it with the logs, parses each log in
// Chromium through ParseWorkerClient and the module worker, and prints the figures. Each parse round is
// followed by its reference in the same page: the same Blob read through once, and nothing else.
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { build, loadConfigFromFile } from 'vite';
import { chromium } from 'playwright-core';
import { moduleMemory } from './wasm-memory.mjs';
import { serveDir } from './static-server.mjs';

const [outDir, logPath, ...more] = process.argv.slice(2);
if (!outDir || !logPath) {
  console.error('usage: node bench/worker.bench.mjs <out-dir> <log> [<folder of .log.gz pulls, concatenated in name order> | <log, .gz unpacked in memory>]...');
  process.exit(2);
}
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const probeDir = fileURLToPath(new URL('../packages/app/src/lib/workers/parse/probe/', import.meta.url));
// PROBE_SITE runs an already built probe (e.g. of an older tree, to compare builds under the same load).
const site = process.env.PROBE_SITE ? resolve(process.env.PROBE_SITE) : resolve(outDir, 'probe');
if (!process.env.PROBE_SITE) await build({
  root: probeDir,
  configFile: false,
  base: './',
  logLevel: 'warn',
  build: { outDir: site, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0 },
  worker: { format: 'es' },
});

// The sample's size as the app's build knows it: a first-ever session's spare lays out for it.
const appConfig = await loadConfigFromFile({ command: 'build', mode: 'production' }, fileURLToPath(new URL('../packages/app/vite.config.ts', import.meta.url)), undefined, 'silent');
const sampleSize = Number(JSON.parse(appConfig?.config.define?.__QUELLMIR_SAMPLE_SIZE__ ?? '0')) || 0;

// Real logs live only in memory here: they are never written out. A folder is the raid day (its pulls
// concatenated); a file is one log (a key), unpacked when gzipped.
const logs = [{ name: logPath, path: '/log.txt', size: statSync(logPath).size, bytes: () => readFileSync(logPath) }];
const routes = { '/log.txt': resolve(logPath) };
for (const [k, real] of more.entries()) {
  if (!existsSync(real)) {
    console.log(`(${real} skipped: it is absent)`);
    continue;
  }
  const path = `/real${k}.txt`;
  if (statSync(real).isDirectory()) {
    const parts = readdirSync(real).filter((f) => f.endsWith('.log.gz')).sort();
    routes[path] = Buffer.concat(parts.map((f) => gunzipSync(readFileSync(join(real, f)))));
    logs.push({ name: `${real} (${parts.length} pulls concatenated)`, path });
  } else {
    routes[path] = real.endsWith('.gz') ? gunzipSync(readFileSync(real)) : readFileSync(real);
    logs.push({ name: real, path });
  }
  const held = routes[path];
  Object.assign(logs.at(-1), { size: held.length, bytes: () => held });
}

// PROBE_SITE_BEFORE: a probe built from an earlier tree, run interleaved with this one, each figure printed for both.
const builds = [{ id: 'this', dir: site }];
if (process.env.PROBE_SITE_BEFORE) builds.push({ id: 'before', dir: resolve(process.env.PROBE_SITE_BEFORE) });
for (const b of builds) Object.assign(b, await serveDir(b.dir, routes));

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
const cdp = await browser.newBrowserCDPSession();

/** Renderer processes' peak resident memory (VmHWM) in bytes; workers run inside the renderer. */
async function rendererPids() {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  return processInfo.filter((p) => p.type === 'renderer').map((p) => p.id);
}
function vm(pid, key) {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm'));
  return m ? Number(m[1]) * 1024 : 0;
}
function resetPeak(pid) {
  try {
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
    return true;
  } catch {
    return false;
  }
}

/** Resident bytes of one renderer by kind, from its memory map: wasm memories, file-backed pages and other anonymous memory. */
function residentParts(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return { wasm: 0, files: 0, anon: 0 };
  }
  const maps = [];
  let cur = null;
  for (const line of text.split('\n')) {
    const h = line.match(/^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ (\S+)\s*(.*)$/);
    if (h) {
      cur = { start: BigInt('0x' + h[1]), end: BigInt('0x' + h[2]), perm: h[3], file: h[4] !== '0' || h[5].startsWith('/'), rss: 0 };
      maps.push(cur);
      continue;
    }
    const r = line.match(/^Rss:\s+(\d+) kB/);
    if (r && cur) cur.rss = Number(r[1]) * 1024;
  }
  const parts = { wasm: 0, files: 0, anon: 0 };
  maps.forEach((m, i) => {
    const next = maps[i + 1];
    // The engine reserves each wasm memory with several GiB of inaccessible address space after its pages.
    const guarded = next && next.start === m.end && next.perm.startsWith('---') && next.end - next.start >= 1n << 32n;
    // The largest: a terminated worker's memory from an earlier round may not be unmapped yet.
    if (m.perm.startsWith('rw') && !m.file && guarded) parts.wasm = Math.max(parts.wasm, m.rss);
    else if (m.file) parts.files += m.rss;
    else parts.anon += m.rss;
  });
  return parts;
}

/** Asks the worker's isolate over the page's own session: Target.sendMessageToTarget needs no flat sessions. */
async function workerHeapProbe(page) {
  const cdp = await page.context().newCDPSession(page);
  const sessions = [];
  const pending = new Map();
  let id = 0;
  cdp.on('Target.attachedToTarget', (e) => {
    if (e.targetInfo.type === 'worker') sessions.push(e.sessionId);
  });
  cdp.on('Target.receivedMessageFromTarget', (e) => {
    const m = JSON.parse(e.message);
    pending.get(m.id)?.(m.result ?? null);
    pending.delete(m.id);
  });
  await cdp.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: false, flatten: false });
  const ask = (sessionId) =>
    new Promise((ok) => {
      const i = ++id;
      pending.set(i, ok);
      cdp.send('Target.sendMessageToTarget', { sessionId, message: JSON.stringify({ id: i, method: 'Runtime.getHeapUsage' }) }).catch(() => ok(null));
      setTimeout(() => ok(null), 1000);
    });
  return async () => {
    const page = await cdp.send('Runtime.getHeapUsage').catch(() => null);
    // A worker busy in one long call answers only after it: NaN, printed as such.
    let worker = { usedSize: sessions.length ? 0 : NaN, totalSize: sessions.length ? 0 : NaN, backingStorageSize: sessions.length ? 0 : NaN };
    for (const s of sessions) {
      const u = await ask(s);
      if (u) worker = { usedSize: worker.usedSize + u.usedSize, totalSize: worker.totalSize + u.totalSize, backingStorageSize: worker.backingStorageSize + (u.backingStorageSize ?? 0) };
      else worker = { usedSize: NaN, totalSize: NaN, backingStorageSize: NaN };
    }
    return { pageHeap: page?.usedSize ?? 0, workerHeap: worker.usedSize, workerHeapTotal: worker.totalSize, workerBuffers: worker.backingStorageSize };
  };
}

const sumParts = (pids) =>
  pids.map(residentParts).reduce((a, b) => ({ wasm: Math.max(a.wasm, b.wasm), files: a.files + b.files, anon: a.anon + b.anon }), { wasm: 0, files: 0, anon: 0 });

// `sample`: read the memory's parts while it runs. Reading smaps and asking the worker's heap over the
// devtools protocol slows the parse, so timed rounds leave it off and one more round per log takes it.
// `road.warm`: the app's road, the spare worker started and warmed up before the drop (its warm-up is done
// before the peak is reset); else a worker started with the parse. `road.layout`: the spare also laid out
// its memory for a size (`road.layoutBytes(log)`: the sample's, or the last log's): that memory is counted
// as the parse's growth, since the parse writes its store there.
async function parseRound(log, sample, road, url) {
  const { warm, layout } = road;
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.title === 'probe ready');
  // The download into the page's Blob is not the parse's memory: it is done before the peak is reset.
  await page.evaluate((path) => globalThis.holdUrl('.' + path), log.path);
  const pids = await rendererPids();
  // An earlier round's worker memory can stay mapped for a while after it ended: wait for it to go.
  const settle = async () => {
    for (let waited = 0; waited < 10000 && sumParts(pids).wasm > 64 * 1048576; waited += 100) await new Promise((ok) => setTimeout(ok, 100));
  };
  let before = 0;
  let partsStart = null;
  if (layout) {
    await settle();
    before = pids.reduce((s, p) => s + vm(p, 'VmRSS'), 0);
    partsStart = sumParts(pids);
  }
  if (warm) await page.evaluate((bytes) => globalThis.warmSpare(bytes), layout ? road.layoutBytes(log) : 0);
  const heaps = sample ? await workerHeapProbe(page) : null;
  if (!layout) {
    await settle();
    before = pids.reduce((s, p) => s + vm(p, 'VmRSS'), 0);
  }
  const partsBefore = sumParts(pids);
  partsStart ??= partsBefore;
  // What the spare's start, warm-up and layout left standing when the parse begins (heaps asked now, before the parse).
  const heapsBefore = heaps ? await heaps() : null;
  const reset = pids.every(resetPeak);
  // Sampled while the worker lives: the parts at the highest total, and each heap's own highest.
  let atPeak = null;
  let heapMax = { pageHeap: 0, workerHeap: 0, workerHeapTotal: 0, workerBuffers: 0 };
  let sampling = true;
  const sampler = (async () => {
    while (sample && sampling) {
      // The map is read at once with the total; the heaps answer later (up to a second from a busy worker).
      const rss = pids.reduce((s, p) => s + vm(p, 'VmRSS'), 0);
      const highest = !atPeak || rss > atPeak.rss;
      if (highest) atPeak = { rss, parts: sumParts(pids), heaps: null };
      const h = await heaps();
      if (highest) atPeak.heaps = h;
      const most = (a, b) => (Number.isNaN(b) ? a : Math.max(a, b));
      heapMax = {
        pageHeap: most(heapMax.pageHeap, h.pageHeap),
        workerHeap: most(heapMax.workerHeap, h.workerHeap),
        workerHeapTotal: most(heapMax.workerHeapTotal, h.workerHeapTotal),
        workerBuffers: most(heapMax.workerBuffers, h.workerBuffers),
      };
      await new Promise((ok) => setTimeout(ok, 40));
    }
  })();
  const r = await page
    .evaluate(async (warm) => {
      const got = await (warm ? globalThis.parseHeldWarm() : globalThis.parseHeld());
      globalThis.heldReport = got.report;
      return got;
    }, warm)
    .finally(() => (sampling = false));
  await sampler;
  const peak = pids.reduce((s, p) => s + vm(p, 'VmHWM'), 0);
  // The report's structured clone once more in the page, after the peak is read: the clone part of the
  // after-parse floor, in this browser (the worker's own post of it is inside the round's time).
  r.cloneMs = await page.evaluate(() => {
    const t = performance.now();
    structuredClone(globalThis.heldReport);
    return performance.now() - t;
  });
  const at = (label) => r.progressMs[r.progress.indexOf(label)] ?? NaN;
  const marks = {
    'start→first progress': r.progressMs[0] ?? NaN,
    summary: at('summary 1') - at('summary 0'),
    'last progress→report': r.reportMs - (r.progressMs.at(-1) ?? NaN),
    // Everything the worker does after the store exists: segment, summary, analytics, report and its post.
    'after the parse (segment 0→report)': r.reportMs - at('segment 0'),
  };
  const parts = !atPeak ? null : {
    wasm: atPeak.parts.wasm,
    files: atPeak.parts.files - partsBefore.files,
    anon: atPeak.parts.anon - partsBefore.anon,
    sampled: atPeak.rss - before,
    heaps: atPeak.heaps,
    heapMax,
    // Since the spare was started (the first-ever and returning roads count its start as the parse's growth).
    anonSinceStart: atPeak.parts.anon - partsStart.anon,
    filesSinceStart: atPeak.parts.files - partsStart.files,
    atStart: { wasm: partsBefore.wasm, anon: partsBefore.anon - partsStart.anon, heaps: heapsBefore },
    peakOverSample: peak - atPeak.rss,
  };
  // The reference, in a fresh page too: the same bytes fetched into a Blob and read through once.
  await page.close();
  const refPage = await browser.newPage();
  await refPage.goto(url);
  await refPage.waitForFunction(() => document.title === 'probe ready');
  const ref = await refPage.evaluate((path) => globalThis.readUrl('.' + path), log.path);
  await refPage.close();
  const reportBytes = Buffer.byteLength(JSON.stringify(r.report));
  return { marks, cloneMs: r.cloneMs, reportMs: r.reportMs, readyMs: r.readyMs, phases: r.report.phases, events: r.totalEvents, runs: r.report.runs.length, peak, growth: peak - before, parts, reportBytes, reset, readMs: ref.readMs };
}

/**
 * The memory floor of a log: a worker that only parses it (the same core, laid out as the first-ever road lays
 * it out, fed the same pieces, its store kept) and nothing else, from before that worker starts to its peak:
 * what the engine takes for a worker (its code pages, heap, compiled core) and the store. Its parts as above.
 */
async function floorRound(log, layoutBytes, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.title === 'probe ready');
  await page.evaluate((path) => globalThis.holdUrl('.' + path), log.path);
  const pids = await rendererPids();
  for (let waited = 0; waited < 10000 && sumParts(pids).wasm > 64 * 1048576; waited += 100) await new Promise((ok) => setTimeout(ok, 100));
  const before = pids.reduce((s, p) => s + vm(p, 'VmRSS'), 0);
  const partsBefore = sumParts(pids);
  pids.forEach(resetPeak);
  await page.evaluate((bytes) => globalThis.floorParseHeld(bytes), layoutBytes);
  const parts = sumParts(pids);
  const peak = pids.reduce((s, p) => s + vm(p, 'VmHWM'), 0);
  await page.evaluate(() => globalThis.endFloor());
  await page.close();
  return { growth: peak - before, wasm: parts.wasm, anon: parts.anon - partsBefore.anon, files: parts.files - partsBefore.files };
}

const fmt = (b) => (Number.isNaN(b) ? 'n/a (busy)' : `${(b / 1048576).toFixed(0)} MiB`);
const sorted = (xs) => [...xs].sort((a, b) => a - b);
const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
// The app's road first: a spare worker warmed up while the page idles takes the drop. The cold worker
// (one started with the parse: a reload's drop before the page idled, a worker that died) beside it.
// The spare then lays out its memory for the last log's size (a first-ever session: the sample's) while the
// page idles; the spare without it (no size known: storage off, no sample in the build) beside them.
const ROADS = [
  {
    id: 'first',
    warm: true,
    layout: true,
    layoutBytes: () => sampleSize,
    name: `warm spare laid out for the sample's size, ${(sampleSize / 1e6).toFixed(1)} MB (the app's road for a first-ever session: the spare the page starts once idle, warmed up before the drop; the memory laid out counts as the parse's growth)`,
  },
  {
    id: 'returning',
    warm: true,
    layout: true,
    layoutBytes: (log) => log.size,
    name: 'warm spare laid out for the last log\'s size (the app\'s road for a returning user, whose last log was this size)',
  },
  { id: 'warm', warm: true, layout: false, name: 'warm spare, nothing laid out (no size known)' },
  { id: 'cold', warm: false, layout: false, name: 'cold worker (started with the parse)' },
];
if (!(sampleSize > 0)) console.log('(the build has no sample: the first-ever road lays out nothing)');
// ROAD_IDS=first,cold (say) runs only those roads, in that order, for quicker side-by-side runs of two builds.
if (process.env.ROAD_IDS) {
  const picked = process.env.ROAD_IDS.split(',').map((id) => ROADS.find((r) => r.id === id)).filter(Boolean);
  ROADS.splice(0, ROADS.length, ...picked);
}
const results = new Map(logs.flatMap((l) => ROADS.flatMap((road) => builds.map((b) => [`${l.path} ${road.id} ${b.id}`, { log: l, road, build: b, rows: [] }]))));
const sampled = new Map();
const floors = new Map();
try {
  // Interleaved, so load on the machine falls on both roads alike.
  for (let round = 1; round <= ROUNDS; round++)
    for (const log of logs) for (const road of ROADS) for (const b of builds) results.get(`${log.path} ${road.id} ${b.id}`).rows.push(await parseRound(log, false, road, b.url));
  if (ROADS[0].id === 'first') {
    for (const log of logs) for (const b of builds) sampled.set(`${log.path} ${b.id}`, await parseRound(log, true, ROADS[0], b.url));
    for (let round = 0; round < ROUNDS; round++) for (const log of logs) (floors.get(log) ?? floors.set(log, []).get(log)).push(await floorRound(log, ROADS[0].layoutBytes(log), builds[0].url));
  }
} finally {
  await browser.close();
  for (const b of builds) b.server.close();
}

function printParts(r, log) {
  const x = (b) => `${(b / log.size).toFixed(2)}×`;
  const p = r.parts;
  console.log(
    `           at the highest sample (${fmt(p.sampled)} grown = ${x(p.sampled)}): wasm memory resident ${fmt(p.wasm)} = ${x(p.wasm)}; grown since the start: other anonymous ${fmt(p.anon)} = ${x(p.anon)} ` +
      `(of it worker JS heap ${fmt(p.heaps.workerHeap)}, worker buffers outside the heap ${fmt(p.heaps.workerBuffers)}, page JS heap ${fmt(p.heaps.pageHeap)}), file-backed pages ${fmt(p.files)}`,
  );
  console.log(
    `           highest over the parse: worker JS heap ${fmt(p.heapMax.workerHeap)} (committed ${fmt(p.heapMax.workerHeapTotal)}), worker buffers outside the heap ${fmt(p.heapMax.workerBuffers)}, page JS heap ${fmt(p.heapMax.pageHeap)}`,
  );
  const s = p.atStart;
  console.log(
    `           since the spare started: other anonymous ${fmt(p.anonSinceStart)}, file-backed ${fmt(p.filesSinceStart)}; standing when the parse began: wasm ${fmt(s.wasm)}, ` +
      `other anonymous ${fmt(s.anon)} (worker JS heap ${fmt(s.heaps?.workerHeap ?? NaN)}, committed ${fmt(s.heaps?.workerHeapTotal ?? NaN)}, page JS heap ${fmt(s.heaps?.pageHeap ?? NaN)}); the peak above the highest sample ${fmt(p.peakOverSample)}`,
  );
}

for (const { log, road, build: b, rows } of results.values()) {
  const mb = log.size / 1e6;
  const tag = builds.length > 1 ? ` [${b.id === 'this' ? 'this build' : 'the build before'}]` : '';
  console.log(`parse worker${tag}, ${road.name}, ${log.name}: ${mb.toFixed(1)} MB, ${rows[0].events} records, ${rows[0].runs} runs`);
  rows.forEach((r, i) => {
    const phases = r.phases.map((p) => `${p.name} ${p.ms.toFixed(0)}`).join(', ');
    console.log(
      `  round ${i + 1}: bytes → report ${r.reportMs.toFixed(0)} ms (${((r.reportMs / mb) * 100).toFixed(0)} ms per 100 MB), ready ${r.readyMs.toFixed(0)} ms; read alone ${r.readMs.toFixed(0)} ms; phases ms: ${phases}`,
    );
    console.log(`           page marks ms: ${Object.entries(r.marks).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ')}`);
    console.log(
      `           renderer peak RSS ${fmt(r.peak)}${r.reset ? '' : ' (peak since start: clear_refs refused)'}, growth during parse ${fmt(r.growth)} = ${(r.growth / log.size).toFixed(2)}× the log`,
    );
    if (r.parts) printParts(r, log);
  });
  const per100 = rows.map((r) => (r.reportMs / mb) * 100);
  const reads = rows.map((r) => r.readMs);
  const growth = rows.map((r) => r.growth / log.size);
  console.log(
    `  bytes → report per 100 MB: min ${sorted(per100)[0].toFixed(0)}, median ${median(per100).toFixed(0)} ms (target ≤ 1000); ` +
      `read alone: min ${sorted(reads)[0].toFixed(0)}, median ${median(reads).toFixed(0)} ms; ratio of medians ${(median(rows.map((r) => r.reportMs)) / median(reads)).toFixed(1)}`,
  );
  const after = rows.map((r) => (r.marks['after the parse (segment 0→report)'] / mb) * 100);
  const clones = rows.map((r) => r.cloneMs);
  console.log(
    `  after the parse per 100 MB: min ${sorted(after)[0].toFixed(0)}, median ${median(after).toFixed(0)} ms; ` +
      `the report's structured clone in the same page: min ${sorted(clones)[0].toFixed(0)}, median ${median(clones).toFixed(0)} ms ` +
      `(the floor's other part, one pass over the store: bench/pipeline-split.bench.sh, "floor in this run")`,
  );
  // Where the time before the store stands: the worker's start (script, core, bundle), the read's waits (the
  // time in the read and parse loop outside the core's calls) and the core's own parse. The core's parse
  // and the report's clone are paid by any design of the road around the parse: their sum is its floor.
  const hundred = (xs) => xs.map((x) => (x / mb) * 100);
  const phase = (r, name) => r.phases.find((p) => p.name === name)?.ms ?? NaN;
  const core = hundred(rows.map((r) => phase(r, 'parse+views')));
  const waits = hundred(rows.map((r) => phase(r, 'read')));
  const toStore = hundred(rows.map((r) => r.reportMs - r.marks['after the parse (segment 0→report)']));
  const start = toStore.map((x, i) => x - core[i] - waits[i]);
  const mm = (xs) => `min ${sorted(xs)[0].toFixed(0)}, median ${median(xs).toFixed(0)}`;
  console.log(`  to the store per 100 MB: ${mm(toStore)} ms = the worker's start ${mm(start)} + the read's waits ${mm(waits)} + the core's parse ${mm(core)}`);
  const floor = core.map((x, i) => x + (clones[i] / mb) * 100);
  console.log(`  floor in this run, the core's parse + the report's clone: ${mm(floor)} ms per 100 MB (bytes → report ÷ floor, medians ${(median(per100) / median(floor)).toFixed(2)})`);
  console.log(`  peak worker memory growth: min ${sorted(growth)[0].toFixed(2)}, median ${median(growth).toFixed(2)}× the log (target ≤ 2.5×)`);
  if (b.id === 'before') {
    // Beside this build's, from the same interleaved rounds.
    const mine = results.get(`${log.path} ${road.id} this`).rows;
    const g = mine.map((r) => r.growth / log.size);
    const t = mine.map((r) => (r.reportMs / mb) * 100);
    console.log(
      `  this build beside the build before, medians: peak memory growth ${median(g).toFixed(2)}× vs ${median(growth).toFixed(2)}× the log (min ${sorted(g)[0].toFixed(2)} vs ${sorted(growth)[0].toFixed(2)}); ` +
        `bytes → report per 100 MB ${median(t).toFixed(0)} vs ${median(per100).toFixed(0)} ms`,
    );
  }
  // The memory round runs on the first-ever road only.
  if (road.id !== 'first') continue;
  // The same module and bytes under Node, in the worker's order: what it grows, and what it must hold.
  const wasm = await moduleMemory(readFileSync('packages/app/generated/parser_core.wasm'), log.bytes());
  const mem = sampled.get(`${log.path} ${b.id}`);
  console.log(
    `  memory round (its parts read every 40 ms, which slows it; not in the times above): bytes → report ${mem.reportMs.toFixed(0)} ms, ` +
      `renderer growth during parse ${fmt(mem.growth)} = ${(mem.growth / log.size).toFixed(2)}× the log`,
  );
  printParts(mem, log);
  const part = (key) => (mem.parts[key] / log.size).toFixed(2);
  console.log(
    `  floor: wasm memory ${(wasm.grown / log.size).toFixed(2)}× the log (grown), of which what the module holds of the log and the store at its column widths ` +
      `${(wasm.forced / log.size).toFixed(2)}× (log ${(wasm.held / log.size).toFixed(2)} + store ${((wasm.forced - wasm.held) / log.size).toFixed(2)}); report message as JSON ${fmt(rows[0].reportBytes)}`,
  );
  console.log(
    `  peak memory ${median(growth).toFixed(2)}× the log (median) beside its floor ${(wasm.forced / log.size).toFixed(2)}×; at the memory round's highest sample: ` +
      `wasm memory resident ${part('wasm')}×, other anonymous ${part('anon')}×, file-backed pages (the program's own code) ${part('files')}×`,
  );
  const fl = b.id === 'this' ? (floors.get(log) ?? []) : [];
  if (fl.length > 0) {
    const x = (b) => `${(b / log.size).toFixed(2)}×`;
    const g = fl.map((f) => f.growth);
    const mid = fl.find((f) => f.growth === median(g));
    console.log(
      `  floor in this run, a worker that only parses this log (the same core, laid out alike; no analyses): peak growth min ${x(sorted(g)[0])}, median ${x(median(g))} ` +
        `(${fmt(median(g))}: wasm memory ${fmt(mid.wasm)}, other anonymous ${fmt(mid.anon)}, file-backed pages ${fmt(mid.files)}); the app's road ÷ floor, medians ` +
        `${(median(growth) / (median(g) / log.size)).toFixed(2)}`,
    );
  }
}
