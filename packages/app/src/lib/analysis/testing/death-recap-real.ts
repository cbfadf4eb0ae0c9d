// The death recap of every run of the real logs against the logs' own lines, read here on their own.
import { basename, dirname } from 'node:path';
import { describe, expect, it } from 'vitest';
import { specInfo } from '../../specs';
import { EMBEDDED_MECHANICS, spellTableFromBundle } from '../mechanics';
import { detectRuns } from '../runs';
import {
  NIL_GUID, REAL_LOG_TIMEOUT_MS, TEXT_COUNTED_DAMAGE, TEXT_HEALS, blockLengthOf, lineAmount, lineSpellId, realBytes, realLogs,
  textLines, textSwingTwins, type TextLine,
} from '../testing/real-text';
import { measureDeathRecap, type DeathRecord } from '../analytics/death-recap';
import { sharedStore } from '../../testing/shared-parse';
import { usingRealParser } from '../analytics/test-store';

const SLOW_MS = REAL_LOG_TIMEOUT_MS;
const TABLE = spellTableFromBundle(EMBEDDED_MECHANICS);
const timed = [...realLogs('raid-manaforge-2026'), ...realLogs('mplus-df-10.1-dated')];
const undated = realLogs('mplus-df-10.1');
const skip = timed.length + undated.length === 0 ? 'real logs not found' : !usingRealParser() ? 'the wasm parser is not built' : '';
const label = (f: string) => `${basename(dirname(f))}/${basename(f)}`;

interface TextDeath {
  line: number;
  guid: string;
  ms: number;
  killingBlow: { spellId: number | null; amount: number } | null;
}

/** The player deaths of lines [start, end): UNIT_DIED of a player not flagged unconscious. */
function textDeaths(lines: TextLine[], byLine: Map<number, TextLine>, start: number, end: number, blockLength: number): TextDeath[] {
  const out: TextDeath[] = [];
  const twins = twinLines(lines);
  for (const l of lines) {
    if (l.line < start || l.line >= end) continue;
    const f = l.fields;
    if (f[0] !== 'UNIT_DIED' || !f[5]!.startsWith('Player-') || f.at(-1) === '1') continue;
    let killingBlow: TextDeath['killingBlow'] = null;
    for (let n = l.line - 1; n >= Math.max(0, l.line - 64); n--) {
      const g = byLine.get(n)?.fields;
      if (!g || g[5] !== f[5] || !TEXT_COUNTED_DAMAGE.has(g[0]!) || twins.has(n)) continue;
      killingBlow = { spellId: lineSpellId(g), amount: lineAmount(g, blockLength) };
      break;
    }
    out.push({ line: l.line, guid: f[5]!, ms: l.ms, killingBlow });
  }
  return out;
}

const twinsOf = new WeakMap<TextLine[], Set<number>>();

/** The file line numbers of the attacker lines a landed line also carries. */
function twinLines(lines: TextLine[]): Set<number> {
  let set = twinsOf.get(lines);
  if (!set) twinsOf.set(lines, (set = new Set([...textSwingTwins(lines.map((l) => ({ ms: l.ms, f: l.fields })))].map((k) => lines[k]!.line))));
  return set;
}

function lastSpecs(lines: TextLine[]): Map<string, number> {
  const specs = new Map<string, number>();
  for (const { fields: f } of lines) {
    if (f[0] !== 'COMBATANT_INFO') continue;
    // Whatever the layout, the spec id is the field just before the first bracketed list.
    const list = f.findIndex((x) => x.startsWith('['));
    const spec = Number(f[list - 1]);
    if (Number.isFinite(spec)) specs.set(f[1]!, spec);
  }
  return specs;
}

function classSpecOf(specs: Map<string, number>, guid: string): string | null {
  const info = specInfo(specs.get(guid));
  return info ? `${info.specName} ${info.className}` : null;
}

function checkCommon(d: DeathRecord, t: TextDeath, store: { str(id: number): string }, specs: Map<string, number>) {
  expect(store.str(d.actorId)).toBe(t.guid);
  expect(d.classSpec, t.guid).toBe(classSpecOf(specs, t.guid));
  expect(d.killingBlowAmount ?? null).toBe(t.killingBlow?.amount ?? null);
  expect(d.killingBlowSpellId ?? null).toBe(t.killingBlow?.spellId ?? null);
}

const close = (a: number, b: number) => Math.abs(a - b) < 0.01;

