import { afterAll, beforeAll, expect, test } from 'vitest';
import { launchBrowser, serveStatic, type BrowserSession, type StaticServer } from './harness';

let server: StaticServer;
let session: BrowserSession;

beforeAll(async () => {
  server = await serveStatic();
  session = await launchBrowser();
});

afterAll(async () => {
  await session?.close();
  await server?.close();
});

test('the built page loads and mounts the app', async () => {
  const page = await session.browser.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(server.url);
  await expect(page.title()).resolves.toBe('Quellmir — WoW combat-log analyzer');
  await page.waitForSelector('#root > *');
  expect(errors).toEqual([]);
  await page.close();
});
