// The replay view's frames in headless Chromium over the built app (see replay-view.bench.sh).
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { gunzipSync } from 'node:zlib';
import { generateLog } from '../tools/loggen/loggen.mjs';
import { serveDir } from './static-server.mjs';

const build = resolve(process.argv[2] ?? 'build/release');
const seconds = Number(process.argv[3] ?? 60);
const dist = resolve('packages/app/dist');
const real = resolve('..', 'shared', 'testdata', 'real');
const require = createRequire(resolve('packages/app/package.json'));
const { chromium } = require('playwright-core');

if (!existsSync(join(dist, 'index.html'))) {
  console.error(`no app in ${dist}: build it first`);
  process.exit(1);
}
const out = join(build, 'bench-replay-view');
mkdirSync(out, { recursive: true });

// Logs: the longest real key, a 35-minute generated key, and the 24-player raid pull.
const logs = [];
const unpack = (gz, name) => {
  const path = join(out, name);
  if (!existsSync(path)) writeFileSync(path, gunzipSync(readFileSync(gz)));
  return path;
};
const uldaman = join(real, 'mplus-df-10.1-dated', 'WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz');
if (existsSync(uldaman)) logs.push({ label: 'Uldaman +10 (29 min, real)', path: unpack(uldaman, 'uldaman.txt'), target: true });
else console.log(`skipping the real key: ${uldaman} not found`);
const generated = join(out, 'generated-35min.txt');
if (!existsSync(generated)) {
  writeFileSync(generated, generateLog({ seed: 35, runs: [{ kind: 'mplus', success: true, level: 12, durationMs: 35 * 60_000, bytes: 40_000_000 }] }));
}
logs.push({ label: '35-minute generated key', path: generated, target: true });
const salhadaar = join(real, 'raid-manaforge-2026', 'enc-3134-pull-1-nexus-king-salhadaar.log.gz');
if (existsSync(salhadaar)) logs.push({ label: 'Nexus-King Salhadaar pull (24 players)', path: unpack(salhadaar, 'salhadaar.log'), target: false });

const { server, url } = await serveDir(dist);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });

/** Frame deltas of the page's animation frames over `ms`, while `during` runs. */
const frames = (page, ms) =>
  page.evaluate(
    (span) =>
      new Promise((done) => {
        const stamps = [];
        const start = performance.now();
        const tick = (now) => {
          stamps.push(now);
          if (now - start < span) requestAnimationFrame(tick);
          else done(stamps);
        };
        requestAnimationFrame(tick);
      }),
    ms,
  );

function summary(stamps) {
  const deltas = stamps.slice(1).map((s, i) => s - stamps[i]).sort((a, b) => a - b);
  const span = stamps.at(-1) - stamps[0];
  const fps = ((stamps.length - 1) / span) * 1000;
  const p95 = deltas[Math.min(deltas.length - 1, Math.floor(deltas.length * 0.95))];
  return `${fps.toFixed(1)} fps, p95 frame ${p95.toFixed(1)} ms`;
}

/** From a click (run in the page) to the first frame that shows a new replay clock. */
const clickToFrame = (page, selector) =>
  page.evaluate(
    (sel) =>
      new Promise((done) => {
        const clock = document.querySelector('[data-testid=replay-clock]');
        const before = clock.textContent;
        const el = document.querySelector(sel);
        const t0 = performance.now();
        const seen = new MutationObserver(() => {
          if (clock.textContent === before) return;
          seen.disconnect();
          requestAnimationFrame(() => done(performance.now() - t0));
        });
        seen.observe(clock, { childList: true, characterData: true, subtree: true });
        if (sel === '.chart') {
          const r = el.getBoundingClientRect();
          el.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: r.left + r.width * 0.37, clientY: r.top + 5 }));
        } else el.click();
      }),
    selector,
  );

try {
  const idle = await browser.newPage();
  await idle.goto(url);
  console.log(`reference: idle page, ${summary(await frames(idle, 5000))}`);
  await idle.close();

  for (const log of logs) {
    const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
    await page.goto(url);
    await page.locator('input[type=file]').waitFor({ state: 'attached' });
    // The run is selected when its report lands; the replay's first frame follows once its model is built.
    const firstFrame = page.evaluate(
      () =>
        new Promise((done) => {
          let t0 = 0;
          const seen = new MutationObserver(() => {
            if (!t0 && document.querySelector('[data-testid=report]')) t0 = performance.now();
            if (t0 && document.querySelector('[data-testid=replay-clock]')) {
              seen.disconnect();
              requestAnimationFrame(() => done(performance.now() - t0));
            }
          });
          seen.observe(document.body, { childList: true, subtree: true });
        }),
    );
    await page.setInputFiles('input[type=file]', log.path);
    const selectToFrame = await firstFrame;
    console.log(`${log.label}: selected run to first replay frame ${selectToFrame.toFixed(0)} ms`);
    for (const speed of ['1×', '8×']) {
      await page.getByRole('button', { name: speed, exact: true }).click();
      await page.getByRole('button', { name: 'play', exact: true }).click();
      console.log(`${log.label}: playing at ${speed} for ${seconds} s: ${summary(await frames(page, seconds * 1000))}${log.target ? ' (target ≥ 55 fps)' : ''}`);
      await page.getByRole('button', { name: 'pause', exact: true }).click().catch(() => {});
    }
    const clicks = [];
    for (let k = 0; k < 5; k++) clicks.push(await clickToFrame(page, k % 2 ? '.chart' : '.mark.death, .mark'));
    clicks.sort((a, b) => a - b);
    console.log(`${log.label}: click to first frame at the new moment: median ${clicks[2].toFixed(1)} ms, best ${clicks[0].toFixed(1)} ms${log.target ? ' (target ≤ 50 ms)' : ''}`);
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
}
