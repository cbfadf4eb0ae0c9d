// A small made-up combat log a waiting parse worker runs several times, so the engine has compiled the
// parse's and the analyses' code before the first real log comes. Its characters are placeholders; its
// enemies and spells are the mechanics bundle's own. Nothing of it is ever shown or kept.
//
// Code the warm-up never reached is compiled without knowing its values, and the first real log then
// throws that code away (and runs slower code until it is made again): so the log holds what real logs
// hold. A cut raid pull without a header (as a saved run is), then a key in the older block layout, then
// one in the current layout; pets and guardians with their owners, neutral enemies, a boss, buffs and
// stacks, interrupts missed and made, dispels, avoidable hits, external and defensive casts, split swings,
// deaths and a rez, totals past 2^31, and the rarer lines.
import { CLUTCH_ABILITIES } from '../../analysis/analytics/clutch-abilities';
import { spellTableFromBundle, type MechanicsBundle } from '../../analysis/mechanics';
import { interruptSpellOf, kitForSpec, roleOfSpec, specInfo } from '../../specs';

interface Named {
  id: number;
  name: string;
}

/**
 * The size of the log a waiting worker runs the analyses on. On a 1 MiB log their loops ran too briefly
 * for the engine to finish optimizing them, and the first real log ran long in slower code.
 */
export const WARM_UP_LOG_BYTES = 4 * 1024 * 1024;

/** Each part's share of the log: the raid pull, the older key, the current key. */
const PART_SHARES = [0.3, 0.3, 0.4];

const KEY_SPECS = [
  [66, 105, 253, 265, 1467],
  [250, 264, 62, 259, 577],
];
const RAID_SPECS = [73, 104, 65, 256, 270, 1468, 253, 265, 1467, 250, 251, 62, 63, 259, 260, 577, 102, 262, 71, 269];

function quote(s: string): string {
  return `"${s.replaceAll('"', '')}"`;
}

const two = (n: number) => (n < 10 ? `0${n}` : `${n}`);

/** The time stamp `ms` into the first day (a warm-up log is far shorter). */
function stamp(ms: number): string {
  const s = Math.floor(ms / 1000);
  const frac = ms % 1000;
  return `1/1/2026 ${two(Math.floor(s / 3600) % 24)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}.${frac < 10 ? '00' : frac < 100 ? '0' : ''}${frac}0`;
}

const hex = (n: number, width: number) => n.toString(16).toUpperCase().padStart(width, '0');

/** What the log is cast from: the bundle's enemies and spells, placeholders (id 0) where it has none. */
function castOf(bundle: MechanicsBundle) {
  const table = spellTableFromBundle(bundle);
  const named = (id: number): Named | null => {
    const f = bundle.facts?.[String(id)];
    return f && typeof f.name === 'string' ? { id, name: f.name } : null;
  };
  const or = (list: Named[], name: string): Named[] => (list.length > 0 ? list : [{ id: 0, name }]);
  const dungeons: { name: string; enemies: Named[] }[] = [];
  for (const [name, t] of Object.entries(bundle.enemies ?? {})) {
    const enemies: Named[] = [];
    for (const [id, e] of Object.entries(t?.enemies ?? {})) {
      if (enemies.length < 8 && e && e.count > 0 && Number(id) > 0) enemies.push({ id: Number(id), name: e.name });
    }
    if (enemies.length > 0) dungeons.push({ name, enemies });
    if (dungeons.length === 2) break;
  }
  while (dungeons.length < 2) dungeons.push({ name: 'Warm-up Dungeon', enemies: [{ id: 0, name: 'Warm-up Enemy' }] });
  const seed = bundle.seed?.spells ?? [];
  const pick = (test: (id: number) => boolean, n: number) => {
    const out: Named[] = [];
    for (const r of seed) {
      if (out.length >= n) break;
      if (!test(r.spellId)) continue;
      const s = named(r.spellId);
      if (s && !out.some((x) => x.id === s.id)) out.push(s);
    }
    return out;
  };
  const named2 = (ids: Iterable<number>, n: number) => [...ids].map(named).filter((s): s is Named => s !== null).slice(0, n);
  // Spells of every kind the table knows, so its lookups meet records of each shape.
  const enemySpells = or(
    [...pick(() => true, 6), ...pick((id) => table.byId.get(id)?.isBoss === true, 3), ...named2(table.dangerousDebuffSpellIds(), 3)],
    'Warm-up Strike',
  );
  const interruptible = or(pick((id) => table.byId.get(id)?.interruptible === true, 4), 'Warm-up Bolt');
  const dispellable = or(pick((id) => table.removableCategoriesOf(id).length > 0, 4), 'Warm-up Curse');
  const avoidable = or([...table.avoidableSpellIds()].map(named).filter((s): s is Named => s !== null).slice(0, 4), 'Warm-up Swirl');
  const boss = seed.find((r) => r.isBoss && (r.npcId ?? 0) > 0);
  const removers = [...table.removers.values()].map((r) => ({ id: r.spellId, name: r.name || `Remover ${r.spellId}`, cls: r.class }));
  const defensives = [...table.defensiveSpellIds()].map((id) => ({ id, name: table.defensive(id)!.name, cls: table.defensive(id)!.class }));
  const mitigation = or(named2(table.activeMitigationSpellIds(), 4), 'Warm-up Guard');
  const clutch = [...CLUTCH_ABILITIES].map(([id, a]) => ({ id, name: a.name || `Ability ${id}`, cls: a.class, detect: a.detect }));
  return {
    dungeons,
    enemySpells,
    interruptible,
    dispellable,
    avoidable,
    boss: { id: boss?.npcId ?? 0, name: boss?.npcName ?? 'Warm-up Boss' },
    removers,
    defensives,
    mitigation,
    clutch,
  };
}

