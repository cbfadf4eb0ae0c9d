// Splits one "Try a Sample Log" load with Chromium's own trace: every thread's long tasks from the click to the
// run card painted, with their largest inner events, and the page's own marks along the road.
// Usage: node bench/sample-split.mjs [dist] [rounds]
import { resolve } from 'node:path';
import { serveDir } from './static-server.mjs';
import { createRequire } from 'node:module';

const dist = resolve(process.argv[2] ?? 'packages/app/dist');
const rounds = Number(process.argv[3] ?? 1);
const require = createRequire(resolve('packages/app/package.json'));
const { chromium } = require('playwright-core');

const { server, url } = await serveDir(dist);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
const CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel', 'blink.user_timing', 'v8', 'v8.execute', '__metadata'];

try {
  for (let i = 0; i < rounds; i++) {
    const page = await browser.newPage();
    await page.goto(url);
    await page.getByRole('button', { name: 'Try a Sample Log' }).waitFor();
    // Clicked as a user would, once the page has come to rest.
    await page.waitForLoadState('networkidle');
    await page.waitForTimeout(500);
    await page.evaluate(() => (window.__QUELLMIR_TRACE__ = { marks: [], counts: {}, spans: [] }));
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
    await browser.startTracing(page, { categories: CATEGORIES });
    const r = await page.evaluate(
      () =>
        new Promise((done) => {
          performance.mark('click');
          const t0 = performance.now();
          const seen = new MutationObserver(() => {
            if (!document.querySelector('.run-summary')) return;
            seen.disconnect();
            const inDom = performance.now() - t0;
            requestAnimationFrame(() => {
              performance.mark('painted');
              window.__nodes = document.getElementsByTagName('*').length;
              const t = window.__QUELLMIR_TRACE__;
              done({ ms: performance.now() - t0, inDom, marks: t.marks.map(([n, at]) => [n, at - performance.timeOrigin - t0]), spans: t.spans, nodes: document.getElementsByTagName('*').length });
            });
          });
          seen.observe(document.body, { childList: true, subtree: true });
          [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Try a Sample Log').click();
        }),
    );
    // Let the tail (replay model, idle work) land in the trace too.
    await page.waitForTimeout(1500);
    const trace = JSON.parse((await browser.stopTracing()).toString());
    const { profile } = await cdp.send('Profiler.stop');
    await page.close();
    report(r, trace.traceEvents ?? trace, profile);
  }
} finally {
  await browser.close();
  server.close();
}

function report(r, events, profile) {
  console.log(`\nround: run card in the DOM at ${r.inDom.toFixed(0)} ms, painted at ${r.ms.toFixed(0)} ms; ${r.nodes} elements`);
  for (const [n, at] of r.marks) console.log(`  mark ${n.padEnd(22)} ${at.toFixed(0)} ms`);
  for (const [n, ms] of r.spans) console.log(`  span ${n.padEnd(22)} ${ms.toFixed(0)} ms`);
  const click = events.find((e) => e.name === 'click' && e.cat?.includes('blink.user_timing'));
  if (!click) return console.log('  (no click mark in the trace)');
  const origin = click.ts;
  const names = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
  const byThread = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || e.ts < origin - 1000 || e.ts > origin + (r.ms + 1600) * 1000) continue;
    const key = `${e.pid}:${e.tid}`;
    if (!byThread.has(key)) byThread.set(key, []);
    byThread.get(key).push(e);
  }
  pageProfile(profile, origin, r);
  // Each request's road: sent, response head, data chunks and finish (ms after the click).
  const requests = new Map();
  for (const e of events) {
    const d = e.args?.data;
    if (!d?.requestId || !/^Resource(SendRequest|ReceiveResponse|ReceivedData|Finish)$/.test(e.name) || e.ts < origin) continue;
    if (!requests.has(d.requestId)) requests.set(d.requestId, { url: '', sent: null, head: null, chunks: [], finish: null });
    const q = requests.get(d.requestId);
    const at = (e.ts - origin) / 1000;
    if (e.name === 'ResourceSendRequest') (q.url = String(d.url).split('/').pop()), (q.sent = at);
    else if (e.name === 'ResourceReceiveResponse') q.head = at;
    else if (e.name === 'ResourceReceivedData') q.chunks.push([at, d.encodedDataLength]);
    else q.finish = at;
  }
  for (const q of requests.values()) {
    const f = (x) => (x === null ? '-' : x.toFixed(0));
    const data = q.chunks.length ? `data ${q.chunks.length} chunks ${f(q.chunks[0][0])}..${f(q.chunks.at(-1)[0])}` : 'no data';
    console.log(`  request ${q.url.slice(0, 40).padEnd(40)} sent ${f(q.sent)} head ${f(q.head)} ${data} finish ${f(q.finish)}`);
  }
  for (const e of events) {
    if (e.ph !== 'X' || e.name !== 'Layout' || e.dur < 20_000 || e.ts < origin) continue;
    const d = e.args?.beginData ?? {};
    const end = e.args?.endData ?? {};
    console.log(`  Layout at ${((e.ts - origin) / 1000).toFixed(0)} ms: ${(e.dur / 1000).toFixed(0)} ms, ${d.dirtyObjects ?? '?'} dirty of ${d.totalObjects ?? '?'} objects${end.root ? '' : ''}`);
  }
  for (const e of events) {
    if (e.ph !== 'X' || !/UpdateLayoutTree|RecalculateStyles|ParseHTML|Paint$/.test(e.name) || e.dur < 15_000 || e.ts < origin) continue;
    console.log(`  ${e.name} at ${((e.ts - origin) / 1000).toFixed(0)} ms: ${(e.dur / 1000).toFixed(0)} ms ${JSON.stringify(e.args?.elementCount ?? e.args?.beginData?.elementCount ?? '')}`);
  }
  for (const [key, list] of byThread) {
    const name = names.get(key) ?? key;
    if (!/CrRendererMain|Worker/i.test(name)) continue;
    const tops = list.filter((e) => e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask');
    const busy = tops.reduce((s, e) => s + e.dur, 0) / 1000;
    if (busy < 20) continue;
    console.log(`  thread ${name} (${key}): busy ${busy.toFixed(0)} ms in tasks`);
    for (const t of tops.filter((e) => e.dur > 15_000)) {
      const inner = list
        .filter((e) => e !== t && e.ts >= t.ts && e.ts + e.dur <= t.ts + t.dur && e.dur > 4_000 && e.name !== 'RunTask')
        .sort((a, b) => b.dur - a.dur)
        .slice(0, 6)
        .map((e) => `${e.name}${e.args?.data?.functionName ? '(' + e.args.data.functionName + ')' : ''}${e.args?.data?.url ? '[' + String(e.args.data.url).split('/').pop() + ']' : ''} ${(e.dur / 1000).toFixed(0)}`);
      console.log(`    ${((t.ts - origin) / 1000).toFixed(0).padStart(6)} +${(t.dur / 1000).toFixed(0).padStart(5)} ms  ${inner.join(', ')}`);
    }
  }
}

