// Driven by worker.bench.sh: builds the probe page, serves it with the log, parses the log in
// Chromium through ParseWorkerClient and the module worker, and prints the figures.
import { createReadStream, existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const [outDir, logPath] = process.argv.slice(2);
if (!outDir || !logPath) {
  console.error('usage: node bench/worker.bench.mjs <out-dir> <log>');
  process.exit(2);
}
const ROUNDS = 3;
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

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.txt': 'text/plain' };
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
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

const size = statSync(logPath).size;
const mb = size / 1e6;
const rows = [];
try {
  for (let round = 1; round <= ROUNDS; round++) {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => document.title === 'probe ready');
    const pids = await rendererPids();
    const before = pids.reduce((s, p) => s + vm(p, 'VmRSS'), 0);
    const reset = pids.every(resetPeak);
    const r = await page.evaluate(() => globalThis.parseUrl('./log.txt'));
    const peak = pids.reduce((s, p) => s + vm(p, 'VmHWM'), 0);
    const at = (label) => r.progressMs[r.progress.indexOf(label)] ?? NaN;
    const marks = {
      'start→first progress': r.progressMs[0] ?? NaN,
      summary: at('summary 1') - at('summary 0'),
      'last progress→report': r.reportMs - (r.progressMs.at(-1) ?? NaN),
    };
    rows.push({ round, marks, reportMs: r.reportMs, readyMs: r.readyMs, phases: r.report.phases, events: r.totalEvents, runs: r.report.runs.length, peak, growth: peak - before, reset });
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
}

const fmt = (b) => `${(b / 1048576).toFixed(0)} MiB`;
console.log(`parse worker, ${logPath}: ${mb.toFixed(1)} MB, ${rows[0].events} records, ${rows[0].runs} runs`);
for (const r of rows) {
  const phases = r.phases.map((p) => `${p.name} ${p.ms.toFixed(0)}`).join(', ');
  console.log(
    `  round ${r.round}: bytes → report ${r.reportMs.toFixed(0)} ms (${((r.reportMs / mb) * 100).toFixed(0)} ms per 100 MB), ready ${r.readyMs.toFixed(0)} ms; phases ms: ${phases}`,
  );
  console.log(`           page marks ms: ${Object.entries(r.marks).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ')}`);
  console.log(
    `           renderer peak RSS ${fmt(r.peak)}${r.reset ? '' : ' (peak since start: clear_refs refused)'}, growth during parse ${fmt(r.growth)} = ${(r.growth / size).toFixed(2)}× the log`,
  );
}
const best = Math.min(...rows.map((r) => r.reportMs));
console.log(`  best: ${best.toFixed(0)} ms per ${mb.toFixed(0)} MB (target ≤ 2500 ms per 100 MB); worker memory target ≤ ${fmt(4 * size)} (4× the log)`);
