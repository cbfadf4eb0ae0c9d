// A real Mythic+ log opened in the app leaves its removal discoveries in local storage, and nothing is
// posted anywhere (the shipped build has no API base).
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { afterAll, describe, expect, test } from 'vitest';
import { EMBEDDED_MECHANICS, spellTableFromBundle } from '../src/lib/analysis/mechanics';
import { REAL_LOGS, skipTour, useAppInBrowser } from './harness';

const LOG = join(REAL_LOGS, 'mplus-df-10.1', 'WoWCombatLog-051023_160438_14_the-underrot.txt.gz');
const present = existsSync(LOG);
if (!present) console.warn(`real logs not found under ${REAL_LOGS}; skipping`);

const app = useAppInBrowser();
const tmp = mkdtempSync(join(tmpdir(), 'quellmir-discoveries-'));
afterAll(() => rmSync(tmp, { recursive: true, force: true }));

/** Per remover:removed pair, the players' debuff dispels in the text that the shipped table cannot explain. */
function unexplainedDispels(text: string): Map<string, number> {
  const table = spellTableFromBundle(EMBEDDED_MECHANICS);
  const out = new Map<string, number>();
  for (const line of text.split('\n')) {
    const at = line.indexOf('  SPELL_DISPEL,');
    if (at < 0) continue;
    // No quoted field before the removed spell's name holds a comma in these lines' unit names.
    const f = line.slice(at + 2).replace(/\r$/, '').split(',');
    if (f[f.length - 1] !== 'DEBUFF' || !f[1]!.startsWith('Player-')) continue;
    const [remover, removed] = [Number(f[9]), Number(f[12])];
    if (table.canRemove(remover, removed)) continue;
    out.set(`${remover}:${removed}`, (out.get(`${remover}:${removed}`) ?? 0) + 1);
  }
  return out;
}

describe.skipIf(!present)('removal discoveries in the browser', () => {
  test('a Mythic+ log leaves its discovery pairs in local storage and posts nothing', async () => {
    const bytes = gunzipSync(readFileSync(LOG));
    const expected = unexplainedDispels(new TextDecoder().decode(bytes));
    expect(expected.size).toBeGreaterThan(0);
    const path = join(tmp, 'underrot.txt');
    writeFileSync(path, bytes);

    const page = await app.session.browser.newPage();

    await skipTour(page);
    const requests: string[] = [];
    page.on('request', (r) => requests.push(`${r.method()} ${r.url()}`));
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(app.server.url);
    await page.setInputFiles('input[type=file]', path);
    await page.locator('.run-summary').waitFor({ timeout: 120_000 });
    const raw = await page.waitForFunction(() => localStorage.getItem('wow.removalDiscoveries.v1')).then((h) => h.jsonValue());
    const stored = JSON.parse(raw as string) as Record<string, { occurrences: number; seenInRuns: number; via: string }>;
    expect(new Map(Object.entries(stored).map(([key, d]) => [key, d.occurrences]))).toEqual(expected);
    expect(Object.values(stored).every((d) => d.seenInRuns === 1 && d.via === 'dispel')).toBe(true);
    // The page's own assets and the game-database tooltips and icons are fetched; no upload is.
    expect(requests.filter((r) => !r.startsWith('GET ') || r.includes('/api/'))).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });
});
