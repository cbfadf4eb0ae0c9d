#!/usr/bin/env node
// Seeded, deterministic generator of advanced-logging combat logs (Mythic+ runs and raid pulls).
//
// CLI:
//   node tools/loggen/loggen.mjs --seed 7 --size-mb 100 --out build/bench/100mb.txt
//        [--kinds mplus,raid] [--header-version 20|21|22] [--crlf]
//   --out - writes to stdout. The same arguments always give the same bytes.
//   The file holds only complete runs, so it ends up a little larger than --size-mb.
//
// Library (see loggen.d.ts):
//   import { generateLog, line, player, creature, unitFields, ... } from '../../tools/loggen/loggen.mjs';
//   const text = generateLog({ seed: 1, runs: [{ kind: 'mplus', pulls: 2, bosses: 1 }, { kind: 'raid', success: false }] });
//   const l = line(Date.UTC(2026, 1, 16, 23, 14, 31), 'SPELL_INTERRUPT', unitFields(p), unitFields(mob), 1766, quote('Kick'), '0x1', ...);
//
// Ids: dungeon, encounter, zone and player-spell ids are copied from the real logs in
// ../shared/testdata/real/; every NPC, enemy spell, item and talent id is synthetic (see data.mjs),
// except in the demo log, whose enemies and their spells come from the mechanics data (make-sample.mjs).

import fs from 'node:fs';
import { pathToFileURL } from 'node:url';
import {
  SYNTHETIC, SPECS, GROUP_BUFFS, DUNGEONS, RAIDS, AFFIX_SETS, NAME_A, NAME_B, REALMS,
} from './data.mjs';

// ---------------------------------------------------------------------------------------------
// Random numbers: sfc32 seeded through splitmix32, so every seed gives its own stream.

export class Rng {
  constructor(seed) {
    let s = (Number(seed) >>> 0) ^ 0x9e3779b9;
    const mix = () => {
      s = (s + 0x9e3779b9) >>> 0;
      let z = s;
      z = Math.imul(z ^ (z >>> 16), 0x85ebca6b) >>> 0;
      z = Math.imul(z ^ (z >>> 13), 0xc2b2ae35) >>> 0;
      return (z ^ (z >>> 16)) >>> 0;
    };
    this.a = mix(); this.b = mix(); this.c = mix(); this.d = mix();
    for (let i = 0; i < 12; i++) this.u32();
  }
  u32() {
    const t = (((this.a + this.b) >>> 0) + this.d) >>> 0;
    this.d = (this.d + 1) >>> 0;
    this.a = this.b ^ (this.b >>> 9);
    this.b = (this.c + (this.c << 3)) >>> 0;
    this.c = ((this.c << 21) | (this.c >>> 11)) >>> 0;
    this.c = (this.c + t) >>> 0;
    return t;
  }
  next() { return this.u32() / 4294967296; }
  int(lo, hi) { return lo + Math.floor(this.next() * (hi - lo + 1)); }
  range(lo, hi) { return lo + this.next() * (hi - lo); }
  chance(p) { return this.next() < p; }
  pick(a) { return a[Math.floor(this.next() * a.length)]; }
  hex(n) {
    let s = '';
    while (s.length < n) s += this.u32().toString(16).toUpperCase().padStart(8, '0');
    return s.slice(0, n);
  }
}

// ---------------------------------------------------------------------------------------------
// Line builders.

const NULL_GUID = '0000000000000000';
const pad2 = (n) => (n < 10 ? '0' + n : '' + n);
const pad3 = (n) => (n < 10 ? '00' + n : n < 100 ? '0' + n : '' + n);

/** Time stamp text of an epoch-ms time: "M/D/YYYY HH:MM:SS.ffff" (year) or "M/D HH:MM:SS.mmm" (no year). */
export function formatTimestamp(ms, { year = true } = {}) {
  const d = new Date(Math.floor(ms));
  const date = year
    ? `${d.getUTCMonth() + 1}/${d.getUTCDate()}/${d.getUTCFullYear()}`
    : `${d.getUTCMonth() + 1}/${d.getUTCDate()}`;
  const clock = `${pad2(d.getUTCHours())}:${pad2(d.getUTCMinutes())}:${pad2(d.getUTCSeconds())}.${pad3(d.getUTCMilliseconds())}`;
  // The newer layout writes four fraction digits; the fourth is not a real sub-millisecond.
  return year ? `${date} ${clock}${Math.floor(ms) % 7}` : `${date} ${clock}`;
}

/** A quoted text field as the game writes it (inner quotes doubled); nil for a missing text. */
export const quote = (s) => (s === null || s === undefined ? 'nil' : `"${String(s).replace(/"/g, '""')}"`);

/** Flags are written as lower-case hexadecimal with 0x. */
export const hexFlags = (n) => '0x' + (n >>> 0).toString(16);

/**
 * One combat-log line without its line end: time stamp, two blanks, event name, fields.
 * `ts` is epoch ms (formatted with a year) or a ready time-stamp text; arrays in `fields` are flattened.
 */
export function line(ts, event, ...fields) {
  const t = typeof ts === 'number' ? formatTimestamp(ts) : ts;
  const flat = fields.flat(Infinity).map((f) => (f === null || f === undefined ? 'nil' : String(f)));
  return flat.length ? `${t}  ${event},${flat.join(',')}` : `${t}  ${event}`;
}

/** The four unit fields (GUID, quoted name, flags, raid flags); the null unit for none. */
export function unitFields(u) {
  if (!u) return [NULL_GUID, 'nil', '0x80000000', '0x80000000'];
  return [u.guid, quote(u.name), u.flags, u.raidFlags ?? '0x80000000'];
}

// Unit flags as the game writes them (observed): own player, party member, raid member, hostile NPC, pet.
export const FLAGS = Object.freeze({
  self: '0x511', party: '0x512', raid: '0x514', hostileNpc: '0xa48', hostileTarget: '0x10a48',
  neutralNpc: '0xa28', pet: '0x1112', guardian: '0x2112',
});

/** A player unit: GUID Player-<server>-<8 hex>, name "Name-Realm". */
export function player({ name = 'Testplayer', realm = 'Placeholder', server = 1, id = 1, flags = FLAGS.party, raidFlags = '0x80000000' } = {}) {
  const hex = typeof id === 'string' ? id : (id >>> 0).toString(16).toUpperCase().padStart(8, '0');
  return { guid: `Player-${server}-${hex}`, name: `${name}-${realm}`, flags, raidFlags };
}

/** A creature unit: GUID Creature-0-<server>-<instance>-<zone uid>-<npc id>-<spawn>. */
export function creature({ npcId, name = 'Test Creature', spawn = 1, server = 4210, instance = 2451, zoneUid = 9673, flags = FLAGS.hostileNpc, raidFlags = '0x80000000', kind = 'Creature' }) {
  const sp = typeof spawn === 'string' ? spawn : (spawn >>> 0).toString(16).toUpperCase().padStart(10, '0');
  return { guid: `${kind}-0-${server}-${instance}-${zoneUid}-${npcId}-${sp}`, name, flags, raidFlags, npcId };
}

/** A pet unit (GUID Pet-...). */
export const pet = (o) => creature({ flags: FLAGS.pet, ...o, kind: 'Pet' });

/** COMBAT_LOG_VERSION line (header versions 20, 21 and 22 with their observed or documented builds). */
export function headerFields(version = 22) {
  const build = BUILD[version] ?? BUILD[22];
  return [version, 'ADVANCED_LOG_ENABLED', 1, 'BUILD_VERSION', build, 'PROJECT_ID', 1];
}
const BUILD = { 20: '10.1.0', 21: '11.0.2', 22: '12.0.5' };

// ---------------------------------------------------------------------------------------------
// Version profiles.

