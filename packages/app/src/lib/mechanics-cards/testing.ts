// A small card set for the library's tests and its browser page.
import type { CardSource } from './types';

export const FIXTURE_SOURCE: CardSource = {
  seed: {
    spells: [
      { spellId: 1001, npcName: 'Ashen Drake', isBoss: true },
      { spellId: 1002, npcName: 'Cinder Adept', isBoss: false },
    ],
  },
  cards: {
    '1001': { spellId: 1001, name: 'Searing Breath', dungeon: 'Ember Hold', kind: 'dungeon', avoidable: true, tags: ['dodge'], source: 'guide_or_curated', advice: { generic: 'Step out of the cone.', tank: 'Face it away.', dps: 'Side-step.' } },
    '1002': { spellId: 1002, name: 'Cinder Bolt', dungeon: 'Ember Hold', kind: 'dungeon', interruptPriority: 'dangerous' },
    '1003': { spellId: 1003, name: 'Festering Wound', dungeon: 'Ember Hold', kind: 'dungeon', caster: 'Rot Hound', danger: 'dangerous', removableCategories: ['disease'], tags: ['bleed'] },
    '1004': { spellId: 1004, name: 'Ash Pool', dungeon: 'Ember Hold', kind: 'dungeon', caster: 'Rot Hound', avoidable: true },
    '2001': { spellId: 2001, name: '8-Fold Strike', dungeon: 'Tidal Vault', kind: 'dungeon', caster: 'Tide Caller', summary: 'Eight quick hits.' },
    '2002': { spellId: 2002, name: 'Tidal Surge', dungeon: 'Tidal Vault', kind: 'dungeon', caster: 'Tide Caller', interruptPriority: 'regular', removableCategories: ['bleed'] },
    '2003': { spellId: 2003, name: 'Undertow', dungeon: 'Tidal Vault', kind: 'dungeon', boss: true },
  },
};

export const FIXTURE_RAID_SOURCE: CardSource = {
  seed: FIXTURE_SOURCE.seed,
  cards: {
    ...FIXTURE_SOURCE.cards,
    '3001': { spellId: 3001, name: 'Void Lance', dungeon: 'The Hollow King', instance: 'Spire of Night', kind: 'encounter', caster: 'The Hollow King', boss: true, avoidable: true },
    '3002': { spellId: 3002, name: 'Dark Nova', dungeon: 'Gloom Twins', instance: 'Spire of Night', kind: 'encounter', boss: true },
    '3003': { spellId: 3003, name: 'Ember Rain', dungeon: 'Ash Queen', instance: 'Ashen Crown', kind: 'encounter' },
    '3004': { spellId: 3004, name: 'Stray Spark', dungeon: 'Nobody', kind: 'encounter' },
  },
};

/** A seeded card set of `n` cards over 8 dungeons and one raid, for the library's benchmark. */
export function generatedCards(n: number, seed = 24): CardSource {
  let s = seed >>> 0;
  const rand = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = <T>(list: readonly T[]) => list[Math.floor(rand() * list.length)];
  const words = ['Searing', 'Void', 'Tidal', 'Ashen', 'Frost', 'Shadow', 'Storm', 'Venom', 'Arcane', 'Blood'];
  const shapes = ['Breath', 'Pool', 'Beam', 'Nova', 'Charge', 'Barrage', 'Bolt', 'Wound', 'Slam', 'Cleave'];
  const casters = ['Drake', 'Adept', 'Hound', 'Warden', 'Shaman', 'Golem'];
  const cards: Record<string, unknown> = {};
  for (let i = 0; i < n; i++) {
    const spellId = 500_000 + i;
    const raid = i % 10 === 9;
    cards[String(spellId)] = {
      spellId,
      name: `${pick(words)} ${pick(shapes)}`,
      dungeon: raid ? `Encounter ${1 + (i % 4)}` : `Dungeon ${1 + (i % 8)}`,
      kind: raid ? 'encounter' : 'dungeon',
      ...(raid ? { instance: 'Bench Raid' } : {}),
      caster: `${pick(words)} ${pick(casters)}`,
      boss: rand() < 0.2,
      avoidable: rand() < 0.5,
      ...(rand() < 0.2 ? { interruptPriority: rand() < 0.5 ? 'dangerous' : 'regular' } : {}),
      ...(rand() < 0.15 ? { danger: 'dangerous', removableCategories: [pick(['magic', 'poison', 'bleed'])] } : {}),
      tags: [pick(['dodge', 'spread', 'interrupt', 'soak'])],
      ...(rand() < 0.3 ? { summary: 'A generated summary line that is long enough to wrap across a tile.' } : {}),
    };
  }
  return { seed: { spells: [] }, cards };
}
