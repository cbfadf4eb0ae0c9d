// Fills the custom-metric preset library (packages/data/metric-presets.json) with the sourced player
// cooldowns: each cooldown and charges preset takes its spell's name and its wait (the cooldown, or
// for a spell with charges its recharge) with the row's source. A preset whose spell has no sourced
// figure keeps none, so it says what is missing instead of counting with a guess.
// Called by build-bundle.mjs; without the game data folder the committed file is kept.

import fs from 'node:fs';
import path from 'node:path';

const isObj = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const positive = (v) => typeof v === 'number' && Number.isFinite(v) && v > 0;

/** Presets offered to more specs than their own. */
const SHARED_APPLIES = {
  'druid.feral.resource.energy-gteq-90': [
    ['Druid', 'Feral', 'dps'], ['Rogue', 'Assassination', 'dps'], ['Rogue', 'Outlaw', 'dps'], ['Rogue', 'Subtlety', 'dps'],
    ['Monk', 'Brewmaster', 'tank'], ['Monk', 'Windwalker', 'dps'],
  ],
  'druid.restoration.resource.mana-lteq-20': [
    ['Druid', 'Restoration', 'healer'], ['Paladin', 'Holy', 'healer'], ['Priest', 'Discipline', 'healer'], ['Priest', 'Holy', 'healer'],
    ['Shaman', 'Restoration', 'healer'], ['Monk', 'Mistweaver', 'healer'],
  ],
  'paladin.holy.cooldown.375576': [['Paladin', 'Holy', 'healer'], ['Paladin', 'Protection', 'tank'], ['Paladin', 'Retribution', 'dps']],
  'shaman.elemental.aura.454015': [['Shaman', 'Elemental', 'dps'], ['Shaman', 'Enhancement', 'dps']],
};

/**
 * The wait of a preset's spell, with where it comes from; null when unsourced. A spec's own shorter
 * cooldown counts only where the preset is offered to that spec alone: for the others it would flag
 * time on cooldown as idle.
 */
function waitOf(row, specs) {
  if (!row.found) return null;
  const spec = specs[0];
  if (isObj(row.specAdjusted) && specs.every((s) => s === row.specAdjusted.spec) && positive(row.specAdjusted.cooldownSeconds)) {
    return { seconds: row.specAdjusted.cooldownSeconds, src: `${row.src}; ${spec}: ${row.specNote ?? 'spec adjustment'}` };
  }
  const seconds = positive(row.charges) ? row.rechargeSeconds : row.cooldownSeconds;
  return positive(seconds) ? { seconds, src: row.src } : null;
}

const missingText = (row, what) => `no sourced ${what}${row.note ? `: ${row.note}` : ''}`;

/** The library with the sourced figures applied; throws on a cooldown row without a source. */
export function buildPresets(library, cooldowns) {
  if (!isObj(library) || !Array.isArray(library.presets)) throw new Error('metric-presets.json: no presets list');
  if (!isObj(cooldowns) || !Array.isArray(cooldowns.spells)) throw new Error('player-cooldowns.json: no spells list');
  const rows = new Map();
  for (const r of cooldowns.spells) {
    if (!isObj(r) || !Number.isInteger(r.spellId) || typeof r.name !== 'string' || r.name.trim() === '') throw new Error(`player-cooldowns.json: a row without an id or a name: ${JSON.stringify(r)}`);
    if (typeof r.src !== 'string' || r.src === '') throw new Error(`player-cooldowns.json: spell ${r.spellId} has no src`);
    rows.set(r.spellId, r);
  }
  const presets = library.presets.map((p) => {
    const out = structuredClone(p);
    const shared = SHARED_APPLIES[p.id];
    if (shared) out.applies = shared.map(([cls, spec, role]) => ({ class: cls, spec, role }));
    const m = out.metric;
    if (m.type !== 'cooldown_sitting_on' && m.type !== 'charges_capped') return out;
    const row = rows.get(m.spellId);
    if (!row) throw new Error(`player-cooldowns.json has no row for preset ${p.id}`);
    out.name = m.type === 'cooldown_sitting_on' ? `Use ${row.name}` : `Avoid capped ${row.name} charges`;
    const src = { ...(isObj(out.src) ? out.src : {}), name: row.src };
    const key = m.type === 'cooldown_sitting_on' ? 'cooldownSeconds' : 'rechargeSeconds';
    const specs = (out.applies ?? [{ spec: p.spec }]).map((a) => a.spec);
    const wait = m.type === 'cooldown_sitting_on' ? waitOf(row, specs) : row.found && positive(row.rechargeSeconds) ? { seconds: row.rechargeSeconds, src: row.src } : null;
    delete src.missing;
    if (wait) {
      m[key] = wait.seconds;
      src[key] = wait.src;
    } else {
      delete m[key];
      delete src[key];
      src.missing = missingText(row, m.type === 'cooldown_sitting_on' ? 'cooldown' : 'recharge time');
      out.requiresReview = true;
    }
    out.src = src;
    return out;
  });
  return { ...library, presets };
}

/** JSON with a blank after each comma and colon, one preset a line, as the file is kept. */
function spaced(v) {
  if (Array.isArray(v)) return `[${v.map(spaced).join(', ')}]`;
  if (isObj(v)) return `{${Object.entries(v).map(([k, x]) => `${JSON.stringify(k)}: ${spaced(x)}`).join(', ')}}`;
  return JSON.stringify(v);
}

export function serializePresets(library) {
  return `{"presets": [\n${library.presets.map((p) => `  ${spaced(p)}`).join(',\n')}\n]}\n`;
}

/** Builds and writes when the content changed; with check, compares only. */
export function runPresets({ gameDir, out, check = false }) {
  const source = path.join(gameDir, 'player-cooldowns.json');
  if (!fs.existsSync(source)) return { status: 'no-source', message: `player cooldowns not found at ${source}; keeping ${out}` };
  const current = fs.readFileSync(out, 'utf8');
  const text = serializePresets(buildPresets(JSON.parse(current), JSON.parse(fs.readFileSync(source, 'utf8'))));
  if (current === text) return { status: 'unchanged', message: `${out} is up to date` };
  if (check) return { status: 'stale', message: `${out} is out of date` };
  fs.writeFileSync(out, text);
  return { status: 'written', message: `${out} written` };
}
