// The Insights tab over the dated Uldaman key (real parse worker, headless Chromium). Per round: ten presets
// are watched one by one; the tenth "+ watch" is timed up to its evaluation's chips painted, the first (one
// rule, the reference) likewise; then one search keystroke over the library, against a redraw with no change.
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { fmt, openBenchPage } from './page-bench.mjs';

const rounds = Number(process.argv[2] ?? 7);
const LOG = resolve('..', 'shared', 'testdata', 'real', 'mplus-df-10.1-dated', 'WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz');
if (!existsSync(LOG)) {
  console.log(`insights bench: skipped, ${LOG} is absent`);
  process.exit(0);
}
const bench = await openBenchPage('insights', { esWorkers: true, extra: { '/log.txt': { type: 'text/plain', body: gunzipSync(readFileSync(LOG)) } } });
const { browser, url } = bench;
const line = (label, xs, target) =>
  console.log(`${label.padEnd(48)} ${fmt(xs)}  (${target}, ${xs.length} rounds)`);

/** Clicks "+ watch" of the preset item and answers the time to the new rule's statistics and chips painted. */
const watchTimed = (page, key) =>
  page.evaluate(async (key) => {
    const button = document.querySelector(`li.item[data-key="${key}"] button.tiny`);
    const want = document.querySelectorAll('.rule').length + 1;
    return window.insightsTest.timedEvaluation(
      () => button.click(),
      () => document.querySelectorAll('.rule').length === want && [...document.querySelectorAll('.rule .stats span:first-child')].every((s) => s.textContent !== '—'),
    );
  }, key);

try {
  const tenth = [];
  const first = [];
  const keystroke = [];
  const idle = [];
  let chips = 0;
  for (let i = 0; i < rounds; i++) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.goto(url);
    await page.waitForFunction(() => document.title === 'ready');
    const { presetKeys } = await page.evaluate(() => window.insightsTest.open('./log.txt'));
    first.push(await watchTimed(page, presetKeys[0]));
    for (let k = 1; k < 9; k++) await watchTimed(page, presetKeys[k]);
    tenth.push(await watchTimed(page, presetKeys[9]));
    // Check the answer before trusting the time.
    const rules = await page.locator('.rule').count();
    if (rules !== 10) throw new Error(`expected 10 watched rules, saw ${rules}`);
    chips = await page.locator(".rule .chip").count();
    keystroke.push(
      await page.evaluate(() => {
        const input = document.querySelector('input[type=search]');
        return window.insightsTest.timed(() => {
          input.value = 'c';
          input.dispatchEvent(new Event('input', { bubbles: true }));
        });
      }),
    );
    const count = await page.locator('.count').textContent();
    if (!/^\d+ metrics?$/.test(count ?? '')) throw new Error(`unexpected count: ${count}`);
    idle.push(await page.evaluate(() => window.insightsTest.timed(() => {})));
    await page.close();
  }
  console.log(`insights on the dated Uldaman key: ten watched presets, ${chips} chips painted`);
  line('"+ watch" (10th rule) to chips painted', tenth, 'target ≤ 300 ms');
  line('reference: "+ watch" (1st rule, first evaluation)', first, 'reference');
  line('search keystroke ("c") over 128 presets', keystroke, 'target ≤ 50 ms');
  line('reference: redraw with no change', idle, 'reference');
} finally {
  await bench.close();
}
