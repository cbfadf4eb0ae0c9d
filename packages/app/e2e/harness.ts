// Shared set-up for browser tests: a static server over the built app and Debian's Chromium.
import { createServer, type Server } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { chromium, type Browser, type Locator, type Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll } from 'vitest';
import { buildProbe } from '../src/lib/workers/parse/probe/build';

// From the module's own address, so a benchmark can load this file outside the test runner too.
export const APP_DIR = fileURLToPath(new URL('..', import.meta.url)).replace(/\/$/, '');
export const DIST_DIR = join(APP_DIR, 'dist');
export const REPO_ROOT = resolve(APP_DIR, '..', '..');
export const REAL_LOGS = resolve(REPO_ROOT, '..', 'shared', 'testdata', 'real');

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.md': 'text/markdown',
  '.bin': 'application/octet-stream',
  '.gz': 'application/gzip',
};

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

export interface ServeOptions {
  /** Answers index.html for a path that names no file, as a web host does for the page's own routes. */
  pageFallback?: boolean;
}

// A share link, answered with the app page as a web host does (the page routes it itself).
const SHARE_LINK = /\/r\/[A-Za-z0-9_-]+\/*$/;

/** Serves `root` on a loopback port; `/` and a share link answer index.html; paths never leave `root`. */
export async function serveStatic(root: string = DIST_DIR, options: ServeOptions = {}): Promise<StaticServer> {
  const base = resolve(root);
  const server: Server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? '/', 'http://localhost');
      let path = decodeURIComponent(url.pathname);
      const shareLink = SHARE_LINK.test(url.pathname);
      if (path.endsWith('/')) path += 'index.html';
      const file = normalize(join(base, path));
      if (file !== base && !file.startsWith(base + sep)) {
        res.writeHead(403).end();
        return;
      }
      let info = await stat(file).catch(() => null);
      let served = file;
      if ((!info || !info.isFile()) && (shareLink || (options.pageFallback && extname(path) === ''))) {
        served = join(base, 'index.html');
        info = await stat(served).catch(() => null);
      }
      if (!info || !info.isFile()) {
        res.writeHead(404).end('not found');
        return;
      }
      const body = await readFile(served);
      res.writeHead(200, {
        'content-type': TYPES[extname(served)] ?? 'application/octet-stream',
        'content-length': String(body.length),
      });
      res.end(body);
    } catch {
      res.writeHead(500).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const addr = server.address();
  const port = typeof addr === 'object' && addr ? addr.port : 0;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise<void>((ok) => server.close(() => ok())),
  };
}

export interface BrowserSession {
  browser: Browser;
  close(): Promise<void>;
}

export async function launchBrowser(): Promise<BrowserSession> {
  const executablePath = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';
  if (!existsSync(executablePath)) throw new Error(`chromium not found at ${executablePath}`);
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-sync',
    ],
  });
  return {
    browser,
    // playwright gives every launch a fresh temporary profile of its own.
    close: () => browser.close(),
  };
}

/** For one test file: the built app served on loopback and one Chromium, both closed after the file. */
export function useAppInBrowser(root: string = DIST_DIR): { readonly server: StaticServer; readonly session: BrowserSession } {
  const state = {} as { server: StaticServer; session: BrowserSession };
  beforeAll(async () => {
    state.server = await serveStatic(root);
    state.session = await launchBrowser();
  });
  afterAll(async () => {
    await state.session?.close();
    await state.server?.close();
  });
  return state;
}

export interface TestPageOptions {
  /** Builds, serves and launches nothing: the file's tests are skipped. */
  skip?: boolean;
  /** For pages that start module workers. */
  esWorkers?: boolean;
  /** Compiles with the app's own svelte settings (runes mode and its preprocessing). */
  appSvelteConfig?: boolean;
}

/**
 * Builds the test page `e2e/pages/<name>.html` into `outDir`; a page of its own folder,
 * `e2e/pages/<name>/index.html`, is built from that folder and served as the site's root page.
 */
export async function buildTestPage(name: string, outDir: string, options: TestPageOptions = {}): Promise<void> {
  const folder = join(APP_DIR, 'e2e/pages', name);
  const ownFolder = existsSync(join(folder, 'index.html'));
  await build({
    root: ownFolder ? folder : join(APP_DIR, 'e2e/pages'),
    configFile: false,
    logLevel: 'error',
    base: './',
    plugins: [svelte(options.appSvelteConfig ? { configFile: join(APP_DIR, 'svelte.config.js') } : {})],
    ...(options.esWorkers ? { worker: { format: 'es' as const } } : {}),
    build: {
      outDir,
      emptyOutDir: true,
      ...(options.esWorkers ? { target: 'es2022' } : {}),
      assetsInlineLimit: 0,
      rollupOptions: { input: ownFolder ? join(folder, 'index.html') : join(APP_DIR, 'e2e/pages', `${name}.html`) },
    },
  });
}

