import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import {
  generateLog, line, unitFields, player, creature, quote, formatTimestamp, parseArgs, FLAGS,
} from './loggen.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const cli = path.join(here, 'loggen.mjs');
const realDir = path.join(here, '../../../shared/testdata/real');

// Reads a line the way the log readers do: time stamp, a run of two blanks, then fields split at
// commas outside quotes, brackets and parentheses.
const LINE = /^(\d{1,2})\/(\d{1,2})(?:\/(\d{4}))? (\d{2}):(\d{2}):(\d{2})\.(\d{3,4}) {2}([A-Z][A-Z0-9_]*),/;
function fields(text) {
  const out = [];
  let cur = '', q = false, paren = 0, bracket = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (q) { if (c === '"') { if (text[i + 1] === '"') { cur += '""'; i++; continue; } q = false; } cur += c; continue; }
    if (c === '"') q = true;
    else if (c === '(') paren++;
    else if (c === ')') paren = Math.max(0, paren - 1);
    else if (c === '[' && paren === 0) bracket++;
    else if (c === ']' && paren === 0) bracket = Math.max(0, bracket - 1);
    else if (c === ',' && paren === 0 && bracket === 0) { out.push(cur); cur = ''; continue; }
    cur += c;
  }
  assert.equal(q, false, `unterminated quote in ${text.slice(0, 120)}`);
  out.push(cur);
  return out;
}
function parse(l) {
  const m = LINE.exec(l);
  assert.ok(m, `line does not match the grammar: ${l.slice(0, 160)}`);
  const i = l.indexOf('  ');
  return { m, event: m[8], f: fields(l.slice(i + 2)) };
}
const linesOf = (text) => text.split('\n').filter((l) => l.length > 0);

const SMALL = [
  { kind: 'mplus', bytes: 600e3, success: true },
  { kind: 'raid', bytes: 300e3, success: false },
  { kind: 'mplus', bytes: 300e3, success: false },
  { kind: 'raid', bytes: 300e3, success: true },
];
const logs = {};
const logOf = (v) => (logs[v] ??= generateLog({ seed: 11, headerVersion: v, runs: SMALL }));

test('same seed gives the same bytes, another seed another log', () => {
  const a = generateLog({ seed: 5, runs: SMALL });
  assert.equal(generateLog({ seed: 5, runs: SMALL }), a);
  assert.notEqual(generateLog({ seed: 6, runs: SMALL }), a);
  assert.equal(generateLog({ seed: 5, sizeMb: 0.5 }), generateLog({ seed: 5, sizeMb: 0.5 }));
});

// Field counts of the game's layouts (field 0 is the event name), per header version.
// 12.0 (22) has a 19-field advanced block and a hint after spell damage and misses; 10.1 and 11.0 have 17 fields.
const SHAPES = {
  SPELL_DAMAGE: { 20: [39], 21: [39], 22: [42] },
  SPELL_PERIODIC_DAMAGE: { 20: [39], 21: [39], 22: [42] },
  RANGE_DAMAGE: { 20: [39], 21: [39], 22: [42] },
  SWING_DAMAGE: { 20: [36], 21: [36], 22: [38] },
  SWING_DAMAGE_LANDED: { 20: [36], 21: [36], 22: [38] },
  SPELL_HEAL: { 20: [34], 21: [34], 22: [36] },
  SPELL_PERIODIC_HEAL: { 20: [34], 21: [34], 22: [36] },
  SPELL_ENERGIZE: { 20: [33], 21: [33], 22: [35] },
  SPELL_CAST_SUCCESS: { 20: [29], 21: [29], 22: [31] },
  SPELL_CAST_START: { all: [12] },
  SPELL_CAST_FAILED: { all: [13] },
  SPELL_AURA_APPLIED: { all: [13] },
  SPELL_AURA_REMOVED: { all: [13] },
  SPELL_AURA_APPLIED_DOSE: { all: [14] },
  SPELL_INTERRUPT: { all: [15] },
  SPELL_DISPEL: { all: [16] },
  SPELL_ABSORBED: { all: [19, 22] },
  SPELL_MISSED: { 20: [14, 17], 21: [14, 17], 22: [15, 18] },
  SWING_MISSED: { all: [11] },
  UNIT_DIED: { all: [10] },
  PARTY_KILL: { all: [10] },
  SPELL_SUMMON: { all: [12] },
  ENCOUNTER_START: { all: [6] },
  ENCOUNTER_END: { all: [7] },
  CHALLENGE_MODE_START: { all: [6] },
  CHALLENGE_MODE_END: { all: [7] },
  COMBATANT_INFO: { 20: [33], 21: [34], 22: [34] },
  ZONE_CHANGE: { all: [4] },
  MAP_CHANGE: { all: [7] },
  COMBAT_LOG_VERSION: { all: [8] },
};

