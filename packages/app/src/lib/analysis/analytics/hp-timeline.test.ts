// Hit point timelines: players' columns are filled when built, other units' read from the store when
// first asked; both must give what the log's own lines say.
import { describe, expect, it } from 'vitest';
import { DAMAGE_EVENTS, HEAL_EVENTS } from '../store';
import { enemy, header, heal, lines, player, spellDamage, swing } from './fixture-lines';
import { buildHpTimeline } from './hp-timeline';
import { storeOf, usingRealParser } from './test-store';
import { REAL_LOG_TIMEOUT_MS, realBytes, realLogs, textLines } from '../testing/real-text';
import type { EventStore } from './types';

const p1 = player(1, 'Alpha-Realm');
const e1 = enemy(1);
const e2 = enemy(2);

/** Each unit's samples as [ms, hp, max] rows, through the columns. */
function rowsOf(store: EventStore, timedOnly = false): Map<string, number[][]> {
  const timeline = buildHpTimeline(store, undefined, { timedOnly });
  const out = new Map<string, number[][]>();
  for (const unit of timeline.byUnit.values()) {
    const t = timeline.track(unit.unitId)!;
    const rows: number[][] = [];
    for (let k = 0; k < t.length; k++) rows.push([t.ms[k]!, t.currentHp[k]!, t.maxHp[k]!]);
    out.set(store.str(unit.unitId), rows);
  }
  return out;
}

describe.skipIf(!usingRealParser())('hit point timeline', () => {
  const store = storeOf(
    lines(
      header(0),
      spellDamage(1000, e1, p1, 1, 10, { hp: 900, maxHp: 1000 }),
      swing(2000, p1, e1, 5, { hp: 4_999_999_000, maxHp: 5_000_000_000 }),
      heal(3000, p1, p1, 2, 50, 0, false, { hp: 950, maxHp: 1000 }),
      spellDamage(4000, p1, e2, 3, 7, { hp: 93, maxHp: 100 }),
      swing(5000, p1, e1, 5, { hp: 4_999_998_000, maxHp: 5_000_000_000 }),
    ),
  );
  const t0 = store.ts[0]!;

  it('gives every unit its samples in record order, players and others alike (values past 32 bits whole)', () => {
    const rows = rowsOf(store);
    const at = (ms: number) => t0 + ms;
    expect(rows).toEqual(
      new Map([
        [p1.guid, [[at(1000), 900, 1000], [at(3000), 950, 1000]]],
        [e1.guid, [[at(2000), 4_999_999_000, 5_000_000_000], [at(5000), 4_999_998_000, 5_000_000_000]]],
        [e2.guid, [[at(4000), 93, 100]]],
      ]),
    );
  });

  it("keeps an enemy's first and last times and density without reading its columns", () => {
    const timeline = buildHpTimeline(store);
    const unit = [...timeline.byUnit.values()].find((u) => store.str(u.unitId) === e1.guid)!;
    expect([unit.firstMs - t0, unit.lastMs - t0, unit.sampleDensity]).toEqual([2000, 5000, 2 / 3]);
    expect(unit.samples).toEqual([
      { ms: t0 + 2000, currentHp: 4_999_999_000, maxHp: 5_000_000_000 },
      { ms: t0 + 5000, currentHp: 4_999_998_000, maxHp: 5_000_000_000 },
    ]);
    expect(Array.from(timeline.sampleIndices(unit.unitId))).toEqual([2, 5]);
    expect(timeline.hpAt(unit.unitId, t0 + 4999)?.currentHp).toBe(4_999_999_000);
  });

  it('keeps a player’s hit points past 32 bits whole, beside players within them', () => {
    const p2 = player(2, 'Beta-Realm');
    const wide = storeOf(
      lines(
        header(0),
        spellDamage(1000, e1, p1, 1, 10, { hp: 900, maxHp: 1000 }),
        spellDamage(2000, e1, p2, 1, 10, { hp: 4_999_999_000, maxHp: 5_000_000_000 }),
        heal(3000, p2, p1, 2, 50, 0, false, { hp: 4_294_967_295, maxHp: 4_294_967_296 }),
      ),
    );
    const w0 = wide.ts[0]!;
    expect(rowsOf(wide)).toEqual(
      new Map([
        [p1.guid, [[w0 + 1000, 900, 1000], [w0 + 3000, 4_294_967_295, 4_294_967_296]]],
        [p2.guid, [[w0 + 2000, 4_999_999_000, 5_000_000_000]]],
      ]),
    );
  });

  it('finds other units’ samples when first asked, after the players’, whichever is asked first', () => {
    const timeline = buildHpTimeline(store);
    const ids = new Map([...timeline.byUnit.keys()].map((u) => [store.str(u), u]));
    // e2 before e1: both come from the one later search.
    expect(Array.from(timeline.sampleIndices(ids.get(e2.guid)!))).toEqual([4]);
    expect(Array.from(timeline.sampleIndices(ids.get(e1.guid)!))).toEqual([2, 5]);
    expect(Array.from(timeline.sampleIndices(ids.get(p1.guid)!))).toEqual([1, 3]);
    expect(timeline.hpAtIndex(ids.get(e1.guid)!, 4)?.currentHp).toBe(4_999_999_000);
    expect(timeline.unit(ids.get(e2.guid)!)?.samples).toEqual([{ ms: t0 + 4000, currentHp: 93, maxHp: 100 }]);
  });

  // Records 1–5 are samples (0 is the header): ranges that start or end on a sample, hold one or none.
  it.each([
    ['the whole store', 0, 6],
    ['from the first sample to the last', 1, 6],
    ['starting and ending on samples', 2, 5],
    ['one sample', 3, 4],
    ['the header alone', 0, 1],
    ['empty', 4, 4],
    ['past the end', 6, 9],
  ])('a range (%s) keeps exactly the whole timeline’s samples inside it', (_name, start, end) => {
    const indicesOf = (t: ReturnType<typeof buildHpTimeline>) =>
      new Map([...t.byUnit.keys()].map((u) => [store.str(u), Array.from(t.sampleIndices(u))]));
    const whole = indicesOf(buildHpTimeline(store));
    const expected = new Map(
      [...whole].map(([guid, list]) => [guid, list.filter((i) => i >= start && i < end)] as const).filter(([, list]) => list.length > 0),
    );
    const part = buildHpTimeline(store, { start, end });
    expect(indicesOf(part)).toEqual(expected);
    for (const u of part.byUnit.keys()) {
      const t = part.track(u)!;
      const rows = Array.from(t.index, (i, k) => [t.ms[k], t.currentHp[k], t.maxHp[k], i]);
      const all = buildHpTimeline(store).track(u)!;
      expect(rows).toEqual(Array.from(all.index, (i, k) => [all.ms[k], all.currentHp[k], all.maxHp[k], i]).filter((r) => r[3]! >= start && r[3]! < end));
    }
  });
});

