// A CPU profile of the real parse worker in headless Chromium: the worker is held at its start, its
// profiler started, then the log parsed as the app parses it; prints the functions and lines with the
// most self time after the parse (the worker's phases from "segment" on), and the whole worker's.
// Usage: [WARM=1] node bench/worker.bench.profile.mjs <out-dir> <log> [<log>...]  (several logs are joined in name
// order, as the raid day's pulls are; .gz files are unpacked in memory and never written out).
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { serveDir } from './static-server.mjs';

const [outDir, ...logs] = process.argv.slice(2);
if (!outDir || logs.length === 0) {
  console.error('usage: node bench/worker.bench.profile.mjs <out-dir> <log> [<log>...]');
  process.exit(2);
}
const TOP = Number(process.env.TOP ?? 30);
const site = process.env.PROBE_SITE ? resolve(process.env.PROBE_SITE) : resolve(outDir, 'probe-profile');
if (!process.env.PROBE_SITE) await build({
  root: fileURLToPath(new URL('../packages/app/src/lib/workers/parse/probe/', import.meta.url)),
  configFile: false,
  base: './',
  logLevel: 'warn',
  // Not minified, so the profile names the functions (the engine optimizes both alike).
  build: { outDir: site, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0, minify: false },
  worker: { format: 'es' },
});
const body = Buffer.concat(logs.sort().map((l) => (l.endsWith('.gz') ? gunzipSync(readFileSync(l)) : readFileSync(l))));