/**
 * Builds the fake desktop shell (`e2e/pages/fake-shell-init.ts`) into `outDir` as one script, to put on
 * a page before the app starts; answers the script's text.
 */
export async function buildFakeShellScript(outDir: string): Promise<string> {
  await build({
    configFile: false,
    logLevel: 'error',
    build: {
      outDir,
      emptyOutDir: true,
      lib: { entry: join(APP_DIR, 'e2e/pages/fake-shell-init.ts'), formats: ['iife'], name: 'fakeShellInit', fileName: () => 'shell.js' },
    },
  });
  return readFile(join(outDir, 'shell.js'), 'utf8');
}

export interface BuiltInBrowser {
  readonly outDir: string;
  readonly server: StaticServer;
  readonly session: BrowserSession;
}

/**
 * For one test file (or describe block): `make` builds into a fresh temporary folder, which is served
 * on loopback with one Chromium; all are closed and the folder removed afterwards.
 */
export function useBuiltInBrowser(prefix: string, make: (outDir: string) => Promise<void>, skip = false): BuiltInBrowser {
  const state = {} as { outDir: string; server: StaticServer; session: BrowserSession };
  beforeAll(async () => {
    if (skip) return;
    state.outDir = mkdtempSync(join(tmpdir(), prefix));
    await make(state.outDir);
    state.server = await serveStatic(state.outDir);
    state.session = await launchBrowser();
  });
  afterAll(async () => {
    await state.session?.close();
    await state.server?.close();
    if (state.outDir) rmSync(state.outDir, { recursive: true, force: true });
  });
  return state;
}

/** The test page `e2e/pages/<name>.html`, built, served and opened in Chromium for one test file. */
export function usePageInBrowser(name: string, options: TestPageOptions = {}): BuiltInBrowser {
  return useBuiltInBrowser(`quellmir-${name}-e2e-`, (outDir) => buildTestPage(name, outDir, options), options.skip);
}

/** The parse-worker probe page, built, served and opened in Chromium. */
export function useProbeInBrowser(prefix: string, skip = false): BuiltInBrowser {
  return useBuiltInBrowser(prefix, buildProbe, skip);
}

/**
 * Marks the guided tour as seen in the page's profile before the app starts, for tests that load a
 * report and do not test the tour (it would dim the window and take the arrow keys, Enter and Escape).
 */
/** A fresh page of the built app past the tour, with a log file opened until its replay shows. */
export async function openLogInApp(
  app: { readonly server: StaticServer; readonly session: BrowserSession },
  path: string,
  viewport = { width: 1600, height: 1000 },
): Promise<{ page: Page; errors: string[] }> {
  const page = await app.session.browser.newPage({ viewport });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await skipTour(page);
  await page.goto(app.server.url);
  await page.setInputFiles('input[type=file]', path);
  await page.locator('[data-testid=replay]').waitFor({ timeout: 240_000 });
  return { page, errors };
}

export async function skipTour(page: Page): Promise<void> {
  await page.addInitScript(() => {
    try {
      const key = 'wow.settings.v1';
      const record: unknown = JSON.parse(localStorage.getItem(key) ?? '{}');
      const base = typeof record === 'object' && record !== null ? record : {};
      if ((base as { tourSeen?: unknown }).tourSeen !== true) localStorage.setItem(key, JSON.stringify({ ...base, tourSeen: true }));
    } catch {
      // A frame without storage.
    }
  });
}

/** The page's running animations that never end, as "name on .classes": an idle page must have none. */
export function endlessAnimations(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations === Infinity)
      .map((a) => `${(a as CSSAnimation).animationName ?? 'animation'} on .${[...((a.effect as KeyframeEffect | null)?.target?.classList ?? [])].join('.')}`),
  );
}

/**
 * Presses Tab, then Shift+Tab, `presses` times each from where the focus is, and answers how often the
 * focus stood outside `box` afterwards: 0 for a dialog or pop-over that keeps it.
 */
export async function focusOutside(page: Page, box: Locator, presses = 12): Promise<number> {
  const outside = () => box.evaluate((el) => !el.contains(el.ownerDocument.activeElement));
  let out = (await outside()) ? 1 : 0;
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let i = 0; i < presses; i++) {
      await page.keyboard.press(key);
      if (await outside()) out += 1;
    }
  }
  return out;
}

/** The focused element's name for a test: its label, else its title, else its text. */
export function focusedName(page: Page): Promise<string | null> {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    return el.getAttribute('aria-label') ?? el.getAttribute('title') ?? el.textContent?.trim() ?? null;
  });
}
