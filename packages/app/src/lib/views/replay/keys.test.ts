// Every keyed list the replay draws, on every real log, at every moment where two of its rows could
// look alike: identical casts (or deaths) the text logs in one millisecond. A repeated key throws in the
// page and freezes the replay there.
import { basename } from 'node:path';
import { describe, expect, it } from 'vitest';
import { realReplay } from '../../analysis/testing/real-replay';
import { REAL_LOG_TIMEOUT_MS, realLogs, textLines, type TextLine } from '../../analysis/testing/real-text';
import { coreAvailable } from '../../parser/testing';
import type { ReplayModelView } from '../../replay';
import { cardOrder, killFeed, LOW_HP_THRESHOLD } from './feeds';

const logs = [...realLogs('mplus-df-10.1-dated'), ...realLogs('raid-manaforge-2026'), ...realLogs('arena-fragments')];
const skip = logs.length === 0 ? 'real logs not found' : !coreAvailable() ? 'the wasm parser is not built' : '';
if (skip) console.warn(`skipping the replay's list keys on real logs: ${skip}`);

/** Moments the text logs the same event of one unit more than once in one millisecond (unit, ms, spell). */
function twins(lines: readonly TextLine[]): { what: string; ms: number; guid: string; spellId: number }[] {
  const seen = new Map<string, number>();
  const out: { what: string; ms: number; guid: string; spellId: number }[] = [];
  for (const { ms, fields: f } of lines) {
    if (!Number.isFinite(ms)) continue;
    const what = f[0];
    if (what !== 'SPELL_CAST_START' && what !== 'SPELL_CAST_SUCCESS' && what !== 'UNIT_DIED') continue;
    const guid = what === 'UNIT_DIED' ? f[5]! : f[1]!;
    const spellId = what === 'UNIT_DIED' ? 0 : Number(f[9]);
    const key = `${what}|${guid}|${ms}|${spellId}`;
    const n = (seen.get(key) ?? 0) + 1;
    seen.set(key, n);
    if (n === 2) out.push({ what, ms, guid, spellId });
  }
  return out;
}

function expectUnique(list: readonly unknown[], where: string): void {
  const seen = new Set<unknown>();
  for (const k of list) {
    if (seen.has(k)) throw new Error(`${where}: key ${String(k)} repeats`);
    seen.add(k);
  }
}

/** The keys of every keyed list a frame at t draws, as the views key them. */
function checkFrame(view: ReplayModelView, t: number): void {
  const at = `t=${t}`;
  expectUnique(view.enemyCastFeed(t).map((c) => c.key), `cast feed ${at}`);
  expectUnique(view.enemyCastsAround(t).map((c) => c.key), `enemy casts ${at}`);
  expectUnique(killFeed(view, t).map((k) => k.key), `kill feed ${at}`);
  const players = cardOrder(view.players());
  expectUnique(players.map((u) => u.unitId), `player cards ${at}`);
  for (const u of players) expectUnique(view.playerJournal(u.unitId, t, 40), `journal of ${u.name} ${at}`);
  const meters = view.metersAt(t);
  expectUnique(meters.dps.map((r) => r.unitId), `dps meter ${at}`);
  expectUnique(meters.hps.map((r) => r.unitId), `hps meter ${at}`);
}

describe.skipIf(skip !== '')(`replay list keys on real logs${skip ? ` (skipped: ${skip})` : ''}`, () => {
  it.each(logs.map((f) => [basename(f), f]))(
    '%s',
    async (_name, file) => {
      const { bytes, view } = await realReplay(file);
      if (!Number.isFinite(view.firstMs)) return;
      // Lists keyed once per model: timeline rows, journal filter groups.
      expectUnique(view.criticalWindows(LOW_HP_THRESHOLD).map((w) => w.unitId), 'low-HP rows');
      expectUnique(view.healerUnits().map((u) => u.unitId), 'healer rows');
      expectUnique(view.journalSpellIds().map((g) => g.id), 'journal filter');

      const found = twins(textLines(bytes));
      // Each twin as it starts, while both are on screen and as the enemy lane lets go of it.
      for (const { ms } of found) for (const t of [ms, ms + 1, ms + 1500, ms + 3000]) checkFrame(view, t);
      // And a frame every second, so a collision the text scan above did not foresee is met too.
      for (let t = view.firstMs; t <= view.lastMs; t += 1000) checkFrame(view, t);

      if (file.includes('the-underrot')) {
        // The known pair: two identical "Sporecaller Zancha" casts of 274213 at 16:15:34.788.
        const pair = found.find((x) => x.what === 'SPELL_CAST_START' && x.spellId === 274213);
        expect(pair, 'the text holds the twin cast').toBeDefined();
        const rows = view.enemyCastFeed(pair!.ms + 1).filter((c) => c.cast.spellId === 274213 && c.cast.startMs === pair!.ms);
        expect(rows.map((r) => view.nameOf(r.unit))).toEqual(['Sporecaller Zancha', 'Sporecaller Zancha']);
      }
    },
    REAL_LOG_TIMEOUT_MS,
  );
});
