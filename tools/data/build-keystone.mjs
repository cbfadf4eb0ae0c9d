// Compiles packages/data/keystone-tables.json from the sourced game data: the timers and affix names
// of keys from before the current season, each row with its source. The app's own tables hold the
// current season; these stand beside them, and the current ones win where both name an id.
// Called by build-bundle.mjs; without the game data folder the committed file is kept.

import fs from 'node:fs';
import path from 'node:path';

const isObj = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const hasSrc = (row) => isObj(row.src) && Object.keys(row.src).length > 0;
const positiveInt = (v) => Number.isInteger(v) && v > 0;

function rows(doc, key, file) {
  if (!isObj(doc) || !Array.isArray(doc[key])) throw new Error(`${file}: no ${key} list`);
  return doc[key];
}

/** The tables from the two game data documents; throws on a row without an id, a value or a source. */
export function buildKeystoneTables(timersDoc, affixesDoc) {
  const timers = rows(timersDoc, 'timers', 'mplus-timers.json').map((r) => {
    if (!isObj(r) || !positiveInt(r.challengeModeId) || !positiveInt(r.timerSeconds)) throw new Error(`mplus-timers.json: a row without a challenge mode or a timer: ${JSON.stringify(r)}`);
    if (!hasSrc(r)) throw new Error(`mplus-timers.json: timer of ${r.challengeModeId} has no src`);
    return { challengeModeId: r.challengeModeId, timerSeconds: r.timerSeconds, gameName: String(r.gameName ?? ''), season: String(r.season ?? ''), src: r.src };
  });
  const affixes = rows(affixesDoc, 'affixes', 'affix-names.json').map((r) => {
    if (!isObj(r) || !positiveInt(r.id) || typeof r.name !== 'string' || r.name.trim() === '') throw new Error(`affix-names.json: a row without an id or a name: ${JSON.stringify(r)}`);
    if (!hasSrc(r)) throw new Error(`affix-names.json: affix ${r.id} has no src`);
    return { id: r.id, name: r.name, src: r.src };
  });
  for (const [list, key, file] of [[timers, 'challengeModeId', 'mplus-timers.json'], [affixes, 'id', 'affix-names.json']]) {
    const seen = new Set();
    for (const r of list) {
      if (seen.has(r[key])) throw new Error(`${file}: ${r[key]} is listed twice`);
      seen.add(r[key]);
    }
  }
  timers.sort((a, b) => a.challengeModeId - b.challengeModeId);
  affixes.sort((a, b) => a.id - b.id);
  return {
    about: 'Timers and affix names of Mythic+ keys from before the current season, built from the sourced game data; each row names its source.',
    timers,
    affixes,
  };
}

export function serializeKeystone(tables) {
  return JSON.stringify(tables, null, 1) + '\n';
}

/** Builds and writes when the content changed; with check, compares only. */
export function runKeystone({ gameDir, out, check = false }) {
  if (!fs.existsSync(gameDir)) return { status: 'no-source', message: `game data not found at ${gameDir}; keeping ${out}` };
  const read = (name) => JSON.parse(fs.readFileSync(path.join(gameDir, name), 'utf8'));
  const text = serializeKeystone(buildKeystoneTables(read('mplus-timers.json'), read('affix-names.json')));
  let current = null;
  try {
    current = fs.readFileSync(out, 'utf8');
  } catch {
    current = null;
  }
  if (current === text) return { status: 'unchanged', message: `${out} is up to date` };
  if (check) return { status: 'stale', message: `${out} is out of date` };
  fs.writeFileSync(out, text);
  return { status: 'written', message: `${out} written` };
}
