// Heals received per unit: the effective amount takes the overheal as the heal's own form writes it.
import { describe, expect, it } from 'vitest';
import { log } from '../testing';
import { header, heal, lines, player } from './fixture-lines';
import { storeOf, usingRealParser } from './test-store';
import { UnitEventIndex } from './unit-event-index';

const p1 = player(1, 'Alpha-Realm');
const p2 = player(2, 'Beta-Realm');
const spell: [number, string, number] = [300, 'Spell 300', 8];
/** A heal line of the given fields after the spell, without the advanced block (the plain form). */
const plain = (ms: number, ...rest: string[]) => log().unitEvent(ms, 'SPELL_HEAL', p2, p1, spell, ...rest).lines[0]!;
/** The advanced form with its heal fields given whole: healed, amount, overheal, absorbed, crit. */
const advancedWith = (ms: number, overheal: string) => {
  const line = heal(ms, p2, p1, 300, 40);
  if (!line.endsWith(',40,40,0,0,nil')) throw new Error('the heal fields moved');
  return `${line.slice(0, -',0,0,nil'.length)},${overheal},0,nil`;
};

describe.skipIf(!usingRealParser())('unit event index heals', () => {
  it.each([
    ['advanced, with overheal', heal(10, p2, p1, 300, 40, 15), 25],
    ['advanced, periodic', heal(10, p2, p1, 300, 40, 40, true), 0],
    ['advanced, overheal not a number', advancedWith(10, 'x'), 40],
    ['plain, with overhealing', plain(10, '40', '12', '0', 'nil'), 28],
    ['plain, overhealing not a number', plain(10, '40', 'x', '0', 'nil'), 40],
    ['plain, cut before the overhealing', plain(10, '40'), 40],
  ])('%s', (_name, line, effective) => {
    const store = storeOf(lines(header(0), line));
    const track = UnitEventIndex.build(store).healTracks.get(store.targetGuid[1]!)!;
    expect(track.length).toBe(1);
    expect(track.effective[0]).toBe(effective);
  });
});