function profile(version) {
  const v = Number(version);
  if (v !== 20 && v !== 21 && v !== 22) throw new Error(`unsupported header version ${version} (use 20, 21 or 22)`);
  return {
    version: v,
    year: v !== 20,
    block19: v === 22, // 12.0 logs carry two more block fields after the absorb
    hint: v === 22, // and an AOE/ST hint after spell damage and spell misses
    noRaidFlags: v === 22 ? '0x80000000' : '0x0',
    region: v === 20 ? '' : '-US',
    ciSpecIndex: v === 20 ? 24 : 25,
    startMs: v === 20 ? Date.UTC(2023, 4, 9, 19, 0, 0) : v === 21 ? Date.UTC(2024, 8, 13, 18, 0, 0) : Date.UTC(2026, 1, 16, 19, 0, 0),
  };
}

// ---------------------------------------------------------------------------------------------
// Output sink: collects lines into large chunks.

class Sink {
  // Lines are joined into small strings, then copied into one large buffer; far less garbage than
  // keeping every line alive until a big join.
  constructor(eol, onChunk, chunkBytes = 1 << 23) {
    this.eol = eol;
    this.onChunk = onChunk;
    this.buf = Buffer.allocUnsafe(chunkBytes);
    this.off = 0;
    this.cur = '';
    this.bytes = 0;
    this.lines = 0;
    this.tsMs = -1;
    this.tsText = '';
  }
  push(s) {
    this.cur += s + this.eol;
    this.lines++;
    if (this.cur.length >= 65536) this.spill();
  }
  spill() {
    const s = this.cur;
    this.cur = '';
    if (s.length === 0) return;
    const need = Buffer.byteLength(s, 'utf8');
    if (this.off + need > this.buf.length) this.flushBuf(need);
    this.off += this.buf.write(s, this.off, 'utf8');
    this.bytes += need;
  }
  flushBuf(need = 0) {
    if (this.off > 0) this.onChunk(Buffer.from(this.buf.subarray(0, this.off)));
    this.off = 0;
    if (need > this.buf.length) this.buf = Buffer.allocUnsafe(need);
  }
  // Bytes written so far, pending text included (ASCII estimate for the pending part).
  get size() { return this.bytes + this.cur.length; }
  flush() { this.spill(); this.flushBuf(); }
}

// ---------------------------------------------------------------------------------------------
// The simulation.

const FAIL_REASONS = ['Not yet recovered', 'Out of range', 'Another action is in progress', 'Target needs to be in front of you', 'Not enough energy', 'Interrupted'];

class Gen {
  constructor(opts, sink) {
    this.o = opts;
    this.p = profile(opts.headerVersion ?? 22);
    this.rng = new Rng(opts.seed ?? 1);
    this.sink = sink;
    this.t = this.p.startMs + this.rng.int(0, 3_600_000);
    this.spawnCounter = this.rng.int(1, 0xfffff);
    this.server = this.rng.int(3000, 4300);
    this.instanceUid = this.rng.int(2000, 9000);
    this.sched = [];
    this.playerIdSeq = 0;
  }

  // --- line emission -----------------------------------------------------------------------
  ts() {
    const t = Math.floor(this.t);
    if (t !== this.sink.tsMs) { this.sink.tsMs = t; this.sink.tsText = formatTimestamp(t, { year: this.p.year }); }
    return this.sink.tsText;
  }
  emit(event, body) { this.sink.push(`${this.ts()}  ${event},${body}`); }
  u(x) { return x ? x.s : `${NULL_GUID},nil,0x80000000,0x80000000`; }
  mkUnitStr(x) { x.s = `${x.guid},${quote(x.name)},${x.flags},${x.rf}`; return x; }

  block(x) {
    const pw = x.power;
    const unk = this.p.block19 ? `,${x.unk1},${x.unk2}` : '';
    const pos = `${x.x.toFixed(2)},${x.y.toFixed(2)},${this.uiMap},${x.facing.toFixed(4)}`;
    return `${x.guid},${x.owner ? x.owner.guid : NULL_GUID},${Math.max(0, Math.round(x.hp))},${x.maxHp},${x.ap},${x.sp},${x.armor},${x.absorb}${unk},${pw[0]},${x.cp},${pw[1]},0,${pos},${x.ilvl}`;
  }
  move(x) {
    x.x += this.rng.range(-1.5, 1.5); x.y += this.rng.range(-1.5, 1.5);
    if (this.rng.chance(0.2)) x.facing = this.rng.range(0, 6.2831);
  }

  // --- actors ------------------------------------------------------------------------------
  newPlayer(spec, flags) {
    const r = this.rng;
    const realm = r.pick(REALMS);
    const name = r.pick(NAME_A) + r.pick(NAME_B);
    const id = ++this.playerIdSeq;
    const ilvl = this.ilvlBase + r.int(-4, 6);
    const maxHp = Math.round(this.hpBase * (spec.role === 'tank' ? 1.35 : 1) * r.range(0.92, 1.08));
    const p = {
      kind: 'player', spec, guid: `Player-${r.int(1, 3700)}-${r.hex(8)}`, name: this.o.names?.[id - 1] ?? `${name}-${realm}${this.p.region}`,
      flags, rf: this.p.noRaidFlags, hp: maxHp, maxHp, ap: r.int(800, 3200), sp: r.int(80, 2800), armor: r.int(1200, 14000),
      absorb: 0, unk1: r.int(0, 900), unk2: r.int(0, 40000), power: spec.power, cp: spec.power[1], ilvl, x: 0, y: 0, facing: r.range(0, 6.28),
      alive: true, kickReadyAt: 0, auras: new Map(),
    };
    return this.mkUnitStr(p);
  }
  newEnemy(arch, boss) {
    const r = this.rng;
    this.spawnCounter = (this.spawnCounter + r.int(1, 300)) & 0xffffffff;
    const spawn = ((this.spawnCounter >>> 0).toString(16).toUpperCase() + r.hex(2)).padStart(10, '0').slice(-10);
    const e = {
      kind: 'npc', arch, boss, npcId: arch.npcId, name: arch.name,
      guid: `Creature-0-${this.server}-${this.zone.instanceId}-${this.instanceUid}-${arch.npcId}-${spawn}`,
      flags: boss ? FLAGS.hostileTarget : FLAGS.hostileNpc, rf: this.p.noRaidFlags,
      hp: 1, maxHp: 1, ap: 0, sp: 0, armor: r.int(300, 5100), absorb: 0, unk1: 0, unk2: 0, power: [boss ? 3 : 1, boss ? 100 : 0], cp: 0,
      ilvl: this.npcLevel + (boss ? 2 : r.int(0, 1)), x: this.cx + r.range(-20, 20), y: this.cy + r.range(-20, 20), facing: r.range(0, 6.28),
      alive: true,
    };
    return this.mkUnitStr(e);
  }

  // Synthetic enemy archetypes for one instance (ids from the reserved blocks).
  enemyKit(idx, bosses) {
    const n = SYNTHETIC.npcBase + idx * 100;
    const s = SYNTHETIC.spellBase + idx * 100;
    const trash = ['Synthetic Brute', 'Synthetic Caster', 'Synthetic Skirmisher', 'Synthetic Hound', 'Synthetic Channeler'].map((name, i) => ({ npcId: n + i + 1, name }));
    const bossArchs = bosses.map(([, name], i) => ({ npcId: n + 50 + i, name }));
    const spells = {
      bolt: [s + 1, 'Synthetic Bolt', 0x20], cleave: [s + 2, 'Synthetic Cleave', 0x1], volley: [s + 3, 'Synthetic Volley', 0x4],
      mend: [s + 4, 'Synthetic Mending', 0x8], hex: [s + 5, 'Synthetic Hex', 0x20], ground: [s + 6, 'Synthetic Ground Burst', 0x4],
      rot: [s + 7, 'Synthetic Rot', 0x8], drain: [s + 8, 'Synthetic Drain', 0x20], split: [s + 9, 'Synthetic Link', 0x1],
      thorns: [s + 10, 'Synthetic Thorns', 0x8], slam: [s + 11, 'Synthetic Slam', 0x1], summon: [s + 12, 'Synthetic Summoning', 0x20],
      siphon: [s + 13, 'Synthetic Siphon', 0x20], enrage: [s + 14, 'Synthetic Frenzy', 0x1], falling: null,
    };
    return { trash, bossArchs, spells, add: { npcId: n + 90, name: 'Synthetic Spawn' }, familiar: { npcId: n + 91, name: 'Synthetic Familiar' }, familiarSpell: [s + 20, 'Synthetic Familiar', 0x1] };
  }