/**
 * The same store seen with `pad` unnamed side values in front of each record's own: the snapshot fields
 * then sit further from the record's first side value (a build keeps near ones as short distances).
 */
function padded(store: EventStore, pad: number): EventStore {
  const offsets = store.sideOffsets;
  const total = offsets[store.count]! + pad * store.count;
  const sideOffsets = new Uint32Array(store.count + 1);
  const sideField = new Uint8Array(total);
  const sideKind = new Uint8Array(total);
  const sideValue = new Int32Array(total);
  // wide values keep their place in the list; only the side index each names moves
  const sideWideAt = Uint32Array.from(store.sideWideAt);
  for (let i = 0; i < store.count; i++) {
    sideOffsets[i] = offsets[i]! + pad * i;
    for (let k = offsets[i]!; k < offsets[i + 1]!; k++) {
      const to = k + pad * (i + 1);
      sideField[to] = store.sideField[k]!;
      sideKind[to] = store.sideKind[k]!;
      sideValue[to] = store.sideValue[k]!;
      const w = store.sideWideAt.indexOf(k);
      if (w >= 0) sideWideAt[w] = to;
    }
  }
  sideOffsets[store.count] = total;
  const views: Record<string, unknown> = { sideOffsets, sideField, sideKind, sideValue, sideWideAt };
  return new Proxy(store, {
    get(target, key) {
      if (typeof key === 'string' && key in views) return views[key];
      const value = Reflect.get(target, key, target) as unknown;
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
}

describe.skipIf(!usingRealParser())('hit point timeline, snapshot fields far into a record', () => {
  const store = storeOf(
    lines(
      header(0),
      spellDamage(1000, e1, p1, 1, 10, { hp: 900, maxHp: 1000 }),
      swing(2000, p1, e1, 5, { hp: 4_999_999_000, maxHp: 5_000_000_000 }),
      heal(3000, p1, p1, 2, 50, 0, false, { hp: 950, maxHp: 1000 }),
    ),
  );
  // 240: the fields just inside a short distance; 300: beyond it, found by searching the record again.
  it.each([0, 240, 300])('gives the same samples with %i side values before each record’s own', (pad) => {
    expect(rowsOf(padded(store, pad))).toEqual(rowsOf(store));
    expect(rowsOf(padded(store, pad)).get(p1.guid)).toEqual([[store.ts[1]!, 900, 1000], [store.ts[3]!, 950, 1000]]);
  });
});

// The advanced block's place in each sampled line: after the spell prefix, or right after the units
// for swings and environmental damage (whose type follows the block). Both melee lines are samples:
// SWING_DAMAGE of the attacker, its landed twin of the target.
const BLOCK_AT = new Map<string, number>([
  ...DAMAGE_EVENTS.map((e): [string, number] => [e, e.startsWith('SWING_') || e === 'ENVIRONMENTAL_DAMAGE' ? 9 : 12]),
  ...HEAL_EVENTS.map((e): [string, number] => [e, 12]),
]);
const whole = (s: string | undefined) => (s !== undefined && /^-?\d+$/.test(s) ? Number(s) : NaN);

describe.skipIf(!usingRealParser())('hit point timeline against the real logs’ text', () => {
  const logs = realLogs('mplus-df-10.1-dated');
  it.skipIf(logs.length === 0)(
    'every unit’s samples are the hit points its lines carry, in line order',
    () => {
      for (const path of logs.slice(0, 2)) {
        const bytes = realBytes(path);
        const expected = new Map<string, number[][]>();
        for (const { ms, fields } of textLines(bytes)) {
          const at = BLOCK_AT.get(fields[0]!);
          if (at === undefined || fields.length < at + 4) continue;
          const [guid, hp, max] = [fields[at]!, whole(fields[at + 2]), whole(fields[at + 3])];
          if (guid === '0000000000000000' || !(hp >= 0 && max > 0)) continue;
          let rows = expected.get(guid);
          if (!rows) expected.set(guid, (rows = []));
          rows.push([ms, hp, max]);
        }
        const got = rowsOf(storeOf(bytes));
        expect(got.size, path).toBe(expected.size);
        for (const [guid, rows] of expected) expect(got.get(guid), `${path} ${guid}`).toEqual(rows);
      }
    },
    REAL_LOG_TIMEOUT_MS,
  );
});
