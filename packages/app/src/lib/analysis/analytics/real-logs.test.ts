// Counting analytics checked against counts taken straight from the text of real logs.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { buildCombatants, buildRoster } from '../roster';
import { createRegistry } from './list';
import type { DamageDoneValue } from './damage-done';
import type { DamageTakenValue } from './damage-taken';
import type { HealingDoneValue } from './healing-done';
import type { DeathsValue } from './deaths';
import type { TankMeleeValue } from './tank-melee';
import type { SourceCount } from './event-counts';
import { sharedStore } from '../../testing/shared-parse';
import { usingRealParser } from './test-store';
import { REAL_LOG_TIMEOUT_MS, stampMs, textSwingPairs } from '../testing/real-text';

// Parsing a whole real log takes seconds; on a loaded machine many more.
const SLOW_MS = REAL_LOG_TIMEOUT_MS;

const HERE = fileURLToPath(new URL('.', import.meta.url));

const REAL = resolve(HERE, '../../../../../../../shared/testdata/real');
const files = existsSync(REAL)
  ? ['mplus-df-10.1', 'mplus-df-10.1-dated', 'raid-manaforge-2026'].flatMap((d) =>
      readdirSync(join(REAL, d)).filter((f) => f.endsWith('.gz')).map((f) => join(REAL, d, f)))
  : [];
const skipReason = !existsSync(REAL)
  ? `real logs not found at ${REAL}`
  : !usingRealParser()
    ? 'the wasm parser is not built (set QUELLMIR_PARSER_WASM)'
    : '';

/** One counted damage line: a melee hit written twice is its landed line, placed at its attacker line. */
interface Hit {
  /** Line position where the hit counts. */
  at: number;
  target: string;
  amount: number;
  /** The player credited with it as damage done: by the group to a unit outside it; else null. */
  dealer: string | null;
}

interface TextCounts {
  /** Player UNIT_DIED lines less those flagged unconscious (Feign Death and the like). */
  playerDeaths: number;
  hits: Hit[];
  /** Melee hits by target GUID, each once. */
  meleeHits: Map<string, number>;
  /** ENCOUNTER_START to ENCOUNTER_END, as line positions [start, end). */
  fights: { start: number; end: number }[];
  lineCount: number;
  /** Their heals less overheal, plus what their shields absorbed; and the heals with overheal. */
  groupHealing: number;
  groupHealingRaw: number;
  /** By the interrupter's owner: a pet's kick is its owner's. */
  interrupts: Map<string, number>;
  dispels: Map<string, number>;
  combatants: Set<string>;
  /** Per player, from its last combatant line: spec id, gear items, aura count. */
  lines: Map<string, { specId: number; items: number[]; auras: number }>;
}

/** The top-level bracketed groups of a text, e.g. "[a],(b),[c]" → ["[a]", "(b)", "[c]"]. */
function groups(text: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let from = 0;
  for (let k = 0; k < text.length; k++) {
    const c = text[k];
    if (c === '[' || c === '(') {
      if (depth++ === 0) from = k;
    } else if ((c === ']' || c === ')') && --depth === 0) out.push(text.slice(from, k + 1));
  }
  return out;
}

// Whatever the layout, the spec id is the field just before the first list, then come talents,
// pvp talents, gear and auras.
function combatantLine(fields: string) {
  const open = fields.indexOf(',[');
  const specId = Number(fields.slice(0, open).split(',').at(-1));
  const [, , gear = '', auras = ''] = groups(fields.slice(open + 1));
  const items = groups(gear.slice(1, -1)).map((g) => Number(g.slice(1).split(',')[0])).filter((id) => id !== 0);
  const auraCount = auras.slice(1, -1).split(',').filter((x) => x !== '' && !/^-?\d+$/.test(x)).length;
  return { specId, items, auras: auraCount };
}

/** Comma split that keeps commas inside double quotes (spell names like "Djaruun, Pillar of the Elder Flame"). */
function fieldsOf(text: string): string[] {
  if (!text.includes('"')) return text.split(',');
  const out: string[] = [];
  let from = 0;
  let quoted = false;
  for (let k = 0; k < text.length; k++) {
    const c = text[k];
    if (c === '"') quoted = !quoted;
    else if (c === ',' && !quoted) {
      out.push(text.slice(from, k));
      from = k + 1;
    }
  }
  out.push(text.slice(from));
  return out;
}

