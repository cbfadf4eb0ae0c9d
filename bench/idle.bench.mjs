// CPU an idle page costs in headless Chromium over the built app: the whole browser (every process) over a
// stretch at rest with no run on screen (the drop screen) and with the sample's run on screen, beside a blank
// page at rest in the same browser, interleaved round by round. Also lists what keeps the page busy: endless
// animations, animation frames, timers.
// Usage: node bench/idle.bench.mjs [dist] [seconds] [rounds]
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { median } from './page-bench.mjs';
import { serveDir } from './static-server.mjs';

const dist = resolve(process.argv[2] ?? 'packages/app/dist');
const seconds = Number(process.argv[3] ?? 60);
const rounds = Number(process.argv[4] ?? 3);
if (!existsSync(join(dist, 'index.html'))) {
  console.error(`idle bench: no built app in ${dist}; run \`make build\` first`);
  process.exit(1);
}
const require = createRequire(resolve('packages/app/package.json'));
const { chromium } = require('playwright-core');

// Counts the page's animation frames and timer callbacks, so the figures say what ran.
const COUNTERS = () => {
  const c = (window.__idle = { frames: 0, timeouts: 0, intervals: 0 });
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => raf((t) => (c.frames++, cb(t)));
  const st = window.setTimeout.bind(window);
  window.setTimeout = (fn, ms, ...a) => st(typeof fn === 'function' ? (...x) => (c.timeouts++, fn(...x)) : fn, ms, ...a);
  const si = window.setInterval.bind(window);
  window.setInterval = (fn, ms, ...a) => si(typeof fn === 'function' ? (...x) => (c.intervals++, fn(...x)) : fn, ms, ...a);
};

const cpuOf = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = stat.slice(stat.lastIndexOf(') ') + 2).split(' ');
    return ((Number(f[11]) + Number(f[12])) * 1000) / 100;
  } catch {
    return 0;
  }
};

/** CPU ms per thread name across the given processes. */
function threads(pids) {
  const out = new Map();
  for (const pid of pids) {
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const t of tids) {
      try {
        const name = readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim();
        out.set(`${pid}/${t} ${name}`, cpuOf(`${pid}/task/${t}`));
      } catch {
        // The thread ended.
      }
    }
  }
  return out;
}

const { server, url } = await serveDir(dist, { '/blank.txt': Buffer.from('\n') });
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
const cdp = await browser.newBrowserCDPSession();
const procs = async () => (await cdp.send('SystemInfo.getProcessInfo')).processInfo;

/** Waits (up to 30 s) until the whole browser spends under 3 % of a core for two seconds running: a fresh
 * page's renderer keeps busy for seconds after its load on its own, whatever the page. */
async function quiet() {
  let calm = 0;
  let last = 0;
  for (let i = 0; i < 30 && calm < 2; i++) {
    const before = new Map((await procs()).map((p) => [p.id, cpuOf(p.id)]));
    await new Promise((ok) => setTimeout(ok, 1000));
    let ms = 0;
    for (const p of await procs()) ms += cpuOf(p.id) - (before.get(p.id) ?? cpuOf(p.id));
    calm = ms < 30 ? calm + 1 : 0;
    last = ms;
  }
  return calm >= 2 ? 'quiet' : `still busy at ${last} ms/s`;
}

/** Whole-browser CPU ms over `seconds` at rest, and the page's own counts over the same stretch. */
async function atRest(page) {
  await page.evaluate(() => Object.assign(window.__idle ?? {}, { frames: 0, timeouts: 0, intervals: 0 }));
  const before = new Map((await procs()).map((p) => [p.id, cpuOf(p.id)]));
  const renderers = (await procs()).filter((p) => p.type === 'renderer').map((p) => p.id);
  const threadsBefore = threads(renderers);
  await new Promise((ok) => setTimeout(ok, seconds * 1000));
  const busiest = [...threads(renderers)]
    .map(([k, v]) => [k.replace(/^\S+ /, ''), ((v - (threadsBefore.get(k) ?? v)) * 60) / seconds])
    .filter(([, v]) => v >= 100)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 4);
  let ms = 0;
  const byType = {};
  for (const p of await procs()) {
    const d = cpuOf(p.id) - (before.get(p.id) ?? 0);
    ms += d;
    byType[p.type] = (byType[p.type] ?? 0) + (d * 60) / seconds;
  }
  const counts = await page.evaluate(() => ({
    ...(window.__idle ?? {}),
    endless: document
      .getAnimations()
      .filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations === Infinity)
      .map((a) => `${a.animationName ?? 'animation'} on .${[...(a.effect?.target?.classList ?? [])].join('.')}`),
  }));
  return { perMinute: (ms * 60) / seconds, counts, byType, busiest };
}

async function scene(name) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.addInitScript(COUNTERS);
  if (name === 'blank page') {
    await page.goto(`${url}blank.txt`);
  } else {
    await page.goto(url);
    await page.getByRole('button', { name: 'Try a Sample Log' }).waitFor();
    await page.waitForLoadState('networkidle');
    if (name === 'run on screen') {
      await page.getByRole('button', { name: 'Try a Sample Log' }).click();
      await page.locator('.run-summary').waitFor({ timeout: 120_000 });
    }
    // The page's start-up work (the spare parse worker, the lazy views) is over before the count starts.
    await page.waitForTimeout(3000);
  }
  const settled = await quiet();
  const r = { ...(await atRest(page)), settled };
  await page.close();
  return r;
}

const SCENES = ['blank page', 'no run (drop screen)', 'run on screen'];
const figures = Object.fromEntries(SCENES.map((s) => [s, []]));
const last = {};
try {
  console.log(`idle: whole-browser CPU per minute at rest, headless Chromium, ${seconds} s per round, ${rounds} rounds`);
  for (let i = 0; i < rounds; i++) {
    for (const s of SCENES) {
      const r = await scene(s);
      figures[s].push(r.perMinute);
      last[s] = r.counts;
      console.log(`  round ${i + 1} ${s.padEnd(22)} ${(r.perMinute / 1000).toFixed(2)} s CPU/min  (frames ${r.counts.frames}, timeouts ${r.counts.timeouts}, intervals ${r.counts.intervals}; ${Object.entries(r.byType).map(([t, v]) => `${t} ${(v / 1000).toFixed(2)}`).join(', ')}; ${r.settled}; busiest page threads: ${r.busiest.map(([n, v]) => `${n} ${(v / 1000).toFixed(2)}`).join(', ') || 'none'})`);
    }
  }
  const ref = figures['blank page'];
  const f = (xs) => `min ${(Math.min(...xs) / 1000).toFixed(2)} s  median ${(median(xs) / 1000).toFixed(2)} s CPU/min`;
  console.log(`idle, Chromium (target: next to no CPU, as a blank page):`);
  for (const s of SCENES.slice(1)) console.log(`  ${s.padEnd(22)} ${f(figures[s])}`);
  console.log(`  reference (blank page) ${f(ref)}`);
  for (const s of SCENES.slice(1)) console.log(`  ${s}: endless animations: ${last[s].endless.length ? last[s].endless.join(', ') : 'none'}`);
} finally {
  await browser.close();
  server.close();
}
