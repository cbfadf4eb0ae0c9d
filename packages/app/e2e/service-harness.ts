// A built app served beside the fake online service, and desktop pages signed in there, for browser tests.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { startFakeService, type FakeService } from './fake-service';
import { serveStatic, type StaticServer } from './harness';

export interface ServedWithService {
  readonly server: StaticServer;
  readonly fake: FakeService;
}

/** For one test file or describe block: `root` served on loopback beside the fake service, which accepts its origin. */
export function useServedWithFakeService(root: string): ServedWithService {
  const state = {} as { server: StaticServer; fake: FakeService };
  beforeAll(async () => {
    state.server = await serveStatic(root);
    state.fake = await startFakeService({ origins: [state.server.url.replace(/\/$/, '')] });
  });
  afterAll(async () => {
    await state.fake?.close();
    await state.server?.close();
  });
  return state;
}

/**
 * Before the app starts: the page in the fake desktop shell (`shellScript`), pointed at the fake service and
 * signed in there as `sub`, past the tour and the sharing note. `deployment` adds settings of its own.
 */
export async function signedInDesktop(page: Page, fake: FakeService, shellScript: string, sub: string, deployment: Record<string, string> = {}): Promise<void> {
  const tokens = fake.tokens.issue({ sub, username: sub }, fake.clientId, true) as Record<string, string>;
  await page.addInitScript({ content: shellScript });
  await page.addInitScript(
    ({ settings, record }) => {
      Object.assign(window, { __QUELLMIR_TEST_DEPLOYMENT__: settings });
      localStorage.setItem('wow.auth.v1', JSON.stringify(record));
      localStorage.setItem('wow.settings.v1', JSON.stringify({ tourSeen: true, madeChoice: true }));
    },
    {
      settings: { API_BASE: fake.url, IDENTITY_PROVIDER_BASE: fake.url, OAUTH_CLIENT_ID: fake.clientId, ...deployment },
      record: { accessToken: tokens.access_token, idToken: tokens.id_token, refreshToken: tokens.refresh_token, expiresAt: Date.now() + 3_600_000 },
    },
  );
}
