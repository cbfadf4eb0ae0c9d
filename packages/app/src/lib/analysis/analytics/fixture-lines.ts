// Single log lines for analytics and roster tests, laid out field for field as the game writes them
// (advanced logging on), formatted through the shared log builder.
import { log, type Unit } from '../testing';

export type { Unit };

export const PLAYER_FLAGS = 0x511; // mine, friendly, player
export const PARTY_FLAGS = 0x512;
export const PET_FLAGS = 0x1111; // mine, friendly, player-controlled pet
export const ENEMY_FLAGS = 0x10a48;

export const player = (n: number, name = `Player${n}-Realm`, flags = PARTY_FLAGS): Unit => ({
  guid: `Player-1-0000000${n}`,
  name,
  flags,
});
export const enemy = (n: number, npcId = 100 + n): Unit => ({
  guid: `Creature-0-1-2-3-${npcId}-000000000${n}`,
  name: `Enemy ${n}`,
  flags: ENEMY_FLAGS,
});
export const pet = (n: number): Unit => ({ guid: `Pet-0-1-2-3-165189-00000000${n}`, name: `Pet ${n}`, flags: PET_FLAGS });

const NIL_GUID = '0000000000000000';

/** One line at `ms` after the builder's base time. */
const one = (write: (b: ReturnType<typeof log>) => unknown): string => {
  const b = log();
  write(b);
  return b.lines[0]!;
};

const spellOf = (id: number, name = `Spell ${id}`, school = 1): [number, string, number] => [id, name, school];

export interface HitOptions {
  /** HP of the unit the advanced block describes, after the hit. */
  hp?: number;
  maxHp?: number;
  /** Owner GUID written in the block for the described unit. */
  owner?: string;
}

/**
 * The 19-field advanced block: the described unit's GUID, its owner, HP, max HP, attack power, spell
 * power, armor, absorb, two unknowns, power type, power, max power, power cost, x, y, map, facing, item level.
 */
function advanced(info: Unit, o: HitOptions = {}): string[] {
  return [
    info.guid, o.owner ?? NIL_GUID, String(o.hp ?? 1000), String(o.maxHp ?? 1000),
    '0', '0', '377', '0', '0', '0', '0', '0', '100', '0', '1581.32', '3258.00', '2462', '0.5921', '83',
  ];
}

/** Damage suffix after the block: base, raw, overkill, school, resisted, blocked, absorbed, crit, glancing, crushing, hint. */
const damageSuffix = (amount: number, school = 1) =>
  [String(amount), String(amount), '-1', String(school), '0', '0', '0', 'nil', 'nil', 'nil', 'ST'];

/** SPELL_DAMAGE (42 fields); the block describes the target. */
export function spellDamage(ms: number, src: Unit | null, dst: Unit, spellId: number, amount: number, o: HitOptions = {}): string {
  return one((b) => b.unitEvent(ms, 'SPELL_DAMAGE', src ?? noUnit, dst, spellOf(spellId), ...advanced(dst, o), ...damageSuffix(amount)));
}

/** DAMAGE_SPLIT (42 fields, as SPELL_DAMAGE): the share of a hit passed on to another unit (Soul Link, Blessing of Sacrifice). */
export function damageSplit(ms: number, src: Unit, dst: Unit, spellId: number, amount: number, o: HitOptions = {}): string {
  return one((b) => b.unitEvent(ms, 'DAMAGE_SPLIT', src, dst, spellOf(spellId), ...advanced(dst, o), ...damageSuffix(amount)));
}

/** A melee hit as its landed line (38 fields, block on the target), the one that carries the amount. */
export function swing(ms: number, src: Unit, dst: Unit, amount: number, o: HitOptions = {}): string {
  return one((b) => b.unitEvent(ms, 'SWING_DAMAGE_LANDED', src, dst, undefined, ...advanced(dst, o), ...damageSuffix(amount).slice(0, 10)));
}

/**
 * A melee hit's attacker line alone: SWING_DAMAGE (38 fields, block on the attacker, so `o` describes
 * the attacker: its HP, its owner), as the game writes it when no landed line follows.
 */
export function swingAttacker(ms: number, src: Unit, dst: Unit, amount: number, o: HitOptions = {}): string {
  return one((b) => b.unitEvent(ms, 'SWING_DAMAGE', src, dst, undefined, ...advanced(src, o), ...damageSuffix(amount).slice(0, 10)));
}