const SPELL_PREFIXES = ['SPELL_', 'RANGE_', 'DAMAGE_SHIELD', 'DAMAGE_SPLIT'];
const COUNTED_DAMAGE = new Set([
  'SPELL_DAMAGE', 'SPELL_PERIODIC_DAMAGE', 'SPELL_BUILDING_DAMAGE', 'RANGE_DAMAGE', 'SWING_DAMAGE', 'SWING_DAMAGE_LANDED',
  'ENVIRONMENTAL_DAMAGE', 'DAMAGE_SHIELD', 'DAMAGE_SPLIT',
]);
// Lines whose block describes their source or their target; with it, that unit's owner.
const OWNER_LINES = new Set(['SWING_DAMAGE', 'SWING_DAMAGE_LANDED', 'SPELL_DAMAGE', 'SPELL_PERIODIC_DAMAGE', 'RANGE_DAMAGE', 'DAMAGE_SPLIT', 'SPELL_HEAL',
  'SPELL_PERIODIC_HEAL', 'SPELL_CAST_SUCCESS']);
const NIL = '0000000000000000';

/**
 * Owners by unit GUID: the first line whose block describes the unit (its first field is the source or
 * the target) names it, or names none; then SPELL_SUMMON gives a summoned unit still without one its summoner.
 */
function ownersOf(lines: { f: string[] }[]): Map<string, string> {
  const owners = new Map<string, string>();
  const decided = new Set<string>();
  for (const { f } of lines) {
    if (!OWNER_LINES.has(f[0]!)) continue;
    const at = f[0]!.startsWith('SWING_') ? 9 : 12;
    const unit = f[at]!;
    if ((unit !== f[1] && unit !== f[5]) || unit === NIL || unit.startsWith('Player-') || decided.has(unit)) continue;
    decided.add(unit);
    const owner = f[at + 1]!;
    if (owner !== '' && !owner.startsWith('0000') && owner !== unit) owners.set(unit, owner);
  }
  for (const { f } of lines) {
    if (f[0] === 'SPELL_SUMMON' && f[1] !== NIL && f[5] !== NIL && f[1] !== f[5] && !owners.has(f[5]!)) owners.set(f[5]!, f[1]!);
  }
  return owners;
}

function ownerOf(owners: Map<string, string>, guid: string): string {
  let id = guid;
  for (let step = 0; step < 4 && owners.has(id); step++) id = owners.get(id)!;
  return id;
}

/** The amount of a damage line: after the units, the spell, the advanced block (17 fields in version 20, else 19) and an environmental type. */
function damageAmount(f: string[], blockLength: number): number {
  let at = 9;
  if (SPELL_PREFIXES.some((p) => f[0]!.startsWith(p))) at += 3;
  if (/^([A-Z][A-Za-z]+-|0000000000000000$)/.test(f[at]!)) at += blockLength;
  if (f[0] === 'ENVIRONMENTAL_DAMAGE') at += 1;
  return Number(f[at]);
}

