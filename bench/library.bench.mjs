// The mechanics library over 200 generated cards in headless Chromium: first render, a scope change and one
// search keystroke, each measured in the page up to its redraw and layout (the first screenful of tiles), and each
// to the frame after its last tile. Reference: the first render of 20 cards.
import { fmt, openBenchPage } from './page-bench.mjs';

const rounds = Number(process.argv[2] ?? 9);
const bench = await openBenchPage('mechanics');
const { browser, url: base } = bench;
const line = (label, xs, target = 50) => console.log(`${label.padEnd(42)} ${fmt(xs)}  (${target ? `target ≤ ${target} ms, ` : ''}${xs.length} rounds)`);

async function open(n) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${base}?cards=generated&n=${n}&scope=dungeon`);
  await page.waitForFunction(() => document.title === 'ready');
  return page;
}

try {
  const first = [];
  const reference = [];
  const scope = [];
  const keystroke = [];
  const firstAll = [];
  const scopeAll = [];
  let tiles = 0;
  for (let i = 0; i < rounds; i++) {
    const small = await open(20);
    reference.push(await small.evaluate(() => window.mechanicsTest.mountMs));
    await small.close();
    const page = await open(200);
    first.push(await page.evaluate(() => window.mechanicsTest.mountMs));
    firstAll.push(await page.evaluate(() => window.mechanicsTest.untilTiles(180, window.mechanicsTest.t0)));
    // Check the answer before trusting the time: 180 dungeon cards of the 200 (every tenth is a raid card).
    const count = await page.locator('.lhead .count').textContent();
    if (count !== '180 cards') throw new Error(`unexpected library count: ${count}`);
    tiles = await page.locator('.tile').count();
    const [scopeMs, scopeAllMs] = await page.evaluate(async () => {
      const select = document.querySelector('select');
      const t0 = performance.now();
      const ms = window.mechanicsTest.timed(() => {
        select.value = 'all';
        select.dispatchEvent(new Event('change', { bubbles: true }));
      });
      return [ms, await window.mechanicsTest.untilTiles(200, t0)];
    });
    scope.push(scopeMs);
    scopeAll.push(scopeAllMs);
    if ((await page.locator('.tile').count()) !== 200) throw new Error(`scope "All" shows ${await page.locator('.tile').count()} tiles, ${await page.locator('.lhead .count').textContent()}`);
    keystroke.push(
      await page.evaluate(() => {
        const input = document.querySelector('input[type=search]');
        return window.mechanicsTest.timed(() => {
          input.value = 'v';
          input.dispatchEvent(new Event('input', { bubbles: true }));
        });
      }),
    );
    await page.close();
  }
  console.log(`mechanics library, ${tiles} tiles in dungeon scope of 200 generated cards`);
  line('first render (200 cards)', first, 100);
  line('  to its last tile', firstAll, 0);
  line('scope change (All Dungeons → All)', scope);
  line('  to its last tile', scopeAll, 0);
  line('search keystroke ("v")', keystroke);
  line('reference: first render (20 cards)', reference);
} finally {
  await bench.close();
}
