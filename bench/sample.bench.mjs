// Time from pressing "Try a Sample Log" to the run card painted, in headless Chromium over the built app.
// Each round also splits the load by the page's own marks (downloaded, unpacked, report arrived) and the
// parse worker's phases, and measures pieces alone in the same browser: fetching the sample alone, unpacking
// it alone (its gzip members side by side in as many workers as the app uses), and the already-unpacked log
// chosen as a file up to its run card. The floor printed is made of pieces each measured alone in the same
// page: the download, the unpack and laying out the parse's fresh memory overlap (the parse worker does the
// last while the other two run), so the larger of the three; then what the core forces one after another
// (it takes only a whole log in its own memory): the log copied into that memory, the warm parse, one pass
// over every record and side value and one structured clone of the report, and the report's first paint
// (from its arrival to the frame that paints it; the faster of this load's and a load of the unpacked file's).
// SAMPLE_DIST_BEFORE=<dir> runs an older build's page in the same rounds, interleaved, for a before/after.
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { gunzipSync } from 'node:zlib';
import { readdirSync, readFileSync } from 'node:fs';
import { serveDir } from './static-server.mjs';
import { moduleMemory } from './wasm-memory.mjs';

const dist = resolve(process.argv[2] ?? 'packages/app/dist');
const rounds = Number(process.argv[3] ?? 5);
const before = process.env.SAMPLE_DIST_BEFORE ? resolve(process.env.SAMPLE_DIST_BEFORE) : null;
// SAMPLE_ROAD_ONLY=1 times the loads and their marks alone (no pieces, floor or idle cost): more rounds of a
// before/after in the same time.
const roadOnly = process.env.SAMPLE_ROAD_ONLY === '1';
const require = createRequire(resolve('packages/app/package.json'));
const { chromium } = require('playwright-core');

for (const d of [dist, before].filter(Boolean)) {
  if (!existsSync(join(d, 'sample'))) {
    console.error(`no sample in ${d}: build the app first`);
    process.exit(1);
  }
}

