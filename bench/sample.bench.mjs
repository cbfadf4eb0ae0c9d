// Time from pressing "Try a Sample Log" to the run card on screen, in headless Chromium over the built app.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { createRequire } from 'node:module';

const dist = resolve(process.argv[2] ?? 'packages/app/dist');
const rounds = Number(process.argv[3] ?? 3);
const require = createRequire(resolve('packages/app/package.json'));
const { chromium } = require('playwright-core');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.bin': 'application/octet-stream' };

if (!existsSync(join(dist, 'sample'))) {
  console.error(`no sample in ${dist}: build the app first`);
  process.exit(1);
}
const server = createServer(async (req, res) => {
  const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
  const file = normalize(join(dist, path.endsWith('/') ? path + 'index.html' : path));
  if (!file.startsWith(dist + sep)) return res.writeHead(403).end();
  const info = await stat(file).catch(() => null);
  if (!info?.isFile()) return res.writeHead(404).end();
  const body = await readFile(file);
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'content-length': body.length }).end(body);
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
try {
  const times = [];
  for (let i = 0; i < rounds; i++) {
    const page = await browser.newPage();
    await page.goto(url);
    await page.getByRole('button', { name: 'Try a Sample Log' }).waitFor();
    const ms = await page.evaluate(
      () =>
        new Promise((done) => {
          const t0 = performance.now();
          const seen = new MutationObserver(() => {
            if (document.querySelector('.run-summary')) {
              seen.disconnect();
              requestAnimationFrame(() => done(performance.now() - t0));
            }
          });
          seen.observe(document.body, { childList: true, subtree: true });
          [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Try a Sample Log').click();
        }),
    );
    times.push(ms);
    console.log(`round ${i + 1}: ${ms.toFixed(0)} ms`);
    await page.close();
  }
  times.sort((a, b) => a - b);
  console.log(`sample to report: median ${times[Math.floor(times.length / 2)].toFixed(0)} ms, best ${times[0].toFixed(0)} ms (target 1500 ms)`);
} finally {
  await browser.close();
  server.close();
}
