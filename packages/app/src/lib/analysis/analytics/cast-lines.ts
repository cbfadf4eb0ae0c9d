// Cast, aura, interrupt and death lines for the interrupt and clutch tests, laid out as the game
// writes them (advanced logging on), and a way to drop the year from every time stamp.
import { log, type Unit } from '../testing';

const one = (write: (b: ReturnType<typeof log>) => unknown): string => {
  const b = log();
  write(b);
  return b.lines[0]!;
};

const noUnit: Unit = { guid: '0000000000000000', name: 'nil', flags: 0x80000000, raid: 0x80000000 };

const spell = (id: number): [number, string, number] => [id, `Spell ${id}`, 1];

/** The advanced block of a cast: the caster's GUID, no owner, full HP, then power and position. */
const castBlock = (src: Unit) => [
  src.guid, '0000000000000000', '1000', '1000', '0', '0', '377', '0', '0', '0', '0', '100', '100', '0',
  '1581.32', '3258.00', '2462', '0.5921', '83',
];

export function castSuccess(ms: number, src: Unit, dst: Unit | null, spellId: number): string {
  return one((b) => b.unitEvent(ms, 'SPELL_CAST_SUCCESS', src, dst ?? noUnit, spell(spellId), ...castBlock(src)));
}

export function castStart(ms: number, src: Unit, spellId: number): string {
  return one((b) => b.unitEvent(ms, 'SPELL_CAST_START', src, noUnit, spell(spellId)));
}

export function auraApplied(ms: number, src: Unit, dst: Unit, spellId: number): string {
  return one((b) => b.unitEvent(ms, 'SPELL_AURA_APPLIED', src, dst, spell(spellId), 'BUFF'));
}

/** An interrupt whose interrupted spell is missing from the line. */
export function interruptWithoutSpell(ms: number, src: Unit, dst: Unit, spellId = 1766): string {
  return one((b) => b.unitEvent(ms, 'SPELL_INTERRUPT', src, dst, spell(spellId), 'nil', 'nil', 'nil'));
}

/** UNIT_DIED with the unconscious flag the game sets for Feign Death and the like. */
export function feignDeath(ms: number, dst: Unit): string {
  return one((b) => b.event(ms, 'UNIT_DIED', '0000000000000000', 'nil', '0x80000000', '0x80000000', dst.guid, `"${dst.name}"`, `0x${dst.flags.toString(16)}`, '0x0', '1'));
}

/** The same log as the game wrote it before time stamps carried a year. */
export function withoutYear(text: string): string {
  return text.replace(/^(\d{1,2}\/\d{1,2})\/\d{4} /gm, '$1 ');
}
