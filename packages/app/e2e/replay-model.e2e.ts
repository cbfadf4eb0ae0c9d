// The replay model through the real module worker in Chromium, read with ReplayModelView, against
// the real logs' own lines.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { describe, expect, test } from 'vitest';
import { NO_TIMES_MESSAGE } from '../src/lib/analysis/replay/types';
import { textLines } from '../src/lib/analysis/testing/real-text';
import type { ReplayAnswer } from '../src/lib/workers/parse/probe/probe';
import { APP_DIR, REAL_LOGS, useProbeInBrowser } from './harness';

const PULL = join(REAL_LOGS, 'raid-manaforge-2026', 'enc-3133-pull-1-fractillus.log.gz');
const UNDATED = join(REAL_LOGS, 'mplus-df-10.1', 'WoWCombatLog-050923_172619_7_freehold.txt.gz');
const WASM = join(APP_DIR, 'generated', 'parser_core.wasm');
const ready = existsSync(PULL) && existsSync(UNDATED) && existsSync(WASM);
if (!ready) console.warn(`skipping the replay model browser test: needs ${PULL}, ${UNDATED} and ${WASM}`);

const built = useProbeInBrowser('quellmir-replay-', !ready);

async function ask(text: Buffer, asks: [string, number][]): Promise<ReplayAnswer | { error: string }> {
  const page = await built.session.browser.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // The log is served from memory, never copied into the project.
  await page.route('**/log.txt', (route) => route.fulfill({ status: 200, contentType: 'text/plain', body: text }));
  await page.goto(built.server.url);
  await page.waitForFunction(() => document.title === 'probe ready');
  const answer = await page.evaluate(
    (a) => (globalThis as never as { replayUrl(u: string, r: number, a: [string, number][]): Promise<ReplayAnswer | { error: string }> }).replayUrl('./log.txt', 0, a),
    asks,
  );
  expect(errors).toEqual([]);
  await page.close();
  return answer;
}

describe.skipIf(!ready)('replay model in Chromium', () => {

  test('a raid pull: maps, sets and +∞ arrive, and hpAt gives the text\'s last sample', async () => {
    const text = gunzipSync(readFileSync(PULL));
    // From the text: every HP sample of each player (advanced block on damage and heal lines).
    const names = new Map<string, string>();
    const samples = new Map<string, { ms: number; hp: number }[]>();
    for (const { ms, fields: f } of textLines(text)) {
      if (f[5]?.startsWith('Player-')) names.set(f[5], f[6]!.slice(1, -1));
      if (!/^(SPELL_(PERIODIC_)?(DAMAGE|HEAL)|RANGE_DAMAGE|SWING_DAMAGE_LANDED)$/.test(f[0]!)) continue;
      const at = f[0]!.startsWith('SWING') ? 9 : 12;
      if (!f[at]?.startsWith('Player-') || !(Number(f[at + 3]) > 0)) continue;
      const list = samples.get(f[at]!) ?? [];
      list.push({ ms, hp: Number(f[at + 2]) });
      samples.set(f[at]!, list);
    }
    const players = [...samples.keys()].filter((g) => names.has(g)).slice(0, 4);
    expect(players.length).toBe(4);
    const asks: [string, number][] = [];
    const expected: (number | null)[] = [];
    for (const guid of players) {
      const list = samples.get(guid)!;
      const first = list[0]!.ms;
      const last = list.at(-1)!.ms;
      // Before the first sample, exactly at samples, between them and after the last.
      for (const t of [first - 1, first, list[Math.floor(list.length / 2)]!.ms, (first + last) / 2 + 0.5, last + 60_000]) {
        asks.push([names.get(guid)!, t]);
        const atOrBefore = list.filter((s) => s.ms <= t);
        expected.push(atOrBefore.length === 0 ? null : atOrBefore.at(-1)!.hp);
      }
    }
    const answer = (await ask(text, asks)) as ReplayAnswer;
    expect(answer).toMatchObject({ maps: true, sets: true, sameAgain: true });
    expect(answer.openAuras).toBeGreaterThan(0);
    expect(answer.units).toBeGreaterThan(20);
    expect(answer.hp).toEqual(expected);
  });

  test('a Mythic+ log without a year: the model request fails with the reason', async () => {
    const answer = await ask(gunzipSync(readFileSync(UNDATED)), [['Bunten-Mal\'Ganis', 0]]);
    expect(answer).toEqual({ error: NO_TIMES_MESSAGE });
  });
});
