// The Group Finder page in headless Chromium over a seeded world (30 own characters, 2,000 pool cards,
// 300 run cards, the board live): its four answers to the painted page, and a key level typed in the host form to the new
// pool counts laid out. Reference: the same steps on the same page with an empty pool and board.
import { fmt, openBenchPage } from './page-bench.mjs';

const rounds = Number(process.argv[2] ?? 9);
const bench = await openBenchPage('group-finder');
const { browser, url: base } = bench;
const line = (label, xs, target) => console.log(`${label.padEnd(44)} ${fmt(xs)}${target ? `  (target ≤ ${target} ms)` : ''}  ${xs.length} rounds`);

async function round(size) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(`${base}?size=${size}`);
  await page.waitForFunction(() => document.title === 'ready');
  const load = await page.evaluate(() => window.gfTest.answer());
  // Check the answer before trusting the time: the heading counts the characters, the inbox its entries.
  const sizes = await page.evaluate(() => window.gfTest.sizes);
  const chars = await page.locator('section[aria-label="Your Characters"] h3').textContent();
  if (!chars.includes('30')) throw new Error(`characters heading: ${chars}`);
  const inboxRows = await page.locator('section[aria-label="Matches for you"] li').count();
  if (inboxRows !== sizes.inbox) throw new Error(`inbox shows ${inboxRows} of ${sizes.inbox}`);
  const boardCards = await page.locator('.run-card').count();
  if (boardCards !== sizes.runs) throw new Error(`board shows ${boardCards} of ${sizes.runs} cards`);
  await page.locator('.list .char').first().click();
  await page.getByRole('button', { name: /Host a run/ }).click();
  const before = await page.locator('.matching').textContent();
  const change = await page.evaluate(() =>
    window.gfTest.timed(() => {
      const input = document.querySelector('input[aria-label="Key level"]');
      input.value = '12';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }),
  );
  const after = await page.locator('.matching').textContent();
  if (size === 'full' && before === after) throw new Error('host-form counts did not change');
  await page.close();
  return { load, change, sizes };
}

try {
  const load = [], change = [], refLoad = [], refChange = [];
  let sizes;
  for (let i = 0; i < rounds; i++) {
    const ref = await round('empty');
    refLoad.push(ref.load);
    refChange.push(ref.change);
    const r = await round('full');
    load.push(r.load);
    change.push(r.change);
    sizes = r.sizes;
  }
  console.log(`group finder page: 30 characters, ${sizes.pool} pool cards, ${sizes.runs} run cards, ${sizes.inbox} inbox entries`);
  line('four answers → painted', load, 300);
  line('reference: four answers → painted (empty)', refLoad);
  line('host form key level → counts laid out', change, 16);
  line('reference: the same change (empty pool)', refChange);
} finally {
  await bench.close();
}
