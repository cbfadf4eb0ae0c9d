// The melee rule: which SWING_DAMAGE lines a landed twin already carries, and what that makes of the
// damage sums, the pet owners, the HP samples and the killing blow, on small logs shaped like real ones.
import { describe, expect, it } from 'vitest';
import { AnalysisCache } from './analysis-cache';
import type { DamageDoneValue } from './damage-done';
import type { DamageTakenValue } from './damage-taken';
import { measureDeathRecap } from './death-recap';
import { died, enemy, header, lines, pet, player, spellDamage, swing, swingAttacker, withoutYear } from './fixture-lines';
import { createRegistry } from './list';
import { meleeEdges, meleeTwins, TWIN_MAX_MS, TWIN_MAX_RECORDS, type MeleeRuleStore } from './melee';
import type { TankMeleeValue } from './tank-melee';
import { storeOf, usingRealParser } from './test-store';
import type { AnalyticsContext, EventStore } from './types';

const SWING = 1;
const LANDED = 2;
const OTHER = 3;

/** [type, source, target, amount, ms, absorbed, base amount] per record; the last two may be missing. */
type Row = [number, number, number, number, number, (number | null)?, (number | null)?];

function fakeStore(rows: Row[]): MeleeRuleStore {
  return {
    count: rows.length,
    eventType: rows.map((r) => r[0]),
    sourceGuid: rows.map((r) => r[1]),
    targetGuid: rows.map((r) => r[2]),
    amount: rows.map((r) => r[3]),
    ts: rows.map((r) => r[4]),
    eventTypeId: (name) => (name === 'SWING_DAMAGE' ? SWING : name === 'SWING_DAMAGE_LANDED' ? LANDED : null),
    detailNumber: (i, field) => (field === 'absorbed' ? rows[i]![5] : field === 'rawAmount' ? rows[i]![6] : null) ?? null,
  };
}

const twinsOf = (rows: Row[]) => [...meleeTwins(fakeStore(rows))].flatMap((x, i) => (x === 1 ? [i] : []));
const filler = (n: number, ms: number): Row[] => Array.from({ length: n }, () => [OTHER, 0, 0, 0, ms]);

