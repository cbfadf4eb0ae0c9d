import { describe, expect, it } from 'vitest';
import { SpellTable } from '../mechanics';
import { aura, hit, landed, swingTwins, undated } from './aura-lines';
import { enemy, header, lines, player } from './fixture-lines';
import { measureTankMelee, type TankMeleeValue } from './tank-melee';
import { storeOf } from './test-store';
import type { AnalyticsContext, IndexRange } from './types';

const tank = player(1, 'Shield-Realm');
const dps = player(2, 'Blade-Realm');
const e1 = enemy(1);
const IRONFUR = 192081;
const withMitigation = SpellTable.fromData({ spells: [] }, { spells: { [IRONFUR]: { activeMitigation: true } } });

function melee(text: string, o: { table?: SpellTable; range?: IndexRange } = {}): TankMeleeValue {
  const ctx: AnalyticsContext = { store: storeOf(text), segments: [], spellTable: o.table ?? withMitigation };
  if (o.range) ctx.range = o.range;
  return measureTankMelee(ctx);
}

const entry = (v: TankMeleeValue, name: string) => v.perUnit.find((u) => u.name === name)!;

describe('tank.unmitigatedMelee', () => {
  it('counts a hit written as SWING_DAMAGE and SWING_DAMAGE_LANDED once, and only hits on players', () => {
    const v = melee(lines(header(), swingTwins(0, e1, tank, 300), swingTwins(100, e1, tank, 200), landed(200, e1, dps, 50), landed(300, tank, e1, 999)));
    expect(v.perUnit.map((u) => [u.name, u.swings, u.totalDamage, u.isTank])).toEqual([
      ['Shield-Realm', 2, 500, true],
      ['Blade-Realm', 1, 50, false],
    ]);
    expect([v.tankName, v.tankUnitId]).toEqual(['Shield-Realm', v.perUnit[0]!.unitId]);
  });

  it.each([
    ['nothing blocked or absorbed', {}, 1],
    ['10 absorbed', { absorbed: 10 }, 0],
    ['5 blocked', { blocked: 5 }, 0],
  ])('literal unmitigated: %s', (_name, o, count) => {
    const u = entry(melee(lines(header(), landed(0, e1, tank, 400, o))), 'Shield-Realm');
    expect(u.literalUnmitigated).toEqual({ count, damage: count * 400, pctOfSwings: count * 100 });
  });

  it('treats active mitigation as up on [applied, removed), and for ever when never removed', () => {
    const text = lines(
      header(),
      aura(1000, 'SPELL_AURA_APPLIED', tank, tank, IRONFUR, 'BUFF'),
      landed(1000, e1, tank, 10),
      landed(3000, e1, tank, 20),
      aura(5000, 'SPELL_AURA_REMOVED', tank, tank, IRONFUR, 'BUFF'),
      landed(5000, e1, tank, 40),
      landed(6000, e1, dps, 80),
      aura(7000, 'SPELL_AURA_APPLIED', dps, dps, IRONFUR, 'BUFF'),
      landed(9000, e1, dps, 160),
    );
    const v = melee(text);
    expect(v.activeMitigationConfigured).toBe(true);
    expect(entry(v, 'Shield-Realm').amDownUnmitigated).toEqual({ count: 1, damage: 40, pctOfSwings: expect.closeTo(33.33, 2) });
    expect(entry(v, 'Blade-Realm').amDownUnmitigated).toEqual({ count: 1, damage: 80, pctOfSwings: 50 });
    // Without times the same windows go by record order.
    const old = melee(undated(text));
    expect(entry(old, 'Shield-Realm').amDownUnmitigated!.damage).toBe(40);
    expect(entry(old, 'Blade-Realm').amDownUnmitigated!.damage).toBe(80);
  });

  it('opens a window on a refresh too, keeps the first opening, and drops a removal with nothing open', () => {
    const v = melee(
      lines(
        header(),
        aura(1000, 'SPELL_AURA_REMOVED', tank, tank, IRONFUR, 'BUFF'),
        landed(1500, e1, tank, 10),
        aura(2000, 'SPELL_AURA_REFRESH', tank, tank, IRONFUR, 'BUFF'),
        aura(2200, 'SPELL_AURA_APPLIED', tank, tank, IRONFUR, 'BUFF'),
        landed(2500, e1, tank, 20),
        aura(3000, 'SPELL_AURA_REMOVED', tank, tank, IRONFUR, 'BUFF'),
        landed(3500, e1, tank, 40),
        aura(4000, 'SPELL_AURA_APPLIED', tank, tank, IRONFUR, 'BUFF'),
        aura(4500, 'SPELL_AURA_REMOVED', tank, tank, IRONFUR, 'BUFF'),
        landed(5000, e1, tank, 80),
      ),
    );
    expect(entry(v, 'Shield-Realm').amDownUnmitigated).toEqual({ count: 3, damage: 130, pctOfSwings: 75 });
  });

  it('leaves active mitigation out when the table has none', () => {
    const v = melee(lines(header(), landed(0, e1, tank, 10)), { table: SpellTable.empty() });
    expect([v.activeMitigationConfigured, v.perUnit[0]!.amDownUnmitigated]).toEqual([false, null]);
  });

  it('sizes big hits against the maximum HP at the swing; unsized without any sample', () => {
    const text = lines(
      header(),
      landed(0, e1, tank, 500, { plain: true }),
      hit(100, e1, tank, 900, 1000),
      landed(200, e1, tank, 300, { hp: 600, maxHp: 1000 }),
      landed(300, e1, tank, 299, { hp: 300, maxHp: 1000 }),
      landed(400, e1, tank, 700, { plain: true }),
    );
    const u = entry(melee(text), 'Shield-Realm');
    expect([u.swings, u.unsizedSwings, u.bigHits]).toEqual([4, 1, { count: 2, damage: 1000, pctOfSwings: 50 }]);
    const old = entry(melee(undated(text)), 'Shield-Realm');
    expect([old.unsizedSwings, old.bigHits.count]).toEqual([1, 2]);
  });

  it('takes the swings of the window only', () => {
    const text = lines(header(), landed(0, e1, tank, 1), landed(1000, e1, tank, 2), landed(2000, e1, tank, 4));
    expect(melee(text, { range: { start: 2, end: 3 } }).perUnit[0]!.totalDamage).toBe(2);
    expect(melee(undated(text), { range: { start: 2, end: 4 } }).perUnit[0]!.totalDamage).toBe(6);
    const nobody = melee(text, { range: { start: 0, end: 1 } });
    expect([nobody.tankUnitId, nobody.tankName, nobody.perUnit]).toEqual([null, '', []]);
  });
});
