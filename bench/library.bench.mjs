// The mechanics library over 200 generated cards in headless Chromium: first render, a scope change and one
// search keystroke, each measured in the page up to its redraw and layout. Reference: the first render of 20 cards.
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const rounds = Number(process.argv[2] ?? 9);
const appDir = resolve('packages/app');
const require = createRequire(join(appDir, 'package.json'));
const { chromium } = require('playwright-core');
const { build } = await import(pathToFileURL(require.resolve('vite')).href);
const { svelte } = await import(pathToFileURL(require.resolve('@sveltejs/vite-plugin-svelte')).href);

const out = mkdtempSync(join(tmpdir(), 'quellmir-library-bench-'));
await build({
  root: join(appDir, 'e2e/pages'),
  configFile: false,
  logLevel: 'error',
  base: './',
  plugins: [svelte()],
  build: { outDir: out, emptyOutDir: true, assetsInlineLimit: 0, rollupOptions: { input: join(appDir, 'e2e/pages/mechanics.html') } },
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
const base = `http://127.0.0.1:${server.address().port}/mechanics.html`;
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const line = (label, xs) => console.log(`${label.padEnd(34)} min ${Math.min(...xs).toFixed(1).padStart(6)} ms  median ${median(xs).toFixed(1).padStart(6)} ms  (target ≤ 50 ms, ${xs.length} rounds)`);

async function open(n) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${base}?cards=generated&n=${n}&scope=dungeon`);
  await page.waitForFunction(() => document.title === 'ready');
  return page;
}

try {
  const first = [];
  const reference = [];
  const scope = [];
  const keystroke = [];
  let tiles = 0;
  for (let i = 0; i < rounds; i++) {
    const small = await open(20);
    reference.push(await small.evaluate(() => window.mechanicsTest.mountMs));
    await small.close();
    const page = await open(200);
    first.push(await page.evaluate(() => window.mechanicsTest.mountMs));
    // Check the answer before trusting the time: 180 dungeon cards of the 200 (every tenth is a raid card).
    const count = await page.locator('.lhead .count').textContent();
    if (count !== '180 cards') throw new Error(`unexpected library count: ${count}`);
    tiles = await page.locator('.tile').count();
    scope.push(
      await page.evaluate(() => {
        const select = document.querySelector('select');
        return window.mechanicsTest.timed(() => {
          select.value = 'all';
          select.dispatchEvent(new Event('change', { bubbles: true }));
        });
      }),
    );
    if ((await page.locator('.tile').count()) !== 200) throw new Error(`scope "All" shows ${await page.locator('.tile').count()} tiles, ${await page.locator('.lhead .count').textContent()}`);
    keystroke.push(
      await page.evaluate(() => {
        const input = document.querySelector('input[type=search]');
        return window.mechanicsTest.timed(() => {
          input.value = 'v';
          input.dispatchEvent(new Event('input', { bubbles: true }));
        });
      }),
    );
    await page.close();
  }
  console.log(`mechanics library, ${tiles} tiles in dungeon scope of 200 generated cards`);
  line('first render (200 cards)', first);
  line('scope change (All Dungeons → All)', scope);
  line('search keystroke ("v")', keystroke);
  line('reference: first render (20 cards)', reference);
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