describe('meleeTwins', () => {
  it.each<[string, Row[], number[]]>([
    ['the landed line after the attacker line', [[SWING, 7, 9, 500, 0], [LANDED, 7, 9, 500, 20]], [0]],
    ['the landed line first (a pet, 2 ms earlier)', [[LANDED, 7, 9, 174, 100], [SWING, 7, 9, 174, 102]], [1]],
    ['an attacker line alone (no landed lines in the log)', [[SWING, 7, 9, 60319, 0], [SWING, 7, 9, 59864, 2000]], []],
    ['a landed line alone', [[LANDED, 7, 9, 500, 0]], []],
    ['another amount', [[SWING, 7, 9, 500, 0], [LANDED, 7, 9, 501, 0]], []],
    ['another target', [[SWING, 7, 9, 500, 0], [LANDED, 7, 8, 500, 0]], []],
    ['another attacker', [[SWING, 7, 9, 500, 0], [LANDED, 6, 9, 500, 0]], []],
    ['too far apart in time', [[SWING, 7, 9, 500, 0], [LANDED, 7, 9, 500, TWIN_MAX_MS + 1]], []],
    ['at the time limit', [[SWING, 7, 9, 500, 0], [LANDED, 7, 9, 500, TWIN_MAX_MS]], [0]],
    // two equal hits in a row pair in order, each once
    ['two equal hits', [[SWING, 7, 9, 500, 0], [SWING, 7, 9, 500, 1], [LANDED, 7, 9, 500, 5], [LANDED, 7, 9, 500, 6]], [0, 1]],
    ['three attacker lines, one landed', [[SWING, 7, 9, 500, 0], [SWING, 7, 9, 500, 1], [LANDED, 7, 9, 500, 5], [SWING, 7, 9, 500, 9]], [0]],
    ['two landed lines, one attacker line', [[LANDED, 7, 9, 500, 0], [LANDED, 7, 9, 500, 1], [SWING, 7, 9, 500, 3]], [2]],
    ['unit ids past 2^21', [[SWING, 2 ** 21, 2 ** 32 - 1, 500, 0], [LANDED, 2 ** 21, 2 ** 32 - 1, 500, 5]], [0]],
    ['two pairs of ids that would pack into one number', [[SWING, 1, 0, 500, 0], [LANDED, 0, 2 ** 32, 500, 5]], []],
    ['an amount of 0 and of -0 is one amount', [[SWING, 7, 9, 0, 0], [LANDED, 7, 9, -0, 5]], [0]],
    // As Fractillus's swing on his tank: the two lines split the absorb differently.
    ['the same amount + absorbed and base amount', [[SWING, 7, 9, 130257, 0, 21810, 68621], [LANDED, 7, 9, 130527, 0, 21540, 68621]], [0]],
    ['the same amount + absorbed, another base amount', [[SWING, 7, 9, 130257, 0, 21810, 68621], [LANDED, 7, 9, 130527, 0, 21540, 68620]], []],
    ['the same amount + absorbed, too far apart', [[SWING, 7, 9, 92, 0, 2690], [LANDED, 7, 9, 2782, TWIN_MAX_MS + 1, 0]], []],
    // The landed line that takes the attacker line by amount is not left for the sum.
    ['an equal amount before an equal sum', [[SWING, 7, 9, 92, 0, 2690], [LANDED, 7, 9, 2782, 1, 0], [SWING, 7, 9, 2782, 2, 0], [LANDED, 7, 9, 92, 3, 2690]], [0, 2]],
    ['a landed line that shows nothing', [[SWING, 7, 9, 139867, 0, 0, 187711], [LANDED, 7, 9, 0, 0, 0, 0]], [0]],
    ['a landed line of 0 with an absorb is no blank', [[SWING, 7, 9, 139867, 0, 0], [LANDED, 7, 9, 0, 0, 10]], []],
    ['a blank landed line of another target', [[SWING, 7, 9, 139867, 0, 0], [LANDED, 7, 8, 0, 0, 0]], []],
  ])('%s', (_name, rows, twins) => {
    expect(twinsOf(rows)).toEqual(twins);
  });

  it('goes by records where a line has no time', () => {
    const near: Row[] = [[SWING, 7, 9, 500, NaN], ...filler(TWIN_MAX_RECORDS - 1, NaN), [LANDED, 7, 9, 500, NaN]];
    const far: Row[] = [[SWING, 7, 9, 500, NaN], ...filler(TWIN_MAX_RECORDS, NaN), [LANDED, 7, 9, 500, NaN]];
    expect(twinsOf(near)).toEqual([0]);
    expect(twinsOf(far)).toEqual([]);
  });

  it('pairs lines of a dense moment however many records lie between them', () => {
    const rows: Row[] = [[SWING, 7, 9, 500, 10], ...filler(3 * TWIN_MAX_RECORDS, 10), [LANDED, 7, 9, 500, 40]];
    expect(twinsOf(rows)).toEqual([0]);
  });

  it('matches the rule written plainly on shuffled logs full of equal hits', () => {
    // Few units and amounts so lines share keys, times that step back and gaps without times: the
    // waiting lists see pruning, matches past their first line and keys that hash alike.
    const plain = (rows: Row[]): number[] => {
      const reach = (a: number, b: number) =>
        Number.isFinite(rows[a]![4]) && Number.isFinite(rows[b]![4]) ? Math.abs(rows[a]![4] - rows[b]![4]) <= TWIN_MAX_MS : Math.abs(a - b) <= TWIN_MAX_RECORDS;
      const twinOf = new Map<number, number>();
      const pass = (members: number[], keyOf: (r: Row) => string) => {
        const waiting = new Map<string, number[]>();
        for (const i of members) {
          const [type, source, target] = rows[i]!;
          const key = `${source}|${target}|${keyOf(rows[i]!)}`;
          const list = waiting.get(key) ?? [];
          waiting.set(key, list);
          while (list.length > 0 && !reach(list[0]!, i) && i - list[0]! > TWIN_MAX_RECORDS) list.shift();
          const k = list.findIndex((j) => rows[j]![0] !== type && reach(j, i));
          if (k < 0) list.push(i);
          else {
            const [j] = list.splice(k, 1);
            twinOf.set(i, j!).set(j!, i);
          }
        }
      };
      const number = (x: number) => (Object.is(x, -0) ? '0' : String(x));
      const swings = rows.flatMap((r, i) => (r[0] === SWING || r[0] === LANDED ? [i] : []));
      const left = () => swings.filter((i) => !twinOf.has(i));
      pass(swings, (r) => number(r[3]));
      pass(left(), (r) => `${number(r[3] + (r[5] ?? 0))}|${r[6] ?? NaN}`);
      pass(left().filter((i) => rows[i]![0] === SWING || (rows[i]![3] === 0 && (rows[i]![5] ?? 0) === 0)), () => '');
      return swings.filter((i) => rows[i]![0] === SWING && twinOf.has(i));
    };
    let seed = 7;
    const next = (n: number) => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8) % n;
    for (let round = 0; round < 20; round++) {
      let ms = 0;
      const rows: Row[] = Array.from({ length: 3000 }, () => {
        ms += next(40) - 8;
        const type = [SWING, LANDED, OTHER][next(3)]!;
        return [type, next(3), next(3), [0, -0, 500, 510, NaN, 2 ** 40][next(6)]!, next(50) === 0 ? NaN : ms, [0, 10, null][next(3)], [null, 1, 2][next(3)]];
      });
      expect(twinsOf(rows)).toEqual(plain(rows));
      // The same from a store that keeps each type's records.
      const indexed = fakeStore(rows);
      indexed.positionsOf = (type) => rows.flatMap((r, i) => (r[0] === type ? [i] : []));
      expect([...meleeTwins(indexed)].flatMap((x, i) => (x === 1 ? [i] : []))).toEqual(plain(rows));
    }
  });

  it('finds nothing in a log without melee lines', () => {
    const store = fakeStore([[OTHER, 1, 2, 3, 0]]);
    expect([...meleeTwins({ ...store, eventTypeId: () => null })]).toEqual([0]);
  });
});

