// Time from pressing "Try a Sample Log" to the run card painted, in headless Chromium over the built app.
// Each round also splits the load by the page's own marks (downloaded, unpacked, report arrived) and the
// parse worker's phases, and measures pieces alone in the same browser: fetching the sample alone, unpacking
// it alone (its gzip members side by side in as many workers as the app uses), and the already-unpacked log
// chosen as a file up to its run card. The floor printed is what must run one after another: the download
// and the unpack can overlap (the larger of the two alone), then the parse worker's own phases on the
// whole log (the core takes only a whole log), then the report's way from the worker to its first paint.
// SAMPLE_DIST_BEFORE=<dir> runs an older build's page in the same rounds, interleaved, for a before/after.
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { gunzipSync } from 'node:zlib';
import { serveDir } from './static-server.mjs';

const dist = resolve(process.argv[2] ?? 'packages/app/dist');
const rounds = Number(process.argv[3] ?? 5);
const before = process.env.SAMPLE_DIST_BEFORE ? resolve(process.env.SAMPLE_DIST_BEFORE) : null;
const require = createRequire(resolve('packages/app/package.json'));
const { chromium } = require('playwright-core');

for (const d of [dist, before].filter(Boolean)) {
  if (!existsSync(join(d, 'sample'))) {
    console.error(`no sample in ${d}: build the app first`);
    process.exit(1);
  }
}

// Inflates its members one after another, as the app's unpack workers do, and counts the bytes.
const UNPACK_WORKER = `onmessage = async (e) => {
  let n = 0;
  try {
    for (const m of e.data) {
      const d = new DecompressionStream('gzip');
      const w = d.writable.getWriter();
      w.write(m).catch(() => {});
      w.close().catch(() => {});
      const r = d.readable.getReader();
      for (;;) { const { done, value } = await r.read(); if (done) break; n += value.byteLength; }
    }
    postMessage({ n });
  } catch (err) { postMessage({ error: String(err) }); }
};`;
const scratch = await mkdtemp(join(tmpdir(), 'sample-bench-'));
const unpackedFile = join(scratch, 'Quellmir_Skyreach_7_anonymized.txt');
await writeFile(unpackedFile, gunzipSync(await readFile(join(dist, 'sample', 'Quellmir_Skyreach_7_anonymized.txt.bin'))));

const builds = [{ name: 'this build', ...(await serveDir(dist)) }];
if (before) builds.push({ name: 'before', ...(await serveDir(before)) });
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });

async function oneRound(url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.getByRole('button', { name: 'Try a Sample Log' }).waitFor();
  const r = await page.evaluate(
    () =>
      new Promise((done) => {
        window.__QUELLMIR_TRACE__ = { marks: [], counts: {}, spans: [] };
        // The longest stretch the page's own thread was blocked during the load.
        let longest = 0;
        const tasks = new PerformanceObserver((list) => {
          for (const e of list.getEntries()) longest = Math.max(longest, e.duration);
        });
        tasks.observe({ type: 'longtask' });
        const t0 = performance.now();
        const seen = new MutationObserver(() => {
          if (!document.querySelector('.run-summary')) return;
          seen.disconnect();
          // After the frame that lays out and paints it.
          requestAnimationFrame(() => setTimeout(() => {
            const ms = performance.now() - t0;
            const bin = performance.getEntriesByType('resource').find((e) => e.name.includes('/sample/'));
            tasks.disconnect();
            const trace = window.__QUELLMIR_TRACE__;
            const at = Object.fromEntries(trace.marks.map(([n, when]) => [n, when - performance.timeOrigin - t0]));
            const phases = Object.fromEntries(trace.spans.map(([n, d]) => [n.replace(/^parse: /, ''), d]));
            done({ ms, downloadedMs: bin ? bin.responseEnd - t0 : NaN, longest, at, phases });
          }, 0));
        });
        seen.observe(document.body, { childList: true, subtree: true });
        [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Try a Sample Log').click();
      }),
  );
  // The floor's first two pieces in the same page: the sample's bytes fetched, then unpacked, nothing else.
  const ref = await page.evaluate(async (workerSource) => {
    const t0 = performance.now();
    const res = await fetch(`/sample/Quellmir_Skyreach_7_anonymized.txt.bin?ref=${Math.random()}`);
    const gz = new Uint8Array(await res.arrayBuffer());
    const t1 = performance.now();
    // The members' lengths sit in each header's extra field ("QM", u32); a file without them is one stream.
    const view = new DataView(gz.buffer);
    const members = [];
    for (let at = 0; at < gz.length; ) {
      const len = gz[at + 3] & 4 && gz[at + 12] === 0x51 && gz[at + 13] === 0x4d ? view.getUint32(at + 16, true) : gz.length - at;
      members.push(gz.slice(at, at + len));
      at += len;
    }
    const count = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1, members.length));
    const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
    const jobs = [];
    for (let i = 0; i < count; i++) {
      const mine = members.filter((_, k) => Math.floor((k * count) / members.length) === i);
      const w = new Worker(url);
      jobs.push(
        new Promise((ok, fail) => {
          w.onmessage = (e) => (w.terminate(), e.data.error ? fail(new Error(e.data.error)) : ok(e.data.n));
          w.postMessage(mine);
        }),
      );
    }
    const n = (await Promise.all(jobs)).reduce((a, b) => a + b, 0);
    URL.revokeObjectURL(url);
    return { fetchMs: t1 - t0, unpackMs: performance.now() - t1, bytes: n, workers: count };
  }, UNPACK_WORKER);
  await page.close();
  return { ...r, ...ref, parseMs: await parseAlone(url) };
}

