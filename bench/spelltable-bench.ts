// Times building the spell table from the shipped bundle, as the parse worker does once per parse, and
// prints the bundle's Brotli size beside the player-side rows alone (what the bundle held before the
// game data). Reference in the same run: parsing the bundle's JSON text.
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { brotliCompressSync, constants } from 'node:zlib';
import { EMBEDDED_MECHANICS, SpellTable, spellTableFromBundle } from '../packages/app/src/lib/analysis/mechanics';

const text = readFileSync('packages/data/mechanics.json', 'utf8');
const side = readFileSync('packages/data/player-side.json', 'utf8');
// The copy compiled in, as the worker holds it.
const bundle = EMBEDDED_MECHANICS;

// The first build, with nothing warmed up yet, as a fresh worker meets it.
const t0 = performance.now();
const check: SpellTable = spellTableFromBundle(bundle);
const first = performance.now() - t0;

// Check the answer before timing: every seed and overlay spell has a record.
const ids = new Set([...bundle.seed.spells.map((r) => r.spellId), ...Object.keys(bundle.overlay.spells ?? {}).map(Number)]);
if (check.size() !== ids.size) throw new Error(`spell table holds ${check.size()} spells, expected ${ids.size}`);

function median(fn: () => unknown, rounds: number): number {
  const t: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    fn();
    t.push(performance.now() - t0);
  }
  return t.sort((a, b) => a - b)[Math.floor(t.length / 2)];
}

const build = median(() => spellTableFromBundle(bundle), 50);
const parse = median(() => JSON.parse(text), 50);
const br = (s: string) => brotliCompressSync(Buffer.from(JSON.stringify(JSON.parse(s))), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const shipped = br(text);
const before = br(side);

console.log(`spell table: ${check.size()} spells, ${check.avoidableSpellIds().size} avoidable, ${check.removerSpellIds().length} removers`);
console.log(`build from the shipped bundle: ${build.toFixed(2)} ms median of 50 (first build in a fresh process: ${first.toFixed(2)} ms; budget 20 ms)`);
console.log(`reference, JSON.parse of the bundle text: ${parse.toFixed(2)} ms median of 50`);
console.log(`bundle Brotli: ${(shipped / 1024).toFixed(1)} KB; player-side rows alone ${(before / 1024).toFixed(1)} KB; added ${((shipped - before) / 1024).toFixed(1)} KB (budget 150 KB)`);
