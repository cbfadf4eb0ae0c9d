import { describe, expect, it } from 'vitest';
import {
  aura, castFailed, castStart, castSuccess, died, enemy, header, interrupt, lines, player, spellDamage, withoutYear,
} from '../analytics/fixture-lines';
import { storeOf, usingRealParser } from '../analytics/test-store';
import type { EventStore } from '../analytics/types';
import { ReplayTracks } from './tracks';

const p1 = player(1, 'Alpha-Realm');
const p2 = player(2, 'Beta-Realm');
const e1 = enemy(1);

/** Tracks of a fixture with times relative to its first record, and units named by GUID. */
function tracksOf(text: string, range?: { start?: number; end?: number }) {
  const store = storeOf(text);
  const t0 = store.ts[0]!;
  const tracks = ReplayTracks.build(store, range);
  const rel = (ms: number) => (Number.isFinite(ms) ? ms - t0 : ms);
  const unit = (u: { guid: string }) => store.internIdOf(u.guid);
  const auras = (u: { guid: string }) =>
    (tracks.aurasByUnit.get(unit(u)) ?? []).map((a) => ({ ...a, appliedMs: rel(a.appliedMs), startMs: rel(a.startMs), endMs: rel(a.endMs) }));
  const casts = (u: { guid: string }) =>
    (tracks.castsByUnit.get(unit(u)) ?? []).map((c) => ({ ...c, startMs: rel(c.startMs), endMs: rel(c.endMs) }));
  return { store, tracks, auras, casts, unit };
}

