// The preset figures: the committed library is the build of the sourced cooldowns, and a cooldown row
// without a source stops the build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { DEFAULT_GAME_DIR, PRESETS_OUT } from './build-bundle.mjs';
import { buildPresets, runPresets } from './build-presets.mjs';

const skip = fs.existsSync(path.join(DEFAULT_GAME_DIR, 'player-cooldowns.json')) ? false : `player cooldowns not found in ${DEFAULT_GAME_DIR}`;
const cooldowns = () => JSON.parse(fs.readFileSync(path.join(DEFAULT_GAME_DIR, 'player-cooldowns.json'), 'utf8'));
const library = () => JSON.parse(fs.readFileSync(PRESETS_OUT, 'utf8'));

test('the committed preset library is the build of the sourced cooldowns', { skip }, () => {
  const r = runPresets({ gameDir: DEFAULT_GAME_DIR, out: PRESETS_OUT, check: true });
  assert.equal(r.status, 'unchanged', r.message);
});

test('a build of a built library changes nothing, and an unsourced figure is dropped with a reason', { skip }, () => {
  const once = buildPresets(library(), cooldowns());
  assert.deepEqual(buildPresets(once, cooldowns()), once);
  const c = cooldowns();
  const row = c.spells.find((r) => r.spellId === 49028);
  row.found = false;
  row.note = 'gone';
  const p = buildPresets(library(), c).presets.find((x) => x.id === 'death-knight.blood.cooldown.49028');
  assert.equal('cooldownSeconds' in p.metric, false);
  assert.equal(p.src.missing, 'no sourced cooldown: gone');
  assert.equal(p.requiresReview, true);
});

test('cooldown rows without a source or a name stop the build', { skip }, async (t) => {
  const cases = [
    ['a row without src', (c) => delete c.spells[0].src, /has no src/],
    ['a row without a name', (c) => (c.spells[0].name = ''), /without an id or a name/],
    ['a preset whose spell has no row', (c) => c.spells.splice(0, 1), /no row for preset/],
  ];
  for (const [name, spoil, msg] of cases) {
    await t.test(name, () => {
      const c = cooldowns();
      spoil(c);
      assert.throws(() => buildPresets(library(), c), msg);
    });
  }
});
