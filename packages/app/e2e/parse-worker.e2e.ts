import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { describe, expect, test } from 'vitest';
import { asRunReport, reportForRun } from '../src/lib/history/meta';
import type { ProbeResult } from '../src/lib/workers/parse/probe/probe';
import { APP_DIR, REAL_LOGS, useProbeInBrowser } from './harness';

const LOG = join(REAL_LOGS, 'mplus-df-10.1', 'WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz');
const WASM = join(APP_DIR, 'generated', 'parser_core.wasm');
const ready = existsSync(LOG) && existsSync(WASM);
if (!ready) console.warn(`skipping the parse-worker browser test: needs ${LOG} and ${WASM}`);


describe.skipIf(!ready)('parse worker in Chromium', () => {
  const built = useProbeInBrowser('quellmir-probe-');

  test('parses a real Mythic+ log through the module worker and the wasm core', async () => {
    const text = gunzipSync(readFileSync(LOG));
    const page = await built.session.browser.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    // The log is served from memory, never copied into the project.
    await page.route('**/log.txt', (route) => route.fulfill({ status: 200, contentType: 'text/plain', body: text }));
    await page.goto(built.server.url);
    await page.waitForFunction(() => document.title === 'probe ready');
    const result: ProbeResult = await page.evaluate(() => (globalThis as never as { parseUrl(u: string): Promise<ProbeResult> }).parseUrl('./log.txt'));

    expect(result.order).toEqual(['summary', 'report', 'ready']);
    const reads = result.progress.filter((p) => p.startsWith('read'));
    // 33 MB in 8 MiB slices: five reads, the last one complete.
    expect(reads).toHaveLength(Math.ceil(text.length / (8 << 20)));
    expect(reads.at(-1)).toBe('read 1');
    expect(result.progress.slice(reads.length)).toEqual(['parse 0', 'parse 1', 'segment 0', 'segment 1', 'summary 0', 'summary 1']);

    const { report } = result;
    const lines = text.toString('latin1').split('\n').filter((l) => l.trim() !== '').length;
    expect(report.totalEvents).toBe(lines);
    expect(result.totalEvents).toBe(lines);
    expect(result.summary.totalEvents).toBe(lines);
    expect(result.lastEvent).toBe(text.toString('latin1').trimEnd().split('\n').at(-1)!.split('  ')[1].split(',')[0]);
    const keys = report.runs.filter((r) => r.run.contentType === 'mplus');
    expect(keys).toHaveLength(1);
    expect(keys[0].run).toMatchObject({ dungeonName: 'Uldaman: Legacy of Tyr', keystoneLevel: 10, completed: true });
    expect(keys[0].segments.some((s) => s.segment.kind === 'encounter')).toBe(true);
    expect(keys[0].roster).toHaveLength(5);

    // The death recap, second in every result list: one record per player death the text holds
    // (UNIT_DIED of a player, not flagged unconscious as Feign Death is).
    const deathLines = text.toString('latin1').split('\n').map((l) => l.trimEnd().split('  ')[1]?.split(',') ?? [])
      .filter((f) => f[0] === 'UNIT_DIED' && f[5]?.startsWith('Player-') && f.at(-1) !== '1');
    expect(deathLines.length).toBeGreaterThan(0);
    const recaps = report.runs.map((r) => r.overall[1]!);
    for (const r of report.runs) for (const s of r.segments) expect(s.results[1]!.id).toBe('deaths.recap');
    expect(recaps.every((x) => x.id === 'deaths.recap')).toBe(true);
    const recapped = recaps.flatMap((x) => (x.value as { deaths: { name: string; classSpec: string | null }[] }).deaths);
    expect(recapped.map((d) => d.name)).toEqual(deathLines.map((f) => f[6]!.slice(1, -1)));
    expect(recapped.every((d) => d.classSpec !== null)).toBe(true);

    // The judgement analytics at their places, with the shipped bundle. The stamps carry no year, so
    // the priority split takes the key's own lines: every interrupt the text holds.
    const results = keys[0].overall;
    expect([4, 5, 6, 12].map((k) => results[k]!.id)).toEqual(['interrupts.priority', 'avoidableDamage', 'utility.clutch', 'interrupts.accountability']);
    const kicks = text.toString('latin1').split('\n').filter((l) => l.includes('  SPELL_INTERRUPT,')).length;
    expect((results[4]!.value as { total: number }).total).toBe(kicks);
    expect((results[5]!.value as { totalAvoidable: number }).totalAvoidable).toBeGreaterThan(0);
    expect((results[12]!.value as { players: unknown[] }).players).toHaveLength(3);
    // The history's copy of every run of a real log passes the check made when it is read back.
    for (const r of report.runs) expect(asRunReport(JSON.parse(JSON.stringify(reportForRun(report, r))))).not.toBeNull();
    expect(errors).toEqual([]);
    await page.close();
  });
});