  // The spell an enemy uses for one kind of action. An archetype with its own spell lists (the demo's
  // real enemies) draws from them and may have none for the kind; otherwise the kit's spell serves.
  mobSpell(e, kind) {
    const own = e.arch.spells;
    if (!own) return this.kit.spells[kind];
    const pool = kind === 'mend' ? own.casts : kind === 'hex' ? own.magic : kind === 'enrage' ? own.enrage : own.hits;
    return pool.length ? this.rng.pick(pool) : null;
  }

  // --- scheduling --------------------------------------------------------------------------
  at(delayMs, fn) { this.sched.push({ t: this.t + delayMs, fn }); }
  runDue() {
    if (this.sched.length === 0) return;
    const now = this.t;
    for (let i = 0; i < this.sched.length;) {
      const ev = this.sched[i];
      if (ev.t <= now) { this.sched[i] = this.sched[this.sched.length - 1]; this.sched.pop(); ev.fn(); } else i++;
    }
  }
  flushSchedule() {
    // Fire everything still pending, in time order, so no cast or aura is left open.
    this.sched.sort((a, b) => a.t - b.t);
    const pend = this.sched; this.sched = [];
    for (const ev of pend) { if (ev.t > this.t) this.t = ev.t; ev.fn(); }
    if (this.sched.length) this.flushSchedule();
  }

  // --- whole log ---------------------------------------------------------------------------
  header() { this.emit('COMBAT_LOG_VERSION', headerFields(this.p.version).join(',')); }

  run(spec) {
    if (spec.kind === 'raid') this.raidPull(spec); else this.mplusRun(spec);
    this.sink.flush();
  }

  zoneIn(zoneId, zoneName, diff, ui) {
    this.emit('ZONE_CHANGE', `${zoneId},${quote(zoneName)},${diff}`);
    this.uiMap = ui[0];
    this.cx = (ui[2] + ui[3]) / 2; this.cy = (ui[4] + ui[5]) / 2;
    this.emit('MAP_CHANGE', `${ui[0]},${quote(ui[1])},${ui.slice(2).map((v) => v.toFixed(6)).join(',')}`);
  }

  setupGroup(n) {
    const r = this.rng;
    const tanks = SPECS.filter((s) => s.role === 'tank');
    const healers = SPECS.filter((s) => s.role === 'healer');
    const dps = SPECS.filter((s) => s.role === 'dps');
    const specs = [r.pick(tanks)];
    const nHeal = n >= 20 ? 4 : 1;
    const nTank = n >= 20 ? 2 : 1;
    for (let i = 1; i < nTank; i++) specs.push(r.pick(tanks));
    for (let i = 0; i < nHeal; i++) specs.push(r.pick(healers));
    while (specs.length < n) specs.push(r.pick(dps));
    // A fixed line-up (the demo log) replaces the draw but keeps the random stream unchanged.
    const fixed = this.o.specs?.map((id) => SPECS.find((s) => s.specId === id));
    if (fixed && fixed.length === n && fixed.every(Boolean)) specs.splice(0, n, ...fixed);
    const flagOthers = n > 5 ? FLAGS.raid : FLAGS.party;
    // The log owner is one random member.
    const owner = r.int(0, n - 1);
    this.players = specs.map((s, i) => this.newPlayer(s, i === owner ? FLAGS.self : flagOthers));
    for (const p of this.players) { p.x = this.cx + r.range(-8, 8); p.y = this.cy + r.range(-8, 8); }
    this.tank = this.players[0];
    this.healers = this.players.filter((p) => p.spec.role === 'healer');
    this.hunter = this.players.find((p) => p.spec.specId === 254);
    if (this.hunter) {
      const fam = this.kit.familiar;
      const pt = this.mkUnitStr({
        kind: 'pet', guid: `Pet-0-${this.server}-${this.zone.instanceId}-${this.instanceUid}-${fam.npcId}-${r.hex(10)}`, name: 'Synthpet',
        flags: hexFlags(0x1111 | (this.hunter.flags === FLAGS.self ? 0 : 0x2)), rf: this.p.noRaidFlags, owner: this.hunter,
        hp: this.hpBase * 0.6, maxHp: Math.round(this.hpBase * 0.6), ap: 900, sp: 0, armor: 3000, absorb: 0, unk1: 0, unk2: 0, power: [2, 100], cp: 100,
        ilvl: this.hunter.ilvl, x: this.cx, y: this.cy, facing: 1, alive: true,
      });
      this.pet = pt;
    } else this.pet = null;
  }

  combatantInfo(p) {
    const r = this.rng;
    const st = () => r.int(200, 4000);
    const main = r.int(8000, 30000);
    const s = p.spec;
    const strength = s.cls === 'Warrior' || s.cls === 'DeathKnight' || (s.cls === 'Paladin') ? main : r.int(400, 2500);
    const agility = ['Rogue', 'Hunter', 'DemonHunter', 'Monk'].includes(s.cls) || s.specId === 104 ? main : r.int(400, 2500);
    const intel = s.role === 'healer' || ['Priest', 'Evoker', 'Shaman'].includes(s.cls) ? main : r.int(400, 2500);
    const crit = st(); const haste = st(); const vers = st();
    const core = [
      p.guid, r.int(0, 1), strength, agility, Math.round(p.maxHp / 20), intel, 0, s.role === 'tank' ? st() : 0, 0,
      ...(this.p.version === 20 ? [] : [0]), crit, crit, crit, 0, r.int(0, 600), haste, haste, haste, 0, st(), vers, vers, vers, p.armor, s.specId,
    ];
    const talents = [];
    const nodeBase = SYNTHETIC.talentBase + (s.specId % 1000) * 40;
    for (let i = 0; i < 30; i++) talents.push(`(${nodeBase + i},${nodeBase + 10000 + i},${r.int(1, 2)})`);
    const gear = [];
    for (let i = 0; i < 18; i++) {
      if (i === 3 || i === 17) { gear.push('(0,0,(),(),())'); continue; }
      gear.push(`(${SYNTHETIC.itemBase + r.int(0, 9999)},${p.ilvl + r.int(-6, 6)},(),(${SYNTHETIC.itemBase + r.int(0, 99)}),())`);
    }
    const auras = [];
    for (const b of GROUP_BUFFS) auras.push(r.pick(this.players).guid, b);
    const tail = this.p.version === 20 ? [r.int(0, 110), 0, 0, 0] : [r.int(0, 70), 0, 0, 0];
    this.emit('COMBATANT_INFO', `${core.join(',')},[${talents.join(',')}],(0,0,0,0),[${gear.join(',')}],[${auras.join(',')}],${tail.join(',')}`);
  }

  // Sizing: average bytes per line of the current layout.
  get lineBytes() { return this.p.version === 22 ? 300 : 280; }