/** A melee hit as the game usually logs it: SWING_DAMAGE and then its landed twin (`o` for the target). Two records. */
export function swingPair(ms: number, src: Unit, dst: Unit, amount: number, o: HitOptions = {}): string {
  return `${swingAttacker(ms, src, dst, amount)}\n${swing(ms, src, dst, amount, o)}`;
}

/** A melee hit whose SWING_DAMAGE line is the 39-field form, block and amount included, then its landed twin. */
export function swingPairWithAmounts(ms: number, src: Unit, dst: Unit, amount: number, o: HitOptions = {}): string {
  const first = one((b) => b.unitEvent(ms, 'SWING_DAMAGE', src, dst, undefined, ...advanced(src), ...damageSuffix(amount)));
  return `${first}\n${swing(ms, src, dst, amount, o)}`;
}

/** ENVIRONMENTAL_DAMAGE: no source, the block on the target, the kind ("Falling", "Lava" …), then the damage suffix. */
export function environmental(ms: number, dst: Unit, kind: string, amount: number, o: HitOptions = {}): string {
  return one((b) => b.unitEvent(ms, 'ENVIRONMENTAL_DAMAGE', noUnit, dst, undefined, ...advanced(dst, o), kind, ...damageSuffix(amount).slice(0, 10)));
}

/** SPELL_HEAL or SPELL_PERIODIC_HEAL (36 fields): block on the target, then healed, amount, overheal, absorbed, crit. */
export function heal(
  ms: number, src: Unit, dst: Unit, spellId: number, amount: number, overheal = 0, periodic = false, o: HitOptions = {},
): string {
  const event = periodic ? 'SPELL_PERIODIC_HEAL' : 'SPELL_HEAL';
  return one((b) => b.unitEvent(ms, event, src, dst, spellOf(spellId, `Spell ${spellId}`, 8), ...advanced(dst, o),
    String(amount), String(amount), String(overheal), '0', 'nil'));
}

/** SPELL_ABSORBED of a spell hit: the attacker, the shielded unit, the hit's spell, the shield's caster, the shield, amount, total, crit. */
export function absorbed(ms: number, src: Unit, dst: Unit, caster: Unit, shieldId: number, amount: number, hitSpellId = 400): string {
  const unit = (u: Unit) => [u.guid, `"${u.name}"`, `0x${u.flags.toString(16)}`, '0x0'];
  return one((b) => b.unitEvent(ms, 'SPELL_ABSORBED', src, dst, spellOf(hitSpellId), ...unit(caster),
    String(shieldId), `"Spell ${shieldId}"`, '0x2', String(amount), String(amount * 2), 'nil'));
}

export interface DiedOptions {
  /** 1 for Feign Death and the like: the player is up again. */
  unconscious?: 0 | 1;
  /** Writes the longer form, a recap id before the flag. */
  recapId?: number;
}

/** UNIT_DIED; the game's usual line carries one field after the target, the unconscious flag. */
export function died(ms: number, dst: Unit, o: DiedOptions = {}): string {
  const tail = o.recapId === undefined ? [String(o.unconscious ?? 0)] : [String(o.recapId), String(o.unconscious ?? 0)];
  return one((b) => b.unitEvent(ms, 'UNIT_DIED', noUnit, dst, undefined, ...tail));
}

export type AuraEvent =
  | 'SPELL_AURA_APPLIED'
  | 'SPELL_AURA_REMOVED'
  | 'SPELL_AURA_REFRESH'
  | 'SPELL_AURA_APPLIED_DOSE'
  | 'SPELL_AURA_REMOVED_DOSE'
  | 'SPELL_AURA_BROKEN'
  | 'SPELL_AURA_BROKEN_SPELL';

/** An aura line: the aura type, then (doses) the stack count. */
export function aura(ms: number, event: AuraEvent, src: Unit | null, dst: Unit, spellId: number, auraType = 'BUFF', stacks = 2): string {
  const tail = event.endsWith('_DOSE') ? [auraType, String(stacks)] : event === 'SPELL_AURA_BROKEN_SPELL' ? ['1', '"Broke"', '1', auraType] : [auraType];
  return one((b) => b.unitEvent(ms, event, src ?? noUnit, dst, spellOf(spellId), ...tail));
}

