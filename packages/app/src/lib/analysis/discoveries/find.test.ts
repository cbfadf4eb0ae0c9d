import { describe, expect, it } from 'vitest';
import { aura, dispelOf, undated } from '../analytics/aura-lines';
import { enemy, header, lines, pet, player } from '../analytics/fixture-lines';
import { BUBBLE, CLEANSE, FREEDOM, HEX, SNARE, UNCURATED, removalTable } from '../analytics/removal-table';
import { storeOf } from '../analytics/test-store';
import { findDiscoveries } from './find';

const p1 = player(1, 'Alpha-Realm');
const p2 = player(2, 'Beta-Realm');
const healer = player(3, 'Mender-Realm');
const e1 = enemy(1);
const cat = pet(1);
const NOT_A_REMOVER = 12345;

const find = (...ls: string[]) => findDiscoveries(storeOf(lines(header(), ...ls)), removalTable);
const pairs = (...ls: string[]) => find(...ls).map((d) => [d.removerSpellId, d.removedSpellId, d.reason, d.via, d.occurrences]);
const buff = (ms: number, spell: number, src = healer, dst = p1) => aura(ms, 'SPELL_AURA_APPLIED', src, dst, spell, 'BUFF');
const on = (ms: number, spell: number, dst = p1) => aura(ms, 'SPELL_AURA_APPLIED', e1, dst, spell);
const off = (ms: number, spell: number, dst = p1) => aura(ms, 'SPELL_AURA_REMOVED', e1, dst, spell);

describe('removal discoveries', () => {
  it.each([
    ['a Cleanse of an uncurated debuff, on every such dispel', [dispelOf(1000, healer, p1, CLEANSE, UNCURATED), dispelOf(2000, healer, p2, CLEANSE, UNCURATED)],
      [[CLEANSE, UNCURATED, 'unknown-debuff', 'dispel', 2]]],
    ['an ability the table does not know as a remover', [dispelOf(1000, healer, p1, NOT_A_REMOVER, HEX)], [[NOT_A_REMOVER, HEX, 'unknown-remover', 'dispel', 1]]],
    ['a known remover outside its categories', [dispelOf(1000, healer, p1, FREEDOM, HEX)], [[FREEDOM, HEX, 'capability-gap', 'dispel', 1]]],
    ['a dispel the table explains', [dispelOf(1000, healer, p1, CLEANSE, HEX)], []],
    ['a pet\'s or an enemy\'s dispel', [dispelOf(1000, cat, p1, NOT_A_REMOVER, HEX), dispelOf(1000, e1, p1, NOT_A_REMOVER, HEX)], []],
    ['a buff dispel', [dispelOf(1000, healer, e1, NOT_A_REMOVER, HEX, 'BUFF')], []],
    ['a debuff stripped as a player\'s buff landed', [on(0, HEX), buff(1990, BUBBLE), off(2000, HEX)], [[BUBBLE, HEX, 'unknown-remover', 'immunity', 1]]],
    ['a known remover buff outside its categories', [on(0, HEX), buff(2030, FREEDOM), off(2000, HEX)], [[FREEDOM, HEX, 'capability-gap', 'immunity', 1]]],
    ['a buff more than 60 ms away', [on(0, HEX), buff(1939, BUBBLE), off(2000, HEX)], []],
    ['a buff that can remove it', [on(0, SNARE), buff(1990, FREEDOM), buff(1990, BUBBLE, p2), off(2000, SNARE)], []],
    ['a debuff that simply expired (removed later than its duration less 750 ms)', [on(0, HEX), buff(9260, BUBBLE), off(9251, HEX)], []],
    ['a removal that a dispel explains', [on(0, HEX), dispelOf(1995, healer, p1, CLEANSE, HEX), buff(1990, BUBBLE), off(2000, HEX)], []],
    ['three spells at the nearest distance', [on(0, HEX), buff(1990, BUBBLE), buff(1990, 7001, p2), buff(1990, 7002, player(4)), off(2000, HEX)], []],
    ['two spells at the nearest distance, a farther one left out', [on(0, HEX), buff(1990, BUBBLE), buff(2010, 7001, p2), buff(1980, 7002, player(4)), off(2000, HEX)],
      [[BUBBLE, HEX, 'unknown-remover', 'immunity', 1], [7001, HEX, 'unknown-remover', 'immunity', 1]]],
  ])('%s', (_name, ls, expected) => {
    expect(pairs(...ls)).toEqual(expected);
  });

  it('names both spells, keeps the first source and time, moves the last time, most occurrences first', () => {
    const found = find(
      dispelOf(1000, healer, p1, NOT_A_REMOVER, HEX, 'DEBUFF', 'Hex Bolt (log)'),
      dispelOf(1500, player(5, 'Other-Realm'), p1, CLEANSE, UNCURATED),
      dispelOf(2000, player(5, 'Other-Realm'), p2, CLEANSE, UNCURATED),
    );
    const t0 = Date.UTC(2026, 0, 1);
    expect(found).toEqual([
      { removerSpellId: CLEANSE, removerName: `Dispel ${CLEANSE}`, removedSpellId: UNCURATED, removedName: `Aura ${UNCURATED}`, reason: 'unknown-debuff',
        occurrences: 2, firstMs: t0 + 1500, lastMs: t0 + 2000, sampleSource: 'Other-Realm', via: 'dispel' },
      { removerSpellId: NOT_A_REMOVER, removerName: `Dispel ${NOT_A_REMOVER}`, removedSpellId: HEX, removedName: 'Hex Bolt (log)', reason: 'unknown-remover',
        occurrences: 1, firstMs: t0 + 1000, lastMs: t0 + 1000, sampleSource: 'Mender-Realm', via: 'dispel' },
    ]);
  });

  it('keeps the dispel path and skips the buff path on a log without times', () => {
    const text = undated(lines(header(), dispelOf(1000, healer, p1, CLEANSE, UNCURATED), on(1500, HEX), buff(1990, BUBBLE), off(2000, HEX)));
    const found = findDiscoveries(storeOf(text), removalTable);
    expect(found.map((d) => [d.removerSpellId, d.via, d.firstMs, d.lastMs])).toEqual([[CLEANSE, 'dispel', null, null]]);
  });
});