  mplusRun(spec) {
    const r = this.rng;
    const dIdx = spec.dungeonIndex ?? r.int(0, DUNGEONS.length - 1);
    const d = spec.dungeon ?? DUNGEONS[dIdx % DUNGEONS.length];
    this.zone = { instanceId: d.mapId };
    this.kit = spec.kit ?? this.enemyKit(dIdx, d.bosses);
    const level = spec.level ?? r.int(2, 20);
    this.ilvlBase = this.p.version === 20 ? 415 : this.p.version === 21 ? 600 : 150;
    this.npcLevel = this.p.version === 20 ? 72 : this.p.version === 21 ? 82 : 92;
    this.hpBase = (this.p.version === 20 ? 450000 : this.p.version === 21 ? 7000000 : 220000) * r.range(0.9, 1.1);
    this.groupSize = 5;
    this.zoneIn(d.mapId, d.zone, 23, d.uiMap);
    this.t += r.int(20_000, 180_000);
    this.setupGroup(5);
    const affixes = spec.affixes ?? (level >= 14 ? r.pick(AFFIX_SETS.slice(2)) : r.pick(AFFIX_SETS.slice(0, 2)));
    const startT = this.t;
    this.emit('CHALLENGE_MODE_START', `${quote(d.name)},${d.mapId},${d.cmId},${level},[${affixes.join(',')}]`);
    for (const p of this.players) this.combatantInfo(p);
    this.emit('MAP_CHANGE', `${d.uiMap[0]},${quote(d.uiMap[1])},${d.uiMap.slice(2).map((v) => v.toFixed(6)).join(',')}`);

    const abandoned = spec.success === false;
    const bosses = d.bosses.slice(0, spec.bosses ?? (abandoned ? r.int(1, Math.max(1, d.bosses.length - 2)) : d.bosses.length));
    const budgetLines = Math.max(600, Math.floor((spec.bytes ?? 30e6) / this.lineBytes));
    // A kit with a route fixes the pulls: each entry is a list of trash archetypes or a boss index.
    const route = this.kit.route ?? null;
    const nTrash = route ? route.filter((e) => e.trash).length : (spec.pulls ?? Math.max(1, Math.min(28, Math.round(budgetLines / 2200))));
    const total = nTrash + bosses.length;
    const bossShare = bosses.length ? 0.4 : 0;
    const timer = (d.timerSec ?? 1800) * 1000;
    const targetDur = spec.durationMs ?? timer * r.range(0.7, 1.15) * (abandoned ? 0.5 : 1);
    // Event rate that spreads the budget over about 70 % of the run time, within realistic limits.
    this.rate = Math.min(450, Math.max(40, budgetLines / (0.7 * targetDur / 1000)));
    const gap = Math.max(2000, (targetDur * 0.3) / (total + 1));
    let trashLeft = nTrash;
    const bossAt = new Set(bosses.map((_, i) => Math.round(((i + 1) * total) / bosses.length) - 1));
    let bi = 0;
    for (let k = 0; k < total; k++) {
      this.idle(gap * r.range(0.5, 1.5));
      const step = route?.[k];
      if (step?.trash) {
        this.trashPull(Math.max(120, Math.floor((budgetLines * (1 - bossShare)) / Math.max(1, nTrash))), step.trash);
        continue;
      }
      if (step || ((bossAt.has(k) || trashLeft === 0) && bi < bosses.length)) {
        const [encId, encName] = bosses[bi];
        this.encounter({ encId, encName, diff: 8, size: 5, arch: this.kit.bossArchs[bi], adds: this.kit.bossAdds?.[bi], lines: Math.max(200, Math.floor((budgetLines * bossShare) / bosses.length)), kill: true, instanceId: d.mapId });
        bi++;
      } else {
        this.trashPull(Math.max(120, Math.floor((budgetLines * (1 - bossShare)) / Math.max(1, nTrash))));
        trashLeft--;
      }
    }
    this.idle(r.int(2000, 8000));
    this.flushSchedule();
    const totalMs = Math.round(this.t - startT);
    if (abandoned) this.emit('CHALLENGE_MODE_END', `${d.mapId},0,${level},0,0.000000,0.000000`);
    else {
      const score = (level * 12 + r.range(30, 60)).toFixed(6);
      this.emit('CHALLENGE_MODE_END', `${d.mapId},1,${level},${totalMs},${score},${r.range(200, 3400).toFixed(6)}`);
    }
    this.t += r.int(30_000, 300_000);
  }

  raidPull(spec) {
    const r = this.rng;
    const raid = RAIDS[0];
    const bIdx = spec.bossIndex ?? r.int(0, raid.bosses.length - 1);
    const [encId, encName] = raid.bosses[bIdx % raid.bosses.length];
    const diff = spec.difficulty ?? r.pick([14, 14, 15, 15, 16]);
    this.zone = { instanceId: raid.instanceId };
    this.kit = this.enemyKit(10, raid.bosses);
    this.ilvlBase = this.p.version === 20 ? 415 : this.p.version === 21 ? 600 : 150;
    this.npcLevel = this.p.version === 22 ? 93 : 83;
    this.hpBase = (this.p.version === 20 ? 450000 : this.p.version === 21 ? 7000000 : 220000) * r.range(0.9, 1.1);
    const size = spec.players ?? 20;
    this.groupSize = size;
    const ui = [raid.uiMapId, raid.zone, 2500, 1900, 4500, 3900];
    this.zoneIn(raid.instanceId, raid.zone, diff, ui);
    this.setupGroup(size);
    this.t += r.int(10_000, 60_000);
    const budgetLines = Math.max(400, Math.floor((spec.bytes ?? 6e6) / this.lineBytes));
    if (spec.trash !== false && r.chance(0.5)) {
      this.rate = 300;
      this.trashPull(Math.floor(budgetLines * 0.15));
      this.idle(r.int(5000, 30000));
    }
    const kill = spec.success ?? r.chance(0.55);
    this.rate = Math.min(900, Math.max(150, size * 22));
    this.encounter({ encId, encName, diff, size, arch: this.kit.bossArchs[bIdx % this.kit.bossArchs.length], lines: Math.floor(budgetLines * 0.85), kill, instanceId: raid.instanceId });
    this.idle(r.int(10_000, 60_000));
    this.flushSchedule();
  }

  // Out of combat: a few ticks and buff drops, then time passes.
  idle(ms) {
    const end = this.t + ms;
    this.flushSchedule();
    for (const p of this.players) { p.hexed = false; if (!p.alive) { p.alive = true; p.hp = p.maxHp; } }
    const n = this.rng.int(2, 8);
    for (let i = 0; i < n && this.t < end; i++) {
      this.t += ms / (n + 1);
      this.hotTick(this.rng.pick(this.players));
    }
    this.t = end;
  }

  trashPull(lines, archs = null) {
    const r = this.rng;
    const enemies = [];
    if (archs) for (const a of archs) enemies.push(this.newEnemy(a, false));
    else {
      const n = Math.min(8, Math.max(1, r.int(2, 6)));
      for (let i = 0; i < n; i++) enemies.push(this.newEnemy(r.pick(this.kit.trash), false));
    }
    this.fight(enemies, lines, null);
  }

  encounter({ encId, encName, diff, size, arch, adds, lines, kill, instanceId }) {
    const r = this.rng;
    const startT = this.t;
    this.emit('ENCOUNTER_START', `${encId},${quote(encName)},${diff},${size},${instanceId}`);
    if (size > 5) for (const p of this.players) this.combatantInfo(p);
    const boss = this.newEnemy(arch ?? { npcId: SYNTHETIC.npcBase + 99, name: encName }, true);
    const enemies = [boss];
    // A kit may name the adds of each boss; otherwise a summoned add joins some fights.
    if (adds) for (const a of adds) enemies.push(this.newEnemy(a, false));
    else if (r.chance(0.4)) enemies.push(this.newEnemy(this.kit.add, false));
    boss.immortal = !kill; // a wipe must not end in a kill
    const won = this.fight(enemies, lines, { boss, kill });
    this.flushSchedule();
    this.t += r.int(50, 400);
    this.emit('ENCOUNTER_END', `${encId},${quote(encName)},${diff},${size},${won ? 1 : 0},${Math.round(this.t - startT)}`);
  }

