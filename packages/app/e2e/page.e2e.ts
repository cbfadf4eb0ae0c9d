import { expect, test } from 'vitest';
import { useAppInBrowser } from './harness';

const app = useAppInBrowser();

test('the built page loads and mounts the app', async () => {
  const page = await app.session.browser.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(app.server.url);
  await expect(page.title()).resolves.toBe('Quellmir — WoW combat-log analyzer');
  await page.waitForSelector('#root > *');
  expect(errors).toEqual([]);
  await page.close();
});

test('a share link /r/<code> boots the page with its assets from the root', async () => {
  const server = app.server;
  const page = await app.session.browser.newPage();
  const errors: string[] = [];
  const missing: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('response', (r) => {
    if (r.status() >= 400) missing.push(r.url());
  });
  try {
    await page.goto(`${server.url}r/Ab3_x-9`);
    // The default build has no backend: the page itself comes up and says so.
    await page.getByRole('alert').waitFor({ timeout: 30_000 });
    await expect(page.getByRole('alert').textContent()).resolves.toBe('no backend configured');
    await expect(page.locator('[data-frame="shared"] .tag').textContent()).resolves.toBe('Shared replay');
    expect(missing).toEqual([]);
    expect(errors).toEqual([]);
  } finally {
    await page.close();
  }
});
