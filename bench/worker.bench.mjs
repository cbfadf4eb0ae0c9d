// Driven by worker.bench.sh: builds the probe page, serves it with the logs, parses each log in
// Chromium through ParseWorkerClient and the module worker, and prints the figures. Each parse round is
// followed by its reference in the same page: the same Blob read through once, and nothing else.
import { createReadStream, existsSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const [outDir, logPath, realDir] = process.argv.slice(2);
if (!outDir || !logPath) {
  console.error('usage: node bench/worker.bench.mjs <out-dir> <log> [<folder of .log.gz pulls, concatenated in name order>]');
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

// The real raid day lives only in memory here: it is never written out.
const logs = [{ name: logPath, path: '/log.txt', size: statSync(logPath).size }];
let realDay = null;
if (realDir && existsSync(realDir)) {
  const parts = readdirSync(realDir).filter((f) => f.endsWith('.log.gz')).sort();
  realDay = Buffer.concat(parts.map((f) => gunzipSync(readFileSync(join(realDir, f)))));
  logs.push({ name: `${realDir} (${parts.length} pulls concatenated)`, path: '/real.txt', size: realDay.length });
} else if (realDir) {
  console.log(`(real raid day skipped: ${realDir} is absent)`);
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.txt': 'text/plain' };
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
  if (path === '/real.txt' && realDay) {
    return res.writeHead(200, { 'content-type': 'text/plain', 'content-length': realDay.length }).end(realDay);
  }
  const file = path === '/log.txt' ? resolve(logPath) : normalize(join(site, path.endsWith('/') ? path + 'index.html' : path));
  if (file !== resolve(logPath) && !file.startsWith(site + sep)) return res.writeHead(403).end();
  if (!existsSync(file) || !statSync(file).isFile()) return res.writeHead(404).end();
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'content-length': statSync(file).size });
  createReadStream(file).pipe(res);
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}/`;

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

async function parseRound(log) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.title === 'probe ready');
  const pids = await rendererPids();
  const before = pids.reduce((s, p) => s + vm(p, 'VmRSS'), 0);
  const reset = pids.every(resetPeak);
  const r = await page.evaluate((path) => globalThis.parseUrl('.' + path), log.path);
  const peak = pids.reduce((s, p) => s + vm(p, 'VmHWM'), 0);
  const at = (label) => r.progressMs[r.progress.indexOf(label)] ?? NaN;
  const marks = {
    'start→first progress': r.progressMs[0] ?? NaN,
    summary: at('summary 1') - at('summary 0'),
    'last progress→report': r.reportMs - (r.progressMs.at(-1) ?? NaN),
  };
  // The reference, in a fresh page too: the same bytes fetched into a Blob and read through once.
  await page.close();
  const refPage = await browser.newPage();
  await refPage.goto(url);
  await refPage.waitForFunction(() => document.title === 'probe ready');
  const ref = await refPage.evaluate((path) => globalThis.readUrl('.' + path), log.path);
  await refPage.close();
  return { marks, reportMs: r.reportMs, readyMs: r.readyMs, phases: r.report.phases, events: r.totalEvents, runs: r.report.runs.length, peak, growth: peak - before, reset, readMs: ref.readMs };
}

const fmt = (b) => `${(b / 1048576).toFixed(0)} MiB`;
const sorted = (xs) => [...xs].sort((a, b) => a - b);
const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
const results = new Map(logs.map((l) => [l, []]));
try {
  for (let round = 1; round <= ROUNDS; round++) for (const log of logs) results.get(log).push(await parseRound(log));
} finally {
  await browser.close();
  server.close();
}

for (const [log, rows] of results) {
  const mb = log.size / 1e6;
  console.log(`parse worker, ${log.name}: ${mb.toFixed(1)} MB, ${rows[0].events} records, ${rows[0].runs} runs`);
  rows.forEach((r, i) => {
    const phases = r.phases.map((p) => `${p.name} ${p.ms.toFixed(0)}`).join(', ');
    console.log(
      `  round ${i + 1}: bytes → report ${r.reportMs.toFixed(0)} ms (${((r.reportMs / mb) * 100).toFixed(0)} ms per 100 MB), ready ${r.readyMs.toFixed(0)} ms; read alone ${r.readMs.toFixed(0)} ms; phases ms: ${phases}`,
    );
    console.log(`           page marks ms: ${Object.entries(r.marks).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ')}`);
    console.log(
      `           renderer peak RSS ${fmt(r.peak)}${r.reset ? '' : ' (peak since start: clear_refs refused)'}, growth during parse ${fmt(r.growth)} = ${(r.growth / log.size).toFixed(2)}× the log`,
    );
  });
  const per100 = rows.map((r) => (r.reportMs / mb) * 100);
  const reads = rows.map((r) => r.readMs);
  const growth = rows.map((r) => r.growth / log.size);
  console.log(
    `  bytes → report per 100 MB: min ${sorted(per100)[0].toFixed(0)}, median ${median(per100).toFixed(0)} ms (target ≤ 1000); ` +
      `read alone: min ${sorted(reads)[0].toFixed(0)}, median ${median(reads).toFixed(0)} ms; ratio of medians ${(median(rows.map((r) => r.reportMs)) / median(reads)).toFixed(1)}`,
  );
  console.log(`  peak worker memory growth: min ${sorted(growth)[0].toFixed(2)}, median ${median(growth).toFixed(2)}× the log (target ≤ 2.5×)`);
}