// Inflates its members one after another, as the app's unpack workers do, and counts the bytes.
const UNPACK_WORKER = `onmessage = async (e) => {
  let n = 0;
  try {
    for (const m of e.data) {
      const d = new DecompressionStream('gzip');
      const w = d.writable.getWriter();
      w.write(m).catch(() => {});
      w.close().catch(() => {});
      const r = d.readable.getReader();
      for (;;) { const { done, value } = await r.read(); if (done) break; n += value.byteLength; }
    }
    postMessage({ n });
  } catch (err) { postMessage({ error: String(err) }); }
};`;
// The floor's worker pieces, alone, in a worker of their own on the module the app ships: a fresh instance
// grows and touches the memory a parse of this log writes (the log and the store at its column widths);
// another, after one parse, takes the log's pieces into its memory (read) and parses them (warm; the faster
// of two rounds), then
// passes once over every record's columns and side values, cold, as the analytics' floor does.
const FLOOR_WORKER = `onmessage = async (e) => {
  try {
    const { wasmUrl, sampleUrl, forced } = e.data;
    const gz = new Uint8Array(await (await fetch(sampleUrl)).arrayBuffer());
    const view = new DataView(gz.buffer);
    const pieces = [];
    for (let at = 0; at < gz.length; ) {
      const len = gz[at + 3] & 4 && gz[at + 12] === 0x51 && gz[at + 13] === 0x4d ? view.getUint32(at + 16, true) : gz.length - at;
      pieces.push(new Uint8Array(await new Response(new Blob([gz.subarray(at, at + len)]).stream().pipeThrough(new DecompressionStream('gzip'))).arrayBuffer()));
      at += len;
    }
    const n = pieces.reduce((s, p) => s + p.byteLength, 0);
    const mod = await WebAssembly.compile(await (await fetch(wasmUrl)).arrayBuffer());
    const fresh = new WebAssembly.Instance(mod, {}).exports;
    let t = performance.now();
    const block = fresh.alloc(forced);
    const pages = new Uint8Array(fresh.memory.buffer, block, forced);
    for (let i = 0; i < forced; i += 4096) pages[i] = 0;
    const freshMs = performance.now() - t;
    const x = new WebAssembly.Instance(mod, {}).exports;
    const readIn = () => {
      x.reset();
      const at = x.alloc(n);
      let off = 0;
      for (const p of pieces) { new Uint8Array(x.memory.buffer, at + off, p.byteLength).set(p); off += p.byteLength; }
      return at;
    };
    let at = readIn();
    x.parse(at, n);
    // Warm means the engine's optimised code too: it is compiled in the background after the first call.
    await new Promise((ok) => setTimeout(ok, 200));
    let readMs = Infinity, parseMs = Infinity, count = 0;
    for (let round = 0; round < 2; round++) {
      t = performance.now();
      at = readIn();
      readMs = Math.min(readMs, performance.now() - t);
      t = performance.now();
      count = x.parse(at, n);
      parseMs = Math.min(parseMs, performance.now() - t);
      x.dealloc(at, n);
    }
    const b = x.memory.buffer;
    const col = (T, name, len) => new T(b, x[name](), len);
    const sides = x.side_len();
    const eventType = col(Uint32Array, 'col_event_type_ptr', count), sourceGuid = col(Uint32Array, 'col_source_guid_ptr', count);
    const targetGuid = col(Uint32Array, 'col_target_guid_ptr', count), spellId = col(Int32Array, 'col_spell_id_ptr', count);
    const amount = col(Float64Array, 'col_amount_ptr', count), ts = col(Float64Array, 'col_ts_ptr', count);
    const sideOffsets = col(Uint32Array, 'side_offsets_ptr', count + 1), sideName = x.side_field_ptr ? col(Uint8Array, 'side_field_ptr', sides) : col(Uint32Array, 'side_name_ptr', sides);
    // a build before the 4-byte side slots has 8-byte ones: their low words
    const [words, step] = x.side_value_ptr ? [col(Int32Array, 'side_value_ptr', sides), 1] : [col(Int32Array, 'side_ival_ptr', sides * 2), 2];
    t = performance.now();
    let acc = 0;
    for (let i = 0; i < count; i++) {
      acc += eventType[i] + sourceGuid[i] + targetGuid[i] + spellId[i] + amount[i] + (ts[i] > 0 ? 1 : 0);
      for (let k = sideOffsets[i], stop = sideOffsets[i + 1]; k < stop; k++) acc += sideName[k] + words[step * k];
    }
    const passMs = performance.now() - t;
    postMessage({ freshMs, readMs, parseMs, passMs, acc, bytes: n });
  } catch (err) { postMessage({ error: String(err) }); }
};`;
const scratch = await mkdtemp(join(tmpdir(), 'sample-bench-'));
const unpackedFile = join(scratch, 'Quellmir_Skyreach_7_anonymized.txt');
const unpacked = gunzipSync(await readFile(join(dist, 'sample', 'Quellmir_Skyreach_7_anonymized.txt.bin')));
await writeFile(unpackedFile, unpacked);
// The memory a parse of the sample must write, whoever lays it out: the log itself and the store at the
// widths the layout fixes (each build's own module).
const wasmOf = (d) => join('assets', readdirSync(join(d, 'assets')).find((f) => /^parser_core.*\.wasm$/.test(f)) ?? 'none.wasm');
const forcedOf = new Map();
for (const d of [dist, before].filter(Boolean)) forcedOf.set(d, (await moduleMemory(await readFile(join(d, wasmOf(d))), unpacked)).forced);

const builds = [{ name: 'this build', dir: dist, ...(await serveDir(dist, { '/blank.txt': Buffer.from('\n') })) }];
if (before) builds.push({ name: 'before', dir: before, ...(await serveDir(before, { '/blank.txt': Buffer.from('\n') })) });
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });

// A user clicks once the page has come to rest, never in the frame it first shows: wait for its fetches to
// end and half a second more (the page starts its parse worker in that time once it is idle).
async function settled(page) {
  await page.getByRole('button', { name: 'Try a Sample Log' }).waitFor();
  await page.waitForLoadState('networkidle');
  await page.waitForTimeout(500);
}