function countText(text: string): TextCounts {
  let blockLength = 19;
  const counts: TextCounts = {
    playerDeaths: 0, hits: [], meleeHits: new Map(), fights: [], lineCount: 0, groupHealing: 0, groupHealingRaw: 0,
    interrupts: new Map(), dispels: new Map(), combatants: new Set(), lines: new Map(),
  };
  const bump = (m: Map<string, number>, k: string, by = 1) => m.set(k, (m.get(k) ?? 0) + by);
  const lines: { ms: number; f: string[]; body: string }[] = [];
  for (const raw of text.split('\n')) {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    const at = line.indexOf('  ');
    if (at < 0) continue;
    const body = line.slice(at + 2);
    lines.push({ ms: stampMs(line.slice(0, at)), f: fieldsOf(body), body });
  }
  counts.lineCount = lines.length;
  const pairs = textSwingPairs(lines);
  const attackerOf = new Map([...pairs].map(([attacker, landed]) => [landed, attacker]));
  const owners = ownersOf(lines);
  const byGroup = (guid: string | undefined) => guid !== undefined && guid !== NIL && ownerOf(owners, guid).startsWith('Player-');
  let fightFrom = -1;
  for (const [k, { f, body }] of lines.entries()) {
    if (f[0] === 'COMBAT_LOG_VERSION') blockLength = Number(f[1]) <= 20 ? 17 : 19;
    if (f[0] === 'ENCOUNTER_START') fightFrom = k;
    else if (f[0] === 'ENCOUNTER_END' && fightFrom >= 0) (counts.fights.push({ start: fightFrom, end: k + 1 }), (fightFrom = -1));
    if (f[0] === 'UNIT_DIED' && f[5]?.startsWith('Player-') && f.at(-1) !== '1') counts.playerDeaths++;
    else if (COUNTED_DAMAGE.has(f[0]!)) {
      if (pairs.has(k)) continue;
      const amount = damageAmount(f, blockLength);
      // Damage to the group's own units (a warlock's Soul Link onto his demon) is no damage done.
      const dealer = byGroup(f[1]) && !byGroup(f[5]) ? ownerOf(owners, f[1]!) : null;
      counts.hits.push({ at: attackerOf.get(k) ?? k, target: f[5]!, amount, dealer });
      if (f[0]!.startsWith('SWING_') && f[5] !== NIL) bump(counts.meleeHits, f[5]!);
    }
    // Heals end in the part that reached the HP bar, the amount, overheal, absorbed, critical; the
    // amount counts a heal a healing absorb on the target ate.
    else if ((f[0] === 'SPELL_HEAL' || f[0] === 'SPELL_PERIODIC_HEAL') && byGroup(f[1])) {
      const amount = Number(f.at(-4));
      counts.groupHealingRaw += amount;
      counts.groupHealing += Math.max(0, amount - Number(f.at(-3)));
    }
    // Absorbs end in the shield's caster (4 fields), the shield (3), amount, total, critical.
    else if (f[0] === 'SPELL_ABSORBED' && byGroup(f.at(-10))) counts.groupHealing += Number(f.at(-3));
    else if (f[0] === 'SPELL_INTERRUPT' && f[1] !== NIL) bump(counts.interrupts, ownerOf(owners, f[1]!));
    else if (f[0] === 'SPELL_DISPEL' && f[1] !== '0000000000000000') bump(counts.dispels, f[1]!);
    else if (f[0] === 'COMBATANT_INFO') {
      counts.combatants.add(f[1]!);
      counts.lines.set(f[1]!, combatantLine(body));
    }
  }
  return counts;
}

/** Damage taken by target and done by dealer over the hits placed in [start, end). */
function damageIn(counts: TextCounts, start: number, end: number) {
  const taken = new Map<string, number>();
  const done = new Map<string, number>();
  let total = 0;
  let dealt = 0;
  const bump = (m: Map<string, number>, k: string, by: number) => m.set(k, (m.get(k) ?? 0) + by);
  for (const h of counts.hits) {
    if (h.at < start || h.at >= end) continue;
    total += h.amount;
    if (h.target !== NIL) bump(taken, h.target, h.amount);
    if (h.dealer !== null) (bump(done, h.dealer, h.amount), (dealt += h.amount));
  }
  return { taken, done, total, dealt };
}

// Independent of both the parser and the text reader above: the tank of the Fractillus pull, as the
// victim's lines and HP tell.
const KNOWN_TAKEN: Record<string, [string, number]> = {
  'enc-3133-pull-1-fractillus.log.gz': ['Player-1604-06F1FF96', 1_392_597],
};

