// "Try a Sample Log" in the real desktop program under Xvfb: the web view downloads the embedded sample,
// unpacks its pieces in its own workers and shows the Skyreach +7 report.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { DesktopApp, desktopSkipReason } from './desktop';
import { APP_DIR } from './harness';

const skip = desktopSkipReason();
if (skip) console.warn(`skipping the desktop sample: ${skip}`);
const SHOTS = join(APP_DIR, 'e2e-artifacts');

const SAMPLE_BUTTON = `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Try a Sample Log')`;
// The report's card, or the drop screen's error, whichever comes first.
const OUTCOME = `const card = document.querySelector('.run-summary');
  if (card) return { title: card.querySelector('.title')?.textContent ?? '', tag: card.querySelector('.tag')?.textContent ?? '' };
  const err = document.querySelector('.error[role=alert]');
  return err ? { error: err.textContent } : null;`;

describe.skipIf(!!skip)('desktop sample', () => {
  let root: string;
  let app: DesktopApp;

  beforeAll(async () => {
    root = mkdtempSync(join(tmpdir(), 'quellmir-desktop-sample-'));
    mkdirSync(SHOTS, { recursive: true });
    app = new DesktopApp(root, {});
    await app.start();
    await app.waitFor(`return document.readyState === 'complete' && !!${SAMPLE_BUTTON}`, 90_000);
  }, 180_000);

  afterAll(async () => {
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  }, 60_000);

  test('"Try a Sample Log" shows the Skyreach +7 run', async () => {
    await app.eval(`${SAMPLE_BUTTON}.click(); return true;`);
    const outcome = await app.waitFor<Record<string, string>>(OUTCOME, 120_000);
    await app.screenshot(join(SHOTS, 'desktop-sample.png'));
    expect(outcome).toEqual({ title: 'Skyreach', tag: '+7' });
  }, 240_000);
});