const cdp = await browser.newBrowserCDPSession();
async function rendererPids() {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  return new Set(processInfo.filter((p) => p.type === 'renderer').map((p) => p.id));
}
/** CPU time (user + system) in ms from a /proc stat line. */
function cpuOf(stat) {
  const f = stat.slice(stat.lastIndexOf(') ') + 2).split(' ');
  return ((Number(f[11]) + Number(f[12])) * 1000) / 100;
}
/** A process's resident bytes, its CPU time (every thread) and its dedicated workers' threads' CPU time, in ms. */
function usage(pid) {
  try {
    const rss = Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m)?.[1] ?? NaN) * 1024;
    let workerMs = 0;
    for (const t of readdirSync(`/proc/${pid}/task`)) {
      try {
        if (readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').startsWith('DedicatedWorker')) workerMs += cpuOf(readFileSync(`/proc/${pid}/task/${t}/stat`, 'utf8'));
      } catch {
        // The thread ended.
      }
    }
    return { rss, cpuMs: cpuOf(readFileSync(`/proc/${pid}/stat`, 'utf8')), workerMs };
  } catch {
    return { rss: NaN, cpuMs: NaN, workerMs: NaN };
  }
}

/**
 * What the waiting parse worker costs an idle page: the page in a renderer of its own, from its load to
 * two seconds at rest, with the worker and with the page unable to make it (its Worker refuses parse workers).
 */
async function idleCost(build, spare) {
  const known = await rendererPids();
  const context = await browser.newContext();
  const page = await context.newPage();
  if (!spare)
    await page.addInitScript(() => {
      const Base = window.Worker;
      window.Worker = class extends Base {
        constructor(url, options) {
          if (options?.name === 'parse') throw new Error('no parse worker ahead');
          super(url, options);
        }
      };
    });
  // A page of the same site first, so the renderers the context made are running before the count starts.
  await page.goto(`${build.url}blank.txt`);
  const mine = async () => [...(await rendererPids())].filter((p) => !known.has(p));
  const start = new Map((await mine()).map((p) => [p, usage(p)]));
  await page.goto(build.url);
  await settled(page);
  await page.waitForTimeout(1500);
  // Every renderer this context made (one that came later counts from its start).
  let rss = 0;
  let cpuMs = 0;
  let workerMs = 0;
  for (const p of await mine()) {
    const u = usage(p);
    rss += u.rss;
    cpuMs += u.cpuMs - (start.get(p)?.cpuMs ?? 0);
    workerMs += u.workerMs - (start.get(p)?.workerMs ?? 0);
  }
  await context.close();
  return { rss, cpuMs, workerMs };
}

