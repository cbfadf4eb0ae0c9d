import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { PRESET_LIBRARY, loadPresetLibrary, presetApplies } from './library';
import { POWER_TYPES, RESOURCE_NAMES, importRules, ruleFromPreset } from './rules';
import { existsSync } from 'node:fs';
import { NOTES, evaluateCustomMetrics } from './evaluate';
import { log } from '../analysis/testing';
import { storeOf } from '../analysis/analytics/test-store';

const presets = loadPresetLibrary();

// The library's 128 ids, as the catalogue lists them grouped by class and spec.
const CATALOGUE = `death-knight.blood: resource.runic_power-gteq-90, cooldown.49028, cooldown.55233, buff_missing.195181; death-knight.frost: cooldown.51271, cooldown.47568; death-knight.unholy: cooldown.275699, cooldown.63560; demon-hunter.havoc: resource.fury-gteq-90, cooldown.191427, cooldown.198013; demon-hunter.devourer: charges.1226019, cooldown.1241937; demon-hunter.vengeance: charges.203720, cooldown.204021, cooldown.187827; druid.balance: resource.astral_power-gteq-90, cooldown.194223, cooldown.205636; druid.feral: resource.energy-gteq-90, resource.combo_points-gteq-5, cooldown.5217, cooldown.106951; druid.guardian: resource.rage-gteq-90, cooldown.22812, charges.61336, buff_missing.192081; druid.restoration: resource.mana-lteq-20, cooldown.29166, cooldown.18562, buff_missing.33763; evoker.augmentation: resource.essence-gteq-5, cooldown.403631, charges.409311, buff_missing.395152; evoker.devastation: cooldown.375087, cooldown.357208, cooldown.359073; evoker.preservation: cooldown.363534, cooldown.355936, charges.366155; hunter.beast-mastery: resource.focus-gteq-90, charges.217200, cooldown.19574, cooldown.359844; hunter.marksmanship: charges.19434, cooldown.288613, cooldown.257044; hunter.survival: charges.259495, charges.259489, cooldown.266779; mage.arcane: resource.mana-lteq-30, cooldown.365350, cooldown.321507, cooldown.12051; mage.fire: cooldown.190319, charges.108853, charges.257541; mage.frost: cooldown.12472, cooldown.84714, charges.44614; monk.brewmaster: charges.119582, cooldown.322507, cooldown.115203; monk.mistweaver: cooldown.115310, cooldown.116680, charges.115151; monk.windwalker: resource.chi-gteq-5, charges.137639, cooldown.123904; paladin.holy: cooldown.31884, charges.20473, cooldown.375576; paladin.protection: cooldown.31850, cooldown.86659, buff_missing.132403; paladin.retribution: cooldown.255937, charges.184575; priest.discipline: cooldown.33206, cooldown.62618, cooldown.246287, buff_missing.194384; priest.holy: cooldown.200183, cooldown.64843, charges.2050; priest.shadow: resource.insanity-gteq-90, cooldown.228260, cooldown.391109, charges.32379; rogue.assassination: cooldown.360194, charges.5938, buff_missing.1943; rogue.outlaw: cooldown.13750, cooldown.315341, buff_missing.13877; rogue.subtlety: charges.185313, cooldown.212283, cooldown.280719; shaman.elemental: resource.maelstrom-gteq-90, aura.454015, cooldown.191634, cooldown.192249; shaman.enhancement: aura.344179, cooldown.51533, cooldown.384352; shaman.restoration: cooldown.108280, cooldown.98008, charges.61295; warlock.affliction: resource.soul_shards-gteq-4, cooldown.386997, cooldown.205179, buff_missing.980; warlock.demonology: cooldown.265187, cooldown.104316, cooldown.267171; warlock.destruction: cooldown.1122, cooldown.80240, charges.387976; warrior.arms: cooldown.167105, cooldown.107574, cooldown.262161; warrior.fury: cooldown.1719, cooldown.385059, cooldown.384318; warrior.protection: charges.2565, cooldown.871, cooldown.12975, buff_missing.190456`;

const CATALOGUE_IDS = CATALOGUE.split('; ').flatMap((group) => {
  const [head, tails] = group.split(': ');
  return tails!.split(', ').map((t) => `${head}.${t}`);
});

const CLASSES = ['Death Knight', 'Demon Hunter', 'Druid', 'Evoker', 'Hunter', 'Mage', 'Monk', 'Paladin', 'Priest', 'Rogue', 'Shaman', 'Warlock', 'Warrior'];
const TANKS = ['Death Knight/Blood', 'Demon Hunter/Vengeance', 'Druid/Guardian', 'Monk/Brewmaster', 'Paladin/Protection', 'Warrior/Protection'];
const HEALERS = ['Druid/Restoration', 'Evoker/Preservation', 'Monk/Mistweaver', 'Paladin/Holy', 'Priest/Discipline', 'Priest/Holy', 'Shaman/Restoration'];
const KIND_WORD: Record<string, string> = {
  cooldown_sitting_on: 'cooldown',
  charges_capped: 'charges',
  resource: 'resource',
  buff_missing: 'buff_missing',
  aura: 'aura',
};
const CMP_WORD: Record<string, string> = { '>=': 'gteq', '<=': 'lteq' };
const slug = (text: string) => text.toLowerCase().replaceAll(' ', '-');