  // --- combat ------------------------------------------------------------------------------
  fight(enemies, lines, enc) {
    const r = this.rng;
    this.enemies = enemies;
    this.dead = [];
    for (const e of enemies) { e.x = this.cx + r.range(-15, 15); e.y = this.cy + r.range(-15, 15); }
    // Enemy health sized so the expected player damage ends the pull near its line budget.
    // About a ninth of an average hit lands on the enemies per line written (measured on the output).
    const avgHit = this.hpBase * 0.06;
    const totalHp = lines * 0.15 * avgHit;
    const weights = enemies.map((e) => (e.boss ? 4 : r.range(0.6, 1.4)));
    const wsum = weights.reduce((a, b) => a + b, 0);
    enemies.forEach((e, i) => { e.maxHp = Math.max(1000, Math.round((totalHp * weights[i]) / wsum)); e.hp = e.maxHp; e.alive = true; });
    this.avgHit = avgHit;
    const wipe = enc && !enc.kill;
    const startLines = this.sink.lines;
    const limit = startLines + Math.ceil(lines * 1.3);
    const wipeAt = startLines + lines;
    if (this.p.version !== 20 && r.chance(0.1)) this.emit('WORLD_MARKER_PLACED', `${this.zone.instanceId},${r.int(0, 7)},${(this.cx + r.range(-5, 5)).toFixed(2)},${(this.cy + r.range(-5, 5)).toFixed(2)}`);
    if (enc && enc.boss && r.chance(0.5)) this.emit('EMOTE', `${enc.boss.guid},${quote(enc.boss.name)},${NULL_GUID},nil,${enc.boss.name} begins to channel a synthetic storm!`);
    const meanDt = 1000 / this.rate;
    while (this.enemies.some((e) => e.alive)) {
      if (wipe && this.sink.lines >= wipeAt) { this.wipe(); return false; }
      if (this.sink.lines >= limit) { for (const e of this.enemies) if (e.alive) this.killEnemy(e, this.rng.pick(this.alivePlayers())); break; }
      if (!r.chance(0.35)) this.t += -Math.log(1 - r.next()) * meanDt * 1.5;
      this.runDue();
      this.step();
      if (this.alivePlayers().length === 0) { this.wipe(); return false; }
    }
    for (const p of this.players) if (p.alive) this.auraDropAll(p);
    return true;
  }

  alivePlayers() { return this.players.filter((p) => p.alive); }
  aliveEnemies() { return this.enemies.filter((e) => e.alive); }

  step() {
    const x = this.rng.next() * 100;
    // Shares of lines, roughly as in the real logs.
    if (x < 19) return this.playerSpellDamage();
    if (x < 27) return this.dotTick();
    if (x < 33) return this.swing();
    if (x < 37) return this.enemyHit();
    if (x < 45) return this.heal();
    if (x < 57.5) return this.hotTick(this.rng.pick(this.alivePlayers()));
    if (x < 75) return this.aura();
    if (x < 81) return this.castSuccess();
    if (x < 83) return this.castStartPlayer();
    if (x < 85.5) return this.castFailed();
    if (x < 89.5) return this.energize();
    if (x < 91) return this.absorbed();
    if (x < 92.3) return this.missed();
    if (x < 92.8) return this.enemyCast();
    if (x < 93.05) return this.debuffOnPlayer();
    if (x < 93.2) return this.spike();
    if (x < 97) return this.heal();
    return this.rare();
  }

  pickEnemy() { const a = this.aliveEnemies(); return a.length ? a[0 | (this.rng.next() * Math.min(a.length, 2))] : null; }
  pickPlayer() { const a = this.alivePlayers(); return a.length ? this.rng.pick(a) : null; }
  dps() { const a = this.alivePlayers(); return this.rng.pick(a.filter((p) => p.spec.role !== 'healer').length && this.rng.chance(0.8) ? a.filter((p) => p.spec.role !== 'healer') : a); }

  dmgBody(amount, over, school, crit, hint) {
    // amount, unmitigated amount, overkill, school, resisted, blocked, absorbed, critical, glancing, crushing
    const raw = Math.round(amount * this.rng.range(1, 1.35));
    return `${amount},${raw},${over},${school},0,0,0,${crit ? 1 : 'nil'},nil,nil${hint}`;
  }

  damage(event, src, dst, spell, amount, { aoe = false } = {}) {
    if (!dst || !dst.alive) return;
    const r = this.rng;
    const crit = r.chance(0.25);
    amount = Math.max(1, Math.round(amount * (crit ? 2 : 1)));
    let over = -1;
    if (dst.kind === 'player' && amount >= dst.hp) {
      // Most lethal hits are survived; a few become deaths.
      if (!r.chance(this.deathChance())) amount = Math.max(1, Math.floor(dst.hp * r.range(0.5, 0.95)));
    }
    if (dst.immortal) amount = Math.min(amount, Math.max(0, Math.floor(dst.hp - dst.maxHp * 0.01)));
    if (amount >= dst.hp) over = Math.round(amount - dst.hp);
    dst.hp -= amount;
    this.move(dst);
    const isSpell = spell !== null;
    const hint = this.p.hint && isSpell ? (aoe ? ',AOE' : ',ST') : '';
    const school = isSpell ? spell[2] : 1;
    const head = isSpell ? `${this.u(src)},${dst.s},${spell[0]},${quote(spell[1])},${hexFlags(spell[2])}` : `${this.u(src)},${dst.s}`;
    if (event === 'SWING_DAMAGE') {
      const body = this.dmgBody(amount, over, 1, crit, '');
      this.emit('SWING_DAMAGE', `${head},${this.block(src)},${body}`);
      this.emit('SWING_DAMAGE_LANDED', `${head},${this.block(dst)},${body}`);
    } else if (event === 'ENVIRONMENTAL_DAMAGE') {
      this.emit(event, `${this.u(null)},${dst.s},${this.block(dst)},Falling,${this.dmgBody(amount, over, 1, false, '')}`);
    } else {
      this.emit(event, `${head},${this.block(dst)},${this.dmgBody(amount, over, school, crit, hint)}`);
    }
    if (dst.hp <= 0) this.unitDies(dst, src);
  }

  deathChance() { return this.spiking ? 0.4 : 0.01; }

  // A heavy hit on one player: the main source of deaths.
  spike() {
    const e = this.pickEnemy(); const v = this.pickPlayer(); if (!e || !v) return;
    const s = this.mobSpell(e, 'slam'); if (!s) return;
    this.spiking = true;
    this.damage('SPELL_DAMAGE', e, v, s, v.maxHp * this.rng.range(0.45, 0.95));
    this.spiking = false;
  }

  unitDies(u, killer) {
    u.alive = false;
    u.hp = 0;
    if (killer && killer.kind === 'player') this.emit('PARTY_KILL', `${killer.s},${u.s},0`);
    this.emit('UNIT_DIED', `${this.u(null)},${u.s},0`);
    this.auraDropAll(u);
  }

  killEnemy(e, p) {
    if (!p) { e.alive = false; this.emit('UNIT_DIED', `${this.u(null)},${e.s},0`); return; }
    this.damage('SPELL_DAMAGE', p, e, this.rng.pick(p.spec.damage), e.hp + 1);
  }

  wipe() {
    for (const p of this.players) if (p.alive) { this.t += this.rng.int(100, 900); this.unitDies(p, null); }
    for (const e of this.enemies) e.alive = false;
    this.sched = [];
  }

