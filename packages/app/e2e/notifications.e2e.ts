import { join } from 'node:path';
import { expect, test } from 'vitest';
import { useAppInBrowser } from './harness';
import { BANNER_MESSAGES } from '../src/lib/banner/messages';

const SHOTS = process.env.QUELLMIR_SCREENSHOTS;
const app = useAppInBrowser();

test('the bell counts the changelog, opens, marks seen, closes and remembers a dismissal', async () => {
  const page = await app.session.browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(app.server.url);
  const bell = page.locator('button.bell');
  await bell.waitFor();
  // A fresh profile: all 19 entries are new, two of them critical.
  await expect(bell.getAttribute('title')).resolves.toBe('Notifications — 19 new');
  await expect(page.getByTestId('bell-badge').textContent()).resolves.toBe('9+');
  await expect(bell.evaluate((b) => b.classList.contains('critical'))).resolves.toBe(true);

  await bell.click();
  const notices = page.getByTestId('changelog-notice');
  await expect(notices.count()).resolves.toBe(12);
  await expect(page.getByTestId('unread-dot').count()).resolves.toBe(12);
  // Opening marked everything seen: no badge, but the dots stay while the list is open.
  await expect(page.getByTestId('bell-badge').count()).resolves.toBe(0);
  await expect(bell.getAttribute('title')).resolves.toBe('Notifications');
  if (SHOTS) await page.screenshot({ path: join(SHOTS, 'bell-open.png') });
  // The banner in the top bar shows one of its messages.
  const banner = await page.getByTestId('top-banner').locator('.text').textContent();
  expect(BANNER_MESSAGES.map((m) => m.text)).toContain(banner);

  await page.keyboard.press('Escape');
  await expect(notices.count()).resolves.toBe(0);
  await bell.click();
  await expect(notices.count()).resolves.toBe(12);
  await expect(page.getByTestId('unread-dot').count()).resolves.toBe(0);
  await page.mouse.click(400, 600);
  await expect(notices.count()).resolves.toBe(0);

  await bell.click();
  const first = notices.first();
  const title = await first.locator('.line').textContent();
  await first.getByRole('button', { name: 'Dismiss notification' }).click();
  await expect(notices.first().locator('.line').textContent()).resolves.not.toBe(title);
  await page.reload();
  await page.locator('button.bell').click();
  await expect(notices.count()).resolves.toBe(12);
  const titles = await notices.locator('.line').allTextContents();
  expect(titles).not.toContain(title);
  await expect(page.getByTestId('bell-badge').count()).resolves.toBe(0);
  expect(errors).toEqual([]);
  await page.close();
});