describe('the preset library', () => {
  it('holds exactly the catalogue ids, once each, in its order', () => {
    expect(CATALOGUE_IDS).toHaveLength(128);
    expect(presets.map((p) => p.id)).toEqual(CATALOGUE_IDS);
  });

  it('every id agrees with its class, spec, role and metric', () => {
    for (const p of presets) {
      const m = p.metric;
      const tail = m.type === 'resource' ? `${m.resource}-${CMP_WORD[m.comparator as string]}-${m.value}` : String(m.spellId);
      expect(`${slug(p.class)}.${slug(p.spec)}.${KIND_WORD[m.type]}.${tail}`, p.id).toBe(p.id);
      expect(CLASSES, p.id).toContain(p.class);
      const key = `${p.class}/${p.spec}`;
      expect(p.role, p.id).toBe(TANKS.includes(key) ? 'tank' : HEALERS.includes(key) ? 'healer' : 'dps');
      expect(presetApplies(p), p.id).toContainEqual({ class: p.class, spec: p.spec, role: p.role });
    }
  });

  it('states a number only where it is known, and flags the rest for review', () => {
    for (const p of presets) {
      const m = p.metric;
      if (m.type === 'cooldown_sitting_on') {
        expect(m.idleThresholdSeconds, p.id).toBe(5);
        if (m.cooldownSeconds === undefined) expect(p.requiresReview, p.id).toBe(true);
      }
      if (m.type === 'charges_capped') {
        expect(m.maxCharges, p.id).toBe(p.id.endsWith('.387976') ? 3 : 2);
        if (m.rechargeSeconds === undefined) expect(p.requiresReview, p.id).toBe(true);
      }
      if (m.type === 'buff_missing') expect([m.auraKind, m.inCombatOnly], p.id).toEqual(['any', true]);
      if (m.type === 'resource') {
        const power = POWER_TYPES[RESOURCE_NAMES[m.resource as string]!]!;
        expect(p.name, p.id).toBe(m.comparator === '<=' ? 'Watch low Mana' : `Avoid capping ${power}`);
      }
      if (p.priority === 'advanced') expect(['druid.restoration.buff_missing.33763', 'rogue.assassination.buff_missing.1943']).toContain(p.id);
    }
  });

  it.each([
    ['death-knight.blood.cooldown.49028', 'Use Dancing Rune Weapon', { cooldownSeconds: 120, idleThresholdSeconds: 5 }],
    ['mage.fire.charges.108853', 'Avoid capped Fire Blast charges', { maxCharges: 2, rechargeSeconds: 14 }],
    ['warlock.destruction.charges.387976', 'Avoid capped Dimensional Rift charges', { maxCharges: 3, rechargeSeconds: 45 }],
    ['shaman.enhancement.aura.344179', 'Spend high Maelstrom Weapon stacks', { stacks: 8, stackComparator: '>=', auraKind: 'any' }],
    ['druid.restoration.buff_missing.33763', 'Maintain Lifebloom', { target: 'allies' }],
    ['rogue.assassination.buff_missing.1943', 'Maintain Rupture', { target: 'enemies' }],
    ['druid.restoration.resource.mana-lteq-20', 'Watch low Mana', { resource: 'mana', comparator: '<=', value: 20 }],
    ['monk.mistweaver.cooldown.115310', 'Use Revival', { cooldownSeconds: 180 }],
    // The three figures the sourced data contradicted: 120, 300 and (for Guardian) 60 s before.
    ['paladin.protection.cooldown.31850', 'Use Ardent Defender', { cooldownSeconds: 90 }],
    ['paladin.protection.cooldown.86659', 'Use Guardian of Ancient Kings', { cooldownSeconds: 180 }],
    ['druid.guardian.cooldown.22812', 'Use Barkskin', { cooldownSeconds: 45 }],
  ])('%s reads "%s"', (id, name, metric) => {
    const p = presets.find((x) => x.id === id)!;
    expect(p.name).toBe(name);
    expect(p.metric).toMatchObject(metric);
  });

  it('every preset converts to a rule; auras keep no aura type, allies become players', () => {
    const rules = presets.map((p) => [p, ruleFromPreset(p)] as const);
    const auras = rules.filter(([p]) => p.metric.type === 'aura').map(([, r]) => r.subject);
    expect(auras).toEqual([
      { kind: 'aura', spellId: 454015, minStacks: 1 },
      { kind: 'aura', spellId: 344179, minStacks: 8 },
    ]);
    const allies = rules.filter(([p]) => p.metric.target === 'allies');
    expect(allies.length).toBeGreaterThan(0);
    for (const [, r] of allies) expect(r.target).toBe('players');
    for (const [p, r] of rules) expect(r.label).toBe(p.name);
  });

  it('pasted whole into the import, gives 128 rules', () => {
    const text = readFileSync(fileURLToPath(import.meta.resolve('@quellmir/data/metric-presets.json')), 'utf8');
    const out = importRules(text);
    expect(out.errors).toEqual([]);
    expect(out.rules).toHaveLength(128);
    expect(loadPresetLibrary(PRESET_LIBRARY)).toBe(presets);
    expect(loadPresetLibrary({ nothing: 1 })).toEqual([]);
  });
});