for (const v of [20, 21, 22]) {
  test(`every line of a version ${v} log follows the line grammar and the game's field layout`, () => {
    const text = logOf(v);
    assert.ok(!text.includes('\r'));
    let prev = -Infinity;
    const seen = new Set();
    for (const l of linesOf(text)) {
      const { m, event, f } = parse(l);
      assert.equal(m[3] !== undefined, v !== 20, `year presence for version ${v}: ${l.slice(0, 40)}`);
      assert.equal(m[7].length, v === 20 ? 3 : 4);
      const ms = Date.UTC(Number(m[3] ?? 2023), m[1] - 1, Number(m[2]), Number(m[4]), Number(m[5]), Number(m[6]), Number(m[7].slice(0, 3)));
      assert.ok(ms >= prev, `time goes back at ${l.slice(0, 60)}`);
      prev = ms;
      const shape = SHAPES[event];
      if (shape) {
        const counts = shape.all ?? shape[v];
        assert.ok(counts.includes(f.length), `${event} has ${f.length} fields, expected ${counts}: ${l.slice(0, 200)}`);
      }
      seen.add(event);
    }
    for (const e of Object.keys(SHAPES)) assert.ok(seen.has(e), `no ${e} line in the log`);
  });
}

test('advanced blocks carry sane health, positions and GUID forms', () => {
  const text = logOf(22);
  let checked = 0;
  for (const l of linesOf(text)) {
    const { event, f } = parse(l);
    if (event === 'SPELL_DAMAGE' || event === 'SPELL_HEAL') {
      const [guid, owner, hp, maxHp] = f.slice(12, 16);
      assert.match(guid, /^(Player-\d+-[0-9A-F]{8}|(Creature|Pet)-0-\d+-\d+-\d+-\d+-[0-9A-F]{10})$/);
      assert.match(owner, /^(0000000000000000|Player-\d+-[0-9A-F]{8})$/);
      assert.ok(Number(hp) >= 0 && Number(hp) <= Number(maxHp), `hp ${hp}/${maxHp}`);
      assert.equal(guid, f[5], 'the block of a damage or heal line describes its target');
      assert.ok(Number.isFinite(Number(f[26])) && Number.isFinite(Number(f[27])));
      checked++;
    }
    if (event === 'UNIT_DIED') assert.equal(f[1], '0000000000000000');
  }
  assert.ok(checked > 300, `only ${checked} damage and heal lines`);
});

test('every run is complete: starts pair with ends, outcomes follow the request', () => {
  const ls = linesOf(logOf(22)).map(parse);
  const runs = [];
  let open = null;
  for (const { event, f } of ls) {
    if (event === 'CHALLENGE_MODE_START') { assert.equal(open, null, 'a run starts inside another'); open = { kind: 'mplus', map: f[2] }; }
    if (event === 'ENCOUNTER_START' && ['14', '15', '16', '17'].includes(f[3])) {
      assert.equal(open, null, 'a raid pull starts inside another run');
      open = { kind: 'raid', id: f[1] };
    }
    if (event === 'ENCOUNTER_START' && f[3] === '8') assert.equal(open?.kind, 'mplus', 'keystone boss outside a key');
    if (event === 'CHALLENGE_MODE_END') {
      assert.equal(open?.kind, 'mplus');
      assert.equal(f[1], open.map);
      runs.push({ kind: 'mplus', success: f[2] === '1', timeMs: Number(f[4]) });
      open = null;
    }
    if (event === 'ENCOUNTER_END' && open?.kind === 'raid') {
      assert.equal(f[1], open.id);
      runs.push({ kind: 'raid', success: f[5] === '1' });
      open = null;
    }
  }
  assert.equal(open, null);
  assert.deepEqual(runs.map((r) => [r.kind, r.success]), SMALL.map((r) => [r.kind, r.success]));
  assert.ok(runs[0].timeMs > 0);
  assert.equal(runs[2].timeMs, 0, 'an abandoned key ends with time 0');
});

test('Mythic+ runs carry one COMBATANT_INFO per player, five players, one log owner', () => {
  const ls = linesOf(generateLog({ seed: 3, runs: [{ kind: 'mplus', bytes: 400e3 }] })).map(parse);
  const info = ls.filter((x) => x.event === 'COMBATANT_INFO');
  assert.equal(info.length, 5);
  const guids = new Set(info.map((x) => x.f[1]));
  assert.equal(guids.size, 5);
  const owners = new Set();
  for (const { f } of ls) if (f[3] === FLAGS.self) owners.add(f[1]);
  assert.equal(owners.size, 1);
  assert.ok(guids.has([...owners][0]));
  const start = ls.find((x) => x.event === 'CHALLENGE_MODE_START');
  assert.match(start.f[5], /^\[\d+(,\d+)*\]$/);
  assert.ok(Number(start.f[4]) >= 2 && Number(start.f[4]) <= 20);
});

