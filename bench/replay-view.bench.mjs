// The replay view's frames in headless Chromium over the built app (see replay-view.bench.sh).
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { gunzipSync } from 'node:zlib';
import { generateLog } from '../tools/loggen/loggen.mjs';
import { serveDir } from './static-server.mjs';

const build = resolve(process.argv[2] ?? 'build/release');
const seconds = Number(process.argv[3] ?? 10);
const rounds = Math.max(1, Number(process.argv[4] ?? 3));
const dist = resolve('packages/app/dist');
// Another build of the app (an older commit's dist, say), measured in the same rounds, interleaved.
const before = process.env.QUELLMIR_REPLAY_BEFORE ? resolve(process.env.QUELLMIR_REPLAY_BEFORE) : null;
const real = resolve('..', 'shared', 'testdata', 'real');
const require = createRequire(resolve('packages/app/package.json'));
const { chromium } = require('playwright-core');

for (const dir of [dist, before]) {
  if (dir && !existsSync(join(dir, 'index.html'))) {
    console.error(`no app in ${dir}: build it first`);
    process.exit(1);
  }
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
if (existsSync(uldaman)) logs.push({ label: 'Uldaman +10 (29 min, real)', path: unpack(uldaman, 'uldaman.txt') });
else console.log(`skipping the real key: ${uldaman} not found`);
const generated = join(out, 'generated-35min.txt');
if (!existsSync(generated)) {
  writeFileSync(generated, generateLog({ seed: 35, runs: [{ kind: 'mplus', success: true, level: 12, durationMs: 35 * 60_000, bytes: 40_000_000 }] }));
}
logs.push({ label: '35-minute generated key', path: generated });
const salhadaar = join(real, 'raid-manaforge-2026', 'enc-3134-pull-1-nexus-king-salhadaar.log.gz');
if (existsSync(salhadaar)) logs.push({ label: 'Nexus-King Salhadaar pull (24 players)', path: unpack(salhadaar, 'salhadaar.log') });

const apps = [{ name: 'now', dir: dist }];
if (before) apps.push({ name: 'before', dir: before });
const served = await Promise.all(apps.map((a) => serveDir(a.dir)));
apps.forEach((a, k) => (a.url = served[k].url));
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });

// The in-page probes, shared with the desktop program's driver.
const probes = readFileSync(resolve('bench/replay-view-probes.js'), 'utf8') + readFileSync(resolve('bench/replay-view-floor.js'), 'utf8');
const inPage = (page, call) => page.evaluate(`(async () => { ${probes}\nreturn ${call}; })()`);
const stamps = (page, ms) => inPage(page, `frameStamps(${Number(ms)})`);
const clickToFrame = (page, selector, at) => inPage(page, `clickToFrame(${JSON.stringify(selector)}, ${Number(at)})`);

/** Frames per second, the 95th-percentile frame, and the renderer's CPU per frame: its main thread, and the
 *  whole process (the raster threads too). CPU time moves less than frame rate when the machine is shared. */
async function frames(page, ms) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const a = await metric();
  const s = await stamps(page, ms);
  const b = await metric();
  await cdp.detach();
  const deltas = s.slice(1).map((x, i) => x - s[i]).sort((x, y) => x - y);
  const n = s.length - 1;
  return {
    fps: (n / (s.at(-1) - s[0])) * 1000,
    p95: deltas[Math.min(deltas.length - 1, Math.floor(deltas.length * 0.95))],
    mainMs: ((b.ThreadTime - a.ThreadTime) * 1000) / n,
    processMs: ((b.ProcessTime - a.ProcessTime) * 1000) / n,
  };
}

