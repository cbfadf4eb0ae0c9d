import { describe, expect, test } from 'vitest';
import type { Page, Route } from 'playwright-core';
import { useAppInBrowser } from './harness';

const TOOLTIP_HOST = 'wow.zamimg.com';
const TITLE = 'Quellmir — WoW combat-log analyzer';

const app = useAppInBrowser();

type TooltipMode = 'abort' | 'hang';

/** A page that can reach only the local server; the tooltip site fails in the given way. */
async function openPage(mode: TooltipMode, initScript?: string) {
  const context = await app.session.browser.newContext();
  const hung: Route[] = [];
  // Only outside requests are intercepted: the local server stays untouched.
  await context.route((url) => url.hostname !== '127.0.0.1', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === TOOLTIP_HOST && mode === 'hang') {
      hung.push(route);
      return;
    }
    return route.abort('internetdisconnected');
  });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (initScript) await page.addInitScript(initScript);
  await page.goto(app.server.url, { waitUntil: 'domcontentloaded' });
  await page.waitForSelector('#root > *', { timeout: 15_000 });
  return {
    page,
    errors,
    close: async () => {
      await Promise.all(hung.map((r) => r.abort().catch(() => {})));
      await context.close();
    },
  };
}

const meta = (page: Page, selector: string) => page.getAttribute(selector, 'content');

async function fetchBytes(url: string): Promise<Buffer> {
  const res = await fetch(url);
  expect(res.status, url).toBe(200);
  return Buffer.from(await res.arrayBuffer());
}