async function oneRound(build) {
  const { url } = build;
  const page = await browser.newPage();
  // Keeps the report the parse worker posts, so the same report's structured clone is timed alone below.
  await page.addInitScript(() => {
    const Base = window.Worker;
    window.Worker = class extends Base {
      constructor(...args) {
        super(...args);
        this.addEventListener('message', (e) => {
          if (e.data?.type === 'report') window.__sampleReport = e.data.report;
        });
      }
    };
  });
  await page.goto(url);
  await settled(page);
  const r = await page.evaluate(
    () =>
      new Promise((done) => {
        window.__QUELLMIR_TRACE__ = { marks: [], counts: {}, spans: [] };
        // The longest stretch the page's own thread was blocked during the load.
        let longest = 0;
        const tasks = new PerformanceObserver((list) => {
          for (const e of list.getEntries()) longest = Math.max(longest, e.duration);
        });
        tasks.observe({ type: 'longtask' });
        const t0 = performance.now();
        const seen = new MutationObserver(() => {
          if (!document.querySelector('.run-summary')) return;
          seen.disconnect();
          // After the frame that lays out and paints it.
          requestAnimationFrame(() => setTimeout(() => {
            const ms = performance.now() - t0;
            const bin = performance.getEntriesByType('resource').find((e) => e.name.includes('/sample/'));
            tasks.disconnect();
            const trace = window.__QUELLMIR_TRACE__;
            const at = Object.fromEntries(trace.marks.map(([n, when]) => [n, when - performance.timeOrigin - t0]));
            const phases = Object.fromEntries(trace.spans.map(([n, d]) => [n.replace(/^parse: /, ''), d]));
            done({ ms, downloadedMs: bin ? bin.responseEnd - t0 : NaN, longest, at, phases });
          }, 0));
        });
        seen.observe(document.body, { childList: true, subtree: true });
        [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Try a Sample Log').click();
      }),
  );
  // The floor's first two pieces in the same page: the sample's bytes fetched, then unpacked, nothing else.
  if (roadOnly) {
    await page.close();
    return r;
  }
  const ref = await page.evaluate(async ({ workerSource, floorSource, wasm, forced }) => {
    const t0 = performance.now();
    const res = await fetch(`/sample/Quellmir_Skyreach_7_anonymized.txt.bin?ref=${Math.random()}`);
    const gz = new Uint8Array(await res.arrayBuffer());
    const t1 = performance.now();
    // The members' lengths sit in each header's extra field ("QM", u32); a file without them is one stream.
    const view = new DataView(gz.buffer);
    const members = [];
    for (let at = 0; at < gz.length; ) {
      const len = gz[at + 3] & 4 && gz[at + 12] === 0x51 && gz[at + 13] === 0x4d ? view.getUint32(at + 16, true) : gz.length - at;
      members.push(gz.slice(at, at + len));
      at += len;
    }
    const count = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1, members.length));
    const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
    const jobs = [];
    for (let i = 0; i < count; i++) {
      const mine = members.filter((_, k) => Math.floor((k * count) / members.length) === i);
      const w = new Worker(url);
      jobs.push(
        new Promise((ok, fail) => {
          w.onmessage = (e) => (w.terminate(), e.data.error ? fail(new Error(e.data.error)) : ok(e.data.n));
          w.postMessage(mine);
        }),
      );
    }
    const n = (await Promise.all(jobs)).reduce((a, b) => a + b, 0);
    const unpackMs = performance.now() - t1;
    URL.revokeObjectURL(url);
    // The report's hop alone: one structured clone of the very report the load received.
    let cloneMs = NaN;
    if (window.__sampleReport) {
      const tc = performance.now();
      structuredClone(window.__sampleReport);
      cloneMs = performance.now() - tc;
    }
    const floorUrl = URL.createObjectURL(new Blob([floorSource], { type: 'text/javascript' }));
    const fw = new Worker(floorUrl);
    const floor = await new Promise((ok) => {
      fw.onmessage = (e) => ok(e.data);
      fw.onerror = (e) => ok({ error: e.message });
      fw.postMessage({ wasmUrl: new URL(wasm, location.href).href, sampleUrl: new URL(`/sample/Quellmir_Skyreach_7_anonymized.txt.bin?floor=${Math.random()}`, location.href).href, forced });
    });
    fw.terminate();
    URL.revokeObjectURL(floorUrl);
    return { fetchMs: t1 - t0, unpackMs, bytes: n, workers: count, cloneMs, floor };
  }, { workerSource: UNPACK_WORKER, floorSource: FLOOR_WORKER, wasm: wasmOf(build.dir), forced: forcedOf.get(build.dir) });
  await page.close();
  if (ref.floor?.error) console.error(`floor worker failed: ${ref.floor.error}`);
  return { ...r, ...ref, ...(await parseAlone(url)) };
}

/**
 * The unpacked sample chosen as a file: from the input's change to the run card painted, and the report's way
 * from its arrival to that paint in this other load (the first paint's piece of the floor).
 */
async function parseAlone(url) {
  const page = await browser.newPage();
  await page.goto(url);
  await settled(page);
  await page.evaluate(() => {
    const input = document.querySelector('input[type=file]');
    window.__QUELLMIR_TRACE__ = { marks: [], counts: {}, spans: [] };
    window.__parsed = new Promise((done) => {
      input.addEventListener(
        'change',
        () => {
          const t0 = performance.now();
          const seen = new MutationObserver(() => {
            if (!document.querySelector('.run-summary')) return;
            seen.disconnect();
            requestAnimationFrame(() =>
              setTimeout(() => {
                const now = performance.now();
                const arrived = window.__QUELLMIR_TRACE__.marks.find(([n]) => n === 'report-received');
                done({ parseMs: now - t0, firstPaintMs: arrived ? now - (arrived[1] - performance.timeOrigin) : NaN });
              }, 0),
            );
          });
          seen.observe(document.body, { childList: true, subtree: true });
        },
        { capture: true, once: true },
      );
    });
  });
  await page.locator('input[type=file]').setInputFiles(unpackedFile);
  const got = await page.evaluate(() => window.__parsed);
  await page.close();
  return got;
}