/** This module's checks on the real logs of one folder, for one test file each: the folders' files run side by side. */
export function describeDeathRecapOn(folder: string): void {
  const mine = (files: string[]) => files.filter((f) => basename(dirname(f)) === folder);
  describe.skipIf(skip !== '')(`death recap of real logs of ${folder}${skip ? ` (skipped: ${skip})` : ''}`, () => {
    it.each(mine(timed).map((f) => [label(f), f]))('%s', async (_name, file) => {
      const bytes = realBytes(file);
      const store = await sharedStore(file, () => bytes);
      const lines = textLines(bytes);
      const byLine = new Map(lines.map((l) => [l.line, l]));
      const blockLength = blockLengthOf(lines);
      const specs = lastSpecs(lines);
      const runs = detectRuns(store);
      expect(runs.length).toBeGreaterThan(0);
      for (const run of runs) {
        const value = measureDeathRecap({ store, segments: [], spellTable: TABLE, range: { start: run.startIdx, end: run.endIdx } });
        expect(JSON.parse(JSON.stringify(value))).toStrictEqual(value);
        const expected = textDeaths(lines, byLine, run.startIdx, run.endIdx, blockLength);
        expect(value.deaths.length).toBe(expected.length);
        value.deaths.forEach((d, k) => {
          const t = expected[k]!;
          checkCommon(d, t, store, specs);
          expect(close(d.tsMs!, t.ms)).toBe(true);

          // The 20 s window and the 8 s autopsy, walking back over the run's lines as the text has them.
          let damage = 0;
          let heal = 0;
          const events: [number, string, number][] = [];
          for (let n = t.line - 1; n >= run.startIdx; n--) {
            const l = byLine.get(n);
            if (!l) continue;
            if (!(l.ms >= t.ms - 20_000)) break;
            const f = l.fields;
            if (f[5] !== t.guid) continue;
            const inAutopsy = l.ms >= t.ms - 8000;
            if (TEXT_COUNTED_DAMAGE.has(f[0]!) && !twinLines(lines).has(n)) {
              const amount = lineAmount(f, blockLength);
              damage += amount;
              if (inAutopsy) events.push([l.ms, 'damage', amount]);
            } else if (TEXT_HEALS.has(f[0]!)) {
              const amount = lineAmount(f, blockLength);
              const effective = Math.max(0, amount - lineAmount(f, blockLength, 2));
              heal += effective;
              if (inAutopsy && amount > 0) events.push([l.ms, 'heal', effective]);
            }
          }
          expect([d.damageTakenInWindow, d.healingReceivedInWindow]).toEqual([damage, heal]);
          // In time order; after the killing blow only what shares its millisecond stays.
          events.reverse();
          events.sort((a, b) => a[0] - b[0]);
          const kill = events.map((e) => e[1]).lastIndexOf('damage');
          if (kill >= 0) while (events.length > kill + 1 && events.at(-1)![0] > events[kill]![0]) events.pop();
          const got = d.autopsy.events;
          expect(got.map((e) => [e.kind, e.amount])).toEqual(events.map((e) => [e[1], e[2]]));
          got.forEach((e, j) => expect(close(e.ms, events[j]![0])).toBe(true));

          // The autopsy ends at its killing blow (or the death) with 0 HP.
          const last = d.autopsy.hp.at(-1)!;
          expect(last.hp).toBe(0);
          expect(last.ms).toBe(d.autopsy.endMs);
          expect(close(d.autopsy.endMs!, kill >= 0 ? events[kill]![0] : t.ms)).toBe(true);
          expect(d.autopsy.startMs).toBe(d.autopsy.endMs! - 8000);
          for (const p of d.autopsy.hp) expect(p.ms >= d.autopsy.endMs! - 8000 - 1e-6 && p.ms <= d.autopsy.endMs!).toBe(true);
        });
      }
    }, SLOW_MS);

    it.each(mine(undated).map((f) => [label(f), f]))('%s, whose stamps have no year', async (_name, file) => {
      const bytes = realBytes(file);
      const store = await sharedStore(file, () => bytes);
      const lines = textLines(bytes);
      const byLine = new Map(lines.map((l) => [l.line, l]));
      const specs = lastSpecs(lines);
      const value = measureDeathRecap({ store, segments: [], spellTable: TABLE, range: { start: 0, end: store.count } });
      expect(JSON.parse(JSON.stringify(value))).toStrictEqual(value);
      const expected = textDeaths(lines, byLine, 0, store.count, blockLengthOf(lines));
      expect(value.deaths.length).toBe(expected.length);
      value.deaths.forEach((d, k) => {
        checkCommon(d, expected[k]!, store, specs);
        expect(d).toMatchObject({
          tsMs: null, hpEnteringWindowPct: null, timeFromHealthyMs: null, deathPace: 'unknown', healingReceivedInWindow: null,
          damageTakenInWindow: null, pressed: null, availableUnused: null,
          autopsy: { startMs: null, endMs: null, hp: [], events: [], defensives: [], debuffs: [], markers: [] },
        });
        for (const x of d.defensives) expect([x.usedInWindow, x.lastUsedSecBeforeDeath, x.activeAtDeath, x.availableAtDeath]).toEqual([null, null, null, null]);
      });
    }, SLOW_MS);
  });
}
