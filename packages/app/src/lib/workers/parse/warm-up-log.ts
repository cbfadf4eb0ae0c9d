// A small made-up combat log a waiting parse worker runs several times, so the engine has compiled the
// parse's and the analyses' code before the first real log comes. Its characters are placeholders; its
// enemies and spells are the mechanics bundle's own. Nothing of it is ever shown or kept.
import type { MechanicsBundle } from '../../analysis/mechanics';

interface Named {
  id: number;
  name: string;
}

const PLAYERS = ['Warmtank', 'Warmmender', 'Warmblade', 'Warmarrow', 'Warmflame'].map((n, k) => ({
  guid: `Player-0-0000000${k + 1}`,
  name: `${n}-Placeholder`,
  flags: k === 0 ? '0x511' : '0x512',
}));

function quote(s: string): string {
  return `"${s.replaceAll('"', '')}"`;
}

/**
 * A dungeon of the bundle with its enemies that give forces, and spells with names, from the bundle;
 * placeholders (id 0) where it has none.
 */
function castOf(bundle: MechanicsBundle): { dungeon: string; enemies: Named[]; enemySpells: Named[]; playerSpells: Named[] } {
  const enemies: Named[] = [];
  let dungeon = 'Warm-up Dungeon';
  for (const [name, table] of Object.entries(bundle.enemies ?? {})) {
    for (const [id, e] of Object.entries(table?.enemies ?? {})) {
      if (enemies.length < 6 && e && e.count > 0 && Number(id) > 0) enemies.push({ id: Number(id), name: e.name });
    }
    if (enemies.length > 0) {
      dungeon = name;
      break;
    }
  }
  const named = (id: number): Named | null => {
    const f = bundle.facts?.[String(id)];
    return f && typeof f.name === 'string' ? { id, name: f.name } : null;
  };
  const enemySpells = (bundle.seed?.spells ?? [])
    .map((r) => named(r.spellId))
    .filter((s): s is Named => s !== null)
    .slice(0, 8);
  const playerSpells = Object.keys(bundle.removers ?? {})
    .map((id) => named(Number(id)))
    .filter((s): s is Named => s !== null)
    .slice(0, 8);
  const or = (list: Named[], name: string) => (list.length > 0 ? list : [{ id: 0, name }]);
  return { dungeon, enemies: or(enemies, 'Warm-up Enemy'), enemySpells: or(enemySpells, 'Warm-up Strike'), playerSpells: or(playerSpells, 'Warm-up Spell') };
}

/**
 * The size of the log a waiting worker runs the analyses on. On a 1 MiB log their loops ran too briefly
 * for the engine to finish optimizing them, and the first real log ran long in slower code.
 */
export const WARM_UP_LOG_BYTES = 4 * 1024 * 1024;

const two = (n: number) => (n < 10 ? `0${n}` : `${n}`);

/** The time stamp `ms` into the first day (a warm-up log is far shorter). */
function stamp(ms: number): string {
  const s = Math.floor(ms / 1000);
  const frac = ms % 1000;
  return `1/1/2026 ${two(Math.floor(s / 3600) % 24)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}.${frac < 10 ? '00' : frac < 100 ? '0' : ''}${frac}0`;
}

/**
 * About `bytes` of log text (whole lines): a key in one of the bundle's dungeons (its ids 0), pulls of a few
 * of its enemies against five players, with the events a run is made of (casts, hits, heals, auras, absorbs,
 * interrupts, dispels, deaths), advanced fields included. The same bundle always gives the same text.
 */