const rows = new Map(builds.map((b) => [b.name, []]));
const idle = [];
try {
  for (let i = 0; i < rounds; i++) {
    for (const b of i % 2 ? [...builds].reverse() : builds) {
      const r = await oneRound(b);
      if (roadOnly) {
        rows.get(b.name).push(r);
        const f = (x) => (Number.isFinite(x) ? x.toFixed(0) : '–');
        const ph = r.phases;
        console.log(
          `round ${i + 1} ${b.name}: ${r.ms.toFixed(0)} ms (downloaded at ${f(r.at['sample-downloaded'] ?? r.downloadedMs)}, unpacked at ${f(r.at['sample-unpacked'])}, ` +
            `parse reading at ${f(r.at['parse-reading'])}, report at ${f(r.at['report-received'])}; parse ${f(ph['parse+views'])}, segment ${f(ph.segment)}, analytics ${f(ph['analytics(all)'])})`,
        );
        continue;
      }
      if (b.name === 'this build') {
        const pair = i % 2 ? [await idleCost(b, false), await idleCost(b, true)].reverse() : [await idleCost(b, true), await idleCost(b, false)];
        idle.push({ with: pair[0], without: pair[1] });
      }
      const ph = r.phases;
      r.workerMs = ['read', 'parse+views', 'segment', 'analytics(all)'].reduce((sum, k) => sum + (ph[k] ?? NaN), 0);
      r.paintMs = r.ms - (r.at['report-received'] ?? NaN);
      const fl = r.floor ?? {};
      r.afterMs = fl.passMs + r.cloneMs;
      // The report's first paint cannot run without a load: the faster of this load's and the other load's.
      r.paintFloorMs = Math.min(r.paintMs, r.firstPaintMs);
      r.floorMs = Math.max(r.fetchMs, r.unpackMs, fl.freshMs) + fl.readMs + fl.parseMs + r.afterMs + r.paintFloorMs;
      rows.get(b.name).push(r);
      const f = (x) => (Number.isFinite(x) ? x.toFixed(0) : '–');
      console.log(
        `round ${i + 1} ${b.name}: ${r.ms.toFixed(0)} ms (downloaded at ${f(r.at['sample-downloaded'] ?? r.downloadedMs)}, unpacked at ${f(r.at['sample-unpacked'])}, ` +
          `parse reading at ${f(r.at['parse-reading'])}, report at ${f(r.at['report-received'])}; longest page block ${r.longest.toFixed(0)} ms)\n` +
          `  parse worker: read ${f(ph.read)} + parse ${f(ph['parse+views'])} + segment ${f(ph.segment)} + analytics ${f(ph['analytics(all)'])} = ${f(r.workerMs)} ms; report to painted ${f(r.paintMs)} ms\n` +
          `  alone: fetch ${r.fetchMs.toFixed(0)}, unpack ${r.unpackMs.toFixed(0)} (${r.workers} workers), fresh memory ${f(fl.freshMs)}, read ${f(fl.readMs)}, ` +
          `warm parse ${f(fl.parseMs)}, one pass ${f(fl.passMs)} + report clone ${f(r.cloneMs)}, first paint ${f(r.firstPaintMs)}; ` +
          `the unpacked log chosen as a file to its report painted ${r.parseMs.toFixed(0)} ms`,
      );
    }
  }
} finally {
  await browser.close();
  for (const b of builds) b.server.close();
  await rm(scratch, { recursive: true, force: true });
}

