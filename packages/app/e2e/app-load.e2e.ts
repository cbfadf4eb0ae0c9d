import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { describe, expect, test } from 'vitest';
import { DAMAGED_GZIP } from '../src/lib/parser/core';
import { DIST_DIR, endlessAnimations, REPO_ROOT, skipTour, useAppInBrowser } from './harness';

const SAMPLE = join(DIST_DIR, 'sample', 'Quellmir_Skyreach_7_anonymized.txt.bin');
const SHOTS = process.env.QUELLMIR_SCREENSHOTS;

const app = useAppInBrowser();

describe.skipIf(!existsSync(SAMPLE))('load flow in the browser', () => {
  test('"Try a Sample Log" shows the Skyreach +7 run through the real worker', async () => {
    const page = await app.session.browser.newPage({ viewport: { width: 1280, height: 800 } });
    await skipTour(page);
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(app.server.url);
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'drop-screen.png') });
    // The drop screen at rest: its "Last updated" dot pulses a few times, not forever.
    await expect(page.locator('.updated .dot').count()).resolves.toBe(1);
    await expect(endlessAnimations(page)).resolves.toEqual([]);
    await page.getByRole('button', { name: 'Try a Sample Log' }).click();
    const card = page.locator('.run-summary');
    await card.waitFor({ timeout: 60_000 });
    await expect(card.locator('.title').textContent()).resolves.toBe('Skyreach');
    await expect(card.locator('.tag').textContent()).resolves.toBe('+7');
    await expect(card.locator('.badge').textContent()).resolves.toMatch(/^\s*Timed/);
    await expect(page.locator('.composition li').count()).resolves.toBe(5);
    if (SHOTS) await page.screenshot({ path: join(SHOTS, 'report.png'), fullPage: true });
    await expect(endlessAnimations(page)).resolves.toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the page starts its parse worker once idle and shown, the sample parses on it, and a hidden page ends it', async () => {
    const page = await app.session.browser.newPage({ viewport: { width: 1280, height: 800 } });
    await skipTour(page);
    // Counts the parse workers made and ended; the page's visibility is the test's to set.
    await page.addInitScript(() => {
      const w = window as unknown as { __parse: { made: number; ended: number }; __hidden: boolean };
      w.__parse = { made: 0, ended: 0 };
      w.__hidden = new URLSearchParams(location.search).has('hidden');
      Object.defineProperty(document, 'visibilityState', { get: () => (w.__hidden ? 'hidden' : 'visible') });
      const Base = window.Worker;
      window.Worker = class extends Base {
        #parse: boolean;
        constructor(url: string | URL, options?: WorkerOptions) {
          super(url, options);
          this.#parse = options?.name === 'parse';
          if (this.#parse) w.__parse.made += 1;
        }
        override terminate() {
          if (this.#parse) w.__parse.ended += 1;
          super.terminate();
        }
      };
    });
    const counts = () => page.evaluate(() => (window as unknown as { __parse: { made: number; ended: number } }).__parse);
    const setHidden = (hidden: boolean) =>
      page.evaluate((h) => {
        (window as unknown as { __hidden: boolean }).__hidden = h;
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);

    await page.goto(`${app.server.url}?hidden`);
    await page.getByRole('button', { name: 'Try a Sample Log' }).waitFor();
    await page.waitForLoadState('networkidle');
    await page.waitForTimeout(1_500);
    await expect(counts()).resolves.toEqual({ made: 0, ended: 0 });
    await setHidden(false);
    await page.waitForFunction(() => (window as unknown as { __parse: { made: number } }).__parse.made === 1);
    await setHidden(true);
    await expect(counts()).resolves.toEqual({ made: 1, ended: 1 });
    await setHidden(false);
    await page.waitForFunction(() => (window as unknown as { __parse: { made: number } }).__parse.made === 2);

    await page.getByRole('button', { name: 'Try a Sample Log' }).click();
    await page.locator('.run-summary').waitFor({ timeout: 60_000 });
    await expect(page.locator('.run-summary .title').textContent()).resolves.toBe('Skyreach');
    // The load took the waiting worker; hiding the page now leaves it, as it holds the log on screen.
    await setHidden(true);
    await expect(counts()).resolves.toEqual({ made: 2, ended: 1 });
    await page.close();
  });

  test('every font the first report screen uses was already laid out on the drop or load screen', async () => {
    // A weight or size first met in the report's layout waits there on the system's font match.
    const page = await app.session.browser.newPage({ viewport: { width: 1280, height: 800 } });
    await skipTour(page);
    await page.goto(app.server.url);
    const fonts = () => {
      const seen = new Set<string>();
      for (const e of document.querySelectorAll('body *')) {
        if (![...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent?.trim())) continue;
        const c = getComputedStyle(e);
        seen.add(`${c.fontStyle} ${c.fontWeight} ${c.fontSize} ${c.fontFamily}`);
      }
      return [...seen];
    };
    await page.getByRole('button', { name: 'Try a Sample Log' }).waitFor();
    const before = new Set(await page.evaluate(fonts));
    await page.getByRole('button', { name: 'Try a Sample Log' }).click();
    await page.locator('.load-card').waitFor({ timeout: 60_000 });
    for (const f of await page.evaluate(fonts)) before.add(f);
    const primer = page.getByTestId('font-primer');
    await expect(primer.getAttribute('aria-hidden')).resolves.toBe('true');
    await expect(primer.isVisible()).resolves.toBe(false);
    await page.locator('.run-summary').waitFor({ timeout: 60_000 });
    const report = await page.evaluate(fonts);
    expect(report.filter((f) => !before.has(f))).toEqual([]);
    await expect(primer.count()).resolves.toBe(0);
    await page.close();
  });
});

