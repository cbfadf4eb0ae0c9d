// The desktop app (test build, fake shell) served on loopback beside the local fake service, for the Groups
// browser tests: one build, one service and one Chromium per test file.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll } from 'vitest';
import { startFakeService, type FakeService } from './fake-service';
import { APP_DIR, buildFakeShellScript, launchBrowser, serveStatic, type BrowserSession, type StaticServer } from './harness';

export const SHOTS = join(APP_DIR, 'e2e-artifacts');

export interface OpenOptions {
  /** Signed in as this user through a stored session of the fake provider; signed out when absent. */
  readonly sub?: string;
  /** Points the page at the fake service (the default) or at no service at all. */
  readonly withBackend?: boolean;
  readonly height: number;
  /** Marks the first-run tour as seen. */
  readonly tourSeen?: boolean;
  /** Waits for the board's first load of run cards as well as for the Group Finder. */
  readonly awaitCards?: boolean;
}

export interface GroupsDesktop {
  readonly fake: FakeService;
  /** A desktop page on the Groups section, with the page errors it raised. */
  open(options: OpenOptions): Promise<{ page: Page; errors: string[] }>;
}

export function useGroupsDesktop(prefix: string): GroupsDesktop {
  const tmp = mkdtempSync(join(tmpdir(), prefix));
  let server: StaticServer;
  let session: BrowserSession;
  let fake: FakeService;
  let shellScript = '';

  beforeAll(async () => {
    // The test build reads its deployment settings from the page once at start.
    const before = process.env.QUELLMIR_TEST_MODE;
    process.env.QUELLMIR_TEST_MODE = '1';
    try {
      await build({ root: APP_DIR, configFile: join(APP_DIR, 'vite.config.ts'), logLevel: 'error', build: { outDir: join(tmp, 'app'), emptyOutDir: true } });
    } finally {
      if (before === undefined) delete process.env.QUELLMIR_TEST_MODE;
      else process.env.QUELLMIR_TEST_MODE = before;
    }
    shellScript = await buildFakeShellScript(join(tmp, 'shell'));
    server = await serveStatic(join(tmp, 'app'));
    fake = await startFakeService({ origins: [server.url.replace(/\/$/, '')] });
    session = await launchBrowser();
    mkdirSync(SHOTS, { recursive: true });
  }, 300_000);

  afterAll(async () => {
    await session?.close();
    await fake?.close();
    await server?.close();
    rmSync(tmp, { recursive: true, force: true });
  });

  return {
    get fake() {
      return fake;
    },
    async open({ sub, withBackend = true, height, tourSeen = false, awaitCards = false }) {
      const tokens = sub === undefined ? undefined : (fake.tokens.issue({ sub, username: sub }, fake.clientId, true) as Record<string, string>);
      const page = await session.browser.newPage({ viewport: { width: 1280, height } });
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.addInitScript({ content: shellScript });
      await page.addInitScript(
        ({ api, client, withBackend, record, tourSeen }) => {
          if (withBackend) Object.assign(window, { __QUELLMIR_TEST_DEPLOYMENT__: { API_BASE: api, IDENTITY_PROVIDER_BASE: api, OAUTH_CLIENT_ID: client } });
          if (record) localStorage.setItem('wow.auth.v1', JSON.stringify(record));
          if (tourSeen) localStorage.setItem('wow.settings.v1', JSON.stringify({ tourSeen: true }));
        },
        {
          api: fake.url,
          client: fake.clientId,
          withBackend,
          tourSeen,
          record: tokens && { accessToken: tokens.access_token, idToken: tokens.id_token, refreshToken: tokens.refresh_token, expiresAt: Date.now() + 3_600_000 },
        },
      );
      const loaded = awaitCards ? page.waitForResponse((r) => r.url().endsWith('/api/lfg/run-cards') && r.request().method() === 'GET') : undefined;
      await page.goto(server.url);
      await page.locator('.rail').getByText('Groups', { exact: true }).first().click();
      await page.getByRole('region', { name: 'Group Finder' }).waitFor();
      await loaded;
      return { page, errors };
    },
  };
}
