// Shared scaffolding for the browser benches: one test page from packages/app/e2e/pages built with vite,
// served on loopback, headless Chromium, and the min/median figures they print.
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const appDir = resolve('packages/app');
const require = createRequire(join(appDir, 'package.json'));
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.wasm': 'application/wasm' };

/**
 * Builds `e2e/pages/<name>.html`, serves it and launches Chromium. `extra` maps a path to a fixed answer
 * ({ type, body }) served from memory. Answers the page's url, the browser and `close()`.
 */
export async function openBenchPage(name, { esWorkers = false, extra = {} } = {}) {
  const { chromium } = require('playwright-core');
  const { build } = await import(pathToFileURL(require.resolve('vite')).href);
  const { svelte } = await import(pathToFileURL(require.resolve('@sveltejs/vite-plugin-svelte')).href);

  const out = mkdtempSync(join(tmpdir(), `quellmir-${name}-bench-`));
  await build({
    root: join(appDir, 'e2e/pages'),
    configFile: false,
    logLevel: 'error',
    base: './',
    plugins: [svelte()],
    ...(esWorkers ? { worker: { format: 'es' } } : {}),
    build: {
      outDir: out,
      emptyOutDir: true,
      ...(esWorkers ? { target: 'es2022' } : {}),
      assetsInlineLimit: 0,
      rollupOptions: { input: join(appDir, `e2e/pages/${name}.html`) },
    },
  });

  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const fixed = extra[path];
    if (fixed) return res.writeHead(200, { 'content-type': fixed.type }).end(fixed.body);
    const file = normalize(join(out, path));
    if (!file.startsWith(out + sep)) return res.writeHead(403).end();
    const info = await stat(file).catch(() => null);
    if (!info?.isFile()) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(await readFile(file));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const url = `http://127.0.0.1:${server.address().port}/${name}.html`;
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
  return {
    url,
    browser,
    async close() {
      await browser.close();
      server.close();
      rmSync(out, { recursive: true, force: true });
    },
  };
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** "min … ms  median … ms" of a series of times. */
export const fmt = (xs) => `min ${Math.min(...xs).toFixed(1).padStart(6)} ms  median ${median(xs).toFixed(1).padStart(6)} ms`;