/** Width x height from a PNG header; throws on anything else. */
function pngSize(b: Buffer): string {
  if (b.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  return `${b.readUInt32BE(16)}x${b.readUInt32BE(20)}`;
}

/** The image sizes listed in an .ico directory. */
function icoSizes(b: Buffer): string[] {
  if (b.readUInt16LE(0) !== 0 || b.readUInt16LE(2) !== 1) throw new Error('not an icon file');
  return Array.from({ length: b.readUInt16LE(4) }, (_, i) => {
    const w = b.readUInt8(6 + 16 * i) || 256;
    const h = b.readUInt8(7 + 16 * i) || 256;
    return `${w}x${h}`;
  });
}

describe('page shell', () => {
  test.each<TooltipMode>(['abort', 'hang'])('mounts the app with the tooltip script unreachable (%s)', async (mode) => {
    const { page, errors, close } = await openPage(mode);
    try {
      expect(await page.title()).toBe(TITLE);
      expect(await page.evaluate(() => (window as unknown as { whTooltips: unknown }).whTooltips)).toEqual({
        colorLinks: true,
        iconizeLinks: true,
        renameLinks: true,
      });
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  });

  test('carries the description, theme colour, icons and link-preview tags', async () => {
    const { page, close } = await openPage('abort');
    try {
      expect(await page.getAttribute('html', 'lang')).toBe('en');
      expect(await meta(page, 'meta[name="description"]')).toBe(
        'Quellmir analyzes your World of Warcraft combat logs in the browser for Mythic+ and raid review — deaths, avoidable damage, interrupts, healing, and a full replay.',
      );
      expect(await meta(page, 'meta[name="theme-color"]')).toBe('#0e1116');
      expect(await meta(page, 'meta[property="og:title"]')).toBe(TITLE);
      expect(await meta(page, 'meta[property="og:site_name"]')).toBe('Quellmir');
      expect(await meta(page, 'meta[property="og:image"]')).toMatch(/^https:\/\/.+\/og-image\.png$/);
      expect(await meta(page, 'meta[name="twitter:card"]')).toBe('summary');

      // Every icon the page names is served as an image of the stated size. Fetched from here: with request
      // interception on, Chromium refuses the page's own fetch of favicon.ico.
      const links = await page.$$eval('link[rel="icon"], link[rel="apple-touch-icon"]', (ls) =>
        ls.map((l) => ({ rel: l.getAttribute('rel'), sizes: l.getAttribute('sizes'), href: (l as HTMLLinkElement).href })),
      );
      expect(links.map((l) => [l.rel, l.sizes, new URL(l.href).pathname])).toEqual([
        ['icon', 'any', '/favicon.ico'],
        ['icon', '32x32', '/favicon-32x32.png'],
        ['icon', '48x48', '/favicon-48x48.png'],
        ['icon', '512x512', '/quellmir-favicon-512.png'],
        ['apple-touch-icon', null, '/apple-touch-icon.png'],
      ]);
      for (const l of links) {
        const bytes = await fetchBytes(l.href);
        if (l.sizes === 'any') expect(icoSizes(bytes)).toContain('32x32');
        else expect(pngSize(bytes)).toBe(l.sizes ?? '180x180');
      }
      expect(pngSize(await fetchBytes(new URL('og-image.png', app.server.url).href))).toBe('1254x1254');
    } finally {
      await close();
    }
  });

  test('paints dark at once and carries the theme', async () => {
    const { page, close } = await openPage('abort');
    try {
      const look = await page.evaluate(() => {
        const root = getComputedStyle(document.documentElement);
        return {
          html: root.backgroundColor,
          bodyMargin: getComputedStyle(document.body).margin,
          bg: root.getPropertyValue('--bg').trim(),
          accent: root.getPropertyValue('--accent').trim(),
          font: root.fontSize,
        };
      });
      expect(look).toEqual({ html: 'rgb(14, 17, 22)', bodyMargin: '0px', bg: '#02070f', accent: '#54dfe0', font: '14px' });
      // The first-frame colour comes from the page itself, before any style sheet.
      const html = await (await fetch(app.server.url)).text();
      expect(html).toMatch(/<style>[^<]*background:\s*#0e1116/);
      expect(html).not.toMatch(/<script(?![^>]*\bsrc=)[^>]*>/);
    } finally {
      await close();
    }
  });
});

// A stand-in for the desktop shell's injected bridge object that records every call.
const FAKE_SHELL = `
  window.__calls = [];
  window.__QUELLMIR_INTERNALS__ = {
    invoke(cmd, args) { window.__calls.push([cmd, args]); return Promise.resolve(null); },
    listen() { return Promise.resolve(() => {}); },
  };
`;

/** Adds links and a bubbling listener that records whether a click arrived cancelled, then stops navigation. */
async function addLinks(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as { __clicks: [string, boolean][] };
    w.__clicks = [];
    const add = (id: string, href: string) => {
      const a = document.createElement('a');
      a.id = id;
      a.href = href;
      a.innerHTML = `<span>${id}</span>`;
      document.body.append(a, ' ');
    };
    add('web', 'https://www.example.org/spell=8921');
    add('own', '/r/abc');
    add('mail', 'mailto:help@example.org');
    document.addEventListener('click', (e) => {
      const a = (e.target as Element).closest('a');
      w.__clicks.push([a?.id ?? '', e.defaultPrevented]);
      e.preventDefault();
    });
  });
}

const state = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { __clicks: unknown; __calls?: unknown };
    // Only the opener matters here; the desktop wiring makes its own start-up calls.
    const calls = (w.__calls as [string, unknown][] | undefined)?.filter(([cmd]) => cmd === 'plugin:opener|open_url');
    return { clicks: w.__clicks, calls: calls ?? null };
  });

describe('external links', () => {
  test('inside the shell a web link goes to the system browser; other clicks are left alone', async () => {
    const { page, errors, close } = await openPage('abort', FAKE_SHELL);
    try {
      await addLinks(page);
      await page.click('#web span');
      await page.click('#web', { modifiers: ['Control'] });
      await page.click('#web', { modifiers: ['Shift'] });
      await page.click('#own');
      await page.click('#mail');
      await page.waitForFunction(() =>
        (window as unknown as { __calls: [string][] }).__calls.some(([cmd]) => cmd === 'plugin:opener|open_url'),
      );
      expect(await state(page)).toEqual({
        clicks: [
          ['web', true],
          ['web', false],
          ['web', false],
          ['own', false],
          ['mail', false],
        ],
        calls: [['plugin:opener|open_url', { url: 'https://www.example.org/spell=8921' }]],
      });
      expect(page.url()).toBe(app.server.url);
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  });

  test('in a plain browser link clicks are the browser’s', async () => {
    const { page, close } = await openPage('abort');
    try {
      await addLinks(page);
      await page.click('#web span');
      expect(await state(page)).toEqual({ clicks: [['web', false]], calls: null });
    } finally {
      await close();
    }
  });
});