/** The page thread's own JS by function, in windows between the marks (sampled by V8's profiler). */
function pageProfile(profile, origin, r) {
  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const cuts = [...r.marks.map(([n, at]) => [n, at]), ['painted', r.ms]].sort((a, b) => a[1] - b[1]);
  let t = profile.startTime;
  const windows = new Map();
  for (let i = 0; i < profile.samples.length; i++) {
    t += profile.timeDeltas[i];
    const at = (t - origin) / 1000;
    const node = nodes.get(profile.samples[i]);
    const fn = node.callFrame.functionName || '(anon)';
    if (fn === '(idle)' || fn === '(program)') continue;
    let w = 'before';
    for (const [n, c] of cuts) if (at >= c) w = `after ${n}`;
    if (!windows.has(w)) windows.set(w, new Map());
    // Attribute to the nearest named frame in our bundle, with the self frame.
    let id = node.id;
    const chain = [];
    while (id && chain.length < 4) {
      const f = nodes.get(id).callFrame;
      if (f.functionName) chain.push(`${f.functionName}:${f.lineNumber}`);
      id = parent.get(id);
    }
    const key = chain.join(' < ') || fn;
    const m = windows.get(w);
    m.set(key, (m.get(key) ?? 0) + profile.timeDeltas[i] / 1000);
  }
  for (const [w, m] of windows) {
    const total = [...m.values()].reduce((a, b) => a + b, 0);
    if (total < 10) continue;
    console.log(`  page JS ${w}: ${total.toFixed(0)} ms`);
    for (const [k, ms] of [...m].sort((a, b) => b[1] - a[1]).slice(0, 8)) console.log(`      ${ms.toFixed(0).padStart(5)} ${k}`);
  }
}