/** Paint layers repainted and boxes laid out per frame over `ms` of playing, from the renderer's trace. */
async function engineWork(page, ms) {
  await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
  await stamps(page, ms);
  const { traceEvents } = JSON.parse((await browser.stopTracing()).toString());
  const main = traceEvents.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain' && e.pid === traceEvents.find((x) => x.name === 'FireAnimationFrame')?.pid);
  const mine = traceEvents.filter((e) => e.pid === main?.pid && e.tid === main?.tid && e.ph === 'X');
  const frames = Math.max(1, mine.filter((e) => e.name === 'Layerize').length);
  const layouts = mine.filter((e) => e.name === 'Layout' && e.args?.beginData);
  return {
    paints: mine.filter((e) => e.name === 'Paint').length / frames,
    laidOut: layouts.reduce((n, e) => n + (e.args.beginData.dirtyObjects ?? 0), 0) / frames,
  };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const f1 = (x) => x.toFixed(1);

/** One log in one app: the first frame, 1× and 8× playing, and clicks on the timeline and its marks. */
async function measure(app, log) {
  const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
  try {
    await page.goto(app.url);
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
    const result = { first: await firstFrame };
    for (const speed of ['1×', '8×']) {
      // Each speed plays from the same moment: a tenth into the run.
      await clickToFrame(page, '.chart', 0.1);
      await page.getByRole('button', { name: speed, exact: true }).click();
      await page.getByRole('button', { name: 'play', exact: true }).click();
      result[speed] = await frames(page, seconds * 1000);
      await page.getByRole('button', { name: 'pause', exact: true }).click().catch(() => {});
    }
    // The floor at 8×: the same frames' changes to the page, recorded while playing, applied again from the
    // recording with the view paused. What is left is the engine's own work on those changes.
    {
      await clickToFrame(page, '.chart', 0.1);
      await page.getByRole('button', { name: '8×', exact: true }).click();
      await page.getByRole('button', { name: 'play', exact: true }).click();
      await inPage(page, `recordFrames(document.querySelector('[data-testid=replay]'), ${seconds * 1000}).then((f) => { window.__floorFrames = f; return f.length; })`);
      await page.getByRole('button', { name: 'pause', exact: true }).click();
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Performance.enable');
      const thread = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime').value;
      const a = await thread();
      const s = await inPage(page, 'replayFrames(window.__floorFrames)');
      const b = await thread();
      await page.evaluate(() => delete window.__floorFrames);
      await cdp.detach();
      const n = s.length - 1;
      result.floor = { fps: (n / (s.at(-1) - s[0])) * 1000, mainMs: ((b - a) * 1000) / s.length };
    }
    // What a frame at 8× hands the engine, counted rather than timed (a loaded machine moves these little):
    // the page's parts repainted (paint layers) and the boxes laid out per frame.
    {
      await clickToFrame(page, '.chart', 0.1);
      await page.getByRole('button', { name: '8×', exact: true }).click();
      await page.getByRole('button', { name: 'play', exact: true }).click();
      result.work = await engineWork(page, Math.min(seconds, 3) * 1000).catch((err) => {
        console.log(`engine work not counted: ${err.message}`);
        return { paints: NaN, laidOut: NaN };
      });
      await page.getByRole('button', { name: 'pause', exact: true }).click().catch(() => {});
    }
    // The renderer's main-thread CPU over the clicks: on a shared machine the wait for a frame says little.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const thread = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime').value;
    const clicks = [];
    const cpu = [];
    for (let k = 0; k < 7; k++) {
      const a = await thread();
      clicks.push(await clickToFrame(page, k % 2 ? '.chart' : '.mark.death, .mark', 0.2 + 0.09 * k));
      cpu.push((await thread()) - a);
    }
    await cdp.detach();
    result.click = median(clicks);
    result.clickCpu = median(cpu) * 1000;
    return result;
  } finally {
    await page.close();
  }
}

try {
  console.log(`replay view in headless Chromium, 1600×1000: ${rounds} round(s), ${seconds} s per speed` +
    `${before ? `; "now" is ${dist}, "before" ${before}, interleaved` : ''}; load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  const figures = new Map();
  const keep = (key, value) => (figures.get(key) ?? figures.set(key, []).get(key)).push(value);
  for (let r = 1; r <= rounds; r++) {
    // The reference: a page doing nothing, in the same browser and round.
    const idle = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
    await idle.goto(apps[0].url);
    const ref = await frames(idle, 3000);
    await idle.close();
    keep('reference', ref);
    console.log(`round ${r} reference: idle page ${f1(ref.fps)} fps, main thread ${f1(ref.mainMs)} ms CPU per frame`);
    for (const log of logs) {
      for (const app of r % 2 ? apps : [...apps].reverse()) {
        const m = await measure(app, log);
        for (const speed of ['1×', '8×']) keep(`${log.label}|${app.name}|${speed}`, m[speed]);
        keep(`${log.label}|${app.name}|click`, m.click);
        keep(`${log.label}|${app.name}|clickCpu`, m.clickCpu);
        keep(`${log.label}|${app.name}|first`, m.first);
        keep(`${log.label}|${app.name}|floor`, m.floor);
        keep(`${log.label}|${app.name}|work`, m.work);
        console.log(`round ${r} ${app.name.padEnd(6)} ${log.label}: 1× ${f1(m['1×'].fps)} fps (main ${f1(m['1×'].mainMs)} ms/frame), ` +
          `8× ${f1(m['8×'].fps)} fps (main ${f1(m['8×'].mainMs)} ms/frame), click → frame ${f1(m.click)} ms (main ${f1(m.clickCpu)} ms CPU), first frame ${m.first.toFixed(0)} ms; ` +
          `8× floor ${f1(m.floor.fps)} fps (main ${f1(m.floor.mainMs)} ms/frame); 8× per frame ${f1(m.work.paints)} layers repainted, ${m.work.laidOut.toFixed(0)} boxes laid out`);
      }
    }
  }
  const span = (xs, unit, digits = 1) => `min ${Math.min(...xs).toFixed(digits)} median ${median(xs).toFixed(digits)}${unit}`;
  const refs = figures.get('reference');
  console.log(`\nsummary over ${rounds} round(s) (min, median):`);
  console.log(`reference: idle page ${span(refs.map((x) => x.fps), ' fps')}; main thread ${span(refs.map((x) => x.mainMs), ' ms CPU per frame')}`);
  for (const log of logs) {
    for (const app of apps) {
      for (const speed of ['1×', '8×']) {
        const xs = figures.get(`${log.label}|${app.name}|${speed}`);
        console.log(`replay ${speed} ${app.name}: ${log.label}: ${span(xs.map((x) => x.fps), ' fps')} (target ≥ 55 fps); p95 frame ${span(xs.map((x) => x.p95), ' ms')}; ` +
          `CPU per frame: main thread ${span(xs.map((x) => x.mainMs), ' ms')}, renderer ${span(xs.map((x) => x.processMs), ' ms')}`);
      }
      const floor = figures.get(`${log.label}|${app.name}|floor`);
      console.log(`replay 8× floor ${app.name}: ${log.label}: the same frames' changes applied from a recording, the view paused: ` +
        `${span(floor.map((x) => x.fps), ' fps')}; main thread ${span(floor.map((x) => x.mainMs), ' ms per frame')}`);
      const work = figures.get(`${log.label}|${app.name}|work`);
      console.log(`replay 8× engine work ${app.name}: ${log.label}: per frame ${span(work.map((x) => x.paints), ' layers repainted')}, ${span(work.map((x) => x.laidOut), ' boxes laid out', 0)}`);
      console.log(`replay click → frame ${app.name}: ${log.label}: ${span(figures.get(`${log.label}|${app.name}|click`), ' ms')} (target ≤ 50 ms); ` +
        `main thread CPU per click ${span(figures.get(`${log.label}|${app.name}|clickCpu`), ' ms')}`);
      console.log(`replay selected run → first frame ${app.name}: ${log.label}: ${span(figures.get(`${log.label}|${app.name}|first`), ' ms', 0)}`);
    }
  }
} finally {
  await browser.close();
  for (const s of served) s.server.close();
}
