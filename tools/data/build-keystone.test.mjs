// The keystone tables: the committed file is the build of its sources, and a row without an id, a
// value or a source stops the build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { DEFAULT_GAME_DIR, KEYSTONE_OUT } from './build-bundle.mjs';
import { buildKeystoneTables, runKeystone } from './build-keystone.mjs';

const skip = fs.existsSync(DEFAULT_GAME_DIR) ? false : `game data not found at ${DEFAULT_GAME_DIR}`;
const read = (name) => JSON.parse(fs.readFileSync(path.join(DEFAULT_GAME_DIR, name), 'utf8'));

test('the committed keystone tables are the build of their sources', { skip }, () => {
  const r = runKeystone({ gameDir: DEFAULT_GAME_DIR, out: KEYSTONE_OUT, check: true });
  assert.equal(r.status, 'unchanged', r.message);
  const built = JSON.parse(fs.readFileSync(KEYSTONE_OUT, 'utf8'));
  for (const row of [...built.timers, ...built.affixes]) assert.ok(Object.keys(row.src).length > 0);
});

test('rows without an id, a value or a source stop the build', { skip }, async (t) => {
  const cases = [
    ['a timer without src', (tm) => delete tm.timers[0].src, /timer of \d+ has no src/],
    ['a timer of 0 s', (tm) => (tm.timers[0].timerSeconds = 0), /without a challenge mode or a timer/],
    ['a challenge mode listed twice', (tm) => tm.timers.push(structuredClone(tm.timers[0])), /listed twice/],
    ['an affix without a name', (_tm, af) => (af.affixes[0].name = ' '), /without an id or a name/],
    ['an affix without src', (_tm, af) => (af.affixes[0].src = {}), /affix \d+ has no src/],
    ['no list at all', (tm) => delete tm.timers, /no timers list/],
  ];
  for (const [name, spoil, msg] of cases) {
    await t.test(name, () => {
      const timers = read('mplus-timers.json');
      const affixes = read('affix-names.json');
      spoil(timers, affixes);
      assert.throws(() => buildKeystoneTables(timers, affixes), msg);
    });
  }
});