type Cast = ReturnType<typeof castOf>;

interface Actor {
  guid: string;
  name: string;
  flags: string;
  hp: number;
  max: number;
  /** The owner's GUID for pets and guardians, else all zeros. */
  owner: string;
  specId: number;
  spells: Named[];
}

/** One part of the log: its lines, in the older or the current block layout. */
class Part {
  readonly lines: string[] = [];
  size = 0;
  #seed: number;

  constructor(
    public ms: number,
    seed: number,
    readonly older: boolean,
  ) {
    this.#seed = seed;
  }

  /** 0 ≤ x < n, from a small seeded generator (mulberry32): the same seed gives the same log. */
  next(n: number): number {
    this.#seed = (this.#seed + 0x6d2b79f5) >>> 0;
    let t = this.#seed;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (((t ^ (t >>> 14)) >>> 0) % n) >>> 0;
  }

  pick<T>(list: readonly T[]): T {
    return list[this.next(list.length)]!;
  }

  push(body: string): void {
    const l = `${stamp(this.ms)}  ${body}`;
    this.lines.push(l);
    this.size += l.length + 1;
  }

  /** Real logs now and then write a line a few ms before the one above it. */
  step(ms: number): void {
    this.ms += ms;
    if (this.next(97) === 0) this.ms -= 3;
  }

  marker(): string {
    return this.older ? (this.next(9) === 0 ? '0x8' : '0x0') : this.next(9) === 0 ? '0x80000040' : '0x80000000';
  }

  unit(a: Actor): string {
    return `${a.guid},${quote(a.name)},${a.flags},${this.marker()}`;
  }

  /** The unit's advanced block; a second power for some (combo points beside energy). */
  block(a: Actor): string {
    const power = a.specId === 259 || a.specId === 260 ? `3|4,${100 + this.next(150)}|${this.next(7)},250|7,${this.next(40)}|${this.next(2)}` : `0,${this.next(50000)},50000,${this.next(2) ? 0 : 500}`;
    const common = `${a.guid},${a.owner},${Math.max(0, Math.round(a.hp))},${a.max},${1000 + this.next(9000)},${500 + this.next(9000)},${this.next(12000)},${this.next(5) === 0 ? this.next(40000) : 0}`;
    const place = `${(900 + this.next(200)).toFixed(2)},${(1500 + this.next(200)).toFixed(2)},${this.older ? 2071 : 2466},${(this.next(628) / 100).toFixed(4)},${this.older ? 420 : 140}`;
    return this.older ? `${common},${power},${place}` : `${common},0,0,${power},${place}`;
  }

