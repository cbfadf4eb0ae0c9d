#!/usr/bin/env node
// Writes the "Try a Sample Log" demo: OUTDIR/sample/Quellmir_Skyreach_7_anonymized.txt.bin (gzip)
// and OUTDIR/sample/README.txt. Fixed seed, so every build writes the same bytes.
//
//   node tools/loggen/make-sample.mjs packages/app/public

import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { pathToFileURL } from 'node:url';
import { generateLog } from './loggen.mjs';
import { SYNTHETIC } from './data.mjs';

export const SAMPLE_LOG_NAME = 'Quellmir_Skyreach_7_anonymized.txt';
const SEED = 161007;

// Skyreach: instance 1209, challenge mode 161, encounters 1698–1701 (game ids). The priestess and
// her interruptible cast are the dungeon's entry in the mechanics data; the map id of the
// minimap and every other NPC and enemy spell are synthetic.
const SKYREACH = {
  name: 'Skyreach', zone: 'Skyreach', mapId: 1209, cmId: 161, timerSec: 1920,
  uiMap: [SYNTHETIC.npcBase + 601, 'Skyreach', 1200.0, 700.0, 1900.0, 1300.0],
  bosses: [[1698, 'Ranjit'], [1699, 'Araknath'], [1700, 'Rukhran'], [1701, 'High Sage Viryx']],
};

function skyreachKit() {
  const n = SYNTHETIC.npcBase + 1600;
  const s = SYNTHETIC.spellBase + 1600;
  return {
    trash: [
      { npcId: 79462, name: 'Blinding Sun Priestess' },
      { npcId: n + 1, name: 'Synthetic Sky Guard' }, { npcId: n + 2, name: 'Synthetic Wind Adept' },
      { npcId: n + 3, name: 'Synthetic Sun Construct' }, { npcId: n + 4, name: 'Synthetic Talon' },
    ],
    bossArchs: SKYREACH.bosses.map(([, name], i) => ({ npcId: n + 50 + i, name })),
    spells: {
      bolt: [s + 1, 'Synthetic Solar Bolt', 0x2], cleave: [s + 2, 'Synthetic Talon Rake', 0x1], volley: [s + 3, 'Synthetic Gale', 0x8],
      mend: [152953, 'Blinding Light', 0x2], hex: [s + 5, 'Synthetic Sunburn', 0x2], ground: [s + 6, 'Synthetic Solar Zone', 0x4],
      rot: [s + 7, 'Synthetic Scorch', 0x4], drain: [s + 8, 'Synthetic Siphon', 0x2], split: [s + 9, 'Synthetic Link', 0x1],
      thorns: [s + 10, 'Synthetic Thorns', 0x8], slam: [s + 11, 'Synthetic Sky Slam', 0x1], summon: [s + 12, 'Synthetic Summoning', 0x2],
      siphon: [s + 13, 'Synthetic Drain Light', 0x2], enrage: [s + 14, 'Synthetic Frenzy', 0x1],
    },
    castBy: 79462,
    castHarms: true,
    add: { npcId: n + 90, name: 'Synthetic Solar Spawn' },
    familiar: { npcId: n + 91, name: 'Synthetic Familiar' },
    familiarSpell: [s + 20, 'Synthetic Familiar', 0x1],
  };
}

const README = `Quellmir sample log

${SAMPLE_LOG_NAME}.bin is a gzip-compressed World of Warcraft combat log of one Skyreach +7
Mythic+ run, made by Quellmir's own log generator (tools/loggen). The characters and realms are
placeholders ("-Placeholder"); no real player appears in it. Dungeon, challenge-mode and encounter
ids are the game's; the names and ids of enemies marked "Synthetic" are made up.
`;

/** The demo log's text. */
export function sampleText() {
  return generateLog({
    seed: SEED,
    headerVersion: 22,
    specs: [73, 257, 259, 254, 1467], // Protection Warrior, Holy Priest, Assassination Rogue, Marksmanship Hunter, Devastation Evoker
    names: ['Sampleknight-Placeholder', 'Samplemender-Placeholder', 'Sampleblade-Placeholder', 'Samplearrow-Placeholder', 'Sampleflame-Placeholder'],
    runs: [{ kind: 'mplus', dungeon: SKYREACH, kit: skyreachKit(), level: 7, affixes: [10, 124], bytes: 62e6, pulls: 16, durationMs: 1_650_000, success: true }],
  });
}

export function writeSample(outDir) {
  const dir = path.join(outDir, 'sample');
  fs.mkdirSync(dir, { recursive: true });
  // mtime 0 in the gzip header keeps the file identical from build to build.
  const gz = zlib.gzipSync(Buffer.from(sampleText(), 'utf8'), { level: 9 });
  gz.writeUInt32LE(0, 4);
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
