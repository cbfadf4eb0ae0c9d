// The bundle build: the committed file matches its sources, rows without a source stop the build,
// and dispel types are derived from the logs only where the removers leave no doubt.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { DEFAULT_GAME_DIR, DEFAULT_OUT, PLAYER_SIDE, buildBundle, readGameData, run } from './build-bundle.mjs';

const haveSources = fs.existsSync(DEFAULT_GAME_DIR);
const skip = haveSources ? false : `game data not found at ${DEFAULT_GAME_DIR}`;
const side = () => JSON.parse(fs.readFileSync(PLAYER_SIDE, 'utf8'));
const game = haveSources ? readGameData(DEFAULT_GAME_DIR) : null;
const AT = '2026-01-01T00:00:00.000Z';

test('the committed bundle is the build of its sources', { skip }, () => {
  const r = run({ check: true });
  assert.equal(r.status, 'unchanged', r.message);
});

test('a build is deterministic and its version follows the content', { skip }, () => {
  const a = buildBundle(game, side(), AT);
  const b = buildBundle(structuredClone(game), side(), '2027-01-01T00:00:00.000Z');
  assert.equal(a.version, b.version);
  const g = structuredClone(game);
  g.enemies.Skyreach.enemies['79462'].count += 1;
  assert.notEqual(buildBundle(g, side(), AT).version, a.version);
});

test('rows without a source stop the build', { skip }, async (t) => {
  const cases = [
    ['an overlay row without src', (g, s) => delete Object.values(s.overlay)[0].src, /overlay spell \d+ has no src/],
    ['a remover without a source', (g, s) => (s.removers['999999001'] = { name: 'Nothing', scope: 'self' }), /spell 999999001 \(removers\)/],
    ['a seed row without src', (g) => delete g.spells[0].src, /seed spell \d+ has no src/],
    ['a seed row in a dungeon without a table', (g) => (g.spells[0].dungeons = ['Nowhere']), /dungeon Nowhere has no enemy table/],
    ['an avoidable spell without a source', (g) => (Object.values(g.avoidable)[0].sources = []), /avoidable spell \d+ has no source/],
    ['a card of an unknown source', (g) => (Object.values(g.avoidable)[0].sources = ['hearsay']), /unknown source hearsay/],
    ['a spell name without a source', (g) => (g.names['152953'] = ['Made Up']), /spell name of 152953/],
  ];
  for (const [name, spoil, msg] of cases) {
    await t.test(name, () => {
      const g = structuredClone(game);
      const s = side();
      spoil(g, s);
      assert.throws(() => buildBundle(g, s, AT), msg);
    });
  }
});

test('dispel types come from the logs only where every remover seen removes one category', { skip }, () => {
  const g = structuredClone(game);
  const df = g.spells.filter((r) => r.season === 'df-s2' && r.dispelType === null);
  const [one, two, mixed, unknown] = df.slice(0, 4).map((r) => r.spellId);
  const seen = (id, by) => {
    for (const r of g.spells) if (r.spellId === id) r.observed = { ...r.observed, dispelledBy: by };
  };
  seen(one, { 'Dispel Magic': 3, 'Mass Dispel': 1 }); // both magic only
  seen(two, { 'Dispel Magic': 1, Soothe: 1 }); // one category each, but not the same one
  seen(mixed, { "Nature's Cure": 2 }); // removes three categories
  seen(unknown, { 'Not A Remover': 1 });
  const rows = new Map(buildBundle(g, side(), AT).seed.spells.map((r) => [r.spellId, r]));
  assert.equal(rows.get(one).dispelType, 'magic');
  assert.equal(rows.get(one).src.dispelType, 'log-derived');
  for (const id of [two, mixed, unknown]) assert.equal(rows.get(id).dispelType, null, `spell ${id}`);
  // The current season keeps its own flags, whatever the logs would say.
  const cur = g.spells.find((r) => r.season === 'midnight-s1' && r.dispelType === null);
  seen(cur.spellId, { 'Dispel Magic': 1 });
  assert.equal(buildBundle(g, side(), AT).seed.spells.find((r) => r.spellId === cur.spellId).dispelType, null);
});

test('without the game data the committed file is kept', () => {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'bundle-')), 'mechanics.json');
  fs.writeFileSync(out, '{"kept":true}');
  const r = run({ gameDir: path.join(os.tmpdir(), 'no-such-game-data'), out });
  assert.equal(r.status, 'no-source');
  assert.equal(fs.readFileSync(out, 'utf8'), '{"kept":true}');
  assert.ok(fs.existsSync(DEFAULT_OUT));
});
