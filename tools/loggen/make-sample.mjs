#!/usr/bin/env node
// Writes the "Try a Sample Log" demo: OUTDIR/sample/Quellmir_Skyreach_7_anonymized.txt.bin (gzip)
// and OUTDIR/sample/README.txt. Fixed seed, so every build writes the same bytes.
//
//   node tools/loggen/make-sample.mjs packages/app/public

import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { Rng, generateLog } from './loggen.mjs';
import { gzipMembers } from './gzip-members.mjs';
import { SYNTHETIC } from './data.mjs';

export const SAMPLE_LOG_NAME = 'Quellmir_Skyreach_7_anonymized.txt';
const SEED = 161007;
const BUNDLE = fileURLToPath(new URL('../../packages/data/mechanics.json', import.meta.url));
// The game data gives no spell schools; every enemy spell of the demo is written as physical.
const ENEMY_SCHOOL = 0x1;

/** The mechanics bundle the app ships: the demo's enemies, forces and spells come from it. */
export function loadBundle(file = BUNDLE) {
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

/**
 * Skyreach as the bundle describes it: every NPC with its name, forces and pull groups, the spells
 * the seed says it casts, the four bosses with their encounter ids. Instance 1209 and challenge
 * mode 161 are the dungeon's game ids; the minimap id is synthetic.
 */
export function skyreachRun(bundle = loadBundle()) {
  const table = bundle.enemies.Skyreach;
  if (!table) throw new Error('the mechanics bundle has no Skyreach table');
  const rows = bundle.seed.spells.filter((r) => r.dungeons.includes('Skyreach'));
  const nameOf = (id) => bundle.facts[String(id)]?.name ?? null;
  const tuple = (r) => [r.spellId, nameOf(r.spellId), ENEMY_SCHOOL];
  const archs = new Map();
  for (const [id, e] of Object.entries(table.enemies)) {
    const mine = rows.filter((r) => r.npcIds.includes(Number(id)));
    archs.set(id, {
      npcId: Number(id),
      name: e.name,
      spells: {
        // Unnamed spells are only cast (the telling interruptible row is one), never used as hits.
        hits: mine.filter((r) => !r.interruptible && nameOf(r.spellId)).map(tuple),
        casts: mine.filter((r) => r.interruptible).map(tuple),
        magic: mine.filter((r) => r.dispelType === 'magic').map(tuple),
        enrage: mine.filter((r) => r.dispelType === 'enrage').map(tuple),
      },
    });
  }
  const bossIds = Object.keys(table.enemies)
    .filter((id) => typeof table.enemies[id].encounterID === 'number')
    .sort((a, b) => table.enemies[a].encounterID - table.enemies[b].encounterID);
  const bosses = bossIds.map((id) => [table.enemies[id].encounterID, table.enemies[id].name]);

  // One pull per pull group, in group order; a group holding a boss is that boss's fight and its
  // other members are the fight's adds.
  const groups = new Map();
  for (const [id, e] of Object.entries(table.enemies)) for (const g of e.groups) groups.set(g, [...(groups.get(g) ?? []), id]);
  const route = [];
  const bossAdds = bossIds.map(() => []);
  for (const g of [...groups.keys()].sort((a, b) => a - b)) {
    const members = groups.get(g);
    const boss = bossIds.findIndex((id) => members.includes(id));
    if (boss < 0) route.push({ trash: members.map((id) => archs.get(id)) });
    else {
      route.push({ boss });
      bossAdds[boss] = members.filter((id) => id !== bossIds[boss]).map((id) => archs.get(id));
    }
  }
  // A boss in no pull group fights halfway between the previous boss and the next one.
  bossIds.forEach((id, boss) => {
    if (table.enemies[id].groups.length) return;
    const prev = route.findLastIndex((s, i) => s.boss !== undefined && s.boss < boss);
    let next = route.findIndex((s) => s.boss !== undefined && s.boss > boss);
    if (next < 0) next = route.length;
    route.splice(prev + 1 + Math.floor((next - prev - 1) / 2), 0, { boss });
  });

  // One of each member per pull gives less than the dungeon's total: add units to seeded pulls until
  // the forces killed reach it.
  const forcesOf = (s) => (s.trash ?? []).reduce((n, a) => n + table.enemies[a.npcId].count, 0);
  let forces = route.reduce((n, s) => n + forcesOf(s), 0);
  const rng = new Rng(SEED);
  const trash = route.filter((s) => s.trash && s.trash.some((a) => table.enemies[a.npcId].count > 0));
  while (forces < table.totalCount) {
    const pull = rng.pick(trash);
    const extra = rng.pick(pull.trash.filter((a) => table.enemies[a.npcId].count > 0));
    pull.trash.push(extra);
    forces += table.enemies[extra.npcId].count;
  }

  const s = SYNTHETIC.spellBase + 1600;
  return {
    dungeon: {
      name: 'Skyreach', zone: 'Skyreach', mapId: 1209, cmId: 161, timerSec: 1920,
      uiMap: [SYNTHETIC.npcBase + 601, 'Skyreach', 1200.0, 700.0, 1900.0, 1300.0],
      bosses,
    },
    kit: {
      trash: [...archs.values()].filter((a) => table.enemies[a.npcId].count > 0),
      bossArchs: bossIds.map((id) => archs.get(id)),
      bossAdds,
      route,
      // Player-side odd events only; every enemy draws from its own spells.
      spells: { split: [s + 9, 'Synthetic Link', 0x1], thorns: [s + 10, 'Synthetic Thorns', 0x8], enrage: [s + 14, 'Synthetic Frenzy', 0x1] },
      castHarms: true,
      add: null,
      familiar: { npcId: SYNTHETIC.npcBase + 1691, name: 'Synthetic Familiar' },
      familiarSpell: [s + 20, 'Synthetic Familiar', 0x1],
    },
    forces,
  };
}

const README = `Quellmir sample log

${SAMPLE_LOG_NAME}.bin is a gzip-compressed World of Warcraft combat log of one Skyreach +7
Mythic+ run, made by Quellmir's own log generator (tools/loggen). The characters and realms are
placeholders ("-Placeholder"); no real player appears in it. The dungeon, its bosses and encounter
ids, the enemies with their names and forces, and the spells they cast come from the mechanics data
the app ships; spell schools, fight numbers and the few ids marked "Synthetic" are made up.
`;

function skyreachRunSpec() {
  const { dungeon, kit } = skyreachRun();
  return { dungeon, kit };
}

/** The demo log's text. */
export function sampleText() {
  return generateLog({
    seed: SEED,
    headerVersion: 22,
    specs: [73, 257, 259, 254, 1467], // Protection Warrior, Holy Priest, Assassination Rogue, Marksmanship Hunter, Devastation Evoker
    names: ['Sampleknight-Placeholder', 'Samplemender-Placeholder', 'Sampleblade-Placeholder', 'Samplearrow-Placeholder', 'Sampleflame-Placeholder'],
    runs: [{ kind: 'mplus', ...skyreachRunSpec(), level: 7, affixes: [10, 124], bytes: 62e6, durationMs: 1_650_000, success: true }],
  });
}

export function writeSample(outDir) {
  const dir = path.join(outDir, 'sample');
  fs.mkdirSync(dir, { recursive: true });
  const gz = gzipMembers(Buffer.from(sampleText(), 'utf8'), undefined, { announceSize: true });
  fs.writeFileSync(path.join(dir, `${SAMPLE_LOG_NAME}.bin`), gz);
  fs.writeFileSync(path.join(dir, 'README.txt'), README);
  return { file: path.join(dir, `${SAMPLE_LOG_NAME}.bin`), bytes: gz.length };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const out = process.argv[2];
  if (!out) {
    process.stderr.write('usage: node tools/loggen/make-sample.mjs OUTDIR\n');
    process.exit(2);
  }
  try {
    const { file, bytes } = writeSample(out);
    process.stdout.write(`${file} (${bytes} bytes)\n`);
  } catch (e) {
    process.stderr.write(`make-sample: ${e.message}\n`);
    process.exit(1);
  }
}
