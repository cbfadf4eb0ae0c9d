// The shipped enemy tables against the real Mythic+ logs: pull names and forces, kills counted from the
// logs' own UNIT_DIED lines, and boss encounters found by encounter id.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { sharedStore } from '../../testing/shared-parse';
import { CORE_MISSING, coreAvailable } from '../testing';
import { EMBEDDED_MECHANICS, spellTableFromBundle } from '../mechanics';
import { detectRuns } from '../runs/detect-runs';
import { segmentPulls } from './segment-pulls';
import { annotateEnemyForces, findDungeonEnemies, forcesNpcIds } from './enemy-forces';
import { REAL_LOG_TIMEOUT_MS } from '../testing/real-text';

const REAL = fileURLToPath(new URL('../../../../../../../shared/testdata/real/', import.meta.url));
const DIRS = ['mplus-df-10.1', 'mplus-df-10.1-dated'];
const files = DIRS.flatMap((d) =>
  existsSync(join(REAL, d)) ? readdirSync(join(REAL, d)).filter((f) => /^WoWCombatLog.*\.txt\.gz$/.test(f)).map((f) => join(d, f)) : [],
);
const mplusFiles = files.filter((f) => !f.includes('icecrown'));
if (mplusFiles.length === 0) console.warn(`skipping real-log enemy forces: no Mythic+ logs under ${REAL}`);
if (!coreAvailable()) console.warn(`skipping real-log enemy forces: ${CORE_MISSING}`);

/** Comma fields of a line's event text; quoted fields lose their quotes. */
function fieldsOf(line: string): string[] {
  const body = line.replace(/^[^ \t]+ [^ \t]+(?: {2,}|\t+)/, '');
  const out: string[] = [];
  let cur = '';
  let q = false;
  for (const ch of body) {
    if (q) ch === '"' ? (q = false) : (cur += ch);
    else if (ch === '"') q = true;
    else if (ch === ',') (out.push(cur), (cur = ''));
    else cur += ch;
  }
  out.push(cur);
  return out;
}

const npcOf = (guid: string) => {
  const p = guid.split('-');
  return (p[0] === 'Creature' || p[0] === 'Vehicle') && p.length >= 6 ? p[5] : null;
};

const WANTED = / {2}(UNIT_DIED|ENCOUNTER_START|ENCOUNTER_END|SPELL_INTERRUPT|SPELL_DAMAGE),/;
const hostile = (flags: string) => (Number(flags) & 0xf0) === 0x40;

/** What the text itself says about one key: its dungeon, kills by GUID, encounter ids, interrupted spells. */
function readKey(lines: string[]) {
  const start = lines.findIndex((l) => l.includes('  CHALLENGE_MODE_START,'));
  const end = lines.findIndex((l) => l.includes('  CHALLENGE_MODE_END,'));
  const died = new Map<string, string>(); // GUID → NPC id
  const diedInFights = new Set<string>(); // GUIDs that died during a boss encounter
  let inFight = false;
  const encounters = new Set<number>();
  const interrupted = new Set<number>();
  const hostileSpells = new Set<number>();
  for (let i = start; i <= end; i++) {
    if (!WANTED.test(lines[i])) continue;
    const f = fieldsOf(lines[i]);
    if (f[0] === 'UNIT_DIED') {
      const npc = npcOf(f[5]);
      if (npc && !died.has(f[5])) {
        died.set(f[5], npc);
        if (inFight) diedInFights.add(f[5]);
      }
    } else if (f[0] === 'ENCOUNTER_START') {
      encounters.add(Number(f[1]));
      inFight = true;
    } else if (f[0] === 'ENCOUNTER_END') inFight = false;
    else if (f[0] === 'SPELL_INTERRUPT' && f[1].startsWith('Player-') && hostile(f[7])) interrupted.add(Number(f[12]));
    else if (f[0] === 'SPELL_DAMAGE' && hostile(f[3]) && f[5].startsWith('Player-')) hostileSpells.add(Number(f[9]));
  }
  const s = fieldsOf(lines[start]);
  const e = fieldsOf(lines[end]);
  return { dungeon: s[1], completed: e[2] === '1', died, diedInFights, encounters, interrupted, hostileSpells };
}

describe.skipIf(mplusFiles.length === 0 || !coreAvailable())('enemy tables on the real Mythic+ logs', () => {
  const spellTable = spellTableFromBundle(EMBEDDED_MECHANICS);

  it.each(mplusFiles)('%s', async (file) => {
    const bytes = gunzipSync(readFileSync(join(REAL, file)));
    const lines = bytes.toString('utf8').split('\n').map((l) => l.replace(/\r+$/, '')).filter((l) => l !== '');
    const key = readKey(lines);
    const table = findDungeonEnemies(EMBEDDED_MECHANICS.enemies, key.dungeon);
    expect(table, `table for ${key.dungeon}`).not.toBeNull();

    const store = await sharedStore(join(REAL, file), () => bytes);
    const [run] = detectRuns(store).filter((r) => r.contentType === 'mplus');
    const trash = segmentPulls(store, { enemyNpcIds: forcesNpcIds(EMBEDDED_MECHANICS.enemies) })
      .filter((s) => s.kind === 'trash' && s.startIdx >= run.startIdx && s.endIdx <= run.endIdx)
      .map((s) => annotateEnemyForces(s, table));

    // Every pull is labelled from the table: names and forces as listed, titles of names.
    let runForces = 0;
    for (const s of trash) {
      expect(s.mdt!.forcesTotal).toBe(table!.totalCount);
      let forces = 0;
      for (const e of s.enemies!) {
        const row = table!.enemies[String(e.npcId)];
        if (!row) continue;
        expect(e.name).toBe(row.name);
        expect(e.count).toBe(row.count);
        forces += e.killed * row.count;
      }
      expect(s.mdt!.forces).toBe(forces);
      expect(s.enemies!.some((e) => e.name), `pull ${s.index}: ${s.mdt!.title}`).toBe(true);
      runForces += forces;
    }

    // Forces of every enemy the text reports dead, counted once per GUID; pulls take the kills made
    // outside boss fights (adds that die during an encounter belong to no pull).
    let textForces = 0;
    let outsideFights = 0;
    for (const [guid, npc] of key.died) {
      const count = table!.enemies[npc]?.count ?? 0;
      textForces += count;
      if (!key.diedInFights.has(guid)) outsideFights += count;
    }
    if (key.completed) expect(textForces).toBeGreaterThanOrEqual(table!.totalCount);
    // Logs without a year give no times, hence no pulls.
    if (trash.length > 0) {
      expect(runForces).toBe(outsideFights);
      if (key.completed) expect(runForces).toBeGreaterThanOrEqual(table!.totalCount);
    }

    // Every boss encounter of the key is in the table by encounter id.
    const ids = new Set(Object.values(table!.enemies).flatMap((e) => (e.encounterID === undefined ? [] : [e.encounterID])));
    for (const id of key.encounters) expect(ids.has(id), `encounter ${id}`).toBe(true);

    // The spell table knows the key's real rows: interrupted casts are interruptible, some hits avoidable.
    for (const id of key.interrupted) expect(spellTable.get(id)?.interruptible, `interrupted ${id}`).toBe(true);
    expect([...key.hostileSpells].filter((id) => spellTable.isAvoidable(id)).length).toBeGreaterThan(0);
  }, REAL_LOG_TIMEOUT_MS);
});
