// The Insights tab over the dated Uldaman key (real parse worker, headless Chromium). Per round: ten presets
// are watched one by one; the tenth "+ watch" is timed up to its evaluation's chips painted, the first (one
// rule, the reference) likewise; then one search keystroke over the library, against a redraw with no change.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gunzipSync } from 'node:zlib';

const rounds = Number(process.argv[2] ?? 7);
const appDir = resolve('packages/app');
const LOG = resolve('..', 'shared', 'testdata', 'real', 'mplus-df-10.1-dated', 'WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz');
if (!existsSync(LOG)) {
  console.log(`insights bench: skipped, ${LOG} is absent`);
  process.exit(0);
}
const require = createRequire(join(appDir, 'package.json'));
const { chromium } = require('playwright-core');
const { build } = await import(pathToFileURL(require.resolve('vite')).href);
const { svelte } = await import(pathToFileURL(require.resolve('@sveltejs/vite-plugin-svelte')).href);

const out = mkdtempSync(join(tmpdir(), 'quellmir-insights-bench-'));
await build({
  root: join(appDir, 'e2e/pages'),
  configFile: false,
  logLevel: 'error',
  base: './',
  plugins: [svelte()],
  worker: { format: 'es' },
  build: { outDir: out, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0, rollupOptions: { input: join(appDir, 'e2e/pages/insights.html') } },
});

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.wasm': 'application/wasm' };
const logText = gunzipSync(readFileSync(LOG));
const server = createServer(async (req, res) => {
  const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
  if (path === '/log.txt') return res.writeHead(200, { 'content-type': 'text/plain' }).end(logText);
  const file = normalize(join(out, path));
  if (!file.startsWith(out + sep)) return res.writeHead(403).end();
  const info = await stat(file).catch(() => null);
  if (!info?.isFile()) return res.writeHead(404).end();
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(await readFile(file));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}/insights.html`;
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const line = (label, xs, target) =>
  console.log(`${label.padEnd(48)} min ${Math.min(...xs).toFixed(1).padStart(6)} ms  median ${median(xs).toFixed(1).padStart(6)} ms  (${target}, ${xs.length} rounds)`);

/** Clicks "+ watch" of the preset item and answers the time to the new rule's statistics and chips painted. */
const watchTimed = (page, key) =>
  page.evaluate(async (key) => {
    const button = document.querySelector(`li.item[data-key="${key}"] button.tiny`);
    const want = document.querySelectorAll('.rule').length + 1;
    return window.insightsTest.timedEvaluation(
      () => button.click(),
      () => document.querySelectorAll('.rule').length === want && [...document.querySelectorAll('.rule .stats span:first-child')].every((s) => s.textContent !== '—'),
    );
  }, key);

try {
  const tenth = [];
  const first = [];
  const keystroke = [];
  const idle = [];
  let chips = 0;
  for (let i = 0; i < rounds; i++) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.goto(url);
    await page.waitForFunction(() => document.title === 'ready');
    const { presetKeys } = await page.evaluate(() => window.insightsTest.open('./log.txt'));
    first.push(await watchTimed(page, presetKeys[0]));
    for (let k = 1; k < 9; k++) await watchTimed(page, presetKeys[k]);
    tenth.push(await watchTimed(page, presetKeys[9]));
    // Check the answer before trusting the time.
    const rules = await page.locator('.rule').count();
    if (rules !== 10) throw new Error(`expected 10 watched rules, saw ${rules}`);
    chips = await page.locator(".rule .chip").count();
    keystroke.push(
      await page.evaluate(() => {
        const input = document.querySelector('input[type=search]');
        return window.insightsTest.timed(() => {
          input.value = 'c';
          input.dispatchEvent(new Event('input', { bubbles: true }));
        });
      }),
    );
    const count = await page.locator('.count').textContent();
    if (!/^\d+ metrics?$/.test(count ?? '')) throw new Error(`unexpected count: ${count}`);
    idle.push(await page.evaluate(() => window.insightsTest.timed(() => {})));
    await page.close();
  }
  console.log(`insights on the dated Uldaman key: ten watched presets, ${chips} chips painted`);
  line('"+ watch" (10th rule) to chips painted', tenth, 'target ≤ 300 ms');
  line('reference: "+ watch" (1st rule, first evaluation)', first, 'reference');
  line('search keystroke ("c") over 128 presets', keystroke, 'target ≤ 50 ms');
  line('reference: redraw with no change', idle, 'reference');
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