const { server, url } = await serveDir(site, { '/log.txt': body });

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.title === 'probe ready');
  await page.evaluate(() => globalThis.holdUrl('./log.txt'));
  // The probe ends its worker when the parse is done: hold that until the profile is taken.
  await page.evaluate(() => {
    const end = Worker.prototype.terminate;
    Worker.prototype.terminate = function () {
      globalThis.endHeld = () => end.call(this);
    };
  });

  const cdp = await page.context().newCDPSession(page);
  const pending = new Map();
  let id = 0;
  let worker = null;
  const send = (sessionId, method, params = {}) =>
    new Promise((ok, fail) => {
      const i = ++id;
      pending.set(i, { ok, fail });
      cdp.send('Target.sendMessageToTarget', { sessionId, message: JSON.stringify({ id: i, method, params }) }).catch(fail);
    });
  cdp.on('Target.receivedMessageFromTarget', (e) => {
    const m = JSON.parse(e.message);
    const p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    if (m.error) p.fail(new Error(m.error.message));
    else p.ok(m.result);
  });
  // WARM=1: the app's road, the spare worker warmed up before the parse; the profile starts after its warm-up.
  const warm = Boolean(process.env.WARM);
  const startProfile = async () => {
      await send(worker, 'Profiler.enable');
      await send(worker, 'Profiler.setSamplingInterval', { interval: 200 });
      await send(worker, 'Profiler.start');
      // HEAP=1: also sample allocations, to find what fills the worker's heap after the parse.
      if (process.env.HEAP) await send(worker, 'HeapProfiler.startSampling', { samplingInterval: 4096, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true });
  };
  const started = new Promise((ok) => {
    cdp.on('Target.attachedToTarget', async (e) => {
      if (e.targetInfo.type !== 'worker' || worker) return;
      worker = e.sessionId;
      if (!warm) await startProfile();
      await send(worker, 'Runtime.runIfWaitingForDebugger');
      ok();
    });
  });
  await cdp.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: true, flatten: false });
  if (warm) {
    const warmed = page.evaluate(() => globalThis.warmSpare());
    await started;
    await warmed;
    await startProfile();
  }
  const result = page.evaluate((w) => (w ? globalThis.parseHeldWarm() : globalThis.parseHeld()), warm);
  await started;
  const r = await result;
  const heap = process.env.HEAP ? (await send(worker, 'HeapProfiler.stopSampling')).profile : null;
  const { profile } = await send(worker, 'Profiler.stop');
  await page.evaluate(() => globalThis.endHeld?.());

  // Self time per function and per line, over the samples taken after the "segment 0" progress mark.
  const at = (label) => r.progressMs[r.progress.indexOf(label)];
  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const dt = profile.timeDeltas;
  let t = profile.startTime;
  const times = profile.samples.map((_, k) => (t += dt[k]));
  // After the parse: from the first sample inside the pull segmentation to the last inside runParse.
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const inside = (nodeId, name) => {
    for (let x = nodeId; x !== undefined; x = parent.get(x)) if (nodes.get(x).callFrame.functionName === name) return true;
    return false;
  };
  const firstK = profile.samples.findIndex((nodeId) => inside(nodeId, 'segmentPulls'));
  let lastK = profile.samples.length - 1;
  while (lastK > firstK && !inside(profile.samples[lastK], 'runParse')) lastK--;
  const selfAll = new Map();
  const selfAfter = new Map();
  const totalAfter = new Map();
  let afterTotal = 0;
  const step = (k) => (k + 1 < dt.length ? dt[k + 1] : 0) / 1000;
  profile.samples.forEach((nodeId, k) => {
    const n = nodes.get(nodeId);
    const f = n.callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.replace(/^.*\//, '')}:${f.lineNumber + 1}`;
    const ms = step(k);
    selfAll.set(key, (selfAll.get(key) ?? 0) + ms);
    if (k >= firstK && k <= lastK) {
      const seen = new Set();
      // FOCUS=name: count only samples under that function.
      if (process.env.FOCUS && !inside(nodeId, process.env.FOCUS)) return;
      for (let x = nodeId; x !== undefined; x = parent.get(x)) {
        const g = nodes.get(x).callFrame;
        const name = `${g.functionName || '(anonymous)'} ${g.url.replace(/^.*\//, '')}:${g.lineNumber + 1}`;
        if (!seen.has(name)) {
          seen.add(name);
          totalAfter.set(name, (totalAfter.get(name) ?? 0) + ms);
        }
      }
      selfAfter.set(key, (selfAfter.get(key) ?? 0) + ms);
      afterTotal += ms;
    }
  });
  const top = (m) => [...m].sort((a, b) => b[1] - a[1]).slice(0, TOP);
  const mb = body.length / 1e6;
  console.log(`worker profile, ${logs.length === 1 ? logs[0] : `${logs.length} logs joined`}: ${mb.toFixed(1)} MB, report at ${r.reportMs.toFixed(0)} ms, after the parse ${(r.reportMs - at('segment 0')).toFixed(0)} ms`);
  console.log(`  phases: ${r.report.phases.map((p) => `${p.name} ${p.ms.toFixed(0)}`).join(', ')}`);
  console.log(`  self time after the parse (sampled ${afterTotal.toFixed(0)} ms):`);
  for (const [k, ms] of top(selfAfter)) console.log(`    ${ms.toFixed(1).padStart(8)} ms  ${k}`);
  console.log('  total time (self and callees) after the parse:');
  for (const [k, ms] of top(totalAfter)) console.log(`    ${ms.toFixed(1).padStart(8)} ms  ${k}`);
  // CALLERS=name: that function's self time by the function that called it.
  if (process.env.CALLERS) {
    const byCaller = new Map();
    profile.samples.forEach((nodeId, k) => {
      const n = nodes.get(nodeId);
      if (n.callFrame.functionName !== process.env.CALLERS) return;
      const p = nodes.get(parent.get(nodeId));
      const key = p ? `${p.callFrame.functionName || '(anonymous)'}:${p.callFrame.lineNumber + 1}` : '(none)';
      byCaller.set(key, (byCaller.get(key) ?? 0) + step(k));
    });
    console.log(`  ${process.env.CALLERS}: self time by caller`);
    for (const [key, ms] of top(byCaller)) console.log(`    ${ms.toFixed(1).padStart(8)} ms  ${key}`);
  }
  // LINES=name: that function's self samples by source line of the built worker (its hot lines).
  if (process.env.LINES) {
    const byLine = new Map();
    for (const n of profile.nodes) {
      if (n.callFrame.functionName !== process.env.LINES) continue;
      for (const t of n.positionTicks ?? []) byLine.set(t.line, (byLine.get(t.line) ?? 0) + t.ticks);
    }
    console.log(`  ${process.env.LINES}: samples by line of the built worker`);
    for (const [line, ticks] of [...byLine].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.log(`    ${String(ticks).padStart(6)}  line ${line}`);
  }
  if (heap) {
    // Bytes allocated by each function (self), over the whole worker's life.
    const bytes = new Map();
    const walk = (n) => {
      const f = n.callFrame;
      const key = `${f.functionName || '(anonymous)'} ${f.url.replace(/^.*\//, '')}:${f.lineNumber + 1}`;
      bytes.set(key, (bytes.get(key) ?? 0) + n.selfSize);
      for (const c of n.children) walk(c);
    };
    walk(heap.head);
    console.log('  bytes allocated (sampled, whole worker), by allocating function:');
    for (const [k, b] of top(bytes)) console.log(`    ${(b / 1048576).toFixed(1).padStart(8)} MiB  ${k}`);
  }
  if (process.env.ALL) {
    console.log('  self time, whole worker:');
    for (const [k, ms] of top(selfAll)) console.log(`    ${ms.toFixed(1).padStart(8)} ms  ${k}`);
  }
} finally {
  await browser.close();
  server.close();
}
