// The Group Finder page's first paint over the seeded world (the bench page, its answers let go by the test):
// a Run Board below the fold builds no card with the page and comes whole in idle time; a short board on
// screen is whole in the frame that paints the page.
import { describe, expect, test } from 'vitest';
import { usePageInBrowser } from './harness';

const built = usePageInBrowser('group-finder');

interface Painted {
  first: string;
  cards: number;
  runs: number;
  boardTop: number;
}

/** The page's hooks (e2e/pages/group-finder-page.ts). */
type Gf = { answer(): Promise<number>; firstPainted(): string; whole(): Promise<number>; sizes: { runs: number } };
declare const gfTest: Gf;

async function paint(size: 'full' | 'few'): Promise<Painted> {
  const page = await built.session.browser.newPage({ viewport: { width: 1280, height: 900 } });
  try {
    await page.goto(`${built.server.url}group-finder.html?size=${size}`);
    await page.waitForFunction(() => document.title === 'ready');
    await page.evaluate(() => gfTest.answer());
    const first = await page.evaluate(() => gfTest.firstPainted());
    await page.evaluate(() => gfTest.whole());
    return {
      first,
      cards: await page.locator('.run-card').count(),
      runs: await page.evaluate(() => gfTest.sizes.runs),
      boardTop: await page.getByRole('region', { name: 'Run Board' }).evaluate((el) => el.getBoundingClientRect().top - innerHeight),
    };
  } finally {
    await page.close();
  }
}

const cardsIn = (html: string) => (html.match(/class="run-card/g) ?? []).length;

describe('the Group Finder page, first paint', () => {
  test.each([
    // [world, the board below the fold, run cards in the first paint: all of them or none]
    ['30 characters and 300 run cards: the board starts below the fold', 'full', true, 'none'],
    ['two characters and a short board: the board is on screen', 'few', false, 'all'],
  ] as const)('%s', async (_name, size, below, inFirst) => {
    const p = await paint(size);
    expect(p.boardTop > 0).toBe(below);
    expect(cardsIn(p.first)).toBe(inFirst === 'all' ? p.runs : 0);
    expect(p.runs).toBeGreaterThan(0);
    expect(p.cards).toBe(p.runs);
  });
});
