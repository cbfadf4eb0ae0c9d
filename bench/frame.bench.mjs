// The frame in headless Chromium over the built app (packages/app/dist):
// - the side panel dragged by its handle: frames painted per second during the drag, against the same pointer
//   moves over the stage without a drag (the page's own frame rate under that input);
// - review tab switches on the dated Uldaman key: the click to the next painted frame, against a click that
//   changes nothing on the page;
// - in a fake desktop shell, a saved run opened from the History tab to its Overview painted, against a
//   click on the History tab itself (the list shown again).
// Usage (through frame.bench.sh): node bench/frame.bench.mjs <real log dir> [rounds]
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gunzipSync } from 'node:zlib';

const real = process.argv[2];
const rounds = Number(process.argv[3] ?? 7);
const appDir = resolve('packages/app');
const dist = join(appDir, 'dist');
const require = createRequire(join(appDir, 'package.json'));
const { chromium } = require('playwright-core');
const vite = await import(pathToFileURL(require.resolve('vite')).href);
const { module: harness } = await vite.runnerImport(join(appDir, 'e2e/harness.ts'));

const tmp = mkdtempSync(join(tmpdir(), 'quellmir-frame-bench-'));
const shellScript = await harness.buildFakeShellScript(join(tmp, 'shell'));
const keyPath = join(tmp, 'uldaman.txt');
writeFileSync(keyPath, gunzipSync(readFileSync(join(real, 'mplus-df-10.1-dated', 'WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz'))));

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.wasm': 'application/wasm', '.json': 'application/json', '.png': 'image/png' };
const server = createServer(async (req, res) => {
  let path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
  if (path === '/') path = '/index.html';
  const file = normalize(join(dist, path));
  if (!file.startsWith(dist + sep)) return res.writeHead(403).end();
  const info = await stat(file).catch(() => null);
  if (!info?.isFile()) return res.writeHead(404).end();
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(await readFile(file));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (xs) => `min ${Math.min(...xs).toFixed(1).padStart(6)} ms  median ${median(xs).toFixed(1).padStart(6)} ms`;
const fps = (xs) => `best ${Math.max(...xs).toFixed(1).padStart(5)} fps  median ${median(xs).toFixed(1).padStart(5)} fps`;

/** In the page: clicks the element, then resolves with the ms to the frame painted after it. */
const clickToPaint = (page, selector) =>
  page.evaluate(
    (sel) =>
      new Promise((done) => {
        const el = document.querySelector(sel);
        const t0 = performance.now();
        el.click();
        requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
      }),
    selector,
  );

/** Frames painted per second while the pointer makes `steps` moves from x0 to x1 (button held when `drag`). */
async function pointerFps(page, x0, x1, y, drag) {
  await page.evaluate(() => {
    window.__frames = 0;
    const tick = () => {
      window.__frames += 1;
      if (window.__counting) requestAnimationFrame(tick);
    };
    window.__counting = true;
    window.__t0 = performance.now();
    requestAnimationFrame(tick);
  });
  await page.mouse.move(x0, y);
  if (drag) await page.mouse.down();
  const steps = 60;
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(x0 + ((x1 - x0) * i) / steps, y);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))));
  }
  if (drag) await page.mouse.up();
  return page.evaluate(() => {
    window.__counting = false;
    return (window.__frames * 1000) / (performance.now() - window.__t0);
  });
}

const TABS = ['pulls', 'role', 'mechanics', 'deaths', 'insights', 'overview'];
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(url);
  await page.setInputFiles('input[type=file]', keyPath);
  await page.locator('.run-summary').waitFor({ timeout: 180_000 });

  const drag = [];
  const still = [];
  for (let i = 0; i < rounds; i++) {
    const box = await page.getByRole('separator', { name: 'Resize panel' }).boundingBox();
    const x = box.x + 3;
    const y = box.y + 300;
    still.push(await pointerFps(page, x + 200, x + 500, y, false));
    drag.push(await pointerFps(page, x, x + (i % 2 ? -220 : 220), y, true));
  }
  console.log(`frame: panel drag (target ≥ 55 fps)`);
  console.log(`  drag            ${fps(drag)} | reference (same moves, no drag) ${fps(still)}  (${rounds} rounds)`);

  const times = Object.fromEntries(TABS.map((t) => [t, []]));
  const ref = [];
  for (let i = 0; i < rounds; i++) {
    for (const tab of TABS) {
      ref.push(await clickToPaint(page, '.stage-content'));
      times[tab].push(await clickToPaint(page, `[data-tour="${tab}"]`));
    }
  }
  console.log(`frame: review tab switch to the next painted frame, Uldaman +10 (target ≤ 100 ms)`);
  for (const tab of TABS) console.log(`  ${tab.padEnd(10)} ${ms(times[tab])}`);
  console.log(`  reference (a click that changes nothing) ${ms(ref)}  (${rounds} rounds)`);
  await page.close();

  const shell = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await shell.addInitScript({ content: shellScript });
  await shell.goto(url);
  await shell.setInputFiles('input[type=file]', keyPath);
  await shell.locator('.run-summary').waitFor({ timeout: 180_000 });
  await shell.locator('[data-tour="history"]').click();
  await shell.locator('li.row').waitFor({ timeout: 60_000 });
  const open = [];
  const list = [];
  for (let i = 0; i < rounds; i++) {
    await shell.locator('[data-tour="history"]').click();
    await shell.locator('li.row button.open:not([disabled])').waitFor();
    open.push(
      await shell.evaluate(
        () =>
          new Promise((done) => {
            const t0 = performance.now();
            document.querySelector('li.row button.open').click();
            const wait = () => {
              const head = document.querySelector('aside.panel h2')?.textContent;
              if (head === 'Overview' && document.querySelector('.run-summary')) requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
              else requestAnimationFrame(wait);
            };
            wait();
          }),
      ),
    );
    // Let the background re-parse of the opened run finish before the next round.
    await shell.waitForFunction(() => !document.querySelector('.status')?.textContent?.startsWith('Loading'), null, { timeout: 180_000 });
    await shell.locator('[data-tour="history"]').click();
    list.push(await clickToPaint(shell, '[data-tour="history"]'));
    await shell.locator('[data-tour="history"]').click();
  }
  console.log(`frame: saved run from the History tab to its Overview painted, fake shell in Chromium (target ≤ 300 ms)`);
  console.log(`  open            ${ms(open)} | reference (History tab shown again) ${ms(list)}  (${rounds} rounds)`);
  await shell.close();
} finally {
  await browser.close();
  server.close();
  rmSync(tmp, { recursive: true, force: true });
}
