// The meters' kept ranking against the view's plain answer, and the whole-group queries the replay asks on
// every frame against the same questions asked player by player: small cases, then every real log.
import { basename } from 'node:path';
import { describe, expect, it } from 'vitest';
import { realReplay } from '../../analysis/testing/real-replay';
import { REAL_LOG_TIMEOUT_MS, realLogs } from '../../analysis/testing/real-text';
import { compactNumber } from '../../format/run';
import { coreAvailable } from '../../parser/testing';
import { ReplayModelView } from '../../replay';
import { meterWidth } from './feeds';
import { MeterBoard, meterFill, type MeterKind } from './meters';
import { modelOf } from './testing';

const colorOf = (unit: number) => (unit % 2 ? '#ff7c0a' : undefined);

/** What the meter drew from `metersAt` row by row. */
function plainRows(view: ReplayModelView, kind: MeterKind, t: number, display = (n: string) => n) {
  const rows = view.metersAt(t)[kind];
  return rows.map((r) => ({ unitId: r.unitId, name: display(r.name), value: compactNumber(r.value), fill: String(+(meterWidth(r.value, rows[0]!.value) / 100).toFixed(5)) }));
}

const drawn = (rows: readonly { unitId: number; name: string; value: string; fill: string }[]) =>
  rows.map(({ unitId, name, value, fill }) => ({ unitId, name, value, fill }));

/** Every moment forward in `step`, then a few seeks back and forth, each checked against the plain answer. */
function walk(view: ReplayModelView, step: number): number {
  const boards = { dps: new MeterBoard(view, 'dps'), hps: new MeterBoard(view, 'hps') };
  const span = view.lastMs - view.firstMs;
  const moments: number[] = [];
  for (let t = view.firstMs - 2000; t <= view.lastMs + 2000; t += step) moments.push(t);
  for (const share of [0.9, 0.1, 0.5, 0, 1, 0.3]) moments.push(view.firstMs + span * share);
  for (const t of moments) {
    for (const kind of ['dps', 'hps'] as const) expect(drawn(boards[kind].at(t, (n) => n, colorOf)), `${kind} at ${t}`).toEqual(plainRows(view, kind, t));
  }
  return moments.length;
}

describe('MeterBoard', () => {
  const units = [1, 2, 3, 4].map((unitId) => ({ unitId, name: `P${unitId}-Realm`, isPlayer: true }));
  const view = () =>
    new ReplayModelView(modelOf({
      units: [...units, { unitId: 9, name: 'Boss', isPlayer: false }],
      timeline: { bucketMs: 1000, startMs: 0, dmgDone: [], dmgTaken: [], healDone: [], healTaken: [] },
      // Ties (1 and 2 at 1 s), a player with nothing done until 3 s, one passing another, an enemy never shown.
      dmgDoneByUnit: new Map([[1, [100, 0, 0, 500]], [2, [100, 50, 0, 0]], [3, [0, 0, 0, 900]], [4, [0]], [9, [5000]]]),
      healDoneByUnit: new Map([[4, [0, 10, 0]]]),
    }));

  it('draws what the plain ranking draws, ties in the players’ order, forward and after seeks', () => {
    expect(walk(view(), 250)).toBeGreaterThan(20);
    const board = new MeterBoard(view(), 'dps');
    expect(board.at(1500, (n) => n, colorOf).map((r) => r.unitId)).toEqual([2, 1]);
    expect(board.at(999, (n) => n, colorOf).map((r) => r.unitId)).toEqual([1, 2]);
    expect(board.at(3000, (n) => n, colorOf).map((r) => [r.unitId, r.color, r.nameColor !== null])).toEqual([[3, '#ff7c0a', true], [1, '#ff7c0a', true], [2, undefined, false]]);
  });

  it('hands back the same list while nothing drawn moves, and a new row only where one did', () => {
    const board = new MeterBoard(view(), 'dps');
    const a = board.at(3000, (n) => n, colorOf);
    expect(board.at(3001, (n) => n, colorOf)).toBe(a);
    // Later the values fall as the time grows: each row is new, in the same places.
    const b = board.at(9000, (n) => n, colorOf);
    expect(b).not.toBe(a);
    expect(b.map((r) => r.unitId)).toEqual(a.map((r) => r.unitId));
    // The top place's bar stays full: only its value text moved.
    expect(b[0]!.fill).toBe('1');
    expect(a[0]!.fill).toBe('1');
    // A new name (an alias turned on) is a new row.
    const c = board.at(9000, (n) => `~${n}`, colorOf);
    expect(c.map((r) => r.name)).toEqual(b.map((r) => `~${r.name}`));
  });

  it.each([
    [50, 100, '0.5'], [1, 3, '0.33333'], [0, 100, '0'], [5, 0, '0'], [NaN, 1, '0'], [2, 1, '1'],
  ])('a bar of %d against %d fills %s', (value, top, fill) => expect(meterFill(value, top)).toBe(fill));

  it('the whole-group queries answer as the players one by one do', () => {
    const v = new ReplayModelView(modelOf({
      units,
      aurasByUnit: new Map([
        [1, [{ spellId: 60, auraType: 'DEBUFF', sourceUnit: 0, appliedMs: 0, startMs: 0, endMs: 2000, stacks: 1 }]],
        [2, [{ spellId: 62, auraType: 'DEBUFF', sourceUnit: 0, appliedMs: 500, startMs: 500, endMs: Infinity, stacks: 1 },
          { spellId: 61, auraType: 'BUFF', sourceUnit: 0, appliedMs: 600, startMs: 600, endMs: 700, stacks: 1 }]],
      ]),
      dispellableBySpell: new Map([[60, ['magic']], [61, ['curse']], [62, ['poison', 'magic']]]),
      powerByUnit: new Map([[3, new Map([[0, [{ ms: 400, current: 1, max: 2 }]]])]]),
    }));
    expect([...v.dispellableCategoriesAt(650)]).toEqual(['magic', 'poison']);
    expect([...v.dispellableCategoriesAt(2000)]).toEqual(['poison', 'magic']);
    expect([v.powerRowsAt(399), v.powerRowsAt(400)]).toEqual([0, 1]);
  });
});

const logs = [...realLogs('mplus-df-10.1-dated'), ...realLogs('raid-manaforge-2026')];
const skip = logs.length === 0 ? 'real logs not found' : !coreAvailable() ? 'the wasm parser is not built' : '';
if (skip) console.warn(`skipping the meters and group queries on real logs: ${skip}`);

describe.skipIf(skip !== '')(`meters and group queries on real logs${skip ? ` (skipped: ${skip})` : ''}`, () => {
  it.each(logs.map((f) => [basename(f), f]))(
    '%s',
    async (_name, file) => {
      const { view } = await realReplay(file);
      if (!Number.isFinite(view.firstMs)) return;
      walk(view, 700);
      // The group queries against each player asked alone.
      for (let t = view.firstMs; t <= view.lastMs; t += 1300) {
        const cats = new Set<string>();
        let rows = 0;
        for (const u of view.players()) {
          for (const a of view.aurasAt(u.unitId, t)) if (a.auraType === 'DEBUFF') for (const c of view.dispelCategoriesOf(a.spellId)) cats.add(c);
          rows = Math.max(rows, (view.powerAt(u.unitId, t) ?? []).length);
        }
        expect(view.dispellableCategoriesAt(t), `dispellable at ${t}`).toEqual(cats);
        expect(view.powerRowsAt(t), `power rows at ${t}`).toBe(rows);
      }
    },
    REAL_LOG_TIMEOUT_MS,
  );
});