  playerSpellDamage() {
    const p = this.dps(); const e = this.pickEnemy(); if (!p || !e) return;
    if (p.spec.ranged && p.spec.specId === 254 && this.rng.chance(0.2)) {
      return this.damage('RANGE_DAMAGE', p, e, [75, 'Auto Shot', 0x1], this.avgHit * this.rng.range(0.3, 0.8));
    }
    const aoe = this.rng.chance(0.4);
    this.damage('SPELL_DAMAGE', p, aoe ? this.rng.pick(this.aliveEnemies()) : e, this.rng.pick(p.spec.damage), this.avgHit * this.rng.range(0.3, 1.7), { aoe });
  }
  dotTick() {
    const p = this.dps(); const e = this.pickEnemy(); if (!p || !e) return;
    const dots = p.spec.dots.length ? p.spec.dots : p.spec.damage;
    if (this.rng.chance(0.15)) {
      // Standing in the ground effect: avoidable periodic damage on a player.
      const v = this.pickPlayer();
      const g = this.mobSpell(e, 'ground'); if (!g) return;
      return this.damage('SPELL_PERIODIC_DAMAGE', e, v, g, v.maxHp * this.rng.range(0.03, 0.09), { aoe: true });
    }
    this.damage('SPELL_PERIODIC_DAMAGE', p, e, this.rng.pick(dots), this.avgHit * this.rng.range(0.2, 0.7), { aoe: this.rng.chance(0.3) });
  }
  swing() {
    const r = this.rng;
    const e = this.pickEnemy(); if (!e) return;
    if (r.chance(0.5)) {
      const t = this.tank.alive ? this.tank : this.pickPlayer(); if (!t) return;
      if (r.chance(0.15)) return this.emit('SWING_MISSED', `${e.s},${t.s},${r.pick(['PARRY', 'DODGE', 'MISS'])},nil`);
      return this.damage('SWING_DAMAGE', e, t, null, t.maxHp * r.range(0.02, 0.08));
    }
    if (this.pet && this.pet.owner.alive && r.chance(0.25)) return this.damage('SWING_DAMAGE', this.pet, e, null, this.avgHit * r.range(0.2, 0.5));
    const melee = this.alivePlayers().filter((p) => !p.spec.ranged && p.spec.role !== 'healer');
    if (!melee.length) return;
    const p = r.pick(melee);
    if (r.chance(0.1)) return this.emit('SWING_MISSED', `${p.s},${e.s},MISS,${r.chance(0.5) ? 1 : 'nil'}`);
    this.damage('SWING_DAMAGE', p, e, null, this.avgHit * r.range(0.2, 0.6));
  }
  enemyHit() {
    const e = this.pickEnemy(); const v = this.pickPlayer(); if (!e || !v) return;
    const sp = this.kit.spells;
    const own = e.arch.spells;
    const spell = own ? this.mobSpell(e, 'bolt') : e.boss ? this.rng.pick([sp.slam, sp.volley, sp.bolt]) : this.rng.pick([sp.bolt, sp.cleave, sp.volley]);
    if (!spell) return;
    const heavy = own ? e.boss : spell === sp.slam;
    const target = heavy && this.tank.alive ? this.tank : v;
    this.damage('SPELL_DAMAGE', e, target, spell, target.maxHp * this.rng.range(0.04, heavy ? 0.3 : 0.14), { aoe: !own && spell === sp.volley });
  }
  heal() {
    const a = this.alivePlayers(); if (!a.length) return;
    const hs = this.healers.filter((h) => h.alive);
    const src = hs.length && this.rng.chance(0.8) ? this.rng.pick(hs) : this.rng.pick(a);
    let dst = a[0];
    for (const p of a) if (p.hp / p.maxHp < dst.hp / dst.maxHp) dst = p;
    if (this.rng.chance(0.3)) dst = this.rng.pick(a);
    const spell = this.rng.pick(src.spec.heals);
    this.healLine('SPELL_HEAL', src, dst, spell, dst.maxHp * this.rng.range(0.05, src.spec.role === 'healer' ? 0.35 : 0.05));
  }
  hotTick(dst) {
    if (!dst) return;
    const hs = this.healers.filter((h) => h.alive && h.spec.hots.length);
    const src = hs.length ? this.rng.pick(hs) : dst;
    const hots = src.spec.hots.length ? src.spec.hots : src.spec.heals;
    this.healLine('SPELL_PERIODIC_HEAL', src, dst, this.rng.pick(hots), dst.maxHp * this.rng.range(0.01, 0.06));
  }
  healLine(event, src, dst, spell, amount) {
    if (!dst.alive) return;
    const crit = this.rng.chance(0.2);
    amount = Math.round(amount * (crit ? 2 : 1));
    const missing = Math.max(0, dst.maxHp - dst.hp);
    const over = Math.max(0, amount - missing);
    dst.hp = Math.min(dst.maxHp, dst.hp + amount);
    // total, total, overheal, absorbed, critical (the total includes the overheal)
    this.emit(event, `${src.s},${dst.s},${spell[0]},${quote(spell[1])},${hexFlags(spell[2])},${this.block(dst)},${amount},${amount},${over},0,${crit ? 1 : 'nil'}`);
  }

  // Aura state: applied → refreshed / stacked → removed, so the families stay paired.
  aura() {
    const r = this.rng;
    const p = this.pickPlayer(); if (!p) return;
    const useDot = r.chance(0.35) && p.spec.dots.length;
    const target = useDot ? this.pickEnemy() : p;
    if (!target) return;
    const spell = useDot ? r.pick(p.spec.dots) : (p.spec.buffs.length ? r.pick(p.spec.buffs) : r.pick(p.spec.casts));
    const type = useDot ? 'DEBUFF' : 'BUFF';
    if (!target.auras) target.auras = new Map();
    const key = `${p.guid}|${spell[0]}`;
    const cur = target.auras.get(key);
    const head = `${p.s},${target.s},${spell[0]},${quote(spell[1])},${hexFlags(spell[2])},${type}`;
    if (!cur) { target.auras.set(key, { stacks: 1, head }); return this.emit('SPELL_AURA_APPLIED', head); }
    const x = r.next();
    if (x < 0.4) return this.emit('SPELL_AURA_REFRESH', head);
    if (x < 0.55) { cur.stacks++; return this.emit('SPELL_AURA_APPLIED_DOSE', `${head},${cur.stacks}`); }
    if (x < 0.6 && cur.stacks > 1) { cur.stacks--; return this.emit('SPELL_AURA_REMOVED_DOSE', `${head},${cur.stacks}`); }
    target.auras.delete(key);
    this.emit('SPELL_AURA_REMOVED', head);
  }
  auraDropAll(u) {
    if (!u.auras) return;
    for (const { head } of u.auras.values()) this.emit('SPELL_AURA_REMOVED', head);
    u.auras.clear();
  }

