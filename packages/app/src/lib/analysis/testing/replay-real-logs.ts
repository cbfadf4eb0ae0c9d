// Replay tracks of real logs against the logs' own lines.
import { basename, dirname } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { ColumnarEventStore } from '../store/columnar-event-store';
import { usingRealParser } from '../analytics/test-store';
import { sharedStore } from '../../testing/shared-parse';
import { NIL_GUID, REAL_LOG_TIMEOUT_MS, realBytes, realLogs, textLines } from '../testing/real-text';
import { buildHpTimeline } from '../analytics/hp-timeline';
import { DAMAGE_EVENTS, HEAL_EVENTS } from '../store';
import { ReplayTracks } from '../replay/tracks';

const SLOW_MS = REAL_LOG_TIMEOUT_MS;

const timed = [...realLogs('raid-manaforge-2026'), ...realLogs('mplus-df-10.1-dated')];
const undated = realLogs('mplus-df-10.1');
const skip = timed.length === 0 ? 'real logs not found' : !usingRealParser() ? 'the wasm parser is not built' : '';

// The HP timeline rows read four logs the other rows read as well: those are parsed once and kept.
const reread = new Set([...timed.slice(0, 2), ...undated.slice(0, 2)]);
const kept = new Map<string, ColumnarEventStore>();
async function storeFor(file: string, bytes?: Uint8Array) {
  let store = kept.get(file);
  if (!store) {
    store = await sharedStore(file, () => bytes ?? realBytes(file));
    if (reread.has(file)) kept.set(file, store);
  }
  return store;
}

/**
 * Spells some caster repeats as rapid instants in these logs, which the spam filter drops for that
 * caster: Commander of the Dead, Soul Fragment, Pistol Shot, Tranquility, Spirit Link Totem, Arcane
 * Ichor (the raid pulls); Final Stand, Upheaval, Frenzy (the keys).
 */
const SPAMMED = new Set([390264, 1223412, 185763, 157982, 325174, 1243771, 204079, 259718, 272790]);

const bump = <K>(m: Map<K, number[]>, k: K, v: number) => {
  const list = m.get(k);
  if (list) list.push(v);
  else m.set(k, [v]);
};

/** This module's checks on the real logs of one folder, for one test file each: the folders' files run side by side. */
export function describeReplayTracksOn(folder: string): void {
  const mine = (files: string[]) => files.filter((f) => basename(dirname(f)) === folder);
  describe.skipIf(skip !== '')(`replay tracks of real logs of ${folder}${skip ? ` (skipped: ${skip})` : ''}`, () => {
    it.each(mine(timed).map((f) => [basename(f), f]))('%s', async (_name, file) => {
      const bytes = realBytes(file);
      const store = await storeFor(file, bytes);
      const tracks = ReplayTracks.build(store);
      // From the text: application times per target and spell, success casts per caster and spell.
      const applied = new Map<string, number[]>();
      const successes = new Map<string, number[]>();
      for (const { ms, fields: f } of textLines(bytes)) {
        if (f[0] === 'SPELL_AURA_APPLIED' && f[5] !== NIL_GUID) bump(applied, `${f[5]}|${f[9]}`, ms);
        else if (f[0] === 'SPELL_CAST_SUCCESS' && f[1] !== NIL_GUID) bump(successes, `${f[1]}|${f[9]}`, ms);
      }

      const gotApplied = new Map<string, number[]>();
      for (const [unit, list] of tracks.aurasByUnit) {
        // An application's first stretch: one stack from the application on (a dose in the same
        // millisecond starts the next stretch there too, with two stacks).
        for (const a of list) if (a.startMs === a.appliedMs && a.stacks === 1) bump(gotApplied, `${store.str(unit)}|${a.spellId}`, a.appliedMs);
        // Sorted by start.
        for (let k = 1; k < list.length; k++) expect(list[k]!.startMs).toBeGreaterThanOrEqual(list[k - 1]!.startMs);
      }
      const gotSuccesses = new Map<string, number[]>();
      const droppedSpells = new Set<number>();
      for (const [unit, list] of tracks.castsByUnit) {
        for (const c of list) if (c.result === 'success') bump(gotSuccesses, `${store.str(unit)}|${c.spellId}`, c.endMs);
      }
      expect([...gotApplied.keys()].sort()).toEqual([...applied.keys()].sort());
      for (const [key, times] of applied) {
        const got = gotApplied.get(key)!.sort((a, b) => a - b);
        expect(got.length, key).toBe(times.length);
        times.sort((a, b) => a - b).forEach((t, k) => expect(Math.abs(got[k]! - t), key).toBeLessThan(0.01));
      }
      for (const [key, times] of successes) {
        const spell = Number(key.split('|')[1]);
        const got = gotSuccesses.get(key) ?? [];
        if (got.length === 0 && SPAMMED.has(spell)) {
          droppedSpells.add(spell);
          continue;
        }
        expect(got.length, key).toBe(times.length);
      }
      expect([...gotSuccesses.keys()].every((k) => successes.has(k))).toBe(true);
      for (const spell of droppedSpells) expect(SPAMMED.has(spell)).toBe(true);
    }, SLOW_MS);

    it.each(mine([...reread]).map((f) => [basename(f), f]))(
      'the HP timeline of %s holds every advanced snapshot of a damage or heal record',
      async (_name, file) => {
        const store = await storeFor(file);
        const kinds = store.eventTypeIds([...DAMAGE_EVENTS, ...HEAL_EVENTS]);
        const expected = new Map<number, [number, number, number][]>();
        for (let i = 0; i < store.count; i++) {
          if (!kinds.has(store.eventType[i]!)) continue;
          const snap = store.advancedSnapshot(i);
          if (!snap) continue;
          const list = expected.get(snap.unitId) ?? [];
          list.push([i, snap.currentHp, snap.maxHp]);
          expected.set(snap.unitId, list);
        }
        const timeline = buildHpTimeline(store);
        expect([...timeline.byUnit.keys()]).toEqual([...expected.keys()]);
        for (const [unit, list] of expected) {
          const got = timeline.unit(unit)!.samples.map((s, k) => [timeline.sampleIndices(unit)[k], s.currentHp, s.maxHp]);
          expect(got).toEqual(list);
        }
      },
      SLOW_MS,
    );

    it.each(mine(undated).map((f) => [basename(f), f]))('is empty on %s, whose stamps have no year', async (_name, file) => {
      const tracks = ReplayTracks.build(await storeFor(file));
      expect([tracks.aurasByUnit.size, tracks.castsByUnit.size, tracks.hp.byUnit.size]).toEqual([0, 0, 0]);
    }, SLOW_MS);
  });
}