describe.skipIf(!usingRealParser())('ReplayTracks.build', () => {
  describe('aura stretches', () => {
    it.each([
      [
        'applied and removed',
        [aura(100, 'SPELL_AURA_APPLIED', p2, p1, 10), aura(600, 'SPELL_AURA_REMOVED', p2, p1, 10)],
        [[100, 100, 600, 1]],
      ],
      [
        'applied twice without a removal: the first ends at the second',
        [aura(100, 'SPELL_AURA_APPLIED', p2, p1, 10), aura(300, 'SPELL_AURA_APPLIED', p2, p1, 10)],
        [[100, 100, 300, 1], [300, 300, Infinity, 1]],
      ],
      [
        'two doses: stacks 1, 2, 3 under one application',
        [
          aura(100, 'SPELL_AURA_APPLIED', p2, p1, 10),
          aura(200, 'SPELL_AURA_APPLIED_DOSE', p2, p1, 10),
          aura(300, 'SPELL_AURA_APPLIED_DOSE', p2, p1, 10, 'BUFF', 3),
          aura(400, 'SPELL_AURA_REMOVED_DOSE', p2, p1, 10),
          aura(500, 'SPELL_AURA_BROKEN', p2, p1, 10),
        ],
        [[100, 100, 200, 1], [100, 200, 300, 2], [100, 300, 400, 3], [100, 400, 500, 2]],
      ],
      ['a dose on an aura never applied is ignored', [aura(200, 'SPELL_AURA_APPLIED_DOSE', p2, p1, 10)], []],
      ['a removal without an application is ignored', [aura(200, 'SPELL_AURA_REMOVED', p2, p1, 10)], []],
      [
        'a refresh changes nothing; broken by a spell closes',
        [
          aura(100, 'SPELL_AURA_APPLIED', p2, p1, 10),
          aura(200, 'SPELL_AURA_REFRESH', p2, p1, 10),
          aura(700, 'SPELL_AURA_BROKEN_SPELL', p2, p1, 10),
        ],
        [[100, 100, 700, 1]],
      ],
    ])('%s', (_name, ls, expected) => {
      const { auras } = tracksOf(lines(header(0), ...ls));
      expect(auras(p1).map((a) => [a.appliedMs, a.startMs, a.endMs, a.stacks])).toEqual(expected);
    });

    it('records the spell, the source and the aura type, "other" for anything but BUFF and DEBUFF', () => {
      const { auras, unit } = tracksOf(lines(
        header(0),
        aura(100, 'SPELL_AURA_APPLIED', e1, p1, 20, 'DEBUFF'),
        aura(150, 'SPELL_AURA_APPLIED', null, p1, 30, 'WEIRD'),
        aura(200, 'SPELL_AURA_REMOVED', e1, p1, 20, 'DEBUFF'),
      ));
      expect(auras(p1)).toEqual([
        { spellId: 20, auraType: 'DEBUFF', sourceUnit: unit(e1), appliedMs: 100, startMs: 100, endMs: 200, stacks: 1 },
        { spellId: 30, auraType: 'other', sourceUnit: 0, appliedMs: 150, startMs: 150, endMs: Infinity, stacks: 1 },
      ]);
    });
  });

  describe('cast records', () => {
    const rec = (c: { spellId: number; startMs: number; endMs: number; result: string; instant: boolean }) =>
      [c.spellId, c.startMs, c.endMs, c.result, c.instant];

    it.each([
      ['start and success', [castStart(100, p1, 5), castSuccess(1600, p1, 5)], [[5, 100, 1600, 'success', false]]],
      ['an instant', [castSuccess(100, p1, 5)], [[5, 100, 100, 'success', true]]],
      [
        'start, start again, success: one record from the second start',
        [castStart(100, p1, 5), castStart(400, p1, 5), castSuccess(1900, p1, 5)],
        [[5, 400, 1900, 'success', false]],
      ],
      ['start then failed', [castStart(100, p1, 5), castFailed(300, p1, 5)], [[5, 100, 300, 'failed', false]]],
      ['a failure without a start is ignored', [castFailed(300, p1, 5)], []],
      [
        'a death cancels every open cast of the unit',
        [castStart(100, p1, 5), castStart(150, p1, 6), died(300, p1)],
        [[5, 100, 300, 'cancelled', false], [6, 150, 300, 'cancelled', false]],
      ],
      [
        'Feign Death cancels nothing',
        [castStart(100, p1, 5), died(300, p1, { unconscious: 1 }), castSuccess(900, p1, 5)],
        [[5, 100, 900, 'success', false]],
      ],
      [
        'still open 40 s after its start: cut at 15 s, in progress',
        [castStart(100, p1, 5), spellDamage(40_100, e1, p2, 1, 1)],
        [[5, 100, 15_100, 'in-progress', false]],
      ],
      [
        'started 5 s before the last record: ends there',
        [castStart(100, p1, 5), spellDamage(5_100, e1, p2, 1, 1)],
        [[5, 100, 5_100, 'in-progress', false]],
      ],
    ])('%s', (_name, ls, expected) => {
      const { casts } = tracksOf(lines(header(0), ...ls));
      expect(casts(p1).map(rec)).toEqual(expected);
    });

    it('an interrupt closes the interrupted spell\'s cast and names its source', () => {
      const { casts, unit } = tracksOf(lines(
        header(0),
        castStart(100, e1, 777, p1),
        interrupt(900, p1, e1, 1766, 777),
        interrupt(950, p1, e1, 1766, 777),
      ));
      expect(casts(e1)).toEqual([
        { spellId: 777, targetUnit: unit(p1), startMs: 100, endMs: 900, result: 'interrupted', instant: false, interruptedBy: unit(p1) },
      ]);
    });

    it('targets: 0 for none and for the caster itself; the start\'s target stays', () => {
      const { casts, unit } = tracksOf(lines(
        header(0),
        castSuccess(100, p1, 1, p1),
        castSuccess(200, p1, 2),
        castSuccess(300, p1, 3, e1),
        castStart(400, p1, 4, e1),
        castSuccess(900, p1, 4, p2),
      ));
      expect(casts(p1).map((c) => [c.spellId, c.targetUnit])).toEqual([[1, 0], [2, 0], [3, unit(e1)], [4, unit(e1)]]);
    });

    it('sorts by start, equal starts in the order produced', () => {
      const { casts } = tracksOf(lines(
        header(0),
        castStart(100, p1, 5),
        castSuccess(200, p1, 6),
        castSuccess(200, p1, 7),
        castSuccess(900, p1, 5),
      ));
      expect(casts(p1).map((c) => [c.spellId, c.startMs])).toEqual([[5, 100], [6, 200], [7, 200]]);
    });

    it.each([
      ['10 instants 300 ms apart: the spell goes, its cast-time casts too', 10, []],
      ['5 such instants: kept', 5, [9, 9, 9, 9, 9]],
    ])('spam filter: %s', (_name, n, expected) => {
      const spam = Array.from({ length: n }, (_, k) => castSuccess(1000 + 300 * k, p1, 9));
      const { casts } = tracksOf(lines(header(0), castStart(100, p1, 9), castSuccess(900, p1, 9), ...spam, castSuccess(5000, p1, 4)));
      expect(casts(p1).map((c) => c.spellId)).toEqual([...(n === 5 ? [9] : []), ...expected, 4]);
    });
  });

  it('limits itself to the range; a missing bound is the store\'s edge', () => {
    const text = lines(header(0), aura(100, 'SPELL_AURA_APPLIED', p2, p1, 10), castSuccess(200, p1, 5), aura(300, 'SPELL_AURA_REMOVED', p2, p1, 10));
    expect(tracksOf(text, { start: 2 }).auras(p1)).toEqual([]);
    expect(tracksOf(text, { end: 2 }).auras(p1).map((a) => a.endMs)).toEqual([Infinity]);
    expect(tracksOf(text, { start: 2, end: 3 }).casts(p1).map((c) => c.spellId)).toEqual([5]);
    const empty = tracksOf(text, { start: 3, end: 1 });
    expect([empty.tracks.aurasByUnit.size, empty.tracks.castsByUnit.size, empty.tracks.hp.byUnit.size]).toEqual([0, 0, 0]);
  });

  it('gives the range\'s HP timeline', () => {
    const { tracks, unit, store } = tracksOf(lines(header(0), spellDamage(100, e1, p1, 1, 10, { hp: 900 }), spellDamage(200, e1, p1, 1, 10, { hp: 800 })), { start: 2 });
    expect(tracks.hp.unit(unit(p1))!.samples.map((s) => [s.ms - store.ts[0]!, s.currentHp])).toEqual([[200, 800]]);
  });

  it('keeps map order to the first record of each unit', () => {
    const { tracks, unit } = tracksOf(lines(header(0), castSuccess(100, p2, 1), castSuccess(200, p1, 1), castSuccess(300, p2, 1)));
    expect([...tracks.castsByUnit.keys()]).toEqual([unit(p2), unit(p1)]);
  });

  it('is empty, without error, on a log without times', () => {
    const text = lines(
      header(0),
      aura(100, 'SPELL_AURA_APPLIED', p2, p1, 10),
      castStart(200, p1, 5),
      spellDamage(300, e1, p1, 1, 10, { hp: 900 }),
      castSuccess(400, p1, 6),
    );
    const store: EventStore = storeOf(withoutYear(text));
    const tracks = ReplayTracks.build(store);
    expect([tracks.aurasByUnit.size, tracks.castsByUnit.size, tracks.hp.byUnit.size]).toEqual([0, 0, 0]);
  });
});