  castSuccess() {
    const p = this.pickPlayer(); if (!p) return;
    const e = this.pickEnemy();
    const spell = this.rng.pick(p.spec.casts);
    const tgt = p.spec.role === 'healer' && this.rng.chance(0.6) ? this.pickPlayer() : e;
    this.emit('SPELL_CAST_SUCCESS', `${p.s},${this.u(tgt)},${spell[0]},${quote(spell[1])},${hexFlags(spell[2])},${this.block(p)}`);
  }
  castStartPlayer() {
    const p = this.pickPlayer(); if (!p) return;
    if (p.spec.empower && this.rng.chance(0.5)) return this.empower(p);
    const spell = this.rng.pick(p.spec.casts);
    this.emit('SPELL_CAST_START', `${p.s},${this.u(null)},${spell[0]},${quote(spell[1])},${hexFlags(spell[2])}`);
    this.at(this.rng.int(900, 2200), () => {
      if (!p.alive) return;
      const tgt = p.spec.role === 'healer' ? this.pickPlayer() : this.pickEnemy();
      this.emit('SPELL_CAST_SUCCESS', `${p.s},${this.u(tgt)},${spell[0]},${quote(spell[1])},${hexFlags(spell[2])},${this.block(p)}`);
    });
  }
  empower(p) {
    const spell = this.rng.pick(p.spec.empower);
    const e = this.pickEnemy();
    const head = `${spell[0]},${quote(spell[1])},${hexFlags(spell[2])}`;
    this.emit('SPELL_EMPOWER_START', `${p.s},${this.u(e)},${head}`);
    this.at(this.rng.int(800, 2600), () => {
      if (!p.alive) return;
      const ev = this.rng.chance(0.1) ? 'SPELL_EMPOWER_INTERRUPT' : 'SPELL_EMPOWER_END';
      this.emit(ev, `${p.s},${this.u(null)},${head},${this.rng.int(1, 4)}`);
    });
  }
  castFailed() {
    const p = this.pickPlayer(); if (!p) return;
    const spell = this.rng.pick(p.spec.casts);
    this.emit('SPELL_CAST_FAILED', `${p.s},${this.u(null)},${spell[0]},${quote(spell[1])},${hexFlags(spell[2])},${quote(this.rng.pick(FAIL_REASONS))}`);
  }
  energize() {
    const a = this.alivePlayers().filter((p) => p.spec.energize.length); if (!a.length) return;
    const p = this.rng.pick(a);
    const spell = this.rng.pick(p.spec.energize);
    const amt = p.spec.power[1] >= 1000 ? this.rng.int(500, 5000) : this.rng.int(1, 25);
    const over = this.rng.chance(0.2) ? this.rng.int(0, amt) : 0;
    p.cp = Math.min(p.spec.power[1], p.cp + amt - over);
    const ev = this.rng.chance(0.1) ? 'SPELL_PERIODIC_ENERGIZE' : 'SPELL_ENERGIZE';
    this.emit(ev, `${p.s},${p.s},${spell[0]},${quote(spell[1])},${hexFlags(spell[2])},${this.block(p)},${amt.toFixed(4)},${over.toFixed(4)},${p.spec.power[0]},${p.spec.power[1]}`);
  }
  shieldOf(p) {
    const byClass = { Paladin: [209388, 'Bulwark of Order', 0x2], Warrior: [190456, 'Ignore Pain', 0x1], DeathKnight: [77535, 'Blood Shield', 0x20] };
    return byClass[p.spec.cls] ?? [17, 'Power Word: Shield', 0x2];
  }
  absorbed() {
    const e = this.pickEnemy(); const t = this.tank; if (!e || !t.alive) return;
    const shield = this.shieldOf(t);
    if (shield[0] === 17 && t.spec.cls !== 'Priest') return; // only priests cast that shield
    const amt = Math.round(t.maxHp * this.rng.range(0.01, 0.08));
    const tot = Math.round(amt * this.rng.range(1, 3));
    if (this.rng.chance(0.5)) {
      this.emit('SPELL_ABSORBED', `${e.s},${t.s},${t.s},${shield[0]},${quote(shield[1])},${hexFlags(shield[2])},${amt},${tot},nil`);
    } else {
      const sp = this.mobSpell(e, 'cleave'); if (!sp) return;
      this.emit('SPELL_ABSORBED', `${e.s},${t.s},${sp[0]},${quote(sp[1])},${hexFlags(sp[2])},${t.s},${shield[0]},${quote(shield[1])},${hexFlags(shield[2])},${amt},${tot},nil`);
    }
  }
  missed() {
    const r = this.rng;
    const hint = this.p.hint ? ',ST' : '';
    if (r.chance(0.5)) {
      const p = this.dps(); const e = this.pickEnemy(); if (!p || !e) return;
      const s = r.pick(p.spec.damage);
      if (p.spec.specId === 254 && r.chance(0.3)) return this.emit('RANGE_MISSED', `${p.s},${e.s},75,"Auto Shot",0x1,${r.pick(['MISS', 'DODGE'])},nil`);
      return this.emit('SPELL_MISSED', `${p.s},${e.s},${s[0]},${quote(s[1])},${hexFlags(s[2])},${r.pick(['IMMUNE', 'MISS', 'DODGE', 'PARRY'])},nil${hint}`);
    }
    const e = this.pickEnemy(); const v = this.pickPlayer(); if (!e || !v) return;
    const periodic = r.chance(0.3);
    const s = this.mobSpell(e, periodic ? 'rot' : 'bolt'); if (!s) return;
    const amt = Math.round(v.maxHp * r.range(0.02, 0.1));
    const ev = periodic ? 'SPELL_PERIODIC_MISSED' : 'SPELL_MISSED';
    this.emit(ev, `${e.s},${v.s},${s[0]},${quote(s[1])},${hexFlags(s[2])},ABSORB,nil,${amt},${Math.round(amt * 1.3)},nil${hint}`);
  }

  // An enemy cast that a player may kick; an uninterrupted one hits the group.
  enemyCast() {
    const e = this.pickEnemy(); if (!e) return;
    const sp = this.kit.spells;
    // A kit may tie its interruptible cast to one caster and make it harmful instead of a heal.
    const casterOk = !this.kit.castBy || e.npcId === this.kit.castBy;
    const cast = casterOk && this.rng.chance(0.5);
    const spell = (cast ? this.mobSpell(e, 'mend') : null) ?? this.mobSpell(e, 'bolt');
    if (!spell) return;
    // Real enemies are kicked only out of the casts their data calls interruptible.
    const kickable = !e.arch.spells || e.arch.spells.casts.includes(spell);
    this.emit('SPELL_CAST_START', `${e.s},${this.u(null)},${spell[0]},${quote(spell[1])},${hexFlags(spell[2])}`);
    this.at(this.rng.int(700, 1800), () => {
      if (!e.alive) return;
      const kickers = this.alivePlayers().filter((p) => p.spec.interrupt && p.kickReadyAt <= this.t);
      if (kickable && kickers.length && this.rng.chance(0.7)) {
        const k = this.rng.pick(kickers);
        const ks = k.spec.interrupt;
        k.kickReadyAt = this.t + 15000;
        this.emit('SPELL_CAST_SUCCESS', `${k.s},${e.s},${ks[0]},${quote(ks[1])},${hexFlags(ks[2])},${this.block(k)}`);
        this.emit('SPELL_INTERRUPT', `${k.s},${e.s},${ks[0]},${quote(ks[1])},${hexFlags(ks[2])},${spell[0]},${quote(spell[1])},${spell[2]}`);
        return;
      }
      this.t += 300;
      this.emit('SPELL_CAST_SUCCESS', `${e.s},${this.u(null)},${spell[0]},${quote(spell[1])},${hexFlags(spell[2])},${this.block(e)}`);
      if (spell === sp.mend && !this.kit.castHarms) {
        e.hp = Math.min(e.maxHp, e.hp + e.maxHp * 0.1);
        this.emit('SPELL_HEAL', `${e.s},${e.s},${spell[0]},${quote(spell[1])},${hexFlags(spell[2])},${this.block(e)},${Math.round(e.maxHp * 0.1)},${Math.round(e.maxHp * 0.1)},0,0,nil`);
      } else {
        for (const v of this.alivePlayers()) if (this.rng.chance(0.5)) this.damage('SPELL_DAMAGE', e, v, spell, v.maxHp * this.rng.range(0.05, 0.18), { aoe: true });
      }
    });
  }

  // A magic debuff that the healer may dispel.
  debuffOnPlayer() {
    const e = this.pickEnemy(); const v = this.pickPlayer(); if (!e || !v) return;
    const hex = this.mobSpell(e, 'hex'); if (!hex) return;
    const head = `${e.s},${v.s},${hex[0]},${quote(hex[1])},${hexFlags(hex[2])}`;
    if (v.hexed) return;
    v.hexed = true;
    this.emit('SPELL_AURA_APPLIED', `${head},DEBUFF`);
    const tick = () => { if (v.hexed && v.alive) { this.damage('SPELL_PERIODIC_DAMAGE', e, v, hex, v.maxHp * 0.03); this.at(2000, tick); } };
    this.at(2000, tick);
    this.at(this.rng.int(1000, 5000), () => {
      if (!v.hexed) return;
      const d = this.healers.filter((h) => h.alive && h.spec.dispel);
      if (!v.alive) { v.hexed = false; return; }
      if (d.length && this.rng.chance(0.75)) {
        const h = this.rng.pick(d);
        const ds = h.spec.dispel;
        this.emit('SPELL_CAST_SUCCESS', `${h.s},${v.s},${ds[0]},${quote(ds[1])},${hexFlags(ds[2])},${this.block(h)}`);
        this.emit('SPELL_DISPEL', `${h.s},${v.s},${ds[0]},${quote(ds[1])},${hexFlags(ds[2])},${hex[0]},${quote(hex[1])},${hex[2]},DEBUFF`);
      }
      v.hexed = false;
      this.emit('SPELL_AURA_REMOVED', `${head},DEBUFF`);
    });
  }