test('event families come in realistic shares', () => {
  const text = generateLog({ seed: 9, sizeMb: 6 });
  const n = {};
  let total = 0;
  for (const l of linesOf(text)) { const e = l.slice(l.indexOf('  ') + 2, l.indexOf(',')); n[e] = (n[e] ?? 0) + 1; total++; }
  const share = (...es) => es.reduce((a, e) => a + (n[e] ?? 0), 0) / total;
  const bounds = [
    [['SPELL_DAMAGE', 'SWING_DAMAGE', 'SWING_DAMAGE_LANDED', 'SPELL_PERIODIC_DAMAGE', 'RANGE_DAMAGE'], 0.3, 0.5],
    [['SPELL_HEAL', 'SPELL_PERIODIC_HEAL'], 0.13, 0.27],
    [['SPELL_AURA_APPLIED', 'SPELL_AURA_REMOVED', 'SPELL_AURA_REFRESH', 'SPELL_AURA_APPLIED_DOSE', 'SPELL_AURA_REMOVED_DOSE'], 0.13, 0.27],
    [['SPELL_CAST_SUCCESS', 'SPELL_CAST_START', 'SPELL_CAST_FAILED'], 0.07, 0.17],
    [['SPELL_INTERRUPT'], 0.0002, 0.01],
    [['SPELL_DISPEL'], 0.0001, 0.01],
    [['UNIT_DIED'], 0.0005, 0.02],
  ];
  for (const [es, lo, hi] of bounds) {
    const s = share(...es);
    assert.ok(s >= lo && s <= hi, `${es.join('+')} share ${s.toFixed(4)} outside ${lo}…${hi}`);
  }
  const playerDeaths = linesOf(text).filter((l) => l.includes('  UNIT_DIED,') && /,Player-/.test(l)).length;
  assert.ok(playerDeaths > 0, 'some players die');
});

test('the size target is met with complete runs only', () => {
  for (const mb of [0.2, 3]) {
    const text = generateLog({ seed: 4, sizeMb: mb, kinds: ['raid'] });
    const bytes = Buffer.byteLength(text);
    assert.ok(bytes >= mb * 1024 * 1024, `${bytes} bytes for ${mb} MiB`);
    assert.ok(bytes < mb * 1024 * 1024 * 2 + 600e3, `${bytes} bytes overshoot ${mb} MiB`);
    const starts = (text.match(/ {2}ENCOUNTER_START,/g) ?? []).length;
    assert.equal((text.match(/ {2}ENCOUNTER_END,/g) ?? []).length, starts);
    assert.ok(!text.includes('CHALLENGE_MODE_START'), 'kinds=raid writes no keys');
  }
});

test('--crlf ends every line with CR LF and changes nothing else', () => {
  const lf = generateLog({ seed: 2, runs: [{ kind: 'raid', bytes: 100e3 }] });
  const crlf = generateLog({ seed: 2, crlf: true, runs: [{ kind: 'raid', bytes: 100e3 }] });
  assert.ok(crlf.endsWith('\r\n'));
  assert.equal(crlf.split('\r\n').join('\n'), lf);
});

test('the CLI streams the same bytes to a file and to stdout', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'loggen-'));
  try {
    const file = path.join(dir, 'a.txt');
    const args = ['--seed', '8', '--size-mb', '0.3', '--kinds', 'mplus', '--header-version', '21'];
    const r1 = spawnSync(process.execPath, [cli, ...args, '--out', file]);
    assert.equal(r1.status, 0, r1.stderr.toString());
    const r2 = spawnSync(process.execPath, [cli, ...args, '--out', '-'], { maxBuffer: 1 << 26 });
    assert.equal(r2.status, 0, r2.stderr.toString());
    const bytes = fs.readFileSync(file);
    assert.ok(bytes.equals(r2.stdout));
    assert.equal(bytes.toString(), generateLog({ seed: 8, sizeMb: 0.3, kinds: ['mplus'], headerVersion: 21 }));
  } finally { fs.rmSync(dir, { recursive: true, force: true }); }
});