// The sourced cooldowns, read here on their own.
const COOLDOWNS = fileURLToPath(new URL('../../../../../../shared/data/game/player-cooldowns.json', import.meta.url));
interface CooldownRow {
  spellId: number;
  name: string;
  cooldownSeconds: number | null;
  charges: number | null;
  rechargeSeconds: number | null;
  specAdjusted?: { spec: string; cooldownSeconds: number };
  found: boolean;
  src: string;
}

describe.skipIf(!existsSync(COOLDOWNS))('preset figures from the sourced cooldowns', () => {
  const rows = new Map<number, CooldownRow>(
    existsSync(COOLDOWNS) ? (JSON.parse(readFileSync(COOLDOWNS, 'utf8')).spells as CooldownRow[]).map((r) => [r.spellId, r]) : [],
  );
  const watched = presets.filter((p) => p.metric.type === 'cooldown_sitting_on' || p.metric.type === 'charges_capped');

  it('every cooldown and charges preset is named by its spell and waits as its sourced row says, or holds no figure', () => {
    expect(watched).toHaveLength(102);
    for (const p of watched) {
      const row = rows.get(p.metric.spellId as number)!;
      const cooldown = p.metric.type === 'cooldown_sitting_on';
      expect(p.name, p.id).toBe(cooldown ? `Use ${row.name}` : `Avoid capped ${row.name} charges`);
      const specs = presetApplies(p).map((a) => a.spec);
      const own = row.specAdjusted && specs.every((s) => s === row.specAdjusted!.spec) ? row.specAdjusted.cooldownSeconds : null;
      const wait = !row.found ? null : cooldown ? (own ?? (row.charges ? row.rechargeSeconds : row.cooldownSeconds)) : row.rechargeSeconds;
      const key = cooldown ? 'cooldownSeconds' : 'rechargeSeconds';
      const src = (p as unknown as { src: Record<string, string> }).src;
      if (wait !== null && wait > 0) {
        expect([p.metric[key], src[key]?.startsWith(row.src)], p.id).toEqual([wait, true]);
      } else {
        expect([key in p.metric, typeof src.missing, p.requiresReview], p.id).toEqual([false, 'string', true]);
      }
    }
  });

  it('a preset without a sourced figure says what is missing instead of a share', () => {
    const me = { guid: 'Player-1-00000001', name: 'Me-Realm', flags: 0x511 };
    const boar = { guid: 'Creature-0-1-2-3-100-0000000001', name: 'Boar', flags: 0x10a48 };
    const missing = watched.filter((p) => !('cooldownSeconds' in p.metric) && !('rechargeSeconds' in p.metric));
    expect(missing.length).toBeGreaterThan(0);
    const b = log().header(0);
    for (const [k, p] of missing.entries()) b.unitEvent(1000 + k, 'SPELL_CAST_SUCCESS', me, boar, [p.metric.spellId as number, 'x', 1]);
    b.unitEvent(60_000, 'SPELL_CAST_SUCCESS', me, boar, [1, 'x', 1]);
    const store = storeOf(b.text());
    const report = evaluateCustomMetrics({ store, rules: missing.map((p) => ruleFromPreset(p)), range: { start: 0, end: store.count }, owner: null });
    for (const [k, r] of report.results.entries()) {
      const cooldown = missing[k]!.metric.type === 'cooldown_sitting_on';
      expect([r.windowCount, r.note], missing[k]!.id).toEqual([0, cooldown ? NOTES.noCooldown : NOTES.noRecharge]);
    }
  });

  it('names every preset by its spell, but the four whose spell no source names', () => {
    expect(presets.filter((p) => /\d{3,}/.test(p.name)).map((p) => p.id)).toEqual([
      'evoker.augmentation.buff_missing.395152', 'priest.discipline.buff_missing.194384', 'shaman.elemental.aura.454015', 'warlock.affliction.buff_missing.980',
    ]);
  });
});
