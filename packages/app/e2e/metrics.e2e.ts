// Custom metrics through the real module worker in Chromium: the preset library over a raid pull.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { describe, expect, test } from 'vitest';
import { loadPresetLibrary, ruleFromPreset } from '../src/lib/metrics';
import type { MetricsReport } from '../src/lib/metrics/evaluate';
import type { MetricsAnswer } from '../src/lib/workers/parse/probe/probe';
import { APP_DIR, REAL_LOGS, useProbeInBrowser } from './harness';

const LOG = join(REAL_LOGS, 'raid-manaforge-2026', 'enc-3133-pull-1-fractillus.log.gz');
const WASM = join(APP_DIR, 'generated', 'parser_core.wasm');
const ready = existsSync(LOG) && existsSync(WASM);
if (!ready) console.warn(`skipping the custom-metrics browser test: needs ${LOG} and ${WASM}`);


describe.skipIf(!ready)('custom metrics in Chromium', () => {
  const built = useProbeInBrowser('quellmir-metrics-');

  test('the preset library is evaluated over a raid pull; a bad rule fails its request with a clear text', async () => {
    const page = await built.session.browser.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    // The log is served from memory, never copied into the project.
    await page.route('**/log.txt', (route) => route.fulfill({ status: 200, contentType: 'text/plain', body: gunzipSync(readFileSync(LOG)) }));
    await page.goto(built.server.url);
    await page.waitForFunction(() => document.title === 'probe ready');

    const rules = loadPresetLibrary().map(ruleFromPreset);
    const bad = { id: 'bad', label: 'bad', target: 'self', subject: { kind: 'mana-burn' } };
    const answers: MetricsAnswer[] = await page.evaluate(
      (lists) => (globalThis as never as { evaluateUrl(u: string, r: unknown[][], i: number): Promise<MetricsAnswer[]> }).evaluateUrl('./log.txt', lists, 0),
      [rules, [...rules, bad]] as unknown[][],
    );

    expect(answers[1]).toEqual({ ok: false, error: `evaluateMetrics: rule ${rules.length + 1}: unknown subject kind "mana-burn"` });
    expect(answers[0]!.ok).toBe(true);
    const report = (answers[0] as { report: MetricsReport }).report;
    expect(report.owner?.guid).toMatch(/^Player-/);
    expect(report.results.map((r) => r.ruleId)).toEqual(rules.map((r) => r.id));
    expect(report.results.map((r) => r.label)).toEqual(rules.map((r) => r.label));
    // The recorder played one spec: some presets of it find windows.
    expect(report.results.some((r) => r.windowCount > 0)).toBe(true);
    for (const r of report.results) {
      expect(r.windowCount).toBe(r.windows.length);
      for (const w of r.windows) expect(w.endMs).toBeGreaterThan(w.startMs);
      expect(Number.isFinite(r.pctOfRange) && r.pctOfRange <= 100).toBe(true);
    }
    expect(errors).toEqual([]);
    await page.close();
  });
});
