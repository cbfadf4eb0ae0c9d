// Log lines for the healer, removal and tank tests, laid out as the game writes them (advanced logging on).
import { log, type Unit } from '../testing';

const NIL_GUID = '0000000000000000';

const one = (write: (b: ReturnType<typeof log>) => unknown): string => {
  const b = log();
  write(b);
  return b.lines[0]!;
};

/** The 19-field advanced block describing `info` with its HP. */
function block(info: Unit, hp: number, maxHp: number): string[] {
  return [info.guid, NIL_GUID, String(hp), String(maxHp), '0', '0', '377', '0', '0', '0', '0', '0', '100', '0', '1.0', '2.0', '2462', '0.5', '83'];
}

export type AuraEvent = 'SPELL_AURA_APPLIED' | 'SPELL_AURA_REMOVED' | 'SPELL_AURA_REFRESH';

export function aura(ms: number, event: AuraEvent, src: Unit, dst: Unit, spellId: number, auraType: 'BUFF' | 'DEBUFF' = 'DEBUFF', name = `Aura ${spellId}`): string {
  return one((b) => b.unitEvent(ms, event, src, dst, [spellId, name, 1], auraType));
}

export function dispelOf(ms: number, src: Unit, dst: Unit, spellId: number | null, removed: number, auraType = 'DEBUFF', removedName = `Aura ${removed}`): string {
  return one((b) => b.unitEvent(ms, 'SPELL_DISPEL', src, dst, spellId === null ? undefined : [spellId, `Dispel ${spellId}`, 8],
    String(removed), `"${removedName}"`, '32', auraType));
}

/** A spell hit whose block gives the target's HP after it. */
export function hit(ms: number, src: Unit, dst: Unit, hp: number, maxHp = 1000, amount = 100): string {
  return one((b) => b.unitEvent(ms, 'SPELL_DAMAGE', src, dst, [777, 'Strike', 1], ...block(dst, hp, maxHp),
    String(amount), String(amount), '-1', '1', '0', '0', '0', 'nil', 'nil', 'nil', 'ST'));
}

/** A heal; its block gives the target's HP after it. */
export function healed(ms: number, src: Unit, dst: Unit, amount: number, o: { hp?: number; maxHp?: number; overheal?: number; periodic?: boolean } = {}): string {
  const event = o.periodic ? 'SPELL_PERIODIC_HEAL' : 'SPELL_HEAL';
  return one((b) => b.unitEvent(ms, event, src, dst, [888, 'Mend', 8], ...block(dst, o.hp ?? 1000, o.maxHp ?? 1000),
    String(amount), String(amount), String(o.overheal ?? 0), '0', 'nil'));
}

export interface SwingOptions {
  hp?: number;
  maxHp?: number;
  blocked?: number;
  absorbed?: number;
  /** Writes the line without the advanced block (advanced logging off): no HP sample. */
  plain?: boolean;
}

/** A melee hit as its landed line, block on the target. */
export function landed(ms: number, src: Unit, dst: Unit, amount: number, o: SwingOptions = {}): string {
  const tail = [String(o.blocked ?? 0), String(o.absorbed ?? 0), 'nil', 'nil', 'nil'];
  if (o.plain) return one((b) => b.unitEvent(ms, 'SWING_DAMAGE_LANDED', src, dst, undefined, String(amount), '-1', '1', '0', ...tail, 'nil'));
  return one((b) => b.unitEvent(ms, 'SWING_DAMAGE_LANDED', src, dst, undefined, ...block(dst, o.hp ?? 1000, o.maxHp ?? 1000),
    String(amount), String(amount), '-1', '1', '0', ...tail));
}

/** The same hit as the game writes it first: SWING_DAMAGE, block on the attacker, then its landed twin. */
export function swingTwins(ms: number, src: Unit, dst: Unit, amount: number, o: SwingOptions = {}): string {
  const first = one((b) => b.unitEvent(ms, 'SWING_DAMAGE', src, dst, undefined, ...block(src, 5000, 5000),
    String(amount), String(amount), '-1', '1', '0', String(o.blocked ?? 0), String(o.absorbed ?? 0), 'nil', 'nil', 'nil'));
  return `${first}\n${landed(ms, src, dst, amount, o)}`;
}

/** The same log as the game wrote it before it added the year: every time is NaN. */
export const undated = (text: string) => text.replace(/^(\d+\/\d+)\/\d{4} /gm, '$1 ');