test('bad arguments give a clear error and exit code 2', () => {
  const cases = [
    [['--seed', '1', '--size-mb', '1'], /--out FILE is required/],
    [['--out', '-', '--header-version', '19'], /unsupported header version 19/],
    [['--out', '-', '--kinds', 'mplus,arena'], /unknown run kind arena/],
    [['--out', '-', '--size-mb', 'lots'], /--size-mb must be a non-negative number/],
    [['--out', '-', '--size-mb'], /--size-mb needs a value/],
    [['--out', '-', '--bogus'], /unknown argument --bogus/],
  ];
  for (const [args, msg] of cases) {
    assert.throws(() => parseArgs(args), msg);
    const r = spawnSync(process.execPath, [cli, ...args]);
    assert.equal(r.status, 2);
    assert.match(r.stderr.toString(), msg);
  }
  assert.throws(() => generateLog({ kinds: ['pvp'] }), /unknown run kind pvp/);
});

test('line helpers rebuild a real interrupt line', { skip: !fs.existsSync(realDir) && 'real logs not found at ../shared/testdata/real' }, () => {
  // The first interrupt of a player on a creature in the Uldaman log, rebuilt from its own values.
  const text = zlib.gunzipSync(fs.readFileSync(path.join(realDir, 'mplus-df-10.1/WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz'))).toString();
  // the game ends its lines with CRLF
  const real = linesOf(text).map((l) => l.replace(/\r$/, '')).find((l) => /^[^,]* {2}SPELL_INTERRUPT,Player-[^,]*,[^,]*,[^,]*,[^,]*,Creature-/.test(l));
  assert.ok(real, 'no player interrupt on a creature in the Uldaman log');
  const m = LINE.exec(real);
  const f = fields(real.slice(real.indexOf('  ') + 2));
  const unquote = (q) => q.slice(1, -1).replace(/""/g, '"');
  const [, server, id] = f[1].split('-');
  const dash = unquote(f[2]).indexOf('-');
  const p = player({ name: unquote(f[2]).slice(0, dash), realm: unquote(f[2]).slice(dash + 1), server: Number(server), id, flags: f[3], raidFlags: f[4] });
  const [, , mServer, instance, zoneUid, npcId, spawn] = f[5].split('-');
  const mob = creature({ npcId: Number(npcId), name: unquote(f[6]), spawn, server: Number(mServer), instance: Number(instance), zoneUid: Number(zoneUid), flags: f[7], raidFlags: f[8] });
  const ts = formatTimestamp(Date.UTC(2023, m[1] - 1, Number(m[2]), Number(m[4]), Number(m[5]), Number(m[6]), Number(m[7])), { year: false });
  assert.equal(line(ts, 'SPELL_INTERRUPT', unitFields(p), unitFields(mob), Number(f[9]), quote(unquote(f[10])), f[11], Number(f[12]), quote(unquote(f[13])), Number(f[14])), real);
});

test('line helpers write what the game writes', () => {
  assert.deepEqual(unitFields(null), ['0000000000000000', 'nil', '0x80000000', '0x80000000']);
  assert.equal(quote('a "b"'), '"a ""b"""');
  assert.match(line(Date.UTC(2026, 1, 16, 23, 14, 31, 794), 'ZONE_CHANGE', 2810, quote('Manaforge Omega'), 14), /^2\/16\/2026 23:14:31\.794\d {2}ZONE_CHANGE,2810,"Manaforge Omega",14$/);
  assert.equal(line(0, 'X', null, undefined, [1, [2]]), `${formatTimestamp(0)}  X,nil,nil,1,2`);
});

test('generated and real logs share the layout of their advanced blocks', { skip: !fs.existsSync(realDir) && 'real logs not found at ../shared/testdata/real' }, () => {
  // The same events of a real 12.0 raid pull and a generated version 22 log have the same field counts.
  const real = zlib.gunzipSync(fs.readFileSync(path.join(realDir, 'raid-manaforge-2026/enc-3133-pull-1-fractillus.log.gz'))).toString();
  const countsOf = (text) => {
    const c = {};
    for (const l of linesOf(text)) {
      const i = l.indexOf('  ');
      const ev = l.slice(i + 2, l.indexOf(',', i));
      if (!['SPELL_DAMAGE', 'SWING_DAMAGE', 'SWING_DAMAGE_LANDED', 'SPELL_HEAL', 'SPELL_CAST_SUCCESS', 'SPELL_ENERGIZE', 'SPELL_AURA_APPLIED_DOSE', 'UNIT_DIED'].includes(ev)) continue;
      (c[ev] ??= new Set()).add(fields(l.slice(i + 2)).length);
    }
    return Object.fromEntries(Object.entries(c).map(([k, v]) => [k, [...v].sort()]));
  };
  assert.deepEqual(countsOf(logOf(22)), countsOf(real));
});