  damageTail(amount: number, school: number, absorbed = 0, overkill = -1, aoe = false): string {
    const crit = this.next(4) === 0 ? 1 : 'nil';
    const base = `${amount},${amount + absorbed},${overkill},${school},0,0,${absorbed},${crit},nil,nil`;
    return this.older ? base : `${base},${aoe ? 'AOE' : 'ST'}`;
  }
}

// Some with letters beyond ASCII, as many real names have (their text is read another way).
const PLAYER_NAMES = ['Warmtank', 'Wärmheiler', 'Warmblade', 'Warmarrow', 'Тёплый', 'Warmshield', 'Warmbloom', 'Warmlight', 'Warmprayer', 'Warmmist'];

function players(specs: readonly number[], raid: boolean, server: number): Actor[] {
  return specs.map((specId, k) => ({
    guid: `Player-${server}-${hex(0x0a000000 + k * 7919 + server, 8)}`,
    name: `${PLAYER_NAMES[k % PLAYER_NAMES.length]}${k >= PLAYER_NAMES.length ? String.fromCharCode(97 + k) : ''}-Placeholder`,
    flags: k === 0 ? '0x511' : raid ? '0x514' : '0x512',
    hp: 0,
    max: (roleOfSpec(specId) === 'tank' ? 900000 : 600000) * (raid ? 1 : 0.7),
    owner: '0000000000000000',
    specId,
    spells: [] as Named[],
  })).map((a) => ({ ...a, hp: a.max }));
}

/** Each player's spells: their interrupt and kit, their class's defensives, removers and clutch casts, and plain strikes. */
function giveSpells(group: Actor[], cast: Cast): void {
  for (const p of group) {
    const cls = specInfo(p.specId)?.className;
    const own: Named[] = [];
    const kick = interruptSpellOf(p.specId);
    if (kick) own.push({ id: kick, name: `Interrupt ${kick}` });
    for (const k of kitForSpec(p.specId)) own.push({ id: k.spellId, name: k.name });
    for (const d of cast.defensives) if (d.cls === cls && own.length < 14) own.push({ id: d.id, name: d.name });
    for (const r of cast.removers) if (r.cls === cls && own.length < 16) own.push({ id: r.id, name: r.name });
    for (const c of cast.clutch) if (c.cls === cls && own.length < 18) own.push({ id: c.id, name: c.name });
    // A raid's log holds hundreds of spells.
    for (let k = 0; k < 14; k++) own.push({ id: 100000 + p.specId * 20 + k, name: `Strike ${p.specId}-${k}` });
    p.spells = own;
  }
}

/** A combatant line as the game writes it: stats, talents, gear, auras (the older layout has one stat fewer). */
function combatant(part: Part, p: Actor): string {
  const stats = Array.from({ length: part.older ? 22 : 23 }, (_, k) => (k === 0 ? 0 : 100 + part.next(5000)));
  const talents = Array.from({ length: 12 }, (_, k) => `(${80000 + k * 3 + p.specId},${90000 + k},${1 + part.next(2)})`).join(',');
  // A shirt slot left empty; a two-handed weapon and no off hand for some.
  const twoHanded = p.specId % 2 === 0;
  const gear = Array.from({ length: 18 }, (_, k) =>
    k === 3 || k === 17 || (k === 16 && twoHanded) ? '(0,0,(),(),())' : `(${200000 + k * 17},${400 + part.next(30)},(${part.next(3) === 0 ? '6625,0,0' : ''}),(${6652 + k},${8800 + part.next(200)}),())`,
  ).join(',');
  return `COMBATANT_INFO,${p.guid},${stats.join(',')},${p.specId},[${talents}],(0,0,0,0),[${gear}],[${p.guid},1459,${p.guid},21562],${part.older ? 110 : 18},0,0,0`;
}

/**
 * One fight: `steps` rounds of the group against `foes` (their HP falling to 0, then they die), with pets and
 * guardians, casts, hits, heals, auras, absorbs and the rarer lines. `foes[0]` is the boss in a boss fight.
 */
