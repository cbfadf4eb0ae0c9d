import { describe, expect, it } from 'vitest';
import { ReplayModelView } from '../../replay';
import { cardOrder, feedStatus, filterList, hiddenGroupCount, kickFlag, killFeed, laneStatus, toggleGroup } from './feeds';
import { castOf, modelOf } from './testing';

describe('card order', () => {
  it('tank, healer, dps, then others and none; then name', () => {
    const u = (name: string, role?: 'tank' | 'healer' | 'dps') => ({ unitId: 0, name, isPlayer: true, ...(role ? { role } : {}) });
    const order = cardOrder([u('Zed', 'dps'), u('Bo'), u('Amy', 'dps'), u('Hal', 'healer'), u('Tom', 'tank'), u('Al')]);
    expect(order.map((x) => x.name)).toEqual(['Tom', 'Hal', 'Amy', 'Zed', 'Al', 'Bo']);
  });
});

describe('kick flag', () => {
  const at = (c: Parameters<typeof castOf>[0]) => [{ unit: 9, cast: castOf(c), key: '9:0' }];
  it.each([
    ['interruptible cast in progress', at({ startMs: 0, endMs: 2000, interruptible: true }), 1000, true],
    ['a cast that ends interrupted, in progress', at({ startMs: 0, endMs: 2000, result: 'interrupted' }), 1000, true],
    ['exactly at its end', at({ startMs: 0, endMs: 2000, interruptible: true }), 2000, false],
    ['not interruptible', at({ startMs: 0, endMs: 2000 }), 1000, false],
    ['nothing around', [], 1000, false],
  ])('%s → %s', (_n, around, t, expected) => {
    expect(kickFlag(around, t)).toBe(expected);
  });
});

describe('cast statuses', () => {
  const view = new ReplayModelView(modelOf({ units: [{ unitId: 1, name: 'Kicky', isPlayer: true }] }));
  it.each([
    ['in progress', castOf({ startMs: 0, endMs: 2000 }), 500, { kind: 'progress', fraction: 0.25 }],
    ['interrupted by a named player', castOf({ startMs: 0, endMs: 2000, result: 'interrupted', interruptedBy: 1 }), 2500, { kind: 'interrupted', by: 'Kicky', byUnit: 1 }],
    ['interrupted by nobody known', castOf({ startMs: 0, endMs: 2000, result: 'interrupted', interruptedBy: 77 }), 2500, { kind: 'interrupted' }],
    ['went off', castOf({ startMs: 0, endMs: 2000 }), 2000, { kind: 'success' }],
    ['failed', castOf({ startMs: 0, endMs: 2000, result: 'failed' }), 2000, { kind: 'other', text: 'failed' }],
  ])('lane: %s', (_n, c, t, expected) => {
    expect(laneStatus(view, c, t)).toEqual(expected);
  });

  it.each([
    ['interruptible in progress', castOf({ startMs: 0, endMs: 1000, interruptible: true }), 250, { kind: 'progress', fraction: 0.25, interruptible: true }],
    ['interrupted', castOf({ startMs: 0, endMs: 1000, result: 'interrupted' }), 1000, { kind: 'interrupted' }],
    ['interruptible success → went off', castOf({ startMs: 0, endMs: 1000, interruptible: true }), 1000, { kind: 'went-off' }],
    ['plain success → completed', castOf({ startMs: 0, endMs: 1000 }), 1000, { kind: 'completed' }],
    ['zero-length cast at its start', castOf({ startMs: 0, endMs: 0, instant: false, result: 'in-progress' }), 0, { kind: 'progress', fraction: 0, interruptible: false }],
  ])('feed: %s', (_n, c, t, expected) => {
    expect(feedStatus(c, t)).toEqual(expected);
  });
});

describe('kill feed', () => {
  const deaths = Array.from({ length: 10 }, (_, k) => ({ ms: 1000 + k * 1000, unitId: k, name: `U${k}`, isPlayer: k % 2 === 0 }));
  const view = new ReplayModelView(modelOf({ firstMs: 1000, lastMs: 20_000, deaths }));

  it('no death at exactly firstMs; enemies listed too; the last 8 with rising opacity', () => {
    expect(killFeed(view, 1000)).toEqual([]);
    const two = killFeed(view, 3000);
    expect(two.map((r) => [r.death.name, r.death.isPlayer, r.opacity])).toEqual([['U1', false, 0.925], ['U2', true, 1]]);
    const all = killFeed(view, 20_000);
    expect(all.map((r) => r.death.name)).toEqual(['U2', 'U3', 'U4', 'U5', 'U6', 'U7', 'U8', 'U9']);
    expect(all[0]!.opacity).toBeCloseTo(0.85 + 0.15 / 8);
  });
});

describe('row keys', () => {
  // Logs do write the same cast, or the same death, twice in one millisecond.
  const twin = () => castOf({ startMs: 1000, endMs: 1000, spellId: 274213, interruptible: true });
  const view = new ReplayModelView(modelOf({
    units: [{ unitId: 5, name: 'Zancha', isPlayer: false }],
    castsByUnit: new Map([[5, [twin(), twin(), castOf({ startMs: 1500, endMs: 2500, interruptible: true })]]]),
    deaths: [{ ms: 1200, unitId: 6, name: 'Add', isPlayer: false }, { ms: 1200, unitId: 6, name: 'Add', isPlayer: false }],
  }));

  it.each([1000, 1001, 2000, 3000])('identical casts and deaths keep distinct keys at %i ms', (t) => {
    const keys = (list: { key: unknown }[]) => new Set(list.map((r) => r.key)).size === list.length;
    expect(keys(view.enemyCastFeed(t))).toBe(true);
    expect(keys(view.enemyCastsAround(t))).toBe(true);
    expect(keys(killFeed(view, t))).toBe(true);
  });

  it('the twins are both shown, in the feed and the lane', () => {
    expect(view.enemyCastFeed(2000).filter((c) => c.cast.startMs === 1000)).toHaveLength(2);
    expect(view.enemyCastsAround(2000).filter((c) => c.cast.startMs === 1000)).toHaveLength(2);
    expect(killFeed(view, 2000)).toHaveLength(2);
  });
});

describe('journal filter', () => {
  const groups = [
    { id: 10, name: 'Fireball', ids: [10, 11] },
    { id: 20, name: 'Frost Nova', ids: [20] },
    { id: 30, name: 'Heal', ids: [30] },
  ];

  it('nothing hidden: no count; the list in its own order', () => {
    expect(hiddenGroupCount(groups, new Set())).toBe(0);
    expect(filterList(groups, new Set(), '').map((g) => g.id)).toEqual([10, 20, 30]);
  });

  it('search is trimmed and case-free; hidden groups come first', () => {
    const hidden = new Set([20]);
    expect(filterList(groups, hidden, '  F ').map((g) => g.id)).toEqual([20, 10]);
    expect(filterList(groups, hidden, 'zzz')).toEqual([]);
    expect(hiddenGroupCount(groups, hidden)).toBe(1);
  });

  it('toggling hides every id of a group, and shows them all when its first id is hidden', () => {
    const hidden = toggleGroup(groups[0]!, [30]);
    expect(hidden.sort()).toEqual([10, 11, 30]);
    expect(toggleGroup(groups[0]!, [10, 30])).toEqual([30]);
  });
});