export function warmUpLog(bundle: MechanicsBundle, bytes: number): string {
  const { dungeon, enemies, enemySpells, playerSpells } = castOf(bundle);
  const lines: string[] = ['1/1/2026 00:00:00.0000  COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,12.0.5,PROJECT_ID,1'];
  let size = lines[0].length + 1;
  let ms = 1000;
  let seed = 7;
  const next = (n: number) => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return (seed >>> 8) % n;
  };
  const push = (body: string) => {
    const l = `${stamp(ms)}  ${body}`;
    lines.push(l);
    size += l.length + 1;
  };
  const unit = (guid: string, name: string, flags: string) => `${guid},${quote(name)},${flags},0x80000000`;
  const advanced = (guid: string, hp: number, max = 300000) => `${guid},0000000000000000,${hp},${max},2000,500,6000,0,0,0,1,100,100,0,950.00,1590.00,0,1.0000,80`;
  push(`CHALLENGE_MODE_START,${quote(dungeon)},0,0,2,[]`);
  for (let pull = 0; size < bytes; pull++) {
    const foes = [0, 1, 2].map((k) => {
      const e = enemies[(pull + k) % enemies.length];
      return { ...e, guid: `Creature-0-0-0-0-${e.id}-${String(pull * 3 + k + 1).padStart(10, '0')}`, hp: 900000 };
    });
    for (let step = 0; step < 240 && size < bytes; step++) {
      ms += 40 + next(80);
      ms -= ms % 1;
      const p = PLAYERS[next(PLAYERS.length)];
      const f = foes[next(foes.length)];
      const ps = playerSpells[next(playerSpells.length)];
      const es = enemySpells[next(enemySpells.length)];
      const amount = 1000 + next(20000);
      const me = unit(p.guid, p.name, p.flags);
      const foe = unit(f.guid, f.name, '0xa48');
      const ally = PLAYERS[next(PLAYERS.length)];
      const allyUnit = unit(ally.guid, ally.name, ally.flags);
      f.hp = Math.max(1, f.hp - amount);
      switch (step % 12) {
        case 0:
          push(`SPELL_CAST_SUCCESS,${me},${foe},${ps.id},${quote(ps.name)},0x1,${advanced(p.guid, 250000)}`);
          break;
        case 1:
        case 5:
          push(`SPELL_DAMAGE,${me},${foe},${ps.id},${quote(ps.name)},0x1,${advanced(f.guid, f.hp, 900000)},${amount},${amount},-1,1,0,0,0,${next(4) === 0 ? 1 : 'nil'},nil,nil,ST`);
          break;
        case 2:
          push(`SPELL_PERIODIC_DAMAGE,${me},${foe},${ps.id},${quote(ps.name)},0x8,${advanced(f.guid, f.hp, 900000)},${amount},${amount},-1,8,0,0,0,nil,nil,nil,ST`);
          break;
        case 3:
          push(`SWING_DAMAGE,${foe},${unit(PLAYERS[0].guid, PLAYERS[0].name, PLAYERS[0].flags)},${advanced(f.guid, f.hp, 900000)},${amount},${amount},-1,1,0,0,0,nil,nil,nil`);
          push(`SWING_DAMAGE_LANDED,${foe},${unit(PLAYERS[0].guid, PLAYERS[0].name, PLAYERS[0].flags)},${advanced(PLAYERS[0].guid, 200000 + next(100000))},${amount},${amount},-1,1,0,0,0,nil,nil,nil`);
          break;
        case 4:
          push(`SPELL_DAMAGE,${foe},${allyUnit},${es.id},${quote(es.name)},0x1,${advanced(ally.guid, 50000 + next(250000))},${amount},${amount},-1,1,0,0,0,nil,nil,nil,AOE`);
          break;
        case 6:
          push(`SPELL_HEAL,${unit(PLAYERS[1].guid, PLAYERS[1].name, PLAYERS[1].flags)},${allyUnit},${ps.id},${quote(ps.name)},0x2,${advanced(ally.guid, 100000 + next(200000))},${amount},${amount},${next(3) === 0 ? amount >> 1 : 0},0,nil`);
          break;
        case 7:
          push(`SPELL_PERIODIC_HEAL,${unit(PLAYERS[1].guid, PLAYERS[1].name, PLAYERS[1].flags)},${allyUnit},${ps.id},${quote(ps.name)},0x2,${advanced(ally.guid, 150000 + next(150000))},${amount},${amount},0,0,nil`);
          break;
        case 8:
          push(`SPELL_AURA_APPLIED,${foe},${allyUnit},${es.id},${quote(es.name)},0x1,DEBUFF`);
          push(`SPELL_CAST_START,${foe},0000000000000000,nil,0x80000000,0x80000000,${es.id},${quote(es.name)},0x1`);
          break;
        case 9:
          push(`SPELL_AURA_REMOVED,${foe},${allyUnit},${es.id},${quote(es.name)},0x1,DEBUFF`);
          push(`SPELL_INTERRUPT,${me},${foe},${ps.id},${quote(ps.name)},0x1,${es.id},${quote(es.name)},1`);
          break;
        case 10:
          push(`SPELL_ABSORBED,${foe},${allyUnit},${me},${ps.id},${quote(ps.name)},0x1,${amount >> 1},${amount},nil`);
          push(`SPELL_DISPEL,${unit(PLAYERS[1].guid, PLAYERS[1].name, PLAYERS[1].flags)},${allyUnit},${ps.id},${quote(ps.name)},0x2,${es.id},${quote(es.name)},1,DEBUFF`);
          break;
        default:
          push(`SPELL_ENERGIZE,${me},${me},${ps.id},${quote(ps.name)},0x1,${advanced(p.guid, 250000)},10.0000,0.0000,1,100`);
          push(`SPELL_MISSED,${me},${foe},${ps.id},${quote(ps.name)},0x1,IMMUNE,nil,ST`);
      }
    }
    if (pull % 4 === 1) {
      const p = PLAYERS[2 + (pull % 3)];
      push(`UNIT_DIED,0000000000000000,nil,0x80000000,0x80000000,${unit(p.guid, p.name, p.flags)},0`);
    }
    for (const f of foes) {
      push(`PARTY_KILL,${unit(PLAYERS[2].guid, PLAYERS[2].name, PLAYERS[2].flags)},${unit(f.guid, f.name, '0xa48')},0`);
      push(`UNIT_DIED,0000000000000000,nil,0x80000000,0x80000000,${unit(f.guid, f.name, '0xa48')},0`);
    }
    ms += 20000;
  }
  push(`CHALLENGE_MODE_END,0,1,2,${ms - 1000}`);
  return lines.join('\n') + '\n';
}