function fight(part: Part, group: Actor[], foes: Actor[], steps: number, cast: Cast, budget: number, meleeOn = true): void {
  const tank = group[0]!;
  const healer = group.find((p) => roleOfSpec(p.specId) === 'healer') ?? group[1]!;
  const pets: Actor[] = [];
  for (const p of group) {
    if (p.specId === 253 || p.specId === 265) {
      const guid = `Pet-0-${3000 + part.next(999)}-2451-9673-${p.specId === 253 ? 165189 : 417}-${hex(0x0100000000 + part.next(0xffffff), 10)}`;
      pets.push({ guid, name: p.specId === 253 ? 'Warmwolf' : 'Warmimp', flags: `0x11${p.flags.slice(3)}`, hp: 200000, max: 200000, owner: p.guid, specId: 0, spells: [{ id: 17253, name: 'Bite' }] });
    }
  }
  // Guardians come by a summon; their owner is named in their block.
  for (const p of group) {
    if (p.specId !== 250 && p.specId !== 105 && p.specId !== 1467) continue;
    const g: Actor = {
      guid: `Creature-0-${3000 + part.next(999)}-2451-9673-${27893 + p.specId}-${hex(part.next(0xffffffff), 10)}`,
      name: p.specId === 250 ? 'Rune Weapon' : 'Warm Guardian',
      flags: `0x21${p.flags.slice(3)}`,
      hp: 100000,
      max: 100000,
      owner: p.guid,
      specId: 0,
      spells: [{ id: 50842, name: 'Blood Boil' }],
    };
    part.push(`SPELL_SUMMON,${part.unit(p)},${g.guid},${quote(g.name)},0xa28,${part.marker()},${p.spells[0]?.id ?? 0},${quote(p.spells[0]?.name ?? 'Summon')},0x1`);
    pets.push(g);
  }
  const hitters = [...group, ...pets];
  let waitingCast: { foe: Actor; spell: Named; at: number } | null = null;
  for (let step = 0; step < steps && part.size < budget; step++) {
    part.step(20 + part.next(90));
    const p = part.pick(group);
    const alive = foes.filter((f) => f.hp > 0);
    if (alive.length === 0) break;
    const f = part.pick(alive);
    const ally = part.pick(group);
    const spell = part.pick(p.spells);
    const es = part.pick(cast.enemySpells);
    // A raid boss's hits and HP run past 2^31 in their totals.
    const amount = 1000 + part.next(30000);
    const dealt = foes[0]!.max > 1e9 ? amount * 200 : amount;
    const roll = part.next(100);
    if (roll < 22) {
      const who = part.pick(hitters);
      f.hp = Math.max(0, f.hp - dealt);
      const s = who.spells[part.next(who.spells.length)]!;
      const periodic = part.next(3) === 0;
      part.push(`${periodic ? 'SPELL_PERIODIC_DAMAGE' : 'SPELL_DAMAGE'},${part.unit(who)},${part.unit(f)},${s.id},${quote(s.name)},0x${periodic ? 8 : 1},${part.block(f)},${part.damageTail(dealt, periodic ? 8 : 1, part.next(9) === 0 ? amount >> 2 : 0, f.hp === 0 ? 1 : -1, part.next(3) === 0)}`);
    } else if (roll < 36) {
      const heal = amount >> 1;
      const over = part.next(3) === 0 ? heal >> 1 : 0;
      ally.hp = Math.min(ally.max, ally.hp + heal - over);
      const periodic = part.next(2) === 0;
      part.push(`${periodic ? 'SPELL_PERIODIC_HEAL' : 'SPELL_HEAL'},${part.unit(healer)},${part.unit(ally)},${spell.id},${quote(spell.name)},0x8,${part.block(ally)},${heal},${heal},${over},${part.next(11) === 0 ? 200 : 0},${part.next(5) === 0 ? 1 : 'nil'}`);
    } else if (roll < 45) {
      part.push(`SPELL_PERIODIC_DAMAGE,${part.unit(p)},${part.unit(f)},${spell.id},${quote(spell.name)},0x20,${part.block(f)},${part.damageTail(Math.floor(dealt / 4), 32)}`);
      f.hp = Math.max(0, f.hp - Math.floor(dealt / 4));
    } else if (roll < 53) {
      // Buffs and debuffs come, stack, refresh and go.
      const self = part.next(2) === 0;
      const a = self ? part.pick(p.spells) : es;
      const kind = self ? 'BUFF' : 'DEBUFF';
      const src = self ? p : f;
      const dst = self ? (part.next(3) === 0 ? ally : p) : ally;
      const stage = part.next(6);
      const event = ['SPELL_AURA_APPLIED', 'SPELL_AURA_REFRESH', 'SPELL_AURA_APPLIED_DOSE', 'SPELL_AURA_REMOVED', 'SPELL_AURA_REMOVED_DOSE', 'SPELL_AURA_REMOVED'][stage]!;
      const dose = stage === 2 || stage === 4 ? `,${2 + part.next(3)}` : '';
      part.push(`${event},${part.unit(src)},${part.unit(dst)},${a.id},${quote(a.name)},0x1,${kind}${dose}${!dose && stage === 0 && part.next(4) === 0 ? `,${part.next(60000)}` : ''}`);
    } else if (roll < 58) {
      part.push(`SPELL_ENERGIZE,${part.unit(p)},${part.unit(p)},${spell.id},${quote(spell.name)},0x1,${part.block(p)},${(part.next(40) + 1).toFixed(4)},0.0000,${part.next(4)},100`);
    } else if (roll < 63) {
      const target = part.next(3) === 0 ? '0000000000000000,nil,0x80000000,0x80000000' : part.unit(f);
      part.push(`SPELL_CAST_SUCCESS,${part.unit(p)},${target},${spell.id},${quote(spell.name)},0x1,${part.block(p)}`);
    } else if (roll < 64 && meleeOn) {
      // The tank's active mitigation comes and goes.
      const m = part.pick(cast.mitigation);
      part.push(`SPELL_AURA_${part.next(2) === 0 ? 'APPLIED' : part.next(2) === 0 ? 'REFRESH' : 'REMOVED'},${part.unit(tank)},${part.unit(tank)},${m.id},${quote(m.name)},0x1,BUFF`);
    } else if (roll < 66) {
      part.push(`SPELL_CAST_FAILED,${part.unit(p)},0000000000000000,nil,0x80000000,0x80000000,${spell.id},${quote(spell.name)},0x1,${quote(part.pick(['Not yet recovered', 'Out of range', 'Interrupted']))}`);
    } else if (roll < 72 && meleeOn) {
      // The tank's melee: the attacker's line and the victim's, now and then far apart, now and then with the absorb split.
      tank.hp = Math.max(1, tank.hp - amount);
      const absorbed = part.next(4) === 0 ? amount >> 2 : 0;
      const split = absorbed > 0 && part.next(2) === 0 ? 90 : 0;
      part.push(`SWING_DAMAGE,${part.unit(f)},${part.unit(tank)},${part.block(f)},${part.damageTail(amount - split, 1, absorbed + split)}`);
      if (part.next(20) === 0) part.step(300);
      part.push(`SWING_DAMAGE_LANDED,${part.unit(f)},${part.unit(tank)},${part.block(tank)},${part.damageTail(amount, 1, absorbed)}`);
      if (part.next(4) === 0) part.push(`SWING_MISSED,${part.unit(f)},${part.unit(tank)},${part.pick(['PARRY,nil', 'DODGE,nil', `ABSORB,nil,${amount >> 1},${amount}`])}`);
    } else if (roll < 76 && meleeOn) {
      // Pets and guardians at their own foes.
      const pet = pets.length > 0 ? part.pick(pets) : p;
      f.hp = Math.max(0, f.hp - dealt);
      part.push(`SWING_DAMAGE,${part.unit(pet)},${part.unit(f)},${part.block(pet)},${part.damageTail(dealt, 1)}`);
      part.push(`SWING_DAMAGE_LANDED,${part.unit(pet)},${part.unit(f)},${part.block(f)},${part.damageTail(dealt, 1)}`);
      if (part.next(3) === 0) part.push(`SPELL_CAST_SUCCESS,${part.unit(pet)},${part.unit(f)},${pet.spells[0]!.id},${quote(pet.spells[0]!.name)},0x1,${part.block(pet)}`);
    } else if (roll < 81) {
      // The enemies' spells on the group, some of them avoidable.
      const s = part.next(3) === 0 ? part.pick(cast.avoidable) : es;
      ally.hp = Math.max(1, ally.hp - amount);
      part.push(`SPELL_DAMAGE,${part.unit(f)},${part.unit(ally)},${s.id},${quote(s.name)},0x20,${part.block(ally)},${part.damageTail(amount, 32, 0, -1, true)}`);
    } else if (roll < 84) {
      // Interruptible casts: some kicked, some let through.
      if (waitingCast && part.ms - waitingCast.at > 400) {
        const kick = part.pick(group);
        const id = interruptSpellOf(kick.specId) ?? 6552;
        if (part.next(3) !== 0) part.push(`SPELL_INTERRUPT,${part.unit(kick)},${part.unit(waitingCast.foe)},${id},"Interrupt",0x1,${waitingCast.spell.id},${quote(waitingCast.spell.name)},0x20`);
        else part.push(`SPELL_CAST_SUCCESS,${part.unit(waitingCast.foe)},${part.unit(ally)},${waitingCast.spell.id},${quote(waitingCast.spell.name)},0x20,${part.block(waitingCast.foe)}`);
        waitingCast = null;
      } else if (!waitingCast) {
        const spellOf = part.pick(cast.interruptible);
        waitingCast = { foe: f, spell: spellOf, at: part.ms };
        part.push(`SPELL_CAST_START,${part.unit(f)},0000000000000000,nil,0x80000000,0x80000000,${spellOf.id},${quote(spellOf.name)},0x20`);
      }
    } else if (roll < 86) {
      // A dispellable debuff, removed now and then.
      const d = part.pick(cast.dispellable);
      part.push(`SPELL_AURA_APPLIED,${part.unit(f)},${part.unit(ally)},${d.id},${quote(d.name)},0x20,DEBUFF`);
      const r = cast.removers.find((x) => healer.spells.some((s) => s.id === x.id));
      if (r && part.next(2) === 0) {
        part.push(`SPELL_DISPEL,${part.unit(healer)},${part.unit(ally)},${r.id},${quote(r.name)},0x8,${d.id},${quote(d.name)},0x20,DEBUFF`);
        part.push(`SPELL_AURA_REMOVED,${part.unit(f)},${part.unit(ally)},${d.id},${quote(d.name)},0x20,DEBUFF`);
      }
    } else if (roll < 89) {
      // Absorbs of both forms: of a swing, and of a spell.
      const shield = part.pick(healer.spells);
      if (part.next(2) === 0) part.push(`SPELL_ABSORBED,${part.unit(f)},${part.unit(ally)},${part.unit(healer)},${shield.id},${quote(shield.name)},0x2,${amount >> 1},${amount},nil`);
      else part.push(`SPELL_ABSORBED,${part.unit(f)},${part.unit(ally)},${es.id},${quote(es.name)},0x20,${part.unit(healer)},${shield.id},${quote(shield.name)},0x2,${amount >> 1},${amount},nil`);
    } else if (roll < 91) {
      // An external or a defensive on an ally, as an aura or a cast.
      const c = part.pick(cast.clutch);
      if (c.detect === 'aura') part.push(`SPELL_AURA_APPLIED,${part.unit(p)},${part.unit(ally)},${c.id},${quote(c.name)},0x2,BUFF`);
      else part.push(`SPELL_CAST_SUCCESS,${part.unit(p)},${part.unit(ally)},${c.id},${quote(c.name)},0x2,${part.block(p)}`);
    } else if (roll < 93) {
      part.push(`SPELL_MISSED,${part.unit(p)},${part.unit(f)},${spell.id},${quote(spell.name)},0x1,${part.pick(['IMMUNE,nil', 'DODGE,nil', `ABSORB,nil,${amount},${amount},nil`])}${part.older ? '' : ',ST'}`);
      part.push(`SPELL_PERIODIC_MISSED,${part.unit(f)},${part.unit(ally)},${es.id},${quote(es.name)},0x1,ABSORB,nil,${amount >> 2},${amount},nil${part.older ? '' : ',ST'}`);
    } else if (roll < 94) {
      f.hp = Math.max(0, f.hp - dealt);
      part.push(`RANGE_DAMAGE,${part.unit(p)},${part.unit(f)},75,"Auto Shot",0x1,${part.block(f)},${part.damageTail(dealt, 1)}`);
    } else if (roll < 95) {
      part.push(`SPELL_EMPOWER_START,${part.unit(p)},${part.unit(f)},${spell.id},${quote(spell.name)},0x50`);
      part.step(600);
      part.push(`SPELL_EMPOWER_END,${part.unit(p)},0000000000000000,nil,0x80000000,0x80000000,${spell.id},${quote(spell.name)},0x50,${1 + part.next(3)}`);
    } else if (roll < 96) {
      part.push(`SPELL_HEAL_ABSORBED,${part.unit(f)},${part.unit(ally)},${es.id},${quote(es.name)},0x20,${part.unit(healer)},${spell.id},${quote(spell.name)},0x8,${amount >> 3},${amount >> 3}`);
      part.push(`DAMAGE_SPLIT,${part.unit(healer)},${part.unit(tank)},6940,"Blessing of Sacrifice",0x2,${part.block(tank)},${part.damageTail(amount >> 2, 2)}`);
    } else if (roll < 97) {
      part.push(`SPELL_AURA_BROKEN_SPELL,${part.unit(f)},${part.unit(p)},1784,"Stealth",0x1,${es.id},${quote(es.name)},1,DEBUFF`);
      part.push(`SPELL_EXTRA_ATTACKS,${part.unit(p)},${part.unit(p)},465660,"Skyfury",0x1,1`);
      part.push(`SPELL_PERIODIC_ENERGIZE,${part.unit(p)},${part.unit(p)},${spell.id},${quote(spell.name)},0x1,${part.block(p)},5.0000,0.0000,3,250`);
    } else if (roll < 99 || part.next(4) !== 0) {
      part.push(`ENVIRONMENTAL_DAMAGE,0000000000000000,nil,0x80000000,0x80000000,${part.unit(ally)},${part.block(ally)},Falling,${part.damageTail(amount >> 1, 1)}`);
      part.push(`EMOTE,${f.guid},${quote(f.name)},${ally.guid},${quote(ally.name.split('-')[0]!)},${f.name} calls out |cFFFF0000|Hspell:${es.id}|h[${es.name}]|h|r !`);
    } else {
      // A player falls to a heavy hit, then gets up again.
      const victim = group[2 + part.next(group.length - 2)]!;
      const left = Math.round(victim.max * 0.3);
      part.push(`SPELL_DAMAGE,${part.unit(f)},${part.unit(victim)},${es.id},${quote(es.name)},0x20,${part.block({ ...victim, hp: left })},${part.damageTail(Math.max(1, victim.hp - left), 32, 4000)}`);
      victim.hp = left;
      part.step(300);
      part.push(`SPELL_DAMAGE,${part.unit(f)},${part.unit(victim)},${es.id},${quote(es.name)},0x20,${part.block({ ...victim, hp: 0 })},${part.damageTail(victim.hp + 5000, 32, 0, 5000)}`);
      part.push(`UNIT_DIED,0000000000000000,nil,0x80000000,0x80000000,${part.unit(victim)},0`);
      // Lines in the same millisecond after a death still show the dead.
      part.push(`SPELL_PERIODIC_HEAL,${part.unit(healer)},${part.unit(victim)},${spell.id},${quote(spell.name)},0x8,${part.block({ ...victim, hp: 0 })},500,500,500,0,nil`);
      part.step(2000);
      part.push(`SPELL_RESURRECT,${part.unit(healer)},${part.unit(victim)},61999,"Raise Ally",0x20`);
      victim.hp = victim.max;
    }
  }
  for (const f of foes) {
    part.step(50);
    part.push(`PARTY_KILL,${part.unit(group[2] ?? group[0]!)},${part.unit(f)},0`);
    part.push(`UNIT_DIED,0000000000000000,nil,0x80000000,0x80000000,${part.unit(f)},0`);
  }
  for (const pet of pets) if (pet.guid.startsWith('Creature')) part.push(`UNIT_DIED,0000000000000000,nil,0x80000000,0x80000000,${part.unit(pet)},0`);
}

