#!/usr/bin/env node
// Compiles packages/data/mechanics.json from the sourced game data (../shared/data/game/ beside the
// repository) and the player-side rows in packages/data/player-side.json.
//
//   node tools/data/build-bundle.mjs [--game DIR] [--out FILE] [--check]
//
// The output is committed. It is rewritten only when its content changes, so `version` (a hash of the
// content) and `generatedAt` stay put from build to build. Without the game data folder the committed
// file is kept as it is. --check compares instead of writing and fails when the file is out of date.
// Nothing here reaches the network.

import fs from 'node:fs';
import path from 'node:path';
import { createHash } from 'node:crypto';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { runKeystone } from './build-keystone.mjs';
import { runPresets } from './build-presets.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const DEFAULT_GAME_DIR = path.resolve(ROOT, '../shared/data/game');
export const DEFAULT_OUT = path.join(ROOT, 'packages/data/mechanics.json');
export const PLAYER_SIDE = path.join(ROOT, 'packages/data/player-side.json');
export const KEYSTONE_OUT = path.join(ROOT, 'packages/data/keystone-tables.json');
export const PRESETS_OUT = path.join(ROOT, 'packages/data/metric-presets.json');

/** The seasons whose enemy spells form the seed: the current one and the real test logs' one. */
export const SEED_SEASONS = ['midnight-s1', 'df-s2'];
export const CURRENT_SEASON = 'midnight-s1';

// Provenance ids of the game data and the label a card shows for them.
const SOURCE_LABELS = {
  'de-df2': 'Details_Elitism',
  'de-arch': 'Details_Elitism',
  ep: 'EncounterPlanner',
};

// How a category of the avoidable list reads as card tags.
const AVOIDABLE_TAGS = {
  damage: ['dodge'],
  'damage-non-tank': ['dodge', 'non-tank'],
  aura: ['dodge', 'debuff'],
};

class BuildError extends Error {}

function fail(msg) {
  throw new BuildError(msg);
}

function readJson(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (e) {
    fail(`cannot read ${file}: ${e.message}`);
  }
  try {
    return JSON.parse(text);
  } catch (e) {
    fail(`${file} is not valid JSON: ${e.message}`);
  }
}

/** Reads the five source files of the game data folder. */
export function readGameData(dir) {
  return {
    enemies: readJson(path.join(dir, 'enemies.json')),
    spells: readJson(path.join(dir, 'enemy-spells.json')),
    avoidable: readJson(path.join(dir, 'avoidable.json')),
    bossAbilities: readJson(path.join(dir, 'boss-abilities.json')),
    names: readJson(path.join(dir, 'spell-names.json')),
  };
}

const isObj = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const hasSrc = (row) => isObj(row) && (typeof row.src === 'string' ? row.src.length > 0 : isObj(row.src) && Object.keys(row.src).length > 0);
const idKey = (k) => /^\d+$/.test(k);

