// A burst of 1,000 chat frames into one channel: each frame is read, stored and put on screen before the next.
// Reference: the same burst while the panel is closed (read and stored, the bubble's badge redrawn).
// Then a keystroke into the compose field, timed to the next frame, shows whether the panel still answers.
import { fmt, median, openBenchPage } from './page-bench.mjs';

const rounds = Number(process.argv[2] ?? 5);
const FRAMES = 1_000;
const bench = await openBenchPage('panels');
const group = { runCardId: 'a', title: 'Push · Skyreach +12', status: 'open', members: 5 };
const line = (label, xs, target) => console.log(`${label.padEnd(40)} ${fmt(xs)}${target ? `  (target ${target})` : ''}`);
const perFrame = (xs) => xs.map((x) => x / FRAMES);

try {
  const closed = [];
  const open = [];
  const worst = [];
  const keys = [];
  for (let i = 0; i < rounds; i++) {
    const page = await bench.browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(bench.url);
    await page.waitForFunction(() => document.title === 'ready');

    await page.evaluate((g) => window.panels.chat([g]), group);
    closed.push(await page.evaluate((n) => window.panels.burst('a', n, 0).reduce((s, x) => s + x, 0), FRAMES));

    await page.evaluate((g) => window.panels.chat([g]), group);
    await page.getByRole('button', { name: 'Open group chat' }).click();
    const times = await page.evaluate((n) => window.panels.burst('a', n, 0), FRAMES);
    open.push(times.reduce((s, x) => s + x, 0));
    worst.push(Math.max(...times));
    // Check the answer before trusting the time.
    const held = await page.evaluate(() => window.panels.held('a'));
    const shown = await page.locator('.messages li').count();
    const last = await page.locator('.messages li .body').last().textContent();
    if (held !== 200 || shown !== 200 || last !== `burst line ${FRAMES - 1}`) throw new Error(`after the burst: ${held} held, ${shown} shown, last ${last}`);
    keys.push(await page.evaluate(() => window.panels.keystroke()));
    await page.close();
  }
  console.log(`chat burst: ${FRAMES} frames into one channel, 200 kept, ${rounds} rounds`);
  line('per frame, panel closed (reference)', perFrame(closed));
  line('per frame, panel open on the channel', perFrame(open), '≤ 1 ms');
  line('slowest single frame, panel open', worst);
  line('keystroke to next frame after the burst', keys, '≤ 50 ms');
  console.log(`open / closed per-frame ratio: ${(median(open) / median(closed)).toFixed(2)}`);
} finally {
  await bench.close();
}