function foe(part: Part, e: Named, serial: number, flags: string, max: number): Actor {
  return { guid: `Creature-0-${3000 + part.next(999)}-2451-9673-${e.id}-${hex(serial, 10)}`, name: e.name, flags, hp: max, max, owner: '0000000000000000', specId: 0, spells: [] };
}

/** A key: its start, the group's lines, trash pulls (some enemies neutral), a boss fight, its end. */
function key(part: Part, dungeon: { name: string; enemies: Named[] }, group: Actor[], cast: Cast, budget: number): void {
  part.push(`ZONE_CHANGE,2451,${quote(dungeon.name)},23`);
  part.push(`MAP_CHANGE,2071,${quote(dungeon.name)},412.500000,-87.500000,-425.000000,-1175.000000`);
  part.push(`CHALLENGE_MODE_START,${quote(dungeon.name)},2451,403,10,[9,124]`);
  const started = part.ms;
  for (const p of group) part.push(combatant(part, p));
  const bossAt = budget - (budget - part.size) * 0.15;
  for (let pull = 0; part.size < bossAt; pull++) {
    const foes = [0, 1, 2].map((k) => foe(part, dungeon.enemies[(pull + k) % dungeon.enemies.length]!, pull * 3 + k + 1, k === 2 && pull % 2 === 1 ? '0xa28' : '0xa48', 600000));
    // Now and then a pull with no melee on the tank: one enemy, killed from range.
    const ranged = pull % 5 === 4;
    fight(part, group, ranged ? foes.slice(0, 1) : foes, ranged ? 40 : 260, cast, bossAt, !ranged);
    for (const p of group) p.hp = p.max;
    part.step(15000);
  }
  part.push(`ENCOUNTER_START,2555,${quote(cast.boss.name)},8,5,2451`);
  fight(part, group, [foe(part, cast.boss, 999, '0x10a48', 14_000_000)], 100000, cast, budget);
  part.push(`ENCOUNTER_END,2555,${quote(cast.boss.name)},8,5,1,${part.ms - started}`);
  part.step(1000);
  part.push(`CHALLENGE_MODE_END,2451,1,10,${part.ms - started},92.881180,259.321777`);
}