/** A dungeon's name in the bundle: as the game spells it, without apostrophes. */
export function bundleDungeonName(gameName) {
  return String(gameName).replace(/['’]/g, '');
}

function unionInto(list, more) {
  for (const x of more) if (!list.includes(x)) list.push(x);
}

// --- enemies -----------------------------------------------------------------------------------

function buildEnemies(src) {
  const tables = {};
  const nameOf = new Map(); // source key → bundle name
  for (const [key, t] of Object.entries(src)) {
    if (!isObj(t) || typeof t.totalCount !== 'number' || !isObj(t.enemies ?? {})) fail(`enemy table ${key} has no totalCount`);
    if (!t.src) fail(`enemy table ${key} has no src`);
    const name = bundleDungeonName(t.gameName ?? key);
    if (tables[name]) fail(`two enemy tables are named ${name}`);
    nameOf.set(key, name);
    const enemies = {};
    for (const [npc, e] of Object.entries(t.enemies ?? {})) {
      if (!idKey(npc)) fail(`enemy table ${key}: NPC key ${npc} is not a decimal id`);
      if (typeof e.name !== 'string' || typeof e.count !== 'number') fail(`enemy ${npc} of ${key} lacks a name or count`);
      enemies[npc] = {
        name: e.name,
        count: e.count,
        ...(typeof e.encounterID === 'number' ? { encounterID: e.encounterID } : {}),
        groups: Array.isArray(e.groups) ? e.groups : [],
      };
    }
    tables[name] = { totalCount: t.totalCount, enemies, src: t.src, season: t.season };
  }
  return { tables, nameOf };
}

// --- seed --------------------------------------------------------------------------------------

function removerCategoriesByName(playerSide) {
  // Player ability name → the categories it removes, from the player-side facts and removers.
  const out = new Map();
  for (const [id, r] of Object.entries(playerSide.removers ?? {})) {
    if (id.startsWith('_')) continue;
    const facts = playerSide.facts?.[id] ?? {};
    const name = r.name ?? facts.name;
    if (!name) continue;
    const cats = [];
    unionInto(cats, facts.provides ?? []);
    unionInto(cats, r.provides ?? []);
    const prev = out.get(name);
    // Two abilities of one name (e.g. the two Detox) are only unambiguous when they agree.
    out.set(name, prev && prev.join() !== cats.join() ? null : cats);
  }
  return out;
}

/** A dispel type the logs prove: every ability seen removing the spell removes exactly one and the same category. */
function logDispelType(row, removerCats) {
  const by = row.observed?.dispelledBy;
  if (!isObj(by) || Object.keys(by).length === 0) return null;
  let found = null;
  for (const ability of Object.keys(by)) {
    const cats = removerCats.get(ability);
    if (!cats || cats.length !== 1) return null;
    if (found && found !== cats[0]) return null;
    found = cats[0];
  }
  return found;
}

function buildSeed(rows, nameOf, removerCats) {
  const byId = new Map();
  const dungeon = (k) => nameOf.get(k) ?? fail(`seed spell dungeon ${k} has no enemy table`);
  for (const row of rows) {
    if (!SEED_SEASONS.includes(row.season)) continue;
    if (!Number.isSafeInteger(row.spellId)) fail(`seed row without a numeric spellId: ${JSON.stringify(row).slice(0, 120)}`);
    if (!hasSrc(row)) fail(`seed spell ${row.spellId} has no src`);
    const src = { ...row.src };
    let dispelType = row.dispelType ?? null;
    if (dispelType === null && row.season !== CURRENT_SEASON) {
      dispelType = logDispelType(row, removerCats);
      if (dispelType) src.dispelType = 'log-derived';
    }
    const dungeons = (row.dungeons ?? [row.dungeon]).map(dungeon);
    const prev = byId.get(row.spellId);
    if (!prev) {
      byId.set(row.spellId, {
        spellId: row.spellId,
        npcId: row.npcId,
        npcName: row.npcName,
        npcIds: [...(row.npcIds ?? [row.npcId])],
        dungeon: dungeon(row.dungeon),
        dungeons,
        isBoss: row.isBoss === true,
        interruptible: row.interruptible === true,
        dispelType,
        seasons: [row.season],
        src,
      });
      continue;
    }
    // The same spell in another dungeon or season: the first row's caster stays, the lists grow.
    unionInto(prev.npcIds, row.npcIds ?? [row.npcId]);
    unionInto(prev.dungeons, dungeons);
    unionInto(prev.seasons, [row.season]);
    if (row.interruptible === true && !prev.interruptible) {
      prev.interruptible = true;
      prev.src.interruptible = row.src.interruptible;
    }
    if (prev.dispelType === null && dispelType) {
      prev.dispelType = dispelType;
      prev.src.dispelType = src.dispelType;
    }
  }
  return [...byId.values()];
}

// --- overlay, facts, cards ---------------------------------------------------------------------

function buildOverlay(playerRows, avoidable) {
  const spells = {};
  for (const [id, row] of Object.entries(playerRows ?? {})) {
    if (!idKey(id)) fail(`overlay key ${id} is not a spell id`);
    if (!hasSrc(row)) fail(`overlay spell ${id} has no src`);
    spells[id] = { ...row };
  }
  for (const [id, a] of Object.entries(avoidable)) {
    if (!idKey(id)) fail(`avoidable key ${id} is not a spell id`);
    if (!Array.isArray(a.sources) || a.sources.length === 0) fail(`avoidable spell ${id} has no source`);
    const src = a.sources.join('+');
    if (spells[id]) {
      spells[id] = { ...spells[id], avoidable: true, src: { row: spells[id].src, avoidable: src } };
    } else {
      spells[id] = { avoidable: true, src };
    }
  }
  return { spells };
}

function buildFacts(playerFacts, names) {
  const facts = {};
  for (const [id, f] of Object.entries(playerFacts ?? {})) {
    if (!idKey(id)) fail(`facts key ${id} is not a spell id`);
    if (!hasSrc(f)) fail(`facts of ${id} have no src`);
    facts[id] = { ...f };
  }
  for (const [id, entry] of Object.entries(names)) {
    if (!idKey(id)) fail(`spell-names key ${id} is not a spell id`);
    const [name, src] = Array.isArray(entry) ? entry : [];
    if (typeof name !== 'string' || !name || !src) fail(`spell name of ${id} lacks a name or source`);
    if (!facts[id]) facts[id] = { name, src };
  }
  return facts;
}

function buildCards({ avoidable, bossAbilities, enemies }, seedById, nameOf) {
  const cards = {};
  const dungeonOf = (k) => (k === 'Affix' ? 'Affix' : (nameOf.get(k) ?? fail(`card dungeon ${k} has no enemy table`)));
  const seedTags = (row) => {
    const tags = [];
    if (row?.interruptible) tags.push('interrupt');
    if (row?.dispelType) tags.push('dispel', row.dispelType);
    return tags;
  };
  const withSeed = (card, row) => {
    if (row?.interruptible) card.interruptPriority = 'regular';
    card.removableCategories = row?.dispelType ? [row.dispelType] : [];
    return card;
  };
  for (const [id, a] of Object.entries(avoidable)) {
    const row = seedById.get(Number(id));
    const source = SOURCE_LABELS[a.sources[0]] ?? fail(`avoidable spell ${id}: unknown source ${a.sources[0]}`);
    const tags = [...(AVOIDABLE_TAGS[a.category] ?? fail(`avoidable spell ${id}: unknown category ${a.category}`))];
    unionInto(tags, seedTags(row));
    cards[id] = withSeed(
      {
        spellId: Number(id),
        name: a.name,
        dungeon: dungeonOf(a.dungeon),
        kind: 'dungeon',
        caster: a.caster,
        ...(row ? { boss: row.isBoss } : {}),
        avoidable: true,
        tags,
        confidence: 'medium',
        source,
        src: a.sources.join('+'),
      },
      row,
    );
  }
  for (const [key, bosses] of Object.entries(bossAbilities)) {
    const place = nameOf.get(key) ?? fail(`boss abilities of ${key} have no enemy table`);
    const raid = enemies[key]?.raid === true;
    for (const b of bosses) {
      for (const [id, ab] of Object.entries(b.abilities ?? {})) {
        if (!idKey(id)) fail(`boss ability key ${id} is not a spell id`);
        const row = seedById.get(Number(id));
        const prev = cards[id];
        if (prev) {
          // Listed both as avoidable and as a boss ability: one card, marked as the boss's.
          prev.boss = true;
          prev.caster = b.boss;
          continue;
        }
        cards[id] = withSeed(
          {
            spellId: Number(id),
            name: ab.name,
            // Raid cards keep the encounter in `dungeon` and the raid in `instance`.
            dungeon: raid ? b.boss : place,
            kind: raid ? 'encounter' : 'dungeon',
            ...(raid ? { instance: place } : {}),
            caster: b.boss,
            boss: true,
            avoidable: false,
            tags: seedTags(row),
            confidence: 'medium',
            source: SOURCE_LABELS.ep,
            src: 'ep',
          },
          row,
        );
      }
    }
  }
  const sorted = {};
  for (const id of Object.keys(cards).sort((a, b) => Number(a) - Number(b))) sorted[id] = cards[id];
  return sorted;
}

// --- the whole bundle ----------------------------------------------------------------------------

/** Every id the output names must come from a source row; lists the ones that do not. */
function audit(bundle, game, playerSide) {
  const spellIds = new Set();
  const npcIds = new Set();
  for (const r of game.spells) {
    spellIds.add(r.spellId);
    for (const n of r.npcIds ?? [r.npcId]) npcIds.add(n);
  }
  for (const id of Object.keys(game.avoidable)) spellIds.add(Number(id));
  for (const id of Object.keys(game.names)) spellIds.add(Number(id));
  for (const bosses of Object.values(game.bossAbilities)) for (const b of bosses) for (const id of Object.keys(b.abilities ?? {})) spellIds.add(Number(id));
  for (const part of ['removers', 'overlay', 'facts']) {
    for (const [id, row] of Object.entries(playerSide[part] ?? {})) if (idKey(id) && hasSrc(row)) spellIds.add(Number(id));
  }
  for (const t of Object.values(game.enemies)) for (const id of Object.keys(t.enemies ?? {})) npcIds.add(Number(id));

  const bad = [];
  const spell = (id, where) => spellIds.has(Number(id)) || bad.push(`spell ${id} (${where})`);
  const npc = (id, where) => npcIds.has(Number(id)) || bad.push(`NPC ${id} (${where})`);
  for (const r of bundle.seed.spells) {
    spell(r.spellId, 'seed');
    for (const n of r.npcIds) npc(n, `seed spell ${r.spellId}`);
  }
  for (const id of Object.keys(bundle.overlay.spells)) spell(id, 'overlay');
  for (const id of Object.keys(bundle.facts)) spell(id, 'facts');
  for (const id of Object.keys(bundle.cards)) spell(id, 'cards');
  for (const id of Object.keys(bundle.removers)) if (!id.startsWith('_')) spell(id, 'removers');
  for (const t of Object.values(bundle.enemies)) for (const id of Object.keys(t.enemies)) npc(id, 'enemies');
  if (bad.length) fail(`ids without a source row: ${bad.slice(0, 20).join(', ')}${bad.length > 20 ? `, … (${bad.length})` : ''}`);
}

function seedCounts(seed, dungeons, enemies) {
  return {
    dungeons: dungeons.length,
    enemies: dungeons.reduce((n, d) => n + Object.keys(enemies[d].enemies).length, 0),
    spells: seed.length,
    interruptible: seed.filter((r) => r.interruptible).length,
    withDispelType: seed.filter((r) => r.dispelType).length,
  };
}

/** The content hash that names a bundle build: 12 hex digits over everything but version and time. */
export function contentVersion(bundle) {
  const { version: _v, generatedAt: _g, ...content } = bundle;
  const seed = { ...content.seed };
  delete seed.generatedAt;
  return createHash('sha256').update(JSON.stringify({ ...content, seed })).digest('hex').slice(0, 12);
}

/** Builds the bundle object from the game data and the player-side rows; throws on a row without a source. */
export function buildBundle(game, playerSide, generatedAt = new Date().toISOString()) {
  const { tables, nameOf } = buildEnemies(game.enemies);
  const removerCats = removerCategoriesByName(playerSide);
  const spells = buildSeed(game.spells, nameOf, removerCats);
  const seedById = new Map(spells.map((r) => [r.spellId, r]));
  const dungeons = Object.keys(game.enemies)
    .filter((k) => SEED_SEASONS.some((s) => String(game.enemies[k].season).startsWith(s)) || game.enemies[k].placeholder)
    .map((k) => nameOf.get(k));
  const bundle = {
    version: '',
    generatedAt,
    seed: {
      generatedAt,
      source:
        'Enemy spells, casters, interrupt and dispel flags: MythicDungeonTools (current season) and the real test logs with MythicDungeonTools (their season); names from keystone.guru, EncounterPlanner and Details_Elitism. Rows carry their own src.',
      dungeons,
      counts: seedCounts(spells, dungeons, tables),
      spells,
    },
    overlay: buildOverlay(playerSide.overlay, game.avoidable),
    categories: playerSide.categories,
    removers: playerSide.removers,
    debuffs: playerSide.debuffs,
    facts: buildFacts(playerSide.facts, game.names),
    enemies: tables,
    cards: buildCards(game, seedById, nameOf),
  };
  audit(bundle, game, playerSide);
  bundle.version = contentVersion(bundle);
  return bundle;
}

export function serialize(bundle) {
  return JSON.stringify(bundle, null, 1) + '\n';
}

/** Builds and writes when the content changed; returns what happened. */
export function run({ gameDir = DEFAULT_GAME_DIR, out = DEFAULT_OUT, playerSide = PLAYER_SIDE, check = false } = {}) {
  if (!fs.existsSync(gameDir)) return { status: 'no-source', message: `game data not found at ${gameDir}; keeping ${out}` };
  const game = readGameData(gameDir);
  const side = readJson(playerSide);
  let current = null;
  try {
    current = JSON.parse(fs.readFileSync(out, 'utf8'));
  } catch {
    current = null;
  }
  const fresh = buildBundle(game, side);
  if (current && current.version === fresh.version) return { status: 'unchanged', message: `${out} is up to date (${fresh.version})` };
  if (check) return { status: 'stale', message: `${out} is out of date: ${current?.version ?? 'none'} vs ${fresh.version}` };
  fs.writeFileSync(out, serialize(fresh));
  return { status: 'written', message: `${out} written (${fresh.version})` };
}

function parseArgs(argv) {
  const o = {};
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const val = () => (i + 1 < argv.length ? argv[++i] : fail(`${a} needs a value`));
    if (a === '--game') o.gameDir = path.resolve(val());
    else if (a === '--out') o.out = path.resolve(val());
    else if (a === '--player-side') o.playerSide = path.resolve(val());
    else if (a === '--check') o.check = true;
    else fail(`unknown argument ${a}`);
  }
  return o;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  try {
    const args = parseArgs(process.argv.slice(2));
    const r = run(args);
    process.stdout.write(`build-bundle: ${r.message}\n`);
    const more = [runKeystone, runPresets].map((step, k) =>
      step({ gameDir: args.gameDir ?? DEFAULT_GAME_DIR, out: [KEYSTONE_OUT, PRESETS_OUT][k], check: args.check === true }));
    for (const m of more) process.stdout.write(`build-bundle: ${m.message}\n`);
    process.exit(r.status === 'stale' || more.some((m) => m.status === 'stale') ? 1 : 0);
  } catch (e) {
    process.stderr.write(`build-bundle: ${e instanceof BuildError ? e.message : e.stack}\n`);
    process.exit(1);
  }
}