  // The rare families, a few per pull.
  rare() {
    const r = this.rng;
    const x = r.next();
    const e = this.pickEnemy(); const p = this.pickPlayer(); if (!e || !p) return;
    const sp = this.kit.spells;
    const spl = (s) => `${s[0]},${quote(s[1])},${hexFlags(s[2])}`;
    if (x < 0.15) return this.emit('SPELL_EXTRA_ATTACKS', `${p.s},${p.s},${spl(sp.enrage)},1`);
    if (x < 0.25) return this.damage('DAMAGE_SPLIT', p, this.tank.alive ? this.tank : p, sp.split, p.maxHp * 0.02);
    if (x < 0.33) return this.damage('DAMAGE_SHIELD', this.tank, e, sp.thorns, this.avgHit * 0.1);
    if (x < 0.36) { if (r.chance(0.1)) return this.damage('ENVIRONMENTAL_DAMAGE', null, p, null, p.maxHp * 0.1); return; }
    if (x < 0.46) {
      const abs = Math.round(p.maxHp * 0.02);
      const siphon = this.mobSpell(e, 'siphon'); if (!siphon) return;
      return this.emit('SPELL_HEAL_ABSORBED', `${e.s},${p.s},${spl(siphon)},${this.healers[0].s},${spl(this.rng.pick(this.healers[0].spec.heals))},${abs},${abs * 2}`);
    }
    if (x < 0.56) {
      const drain = this.mobSpell(e, 'drain'); if (!drain) return;
      if (x < 0.52) return this.emit('SPELL_DRAIN', `${e.s},${p.s},${spl(drain)},${r.int(100, 2000)},0,0,${p.spec.power[1]}`);
      return this.emit('SPELL_LEECH', `${e.s},${p.s},${spl(drain)},${r.int(100, 2000)},0,${r.int(100, 2000)}`);
    }
    if (x < 0.64) {
      // A summoned add that the group kills right away (kits without one have no summons).
      if (!this.kit.add) return;
      const add = this.newEnemy(this.kit.add, false);
      add.maxHp = Math.round(this.avgHit * 3); add.hp = add.maxHp;
      this.emit('SPELL_SUMMON', `${e.s},${add.s},${spl(sp.summon)}`);
      this.enemies.push(add);
      return;
    }
    if (x < 0.7) {
      const add = this.aliveEnemies().find((a) => a.arch === this.kit.add);
      if (add) { add.alive = false; return this.emit('SPELL_INSTAKILL', `${e.s},${add.s},${spl(sp.siphon)},0`); }
      return;
    }
    if (x < 0.76) {
      const ds = this.healers.find((h) => h.alive && h.spec.dispel);
      if (!ds) return;
      const enrage = this.mobSpell(e, 'enrage'); if (!enrage) return;
      return this.emit('SPELL_DISPEL_FAILED', `${ds.s},${e.s},${spl(ds.spec.dispel)},${enrage[0]},${quote(enrage[1])},${enrage[2]}`);
    }
    if (x < 0.84) {
      const enrage = this.mobSpell(e, 'enrage'); if (!enrage) return;
      return this.emit('SPELL_AURA_BROKEN_SPELL', `${p.s},${e.s},${spl(r.pick(p.spec.damage))},${enrage[0]},${quote(enrage[1])},${enrage[2]},DEBUFF`);
    }
    if (x < 0.88) return this.emit('SPELL_AURA_BROKEN', `${p.s},${e.s},${spl(r.pick(p.spec.casts))},DEBUFF`);
    if (x < 0.92 && this.p.version !== 20) return this.emit('WORLD_MARKER_REMOVED', `${this.zone.instanceId},${r.int(0, 7)}`);
    if (x < 0.96) return this.emit('SPELL_CREATE', `${p.s},${this.u(null)},${spl(this.kit.familiarSpell)}`);
    return this.emit('ENCHANT_APPLIED', `${p.s},${p.s},${quote('Synthetic Whetstone')},${SYNTHETIC.itemBase + r.int(0, 999)},${quote('Synthetic Blade')}`);
  }
}

// ---------------------------------------------------------------------------------------------
// Public entry points.

// Picks the next run for a size target: Mythic+ runs of 20–40 MB and raid pulls of 3–8 MB; what is
// left at the end goes into one last run, so no run is cut short.
function nextRun(rng, kinds, left) {
  const kind = rng.pick(kinds);
  const [lo, hi] = kind === 'raid' ? [3e6, 8e6] : [20e6, 40e6];
  let bytes = rng.range(lo, hi);
  if (left < bytes * 1.5) bytes = Math.max(left, 100e3);
  return { kind, bytes, success: kind === 'mplus' ? !rng.chance(0.1) : undefined };
}

function* chunks(opts) {
  const out = [];
  const sink = new Sink(opts.crlf ? '\r\n' : '\n', (c) => out.push(c));
  const g = new Gen(opts, sink);
  g.header();
  let runs = opts.runs;
  if (!runs) {
    const kinds = opts.kinds?.length ? opts.kinds : ['mplus', 'raid'];
    for (const k of kinds) if (k !== 'mplus' && k !== 'raid') throw new Error(`unknown run kind ${k} (use mplus or raid)`);
    // Each run is sized by what is still missing, measured on the actual output.
    const target = (opts.sizeMb ?? 1) * 1024 * 1024;
    const planRng = new Rng(((opts.seed ?? 1) ^ 0x5bd1e995) >>> 0);
    while (sink.size < target) {
      g.run(nextRun(planRng, kinds, target - sink.size));
      while (out.length) yield out.shift();
    }
  } else {
    for (const run of runs) { g.run(run); while (out.length) yield out.shift(); }
  }
  sink.flush();
  while (out.length) yield out.shift();
}

/**
 * Builds a whole log in memory. Options: seed, headerVersion (20|21|22), crlf, and either
 * runs (a list of { kind: 'mplus'|'raid', ... }) or kinds + sizeMb.
 */
export function generateLog(opts = {}) {
  const parts = [];
  for (const c of chunks(opts)) parts.push(c.toString('utf8'));
  return parts.join('');
}

/** Streams a log to a path ('-' for stdout); resolves with { bytes }. */
export async function writeLog(opts, out) {
  let bytes = 0;
  if (out === '-') {
    for (const c of chunks(opts)) {
      bytes += c.length;
      if (!process.stdout.write(c)) await new Promise((res) => process.stdout.once('drain', res));
    }
    return { bytes };
  }
  const fd = fs.openSync(out, 'w');
  try {
    for (const c of chunks(opts)) { fs.writeSync(fd, c); bytes += c.length; }
  } finally { fs.closeSync(fd); }
  return { bytes };
}

export function parseArgs(argv) {
  const o = { seed: 1, sizeMb: 1, out: null, kinds: ['mplus', 'raid'], headerVersion: 22, crlf: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const val = () => { if (i + 1 >= argv.length) throw new Error(`${a} needs a value`); return argv[++i]; };
    const num = (v, name) => { const n = Number(v); if (!Number.isFinite(n) || n < 0) throw new Error(`${name} must be a non-negative number, got ${v}`); return n; };
    if (a === '--seed') o.seed = Math.floor(num(val(), '--seed'));
    else if (a === '--size-mb') o.sizeMb = num(val(), '--size-mb');
    else if (a === '--out') o.out = val();
    else if (a === '--kinds') o.kinds = val().split(',').map((s) => s.trim()).filter(Boolean);
    else if (a === '--header-version') o.headerVersion = num(val(), '--header-version');
    else if (a === '--crlf') o.crlf = true;
    else throw new Error(`unknown argument ${a}`);
  }
  if (!o.out) throw new Error('--out FILE is required (use - for stdout)');
  profile(o.headerVersion);
  for (const k of o.kinds) if (k !== 'mplus' && k !== 'raid') throw new Error(`unknown run kind ${k} (use mplus or raid)`);
  if (!o.kinds.length) throw new Error('--kinds needs at least one of mplus, raid');
  return o;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  let o;
  try { o = parseArgs(process.argv.slice(2)); } catch (e) {
    process.stderr.write(`loggen: ${e.message}\nusage: node tools/loggen/loggen.mjs --seed N --size-mb M --out FILE [--kinds mplus,raid] [--header-version 20|21|22] [--crlf]\n`);
    process.exit(2);
  }
  writeLog(o, o.out).catch((e) => { process.stderr.write(`loggen: ${e.message}\n`); process.exit(1); });
}