test('the sample log is one Skyreach +7 run of five placeholder characters', async () => {
  const { sampleText, writeSample, SAMPLE_LOG_NAME } = await import('./make-sample.mjs');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sample-'));
  try {
    const { file } = writeSample(dir);
    assert.equal(path.basename(file), `${SAMPLE_LOG_NAME}.bin`);
    const text = zlib.gunzipSync(fs.readFileSync(file)).toString();
    assert.equal(text, sampleText(), 'the demo is written deterministically');
    assert.ok(fs.readFileSync(path.join(dir, 'sample', 'README.txt'), 'utf8').includes('placeholder'));
    const ls = linesOf(text);
    assert.ok(ls.length > 100_000 && ls.length < 140_000, `${ls.length} lines`);
    const starts = ls.filter((l) => l.includes('  CHALLENGE_MODE_START,'));
    assert.deepEqual(starts.map((l) => parse(l).f.slice(1, 5)), [['"Skyreach"', '1209', '161', '7']]);
    assert.match(ls.find((l) => l.includes('  CHALLENGE_MODE_END,')), /CHALLENGE_MODE_END,1209,1,7,\d+,/);
    assert.deepEqual(ls.filter((l) => l.includes('  ENCOUNTER_START,')).map((l) => parse(l).f[1]), ['1698', '1699', '1700', '1701']);
    const names = new Set(ls.filter((l) => l.includes('  COMBATANT_INFO,')).map((l) => parse(l).f[1]));
    assert.equal(names.size, 5);
    const count = (re) => ls.filter((l) => re.test(l)).length;
    assert.ok(count(/ {2}SPELL_INTERRUPT,.*,152953,nil,/) > 0, 'the priestess cast is kicked');
    assert.ok(count(/ {2}SPELL_DISPEL,/) > 0);
    assert.ok(count(/ {2}UNIT_DIED,.*,Player-/) > 0);
    const players = new Set(ls.map((l) => /Player-\d+-[0-9A-F]{8},"([^"]*)"/.exec(l)?.[1]).filter(Boolean));
    assert.deepEqual([...players].sort(), ['Samplearrow-Placeholder', 'Sampleblade-Placeholder', 'Sampleflame-Placeholder', 'Sampleknight-Placeholder', 'Samplemender-Placeholder']);
  } finally { fs.rmSync(dir, { recursive: true, force: true }); }
});

test('the sample log fights Skyreach as the shipped data describes it', async () => {
  const { sampleText, loadBundle } = await import('./make-sample.mjs');
  const bundle = loadBundle();
  const table = bundle.enemies.Skyreach;
  const seed = new Map(bundle.seed.spells.map((r) => [r.spellId, r]));
  const npcOf = (guid) => (/^Creature-/.test(guid) ? guid.split('-')[5] : null);
  const hostile = (flags) => (Number(flags) & 0xf0) === 0x40;
  const dead = new Set();
  let forces = 0;
  const strangers = new Set();
  const foreignSpells = new Set();
  for (const l of linesOf(sampleText())) {
    const { event, f } = parse(l);
    if (event === 'UNIT_DIED' && npcOf(f[5]) && !dead.has(f[5])) {
      dead.add(f[5]);
      forces += table.enemies[npcOf(f[5])]?.count ?? 0;
    }
    // Every hostile creature is one of the dungeon's, and every spell it casts is its own in the seed.
    for (const at of [1, 5]) {
      if (f[at] && npcOf(f[at]) && hostile(f[at + 2]) && !table.enemies[npcOf(f[at])]) strangers.add(npcOf(f[at]));
    }
    if (/^SPELL_(CAST_START|CAST_SUCCESS|DAMAGE|PERIODIC_DAMAGE|AURA_APPLIED)$/.test(event) && npcOf(f[1]) && hostile(f[3])) {
      const row = seed.get(Number(f[9]));
      if (!row?.npcIds.includes(Number(npcOf(f[1])))) foreignSpells.add(`${npcOf(f[1])}:${f[9]}`);
    }
  }
  assert.deepEqual([...strangers], []);
  assert.deepEqual([...foreignSpells], []);
  assert.ok(forces >= table.totalCount, `forces ${forces} of ${table.totalCount}`);
  const encounters = linesOf(sampleText()).filter((l) => l.includes('  ENCOUNTER_START,')).map((l) => Number(parse(l).f[1]));
  const bossEncounters = Object.values(table.enemies).flatMap((e) => (e.encounterID ? [e.encounterID] : []));
  assert.deepEqual(encounters, [...bossEncounters].sort((a, b) => a - b));
});