/** The unpacked sample chosen as a file: from the input's change to the run card painted. */
async function parseAlone(url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.getByRole('button', { name: 'Try a Sample Log' }).waitFor();
  await page.evaluate(() => {
    const input = document.querySelector('input[type=file]');
    window.__parsed = new Promise((done) => {
      input.addEventListener(
        'change',
        () => {
          const t0 = performance.now();
          const seen = new MutationObserver(() => {
            if (!document.querySelector('.run-summary')) return;
            seen.disconnect();
            requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
          });
          seen.observe(document.body, { childList: true, subtree: true });
        },
        { capture: true, once: true },
      );
    });
  });
  await page.locator('input[type=file]').setInputFiles(unpackedFile);
  const ms = await page.evaluate(() => window.__parsed);
  await page.close();
  return ms;
}

const rows = new Map(builds.map((b) => [b.name, []]));
try {
  for (let i = 0; i < rounds; i++) {
    for (const b of i % 2 ? [...builds].reverse() : builds) {
      const r = await oneRound(b.url);
      const ph = r.phases;
      r.workerMs = ['read', 'parse+views', 'segment', 'analytics(all)'].reduce((sum, k) => sum + (ph[k] ?? NaN), 0);
      r.paintMs = r.ms - (r.at['report-received'] ?? NaN);
      r.floorMs = Math.max(r.fetchMs, r.unpackMs) + r.workerMs + r.paintMs;
      rows.get(b.name).push(r);
      const f = (x) => (Number.isFinite(x) ? x.toFixed(0) : '–');
      console.log(
        `round ${i + 1} ${b.name}: ${r.ms.toFixed(0)} ms (downloaded at ${f(r.at['sample-downloaded'] ?? r.downloadedMs)}, unpacked at ${f(r.at['sample-unpacked'])}, ` +
          `report at ${f(r.at['report-received'])}; longest page block ${r.longest.toFixed(0)} ms)\n` +
          `  parse worker: read ${f(ph.read)} + parse ${f(ph['parse+views'])} + segment ${f(ph.segment)} + analytics ${f(ph['analytics(all)'])} = ${f(r.workerMs)} ms; report to painted ${f(r.paintMs)} ms\n` +
          `  alone: fetch ${r.fetchMs.toFixed(0)}, unpack ${r.unpackMs.toFixed(0)} (${r.workers} workers), the unpacked log chosen as a file to its report painted ${r.parseMs.toFixed(0)} ms`,
      );
    }
  }
} finally {
  await browser.close();
  for (const b of builds) b.server.close();
  await rm(scratch, { recursive: true, force: true });
}

const stat2 = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `min ${s[0].toFixed(0)}, median ${s[Math.floor(s.length / 2)].toFixed(0)}`;
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
for (const [name, rs] of rows) {
  const mb = rs[0].bytes / 1e6;
  const serial = rs.map((r) => r.fetchMs + r.unpackMs + r.parseMs);
  const ok = rs.filter((r) => Number.isFinite(r.floorMs));
  console.log(`sample to report (${name}, ${mb.toFixed(1)} MB unpacked): ${stat2(rs.map((r) => r.ms))} ms (target ≤ 1000 ms median)`);
  console.log(`  longest page block during the load: ${stat2(rs.map((r) => r.longest))} ms`);
  console.log(`  reference, fetch + unpack alone: ${stat2(rs.map((r) => r.fetchMs + r.unpackMs))} ms`);
  console.log(
    `  the pieces alone one after another: fetch ${stat2(rs.map((r) => r.fetchMs))} + unpack ${stat2(rs.map((r) => r.unpackMs))} (${rs[0].workers} workers) + ` +
      `unpacked log to report ${stat2(rs.map((r) => r.parseMs))} = ${stat2(serial)} ms`,
  );
  if (ok.length === 0) {
    console.log('  floor, overlapped: – (this build leaves no marks)');
    continue;
  }
  console.log(
    `  floor, overlapped: max(fetch, unpack) alone ${stat2(ok.map((r) => Math.max(r.fetchMs, r.unpackMs)))} + the parse worker's phases in the load ` +
      `${stat2(ok.map((r) => r.workerMs))} + report to painted ${stat2(ok.map((r) => r.paintMs))} = ${stat2(ok.map((r) => r.floorMs))} ms; ` +
      `figure ÷ floor, medians ${(median(ok.map((r) => r.ms)) / median(ok.map((r) => r.floorMs))).toFixed(2)}`,
  );
}
