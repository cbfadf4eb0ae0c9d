// Time from pressing "Try a Sample Log" to the run card on screen, in headless Chromium over the built app.
// Each round also measures, in the same page, the reference: fetching the sample and unpacking it alone.
// SAMPLE_DIST_BEFORE=<dir> runs an older build's page in the same rounds, interleaved, for a before/after.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { createRequire } from 'node:module';

const dist = resolve(process.argv[2] ?? 'packages/app/dist');
const rounds = Number(process.argv[3] ?? 5);
const before = process.env.SAMPLE_DIST_BEFORE ? resolve(process.env.SAMPLE_DIST_BEFORE) : null;
const require = createRequire(resolve('packages/app/package.json'));
const { chromium } = require('playwright-core');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.bin': 'application/octet-stream' };

for (const d of [dist, before].filter(Boolean)) {
  if (!existsSync(join(d, 'sample'))) {
    console.error(`no sample in ${d}: build the app first`);
    process.exit(1);
  }
}
/** One server per build, so each page loads its own scripts. */
async function serve(root) {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
    if (!file.startsWith(root + sep)) return res.writeHead(403).end();
    const info = await stat(file).catch(() => null);
    if (!info?.isFile()) return res.writeHead(404).end();
    const body = await readFile(file);
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'content-length': body.length }).end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

const builds = [{ name: 'this build', ...(await serve(dist)) }];
if (before) builds.push({ name: 'before', ...(await serve(before)) });
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });

async function oneRound(url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.getByRole('button', { name: 'Try a Sample Log' }).waitFor();
  const r = await page.evaluate(
    () =>
      new Promise((done) => {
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
          requestAnimationFrame(() => {
            const ms = performance.now() - t0;
            const bin = performance.getEntriesByType('resource').find((e) => e.name.includes('/sample/'));
            tasks.disconnect();
            done({ ms, downloadedMs: bin ? bin.responseEnd - t0 : NaN, longest });
          });
        });
        seen.observe(document.body, { childList: true, subtree: true });
        [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Try a Sample Log').click();
      }),
  );
  // The reference in the same page: the sample's bytes fetched and unpacked, nothing else.
  const ref = await page.evaluate(async () => {
    const t0 = performance.now();
    const res = await fetch(`/sample/Quellmir_Skyreach_7_anonymized.txt.bin?ref=${Math.random()}`);
    const gz = new Uint8Array(await res.arrayBuffer());
    const t1 = performance.now();
    const out = new Response(new Blob([gz]).stream().pipeThrough(new DecompressionStream('gzip')));
    const n = (await out.arrayBuffer()).byteLength;
    return { fetchMs: t1 - t0, unpackMs: performance.now() - t1, bytes: n };
  });
  await page.close();
  return { ...r, ...ref };
}

const rows = new Map(builds.map((b) => [b.name, []]));
try {
  for (let i = 0; i < rounds; i++) {
    for (const b of i % 2 ? [...builds].reverse() : builds) {
      const r = await oneRound(b.url);
      rows.get(b.name).push(r);
      console.log(
        `round ${i + 1} ${b.name}: ${r.ms.toFixed(0)} ms (downloaded at ${r.downloadedMs.toFixed(0)}, longest page block ${r.longest.toFixed(0)} ms); ` +
          `reference: fetch ${r.fetchMs.toFixed(0)} + unpack ${r.unpackMs.toFixed(0)} ms`,
      );
    }
  }
} finally {
  await browser.close();
  for (const b of builds) b.server.close();
}

const stat2 = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `min ${s[0].toFixed(0)}, median ${s[Math.floor(s.length / 2)].toFixed(0)}`;
};
for (const [name, rs] of rows) {
  const mb = rs[0].bytes / 1e6;
  console.log(`sample to report (${name}, ${mb.toFixed(1)} MB unpacked): ${stat2(rs.map((r) => r.ms))} ms (target ≤ 1000 ms median)`);
  console.log(`  longest page block during the load: ${stat2(rs.map((r) => r.longest))} ms`);
  console.log(`  reference, fetch + unpack alone: ${stat2(rs.map((r) => r.fetchMs + r.unpackMs))} ms; ratio of medians ${(
    [...rs.map((r) => r.ms)].sort((a, b) => a - b)[Math.floor(rs.length / 2)] /
    [...rs.map((r) => r.fetchMs + r.unpackMs)].sort((a, b) => a - b)[Math.floor(rs.length / 2)]
  ).toFixed(2)}`);
}
