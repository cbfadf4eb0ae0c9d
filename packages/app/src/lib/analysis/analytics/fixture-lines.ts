// Log lines for tests, in the advanced format the game writes (one line per call).

export const PLAYER_FLAGS = '0x511'; // mine, friendly, player
export const PARTY_FLAGS = '0x512';
export const PET_FLAGS = '0x1111'; // mine, friendly, player-controlled pet
export const ENEMY_FLAGS = '0x10a48';
const NO_UNIT = '0000000000000000,nil,0x80000000,0x80000000';

export interface Unit {
  guid: string;
  name: string;
  flags: string;
}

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

/** Time stamp `ms` after 21:00:00.000 on 5/9/2026, in the game's format. */
export function stamp(ms: number): string {
  const total = Math.round(ms);
  const h = 21 + Math.floor(total / 3_600_000);
  const m = Math.floor(total / 60_000) % 60;
  const s = Math.floor(total / 1000) % 60;
  const frac = total % 1000;
  return `5/9/2026 ${h}:${String(m).padStart(2, '0')}:${String(s).padStart(2, '0')}.${String(frac).padStart(3, '0')}`;
}

const unit = (u: Unit | null) => (u ? `${u.guid},"${u.name}",${u.flags},0x0` : NO_UNIT);
const spell = (id: number, name = `Spell ${id}`) => `${id},"${name}",0x1`;
/** The advanced block: whose HP follows, and that HP. */
const advanced = (info: Unit, hp: number, maxHp: number) =>
  `${info.guid},0000000000000000,${hp},${maxHp},0,0,0,0,0,0,0,0,0.00,0.00,0,0.0000,70`;
const damageSuffix = (amount: number) => `${amount},${amount},-1,1,0,0,0,nil,nil,nil`;

export interface HitOptions {
  hp?: number;
  maxHp?: number;
}

export function spellDamage(ms: number, src: Unit | null, dst: Unit, spellId: number, amount: number, o: HitOptions = {}): string {
  return `${stamp(ms)}  SPELL_DAMAGE,${unit(src)},${unit(dst)},${spell(spellId)},${advanced(dst, o.hp ?? 1000, o.maxHp ?? 1000)},${damageSuffix(amount)}`;
}

export function swing(ms: number, src: Unit, dst: Unit, amount: number, o: HitOptions = {}): string {
  return `${stamp(ms)}  SWING_DAMAGE,${unit(src)},${unit(dst)},${advanced(src, o.hp ?? 1000, o.maxHp ?? 1000)},${damageSuffix(amount)}`;
}

export function heal(ms: number, src: Unit, dst: Unit, spellId: number, amount: number, overheal = 0, periodic = false): string {
  const event = periodic ? 'SPELL_PERIODIC_HEAL' : 'SPELL_HEAL';
  return `${stamp(ms)}  ${event},${unit(src)},${unit(dst)},${spell(spellId)},${advanced(dst, 1000, 1000)},${amount},${amount},${overheal},0,nil`;
}

export function died(ms: number, dst: Unit): string {
  return `${stamp(ms)}  UNIT_DIED,${NO_UNIT},${unit(dst)},0`;
}

export function interrupt(ms: number, src: Unit, dst: Unit, spellId = 1766, stopped = 9999): string {
  return `${stamp(ms)}  SPELL_INTERRUPT,${unit(src)},${unit(dst)},${spell(spellId)},${stopped},"Stopped",32`;
}

export function dispel(ms: number, src: Unit, dst: Unit, spellId = 527, removed = 8888): string {
  return `${stamp(ms)}  SPELL_DISPEL,${unit(src)},${unit(dst)},${spell(spellId)},${removed},"Removed",32,DEBUFF`;
}

export function summon(ms: number, owner: Unit, summoned: Unit): string {
  return `${stamp(ms)}  SPELL_SUMMON,${unit(owner)},${unit(summoned)},${spell(883, 'Call Pet 1')}`;
}

export function keyStart(ms: number, affixes: number[]): string {
  return `${stamp(ms)}  CHALLENGE_MODE_START,"Freehold",1754,245,7,[${affixes.join(',')}]`;
}

export function header(ms = 0): string {
  return `${stamp(ms)}  COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,10.1.0,PROJECT_ID,1`;
}

export interface CombatantOptions {
  specId?: number | string;
  talents?: string;
  gear?: string;
  auras?: string;
  haste?: number;
}

/** A combatant line with the game's field positions (specId at 25, lists from 26). */
export function combatant(ms: number, p: Unit, o: CombatantOptions = {}): string {
  const f = new Array<string | number>(30).fill(0);
  f[0] = 'COMBATANT_INFO';
  f[1] = p.guid;
  f[3] = 900; // primary stat
  f[5] = 18000; // stamina
  f[11] = 2000; // crit
  f[16] = o.haste ?? 1900;
  f[20] = 2900; // mastery
  f[21] = 1400; // versatility
  f[24] = 7400; // armor
  f[25] = o.specId ?? 71;
  f[26] = o.talents ?? '[(1,2,1)]';
  f[27] = '(0,0,0,0)';
  f[28] = o.gear ?? '[(200,400,(),(),())]';
  f[29] = o.auras ?? '[]';
  return `${stamp(ms)}  ${f.join(',')}`;
}

export const lines = (...ls: string[]) => ls.join('\n') + '\n';
