// The Overview, Role Review, Mechanics and Deaths tabs (every autopsy chart) in headless Chromium: each tab shown over the run on screen,
// timed in the page from the switch to the view laid out, and to the next painted frame. Reference: the same
// switch over the run with its analytics taken out (the views' frame and cards alone).
// Usage (through views.bench.sh): node bench/views.bench.mjs <dir with uldaman.json and raid.json> [rounds]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fmt, openBenchPage } from './page-bench.mjs';

const dir = process.argv[2];
const rounds = Number(process.argv[3] ?? 9);
const bench = await openBenchPage('views');
const { browser, url } = bench;
const TABS = ['overview', 'role', 'mechanics', 'deaths'];
// What each tab must show before its time counts.
const CHECKS = { overview: '[data-card="moments"] button.moment', role: '[data-card="damage"]', mechanics: '[data-card="avoidable"]', deaths: '[data-testid="deaths-view"]' };

try {
  for (const name of ['uldaman', 'raid']) {
    const report = JSON.parse(readFileSync(join(dir, `${name}.json`), 'utf8'));
    const bare = { ...report, runs: [{ ...report.runs[0], overall: [], segments: [] }] };
    const page = await browser.newPage({ viewport: { width: 800, height: 1000 } });
    await page.goto(url);
    await page.waitForFunction(() => document.title === 'ready');
    const times = Object.fromEntries(TABS.map((t) => [t, { laid: [], painted: [], ref: [] }]));
    for (let i = 0; i < rounds; i++) {
      for (const tab of TABS) {
        // Interleaved: the reference switch, then the real one, in the same page state.
        await page.evaluate((r) => window.views.load(r), bare);
        times[tab].ref.push(await page.evaluate((t) => window.views.show(t), tab));
        await page.evaluate((r) => window.views.load(r), report);
        await page.evaluate(() => window.views.show('overview'));
        times[tab].laid.push(await page.evaluate((t) => window.views.show(t), tab));
        if ((await page.locator(CHECKS[tab]).count()) === 0) throw new Error(`${name} ${tab}: ${CHECKS[tab]} not shown`);
        await page.evaluate(() => window.views.show('role'));
        times[tab].painted.push(await page.evaluate((t) => window.views.showPainted(t), tab));
      }
    }
    const run = report.runs[0].run;
    console.log(`review views, ${name}: ${run.dungeonName ?? run.instanceName ?? run.contentType}, ${report.runs[0].totalEvents} events (target ≤ 100 ms)`);
    for (const tab of TABS) {
      const t = times[tab];
      console.log(`  ${tab.padEnd(10)} laid out ${fmt(t.laid)} | painted ${fmt(t.painted)} | reference (no analytics) ${fmt(t.ref)}  (${rounds} rounds)`);
    }
    await page.close();
  }
} finally {
  await bench.close();
}
