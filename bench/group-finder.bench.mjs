// The Group Finder page in headless Chromium over a seeded world (30 own characters, 2,000 pool cards,
// 300 run cards, the board live): its four answers to the painted page, and a key level typed in the host form to the new
// pool counts laid out. Reference: the same steps on the same page with an empty pool and board. Floors: the
// page as first painted, and as built whole, taken from its DOM and given back as plain markup (no
// components, no state) to their paint.
import { fmt, openBenchPage } from './page-bench.mjs';

const rounds = Number(process.argv[2] ?? 9);
const bench = await openBenchPage('group-finder');
const { browser, url: base } = bench;
const line = (label, xs, target) => console.log(`${label.padEnd(48)} ${fmt(xs)}${target ? `  (target ≤ ${target} ms)` : ''}  ${xs.length} rounds`);

async function round(size) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(`${base}?size=${size}`);
  await page.waitForFunction(() => document.title === 'ready');
  const load = await page.evaluate(() => window.gfTest.answer());
  const first = await page.evaluate(() => window.gfTest.firstPainted());
  const whole = await page.evaluate(() => window.gfTest.whole());
  // Check the answer before trusting the time: the heading counts the characters, the inbox its entries.
  const sizes = await page.evaluate(() => window.gfTest.sizes);
  const chars = await page.locator('section[aria-label="Your Characters"] h3').textContent();
  if (!chars.includes('30')) throw new Error(`characters heading: ${chars}`);
  const inboxRows = await page.locator('section[aria-label="Matches for you"] li').count();
  if (inboxRows !== sizes.inbox) throw new Error(`inbox shows ${inboxRows} of ${sizes.inbox}`);
  const boardCards = await page.locator('.run-card').count();
  if (boardCards !== sizes.runs) throw new Error(`board shows ${boardCards} of ${sizes.runs} cards`);
  // The built page as it stands, before any click: the floor's markup.
  const html = await page.evaluate(() => document.getElementById('root').innerHTML);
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
  return { load, whole, change, sizes, first, html };
}

async function staticRound(html, cards) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(`${base}?size=static`);
  await page.waitForFunction(() => document.title === 'ready');
  const ms = await page.evaluate((h) => window.gfTest.paintStatic(h), html);
  const shown = await page.locator('.run-card').count();
  await page.close();
  if (shown !== cards) throw new Error(`static page shows ${shown} of ${cards} cards`);
  return ms;
}

try {
  const load = [], whole = [], change = [], refLoad = [], refChange = [], floorFirst = [], floorWhole = [];
  let sizes;
  for (let i = 0; i < rounds; i++) {
    const ref = await round('empty');
    refLoad.push(ref.load);
    refChange.push(ref.change);
    const r = await round('full');
    load.push(r.load);
    whole.push(r.whole);
    change.push(r.change);
    sizes = r.sizes;
    floorFirst.push(await staticRound(r.first, (r.first.match(/class="run-card/g) ?? []).length));
    floorWhole.push(await staticRound(r.html, sizes.runs));
  }
  console.log(`group finder page: 30 characters, ${sizes.pool} pool cards, ${sizes.runs} run cards, ${sizes.inbox} inbox entries`);
  line('four answers → painted', load, 300);
  line('floor: that first paint as plain markup', floorFirst);
  line('four answers → all run cards built, painted', whole);
  line('floor: the whole page as plain markup', floorWhole);
  line('reference: four answers → painted (empty)', refLoad);
  line('host form key level → counts laid out', change, 16);
  line('reference: the same change (empty pool)', refChange);
} finally {
  await bench.close();
}