/** SPELL_CAST_START (no target written as nil); SPELL_CAST_SUCCESS carries the caster's advanced block. */
export function castStart(ms: number, src: Unit, spellId: number, dst: Unit | null = null): string {
  return one((b) => b.unitEvent(ms, 'SPELL_CAST_START', src, dst ?? noUnit, spellOf(spellId)));
}

export function castSuccess(ms: number, src: Unit, spellId: number, dst: Unit | null = null): string {
  return one((b) => b.unitEvent(ms, 'SPELL_CAST_SUCCESS', src, dst ?? noUnit, spellOf(spellId), ...advanced(src)));
}

export function castFailed(ms: number, src: Unit, spellId: number): string {
  return one((b) => b.unitEvent(ms, 'SPELL_CAST_FAILED', src, noUnit, spellOf(spellId), '"Interrupted"'));
}

export function interrupt(ms: number, src: Unit, dst: Unit, spellId = 1766, stopped = 9999): string {
  return one((b) => b.unitEvent(ms, 'SPELL_INTERRUPT', src, dst, spellOf(spellId), String(stopped), '"Stopped"', '32'));
}

export function dispel(ms: number, src: Unit, dst: Unit, spellId = 527, removed = 8888): string {
  return one((b) => b.unitEvent(ms, 'SPELL_DISPEL', src, dst, spellOf(spellId, `Spell ${spellId}`, 2), String(removed), '"Removed"', '32', 'DEBUFF'));
}

export function summon(ms: number, owner: Unit, summoned: Unit): string {
  return one((b) => b.unitEvent(ms, 'SPELL_SUMMON', owner, summoned, spellOf(883, 'Call Pet 1')));
}

export function keyStart(ms: number, affixes: number[]): string {
  return one((b) => b.challengeStart(ms, 'Freehold', 1754, 245, 7, affixes));
}

export function header(ms = 0): string {
  return one((b) => b.header(ms));
}

const noUnit: Unit = { guid: NIL_GUID, name: 'nil', flags: 0x80000000, raid: 0x80000000 };

export interface CombatantOptions {
  /** 'nil' writes the game's nil. */
  specId?: number | 'nil';
  talents?: string;
  pvpTalents?: string;
  gear?: string;
  /** The aura list as written; the current layout writes (source, spell, stacks) triples. */
  auras?: string;
  haste?: number;
  /**
   * 'current' (log version 21 and later): specId at field 25, lists from 26, auras in triples.
   * 'older' (version 20): one stat field fewer, specId at 24, lists from 25, auras in pairs.
   */
  layout?: 'current' | 'older';
}

/** A COMBATANT_INFO line in the chosen layout, with distinct values per stat so a shifted read shows. */
export function combatant(ms: number, p: Unit, o: CombatantOptions = {}): string {
  const haste = o.haste ?? 1900;
  // From the faction through the armor: faction, str, agi, sta, int, dodge, parry, block, ...
  const current = [1, 900, 134, 18000, 88, 0, 0, 0, 0, 2000, 2000, 2000, 30, 40, haste, haste, haste, 50, 2900, 1400, 1400, 1400, 7400];
  const older = [1, 900, 134, 18000, 88, 0, 0, 0, 2000, 2000, 2000, 30, 40, haste, haste, haste, 50, 2900, 1400, 1400, 1400, 7400];
  const stats = o.layout === 'older' ? older : current;
  const auras = o.auras ?? (o.layout === 'older' ? `[${p.guid},1459]` : `[${p.guid},1459,1]`);
  const fields = [
    p.guid, ...stats.map(String), String(o.specId ?? 71),
    o.talents ?? '[(1,2,1)]', o.pvpTalents ?? '(0,0,0,0)', o.gear ?? '[(200,400,(),(),())]', auras,
    ...(o.layout === 'older' ? ['110', '0', '0', '0'] : ['64', '0', '0', '0']),
  ];
  return one((b) => b.event(ms, 'COMBATANT_INFO', ...fields));
}

export const lines = (...ls: string[]) => ls.join('\n') + '\n';

/** The same log with time stamps as the game wrote them before it added the year: every time is NaN. */
export const withoutYear = (text: string) => text.replace(/^(\d+\/\d+)\/\d{4} /gm, '$1 ');