describe.skipIf(skipReason !== '')(`real logs${skipReason ? ` (skipped: ${skipReason})` : ''}`, () => {
  const registry = createRegistry();

  it.each(files.map((f) => [f.slice(REAL.length + 1), f]))('%s', async (_name, file) => {
    const bytes = gunzipSync(readFileSync(file));
    const expected = countText(new TextDecoder().decode(bytes));
    const store = await sharedStore(file, () => bytes);
    const ctx = { store, segments: [] };
    const value = <V>(id: string) => registry.get(id)!.run(ctx) as V;
    const bySourceGuid = (v: SourceCount) => new Map(v.bySource.map((e) => [store.str(e.id), e.value]));

    expect(store.count).toBe(expected.lineCount);
    expect(value<DeathsValue>('deaths').count).toBe(expected.playerDeaths);
    // Damage taken and done over the whole log and over each boss fight: every player present, each
    // figure as the text gives it.
    for (const range of [undefined, ...expected.fights]) {
      const where = range ? `fight at line ${range.start}` : 'whole log';
      const text = damageIn(expected, range?.start ?? 0, range?.end ?? Infinity);
      const at = range ? { ...ctx, range } : ctx;
      const taken = registry.get('damageTaken')!.run(at) as DamageTakenValue;
      expect(taken.totalTaken, where).toBe(text.total);
      for (const e of taken.byActor) expect(e.value, `${where}: ${store.str(e.id)}`).toBe(text.taken.get(store.str(e.id)));
      const players = (entries: { id: number; value: number }[]) =>
        new Map(entries.filter((e) => store.isPlayer(e.id)).map((e) => [store.str(e.id), e.value]));
      expect(players(taken.byActor), where).toEqual(new Map([...text.taken].filter(([guid]) => guid.startsWith('Player-'))));
      // The group's damage, counted from the text, is the sum of the players' bars.
      const done = registry.get('dps.overall')!.run(at) as DamageDoneValue;
      expect(done.totalDamage, where).toBe(text.dealt);
      expect(done.bySource.reduce((sum, e) => sum + e.value, 0), where).toBe(done.totalDamage);
      expect(done.bySource.every((e) => store.isPlayer(e.id)), where).toBe(true);
      expect(players(done.bySource), where).toEqual(text.done);
    }
    const known = KNOWN_TAKEN[file.slice(file.lastIndexOf('/') + 1)];
    if (known) {
      const entry = value<DamageTakenValue>('damageTaken').byActor.find((e) => store.str(e.id) === known[0]);
      expect(entry?.value).toBe(known[1]);
    }
    const healing = value<HealingDoneValue>('hps.overall');
    expect([healing.totalHealing, healing.rawHealing]).toEqual([expected.groupHealing, expected.groupHealingRaw]);
    expect(healing.bySource.reduce((sum, e) => sum + e.value, 0)).toBe(healing.totalHealing);
    // Melee hits each player took: the tank analytic counts every swing on a player once.
    const melee = registry.get('tank.unmitigatedMelee')!.run(ctx) as TankMeleeValue;
    expect(new Map(melee.perUnit.map((u) => [store.str(u.unitId), u.swings])))
      .toEqual(new Map([...expected.meleeHits].filter(([guid]) => guid.startsWith('Player-'))));
    const interrupts = value<SourceCount>('interrupts');
    expect(bySourceGuid(interrupts)).toEqual(expected.interrupts);
    const dispels = value<SourceCount>('dispels');
    expect(bySourceGuid(dispels)).toEqual(expected.dispels);
    const roster = buildRoster(store, { start: 0, end: store.count });
    // The roster lists actors only: a player with a combatant line who never shows up in an event is left out.
    const named = new Set([...store.actorIds()].filter((id) => store.actorName(id) !== '').map((id) => store.str(id)));
    expect(new Set(roster.map((r) => r.guid))).toEqual(new Set([...expected.combatants].filter((g) => named.has(g))));
    for (const r of roster) expect(r.specId, r.guid).toBe(expected.lines.get(r.guid)!.specId);
    const combatants = buildCombatants(store);
    expect(combatants.map((c) => [c.guid, c.specId, c.gear.map((g) => g.itemId), c.auras.length]))
      .toEqual([...expected.lines].map(([guid, l]) => [guid, l.specId, l.items, l.auras]));

    for (const result of registry.run(ctx)) expect(JSON.parse(JSON.stringify(result))).toStrictEqual(result);
  }, SLOW_MS);
});
