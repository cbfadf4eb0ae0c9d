// A saved run opened from the History tab in headless Chromium over the built app (packages/app/dist), in a
// fake desktop shell (in-memory history folder): the click to the Overview painted and to the replay ready,
// against a click on the History tab itself (the list shown again), interleaved round by round.
// Usage (through history-open.bench.sh): node bench/history-open.bench.mjs <log> [rounds]
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { serveDir } from './static-server.mjs';
import { fmt } from './page-bench.mjs';

const logPath = process.argv[2];
const rounds = Number(process.argv[3] ?? 7);
const appDir = resolve('packages/app');
const require = createRequire(join(appDir, 'package.json'));
const { chromium } = require('playwright-core');
const vite = await import(pathToFileURL(require.resolve('vite')).href);
const { module: harness } = await vite.runnerImport(join(appDir, 'e2e/harness.ts'));
const body = readFileSync(resolve('bench/history-open.page.js'), 'utf8');
const inPage = (mode) => `(async () => { const __MODE__ = ${JSON.stringify(mode)};\n${body}\n})()`;

const tmp = mkdtempSync(join(tmpdir(), 'quellmir-history-open-bench-'));
const shellScript = await harness.buildFakeShellScript(join(tmp, 'shell'));
// QUELLMIR_APP_DIST serves another build of the app (an older one, for before and after).
const { server, url } = await serveDir(resolve(process.env.QUELLMIR_APP_DIST ?? join(appDir, 'dist')));
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.addInitScript({ content: shellScript });
  await page.goto(url);
  await page.setInputFiles('input[type=file]', logPath);
  await page.locator('.run-summary').waitFor({ timeout: 180_000 });
  await page.locator('[data-tour="history"]').click();
  await page.locator('li.row button.open:not([disabled])').waitFor({ timeout: 60_000 });
  const overview = [];
  const replay = [];
  const ref = [];
  let last = null;
  const stages = {};
  for (let i = 0; i < rounds; i++) {
    await page.locator('[data-tour="history"]').click();
    await page.locator('li.row button.open:not([disabled])').waitFor();
    ref.push((await page.evaluate(inPage('reference'))).ms);
    last = await page.evaluate(inPage('open'));
    overview.push(last.overview);
    replay.push(last.replay);
    for (const [name, ms] of Object.entries(last.stages)) if (ms !== null) (stages[name] ??= []).push(ms);
    // The opened run's re-parse settles before the next round.
    await page.waitForFunction(() => !document.querySelector('.status')?.textContent?.startsWith('Loading'), null, { timeout: 180_000 });
  }
  console.log(`history open, Chromium (fake shell): a saved run from the History tab, ${rounds} rounds`);
  console.log(`  to the Overview painted (target ≤ 300 ms)   ${fmt(overview)}`);
  console.log(`  to the replay ready (target ≤ 1500 ms)      ${fmt(replay)}`);
  console.log(`  reference (History tab shown again)         ${fmt(ref)}`);
  console.log(`  the road's stages (the replay's floor, in this run):`);
  for (const [name, xs] of Object.entries(stages)) console.log(`    ${name.padEnd(40)} ${fmt(xs)}`);
  console.log(`  last round's marks (ms after the click): ${last.marks.map(([n, t]) => `${n} ${t}`).join(', ')}`);
} finally {
  await browser.close();
  server.close();
  rmSync(tmp, { recursive: true, force: true });
}