describe.skipIf(!existsSync(SAMPLE))('a broken sample in the browser', () => {
  const whole = () => readFileSync(SAMPLE);
  test.each<[string, () => Buffer]>([
    ['cut off by a short download', () => whole().subarray(0, 1_000_000)],
    ['broken inside a member', () => {
      const b = Buffer.from(whole());
      b.fill(0, 1_500_000, 1_500_400);
      return b;
    }],
    ['not gzip at all', () => Buffer.from('<html>503 Service Unavailable</html>')],
  ])('a sample %s says in plain words that it does not unpack', async (_, body) => {
    const bytes = body();
    const page = await app.session.browser.newPage();
    await skipTour(page);
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.route('**/sample/*.bin', (route) => route.fulfill({ status: 200, contentType: 'application/octet-stream', body: bytes }));
    await page.goto(app.server.url);
    // The body is truly broken: unpacking it whole as one stream fails in this browser too.
    const first = await page.evaluate(async () => {
      const gz = await (await fetch('/sample/Quellmir_Skyreach_7_anonymized.txt.bin')).arrayBuffer();
      try {
        await new Response(new Blob([gz]).stream().pipeThrough(new DecompressionStream('gzip'))).blob();
        return 'unpacked';
      } catch (err) {
        return `log could not be unpacked: ${err instanceof Error ? err.message || err.name : String(err)}`;
      }
    });
    expect(first).toMatch(/^log could not be unpacked: /);
    await page.getByRole('button', { name: 'Try a Sample Log' }).click();
    const alert = page.getByRole('alert');
    await alert.waitFor({ timeout: 60_000 });
    await expect(alert.textContent()).resolves.toBe(`Error: log could not be unpacked: ${DAMAGED_GZIP}`);
    expect(errors).toEqual([]);
    await page.close();
  });
});

test('dropping a log file onto the page analyses it', async () => {
  const loggen = await import(pathToFileURL(resolve(REPO_ROOT, 'tools/loggen/loggen.mjs')).href);
  const text: string = loggen.generateLog({
    seed: 7,
    runs: [{ kind: 'mplus', bytes: 300_000, level: 4, dungeonIndex: 0, success: false }],
  });
  const page = await app.session.browser.newPage();
  await skipTour(page);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(app.server.url);
  await page.waitForSelector('.drop');
  type Win = { fire(type: string, selector: string): void };
  await page.evaluate((content) => {
    const data = new DataTransfer();
    data.items.add(new File([content], 'WoWCombatLog-dropped.txt', { type: 'text/plain' }));
    (window as unknown as Win).fire = (type, selector) =>
      document.querySelector(selector)!.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
  }, text);
  const fire = (type: string, selector: string) => page.evaluate(([t, s]) => (window as unknown as Win).fire(t, s), [type, selector]);
  await fire('dragenter', '.frame');
  await fire('dragenter', '.drop h1');
  await fire('dragleave', '.drop h1');
  await fire('dragover', '.frame');
  // Still over the window after leaving a child: the drop box keeps its hover look.
  await expect(page.locator('.drop.hover').count()).resolves.toBe(1);
  await fire('drop', '.frame');
  const card = page.locator('.run-summary');
  await card.waitFor({ timeout: 60_000 });
  await expect(card.locator('.tag').textContent()).resolves.toBe('+4');
  await expect(card.locator('.badge').textContent()).resolves.toContain('Abandoned');
  expect(errors).toEqual([]);
  await page.close();
});
