// The Overview, Role Review, Mechanics and Deaths tabs (every autopsy chart) in headless Chromium: each tab shown over the run on screen,
// timed in the page from the switch to the view laid out, and to the next painted frame. Reference: the same
// switch over the run with its analytics taken out (the views' frame and cards alone).
// Usage (through views.bench.sh): node bench/views.bench.mjs <dir with uldaman.json and raid.json> [rounds]
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const dir = process.argv[2];
const rounds = Number(process.argv[3] ?? 9);
const appDir = resolve('packages/app');
const require = createRequire(join(appDir, 'package.json'));
const { chromium } = require('playwright-core');
const { build } = await import(pathToFileURL(require.resolve('vite')).href);
const { svelte } = await import(pathToFileURL(require.resolve('@sveltejs/vite-plugin-svelte')).href);

const out = mkdtempSync(join(tmpdir(), 'quellmir-views-bench-'));
await build({
  root: join(appDir, 'e2e/pages'),
  configFile: false,
  logLevel: 'error',
  base: './',
  plugins: [svelte()],
  build: { outDir: out, emptyOutDir: true, assetsInlineLimit: 0, rollupOptions: { input: join(appDir, 'e2e/pages/views.html') } },
});

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
const server = createServer(async (req, res) => {
  const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
  const file = normalize(join(out, path));
  if (!file.startsWith(out + sep)) return res.writeHead(403).end();
  const info = await stat(file).catch(() => null);
  if (!info?.isFile()) return res.writeHead(404).end();
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(await readFile(file));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}/views.html`;
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (xs) => `min ${Math.min(...xs).toFixed(1).padStart(6)} ms  median ${median(xs).toFixed(1).padStart(6)} ms`;
const TABS = ['overview', 'role', 'mechanics', 'deaths'];
// What each tab must show before its time counts.
const CHECKS = { overview: '[data-card="moments"] button.moment', role: '[data-card="damage"]', mechanics: '[data-card="avoidable"]', deaths: '[data-testid="deaths-view"]' };

try {
  for (const name of ['uldaman', 'raid']) {
    const report = JSON.parse(readFileSync(join(dir, `${name}.json`), 'utf8'));
    const bare = { ...report, runs: [{ ...report.runs[0], overall: [], segments: [] }] };
    const page = await browser.newPage({ viewport: { width: 800, height: 1000 } });
    await page.goto(url);
    await page.waitForFunction(() => document.title === 'ready');
    const times = Object.fromEntries(TABS.map((t) => [t, { laid: [], painted: [], ref: [] }]));
    for (let i = 0; i < rounds; i++) {
      for (const tab of TABS) {
        // Interleaved: the reference switch, then the real one, in the same page state.
        await page.evaluate((r) => window.views.load(r), bare);
        times[tab].ref.push(await page.evaluate((t) => window.views.show(t), tab));
        await page.evaluate((r) => window.views.load(r), report);
        await page.evaluate(() => window.views.show('overview'));
        times[tab].laid.push(await page.evaluate((t) => window.views.show(t), tab));
        if ((await page.locator(CHECKS[tab]).count()) === 0) throw new Error(`${name} ${tab}: ${CHECKS[tab]} not shown`);
        await page.evaluate(() => window.views.show('role'));
        times[tab].painted.push(await page.evaluate((t) => window.views.showPainted(t), tab));
      }
    }
    const run = report.runs[0].run;
    console.log(`review views, ${name}: ${run.dungeonName ?? run.instanceName ?? run.contentType}, ${report.runs[0].totalEvents} events (target ≤ 100 ms)`);
    for (const tab of TABS) {
      const t = times[tab];
      console.log(`  ${tab.padEnd(10)} laid out ${fmt(t.laid)} | painted ${fmt(t.painted)} | reference (no analytics) ${fmt(t.ref)}  (${rounds} rounds)`);
    }
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