describe('meleeEdges', () => {
  // Records 0 … 9; the pairs: 1 → 2, 4 → 3 (the landed line first), 7 → 9.
  const rows: Row[] = [
    [OTHER, 0, 0, 0, 0], [SWING, 7, 9, 500, 1], [LANDED, 7, 9, 500, 2], [LANDED, 6, 9, 40, 3], [SWING, 6, 9, 40, 4],
    [OTHER, 0, 0, 0, 5], [OTHER, 0, 0, 0, 6], [SWING, 7, 9, 30, 7], [OTHER, 0, 0, 0, 8], [LANDED, 7, 9, 30, 9],
  ];
  const store = fakeStore(rows);
  it.each<[string, number, number, number[], number[], number[]]>([
    ['both lines inside', 0, 10, [], [], []],
    ['the landed line past the end', 0, 9, [9], [7], []],
    ['the attacker line before the start', 2, 10, [], [], [2]],
    ['the landed line first, before the start', 4, 10, [3], [4], []],
    ['the attacker line past the end', 0, 4, [], [], [3]],
    ["a range between a pair's lines", 8, 9, [], [], []],
    ['an empty range', 5, 5, [], [], []],
  ])('%s', (_name, start, end, into, intoFrom, out) => {
    expect(meleeEdges(store, start, end)).toEqual({ into, intoFrom, out });
  });
});

const registry = createRegistry();
const run = <V>(id: string, store: EventStore): V => registry.get(id)!.run({ store, segments: [] }) as V;
const tank = player(1, 'Tank-Realm');
const hunter = player(2, 'Hunter-Realm');
const rogue = player(3, 'Rogue-Realm');
const boss = enemy(1);
const tomb = pet(1);

describe.skipIf(!usingRealParser())('the melee rule in the analytics', () => {
  it('counts a log without landed lines: the boss swings on the tank reach damage taken and the tank analytic', () => {
    // As the Dimensius pull writes them: two swings, each only the attacker's line.
    const store = storeOf(lines(header(0), swingAttacker(1000, boss, tank, 60319, { hp: 11998750, maxHp: 11998750 }),
      swingAttacker(3000, boss, tank, 59864, { hp: 11998750, maxHp: 11998750 })));
    const taken = run<DamageTakenValue>('damageTaken', store);
    expect(taken.byActor.map((e) => [e.name, e.value])).toEqual([['Tank-Realm', 120183]]);
    const melee = run<TankMeleeValue>('tank.unmitigatedMelee', store);
    expect(melee.perUnit.map((u) => [u.name, u.swings, u.totalDamage])).toEqual([['Tank-Realm', 2, 120183]]);
    expect(melee.tankName).toBe('Tank-Realm');
    // the attacker line's block is the boss's
    expect(AnalysisCache.for(store).hpTimeline().hpAt(store.sourceGuid[1]!, 1e15)?.currentHp).toBe(11998750);
  });

  it('counts a killing swing without its landed line, and a swing with one once', () => {
    const store = storeOf(lines(header(0), swingAttacker(1000, rogue, boss, 472178), swingAttacker(2000, rogue, boss, 900),
      swing(2010, rogue, boss, 900)));
    const done = run<DamageDoneValue>('dps.overall', store);
    expect(done.bySource.map((e) => [e.name, e.value])).toEqual([['Rogue-Realm', 473078]]);
    expect(done.totalDamage).toBe(473078);
  });

  it('gives a pet whose owner only its swing lines name to that owner', () => {
    // As the Forgeweaver hunter's pet: no summon, no spell of its own, its owner in its swings' blocks.
    const store = storeOf(lines(header(0), spellDamage(500, hunter, boss, 1, 1000), swingAttacker(1000, tomb, boss, 149589, { owner: hunter.guid }),
      swing(1001, tomb, boss, 149589)));
    expect(store.ownerOf(store.sourceGuid[2]!)).toBe(store.sourceGuid[1]);
    const done = run<DamageDoneValue>('dps.overall', store);
    expect(done.bySource.map((e) => [e.name, e.value])).toEqual([['Hunter-Realm', 150589]]);
  });

  it('finds a killing blow that only the attacker line carries', () => {
    const store = storeOf(lines(header(0), spellDamage(1000, boss, tank, 77, 300), swingAttacker(2000, boss, tank, 9000), died(2100, tank)));
    const ctx: AnalyticsContext = { store, segments: [] };
    const [death] = measureDeathRecap(ctx).deaths;
    expect(death!.killingBlowAmount).toBe(9000);
    expect(death!.killingBlowSpellId).toBeUndefined();
    expect(death!.autopsy.events.map((e) => [e.spellName, e.amount])).toEqual([['Spell 77', 300], ['Melee', 9000]]);
  });

  it('applies the same rule to a log without times', () => {
    const store = storeOf(withoutYear(lines(header(0), swingAttacker(1000, boss, tank, 60319), swingAttacker(2000, boss, tank, 500),
      swing(2000, boss, tank, 500))));
    expect(run<DamageTakenValue>('damageTaken', store).totalTaken).toBe(60819);
  });
});