/**
 * About `bytes` of log text (whole lines): a raid pull cut without a header, a key in the older block layout
 * and a key in the current one, cast from the bundle's dungeons, enemies and spells. The same bundle always
 * gives the same text.
 */
export function warmUpLog(bundle: MechanicsBundle, bytes: number): string {
  const cast = castOf(bundle);
  const out: string[] = [];
  let ms = 1000;
  let budget = 0;
  const parts = PART_SHARES.map((share) => (budget += Math.floor(bytes * share)));
  const size = () => out.reduce((s, p) => s + p.length + 1, 0);

  // A raid boss pull, as a saved run is: no header, the encounter's own lines only.
  const raid = new Part(ms, 7, false);
  const raiders = players(RAID_SPECS, true, 1604);
  giveSpells(raiders, cast);
  raid.push(`ENCOUNTER_START,3134,${quote(cast.boss.name)},14,${raiders.length},2810`);
  for (const p of raiders) raid.push(combatant(raid, p));
  const boss = foe(raid, cast.boss, 1, '0x10a48', 2_400_000_000);
  // A raid fight has hundreds of units: waves of adds beside the boss.
  const pool = cast.dungeons[0]!.enemies;
  const adds = Array.from({ length: 60 }, (_, k) => foe(raid, pool[k % pool.length]!, k + 2, '0xa48', 4_000_000));
  fight(raid, raiders, [boss, ...adds], 1_000_000, cast, parts[0]!);
  raid.push(`ENCOUNTER_END,3134,${quote(cast.boss.name)},14,${raiders.length},1,${raid.ms - 1000}`);
  out.push(...raid.lines);
  ms = raid.ms + 60_000;

  // A key of an older game version: its header names the older block layout.
  const older = new Part(ms, 11, true);
  older.size = size();
  older.push('COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,10.1.0,PROJECT_ID,1');
  const group = players(KEY_SPECS[0]!, false, 3684);
  giveSpells(group, cast);
  key(older, cast.dungeons[0]!, group, cast, parts[1]!);
  out.push(...older.lines);
  ms = older.ms + 60_000;

  const current = new Part(ms, 13, false);
  current.size = size();
  current.push('COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,12.0.5,PROJECT_ID,1');
  const second = players(KEY_SPECS[1]!, false, 1329);
  giveSpells(second, cast);
  key(current, cast.dungeons[1]!, second, cast, Math.max(parts[2]!, bytes));
  out.push(...current.lines);
  return out.join('\n') + '\n';
}
