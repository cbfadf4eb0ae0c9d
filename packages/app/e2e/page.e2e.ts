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
