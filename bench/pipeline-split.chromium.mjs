// The parse worker's pipeline after the parse, in headless Chromium: each log parsed in a fresh module
// worker (cold code, as in the app), its stages after the parse, each analytic's own time (first call +
// later calls) and, in the same worker, the after-parse floor (one pass over every record and side
// value, the best of four, and one structured clone of the report, the best of three).
// TREES=name=dir,... builds the same page over other source trees and runs them interleaved with this
// one, round by round, in the same browser; every tree must post the same messages (their digest is
// printed). CHROMIUM_ARGS adds switches to the browser.
// Usage: node bench/pipeline-split.chromium.mjs <out-dir> <parser_core.wasm> <log or folder of .log.gz pulls>...
import { cpSync, existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { serveDir } from './static-server.mjs';

const [outDir, wasmPath, ...logPaths] = process.argv.slice(2);
if (!outDir || !wasmPath || logPaths.length === 0) {
  console.error('usage: node bench/pipeline-split.chromium.mjs <out-dir> <parser_core.wasm> <log or folder>...');
  process.exit(2);
}
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const TOP = Number(process.env.TOP ?? 10);
const here = fileURLToPath(new URL('.', import.meta.url));
const trees = [{ name: 'this', dir: resolve(here, '..') }];
for (const t of (process.env.TREES ?? '').split(',').filter(Boolean)) {
  const [name, dir] = t.split('=');
  trees.push({ name, dir: resolve(dir) });
}

const routes = { '/core.wasm': readFileSync(wasmPath) };
const logs = logPaths.map((p, k) => {
  const path = `/log${k}.txt`;
  if (statSync(p).isDirectory()) {
    const parts = readdirSync(p).filter((f) => f.endsWith('.log.gz')).sort();
    routes[path] = Buffer.concat(parts.map((f) => gunzipSync(readFileSync(join(p, f)))));
    return { name: `${p} (${parts.length} pulls joined)`, path, size: routes[path].length };
  }
  routes[path] = p.endsWith('.gz') ? gunzipSync(readFileSync(p)) : resolve(p);
  return { name: p, path, size: Buffer.isBuffer(routes[path]) ? routes[path].length : statSync(p).size };
});

// WARM=<log>: each measured parse follows a parse of that log in the same worker (the code already run);
// WARM=app: it follows the warm-up a waiting spare does in the app.
const warmApp = process.env.WARM === 'app';
if (process.env.WARM && !warmApp) routes['/warm.txt'] = resolve(process.env.WARM);
const warmPath = warmApp ? 'app' : process.env.WARM ? '/warm.txt' : undefined;

const sites = [];
for (const tree of trees) {
  const page = join(tree.dir, 'bench/pipeline-split.page');
  if (!existsSync(page)) cpSync(join(here, 'pipeline-split.page'), page, { recursive: true });
  const site = resolve(outDir, `pipeline-split-${tree.name}`);
  await build({
    root: page,
    configFile: false,
    base: './',
    logLevel: 'warn',
    build: { outDir: site, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0 },
    worker: { format: 'es' },
  });
  const { server, url } = await serveDir(site, routes);
  sites.push({ ...tree, server, url });
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run', ...(process.env.CHROMIUM_ARGS ?? '').split(' ').filter(Boolean)],
});
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const f = (x) => x.toFixed(0);
try {
  for (const site of sites) {
    site.page = await browser.newPage();
    site.page.on('console', (m) => m.text().startsWith('EXP') && console.log(site.name, m.text()));
    await site.page.goto(site.url);
    await site.page.waitForFunction(() => document.title === 'ready');
  }
  // PIECES=1: parse only, then the whole-store indexes the analytics share, each built once, cold.
  if (process.env.PIECES) {
    for (const log of logs) {
      const rows = new Map(sites.map((s) => [s.name, []]));
      for (let round = 0; round < ROUNDS; round++) {
        for (const site of round % 2 ? [...sites].reverse() : sites) rows.get(site.name).push(await site.page.evaluate((path) => globalThis.pieces(path), log.path));
      }
      console.log(`shared indexes in Chromium, each built once and cold, ${log.name}: ${ROUNDS} rounds, median (min) ms`);
      for (const [name, rs] of rows) {
        console.log(`  ${name}: ${Object.keys(rs[0]).map((k) => `${k} ${f(median(rs.map((r) => r[k])))} (${f(Math.min(...rs.map((r) => r[k])))})`).join(', ')}`);
      }
    }
    logs.length = 0;
  }
  for (const log of logs) {
    const rows = new Map(sites.map((s) => [s.name, []]));
    for (let round = 0; round < ROUNDS; round++) {
      for (const site of round % 2 ? [...sites].reverse() : sites) {
        const r = await site.page.evaluate(([path, warm]) => globalThis.split(path, warm), [log.path, warmPath]);
        const m = r.worker.marks;
        const phases = new Map(r.worker.phases.map((p) => [p.name, p.ms]));
        rows.get(site.name).push({
          digest: r.digest,
          segment: phases.get('segment'),
          summary: m['summary 1'] - m['summary 0'],
          analytics: phases.get('analytics(all)'),
          rest: m['report posted'] - m['summary 1'] - phases.get('analytics(all)'),
          post: m['report posted'] - m['report'],
          onPage: r.reportAt - r.worker.origin - m['report'],
          after: m['report posted'] - m['segment 0'],
          tail: m['ready'] - m['report posted'],
          arrived: r.reportAt - r.worker.origin - m['segment 0'],
          floor: r.worker.passBest + r.worker.cloneMs,
          pass: r.worker.passBest,
          passFirst: r.worker.passCold,
          clone: r.worker.cloneMs,
          spent: r.worker.spent,
        });
      }
    }
    const mb = log.size / 1e6;
    console.log(`pipeline split in Chromium, ${log.name}: ${mb.toFixed(1)} MB, ${ROUNDS} rounds, medians (ms)${warmPath ? `, each after ${warmApp ? "the app's warm-up" : `a parse of ${process.env.WARM}`} in the same worker` : ''}`);
    for (const [name, rs] of rows) {
      const md = (k) => median(rs.map((r) => r[k]));
      const digests = [...new Set(rs.map((r) => r.digest))];
      console.log(
        `  ${name}: after the parse ${f(md('after'))} (${f((md('after') / mb) * 100)} per 100 MB; min ${f(Math.min(...rs.map((r) => r.after)))}), ` +
          `report on the page at ${f(md('arrived'))}; segment ${f(md('segment'))}, summary ${f(md('summary'))}, ` +
          `analytics(all) ${f(md('analytics'))}, report built and posted ${f(md('rest'))} (its post, the clone, ${f(md('post'))}; from the post to the page ${f(md('onPage'))}) (then discoveries to ready ${f(md('tail'))}); ` +
          `floor in this run ${f(md('floor'))} (one pass over every record ${f(md('pass'))}, best of 4 (the first ${f(md('passFirst'))}) + the report's clone, best of 3, ${f(md('clone'))}; after the parse / floor ${(md('after') / md('floor')).toFixed(1)}×); messages ${digests.join(' | ')}`,
      );
      const ids = Object.keys(rs[0].spent);
      const per = ids.map((id) => [id, median(rs.map((r) => r.spent[id].first)), median(rs.map((r) => r.spent[id].rest))]);
      per.sort((a, b) => b[1] + b[2] - (a[1] + a[2]));
      console.log(`    slowest analytics (first + later calls): ${per.slice(0, TOP).map(([id, a, b]) => `${id} ${f(a)}+${f(b)}`).join(', ')}`);
    }
  }
} finally {
  await browser.close();
  for (const s of sites) s.server.close();
}