const stat2 = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `min ${s[0].toFixed(0)}, median ${s[Math.floor(s.length / 2)].toFixed(0)}`;
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
for (const [name, rs] of rows) {
  if (roadOnly) {
    const markMedian = (k) => {
      const xs = rs.map((r) => r.at[k] ?? (k === 'sample-downloaded' ? r.downloadedMs : NaN)).filter(Number.isFinite);
      return xs.length ? median(xs).toFixed(0) : '–';
    };
    const phase = (k) => stat2(rs.map((r) => r.phases[k] ?? NaN));
    console.log(`sample to report (${name}): ${stat2(rs.map((r) => r.ms))}, max ${Math.max(...rs.map((r) => r.ms)).toFixed(0)} ms over ${rs.length} rounds`);
    console.log(
      `  marks, medians: downloaded ${markMedian('sample-downloaded')}, unpacked ${markMedian('sample-unpacked')}, parse reading ${markMedian('parse-reading')}, ` +
        `report arrived ${markMedian('report-received')}, painted ${median(rs.map((r) => r.ms)).toFixed(0)}; parse ${phase('parse+views')}, segment ${phase('segment')}, analytics ${phase('analytics(all)')}`,
    );
    continue;
  }
  const mb = rs[0].bytes / 1e6;
  const serial = rs.map((r) => r.fetchMs + r.unpackMs + r.parseMs);
  const ok = rs.filter((r) => Number.isFinite(r.floorMs));
  const fl = (k) => ok.map((r) => r.floor[k]);
  console.log(`sample to report (${name}, ${mb.toFixed(1)} MB unpacked): ${stat2(rs.map((r) => r.ms))} ms (target ≤ 1000 ms median)`);
  console.log(`  longest page block during the load: ${stat2(rs.map((r) => r.longest))} ms`);
  const markMedian = (k) => {
    const xs = rs.map((r) => r.at[k] ?? (k === 'sample-downloaded' ? r.downloadedMs : NaN)).filter(Number.isFinite);
    return xs.length ? median(xs).toFixed(0) : '–';
  };
  console.log(
    `  the road's marks, medians (ms after the click): downloaded ${markMedian('sample-downloaded')}, unpacked ${markMedian('sample-unpacked')}, ` +
      `parse reading ${markMedian('parse-reading')}, report arrived ${markMedian('report-received')}, painted ${median(rs.map((r) => r.ms)).toFixed(0)}`,
  );
  console.log(`  reference, fetch + unpack alone: ${stat2(rs.map((r) => r.fetchMs + r.unpackMs))} ms`);
  console.log(
    `  the pieces alone one after another: fetch ${stat2(rs.map((r) => r.fetchMs))} + unpack ${stat2(rs.map((r) => r.unpackMs))} (${rs[0].workers} workers) + ` +
      `unpacked log to report ${stat2(rs.map((r) => r.parseMs))} = ${stat2(serial)} ms`,
  );
  console.log(
    `  in the load: the parse worker's phases ${stat2(rs.map((r) => r.workerMs))} (read ${stat2(rs.map((r) => r.phases.read ?? NaN))}, ` +
      `parse ${stat2(rs.map((r) => r.phases['parse+views'] ?? NaN))}); report to painted ${stat2(rs.map((r) => r.paintMs))} ms`,
  );
  if (ok.length === 0) {
    console.log('  floor, overlapped: – (a piece could not be measured)');
    continue;
  }
  console.log(
    `  floor, overlapped: max(fetch, unpack, fresh memory for the log and store: ${(rs[0].floor.bytes / 2 ** 20).toFixed(0)} MiB log) alone ` +
      `${stat2(ok.map((r) => Math.max(r.fetchMs, r.unpackMs, r.floor.freshMs)))} (fresh memory ${stat2(fl('freshMs'))}) + read ${stat2(fl('readMs'))} + ` +
      `warm parse ${stat2(fl('parseMs'))} + one pass over the store ${stat2(fl('passMs'))} + report clone ${stat2(ok.map((r) => r.cloneMs))} + ` +
      `first paint ${stat2(ok.map((r) => r.paintFloorMs))} = ${stat2(ok.map((r) => r.floorMs))} ms; ` +
      `figure ÷ floor, medians ${(median(ok.map((r) => r.ms)) / median(ok.map((r) => r.floorMs))).toFixed(2)}`,
  );
}
const measured = idle.filter((p) => Number.isFinite(p.with.rss + p.without.rss + p.with.cpuMs + p.without.cpuMs));
if (idle.length > 0 && measured.length === 0) console.log('the waiting parse worker on an idle page: – (the page\'s renderer could not be told apart)');
if (measured.length > 0) {
  const d = (k) => measured.map((p) => p.with[k] - p.without[k]);
  console.log(
    `the waiting parse worker on an idle page (this build, renderer of its own, load to 2 s at rest, CPU time at 10 ms steps): resident ${stat2(measured.map((p) => p.with.rss / 1e6))} MB with it, ` +
      `${stat2(measured.map((p) => p.without.rss / 1e6))} MB without (its cost ${stat2(d('rss').map((x) => x / 1e6))} MB); ` +
      `renderer CPU ${stat2(measured.map((p) => p.with.cpuMs))} ms with, ${stat2(measured.map((p) => p.without.cpuMs))} ms without (the difference ${stat2(d('cpuMs'))} ms; ` +
      `the page's own work swings it); the dedicated workers' threads alone ${stat2(measured.map((p) => p.with.workerMs))} ms with, ${stat2(measured.map((p) => p.without.workerMs))} ms without`,
  );
}
