import { describe, expect, it } from 'vitest';
import { EMBEDDED_MECHANICS, bundleProblem, type MechanicsBundle } from './bundle';
import { SpellTable, spellTableFromBundle, type Curation } from './spell-table';

const CATEGORIES: NonNullable<Curation['categories']> = [
  { id: 'magic', label: 'Magic', kind: 'school', logSignature: 'dispel-event' },
  { id: 'curse', label: 'Curse', kind: 'school', logSignature: 'dispel-event' },
  { id: 'poison', label: 'Poison', kind: 'school', logSignature: 'dispel-event' },
  { id: 'disease', label: 'Disease', kind: 'school', logSignature: 'dispel-event' },
  { id: 'enrage', label: 'Enrage', kind: 'enrage', hostile: true, logSignature: 'dispel-event' },
  { id: 'healing-absorb', label: 'Healing Absorb', kind: 'special', logSignature: 'heal-through' },
  { id: 'snare', label: 'Snare', kind: 'mechanic', logSignature: 'dispel-event' },
  { id: 'root', label: 'Root', kind: 'mechanic', logSignature: 'dispel-event' },
];

/** A small table that shows each merge rule once. */
function table(): SpellTable {
  return SpellTable.fromData(
    {
      spells: [
        { spellId: 100, npcId: 7, npcName: 'Caster', interruptible: true },
        { spellId: 101, npcId: 7, interruptible: false },
        { spellId: 102, npcIds: [8, 9], dispelType: 'magic' },
        { spellId: 103, npcId: 1 },
        { spellId: 103, npcId: 2, isBoss: true }, // a later row replaces the record
      ],
    },
    {
      spells: {
        '101': { interruptPriority: 'dangerous' },
        '103': { avoidable: true },
        '200': { activeMitigation: true },
        '201': {
          defensive: { name: 'Wall', class: 'Warrior', spec: 'All', type: 'personal', cooldownSeconds: 180, durationSeconds: null, description: '' },
        },
        '301': { dispelPriority: 'regular' },
      },
    },
    {
      categories: CATEGORIES,
      removers: {
        _comment: { name: 'skipped' },
        '10': { name: 'Cleanse', class: 'Paladin', scope: 'external' },
        '11': { class: 'Paladin', scope: 'external', provides: ['snare', 'root'] },
        '12': { name: 'Soothe', scope: 'offensive' },
      },
      debuffs: {
        _notes: { '999': { priority: 'dangerous' } },
        "Algeth'ar Academy": {
          '300': { priority: 'dangerous', name: 'Absorb', caster: 'X' },
          '301': { priority: 'dangerous', name: 'Hex', caster: 'Y', removableBy: ['curse'] },
          '302': { priority: 'dangerous', name: 'Frenzy', caster: 'Z', removableBy: ['enrage'] },
          '303': { priority: 'dangerous', name: 'Chains', caster: 'W', removableBy: ['snare', 'root'] },
          '100': { priority: 'regular', name: 'Bolt', caster: 'Caster' },
        },
      },
    },
    {
      facts: {
        '10': { name: 'Cleanse', provides: ['magic', 'poison'] },
        '11': { name: 'Freedom', provides: ['snare'] },
        '12': { name: 'Soothe', provides: ['enrage'] },
        '300': { name: 'Absorb', removableBy: ['healing-absorb'] },
        '301': { name: 'Hex', removableBy: ['magic'], maxStacks: 3 },
        '103': { name: 'Swirl', durationSeconds: 4 },
        '500': { name: 'Facts only', removableBy: ['magic'] },
      },
    },
  );
}

describe('SpellTable.fromData', () => {
  const t = table();

  it('derives priorities from the seed unless the overlay gives one', () => {
    expect(t.interruptPriority(100)).toBe('regular'); // interruptible, no overlay
    expect(t.interruptPriority(101)).toBe('dangerous'); // overlay stands on a non-interruptible spell
    expect(t.get(101)?.interruptible).toBe(false);
    expect(t.dispelPriority(102)).toBe('regular');
    expect(t.get(102)?.npcIds).toEqual([8, 9]);
    expect(t.get(100)?.npcIds).toEqual([7]);
  });

  it('lets a later seed row replace the record but keeps the id sets', () => {
    expect(t.get(103)).toMatchObject({ npcId: 2, isBoss: true, avoidable: true, name: 'Swirl', durationSeconds: 4 });
    expect(t.isAvoidable(103)).toBe(true);
  });

  it('creates overlay-only records and fills the flag sets', () => {
    expect(t.isActiveMitigation(200)).toBe(true);
    expect(t.isDefensive(201)).toBe(true);
    expect(t.defensive(201)?.name).toBe('Wall');
    expect(t.get(200)).toMatchObject({ spellId: 200, npcIds: [], interruptible: false, interruptPriority: null });
  });

  it('does not make records from facts alone', () => {
    expect(t.get(500)).toBeUndefined();
    expect(t.removableCategoriesOf(500)).toEqual([]);
    expect(t.canRemove(10, 500)).toBe(false);
  });

  it.each([
    // [spell, dispelType, dispelPriority, removableBy, dungeon]
    [300, null, null, ['healing-absorb'], "Algeth'ar Academy"], // no school category
    [301, 'magic', 'regular', ['magic', 'curse'], "Algeth'ar Academy"], // facts first; overlay priority stands
    [302, null, null, ['enrage'], "Algeth'ar Academy"], // enrage is hostile: no school
    [303, null, null, ['snare', 'root'], "Algeth'ar Academy"],
  ])('debuff %i', (id, dispelType, dispelPriority, removableBy, dungeon) => {
    const rec = t.get(id)!;
    expect(rec.dispelType).toBe(dispelType);
    expect(rec.dispelPriority).toBe(dispelPriority);
    expect(t.removableCategoriesOf(id)).toEqual(removableBy);
    expect(rec.dungeon).toBe(dungeon);
    expect(t.debuff(id)?.dungeon).toBe(dungeon);
    expect(t.isDangerousDebuff(id)).toBe(true);
  });

  it('makes a school debuff without overlay priority dangerous', () => {
    const t2 = SpellTable.fromData({ spells: [] }, {}, { categories: CATEGORIES, debuffs: { D: { '7': { priority: 'dangerous', removableBy: ['poison'] } } } });
    expect(t2.get(7)).toMatchObject({ dispelType: 'poison', dispelPriority: 'dangerous', npcIds: [], interruptPriority: null });
  });

  it('counts any curated debuff as dangerous whatever its priority, and fills a missing dungeon only', () => {
    expect(t.isDangerousDebuff(100)).toBe(true);
    expect(t.get(100)?.dungeon).toBe("Algeth'ar Academy"); // the seed row named none
    const t2 = SpellTable.fromData({ spells: [{ spellId: 5, dungeon: 'Seed Name' }] }, {}, { debuffs: { Other: { '5': { priority: 'regular' } } } });
    expect(t2.get(5)?.dungeon).toBe('Seed Name');
    expect(t2.debuff(5)?.dungeon).toBe('Other');
    expect(t2.interruptPriority(5)).toBeNull();
  });

  it('builds removers from facts and curation, skipping comment keys', () => {
    expect(t.removerSpellIds()).toEqual([10, 11, 12]);
    expect(t.remover(11)?.name).toBe('Freedom');
    expect([...t.remover(11)!.providesSet]).toEqual(['snare', 'root']);
    expect(t.removersByCategory.get('snare')).toEqual([11]);
    expect(t.removersByCategory.get('magic')).toEqual([10]);
    expect(t.canRemove(10, 301)).toBe(true);
    expect(t.canRemove(12, 301)).toBe(false);
    expect(t.canRemove(99, 301)).toBe(false);
    expect(t.canRemove(10, 100)).toBe(false); // no removableBy
  });

  it('never counts an offensive remover as taking a debuff off a player', () => {
    // Soothe provides "enrage" through its facts, as Purge provides "magic".
    expect(t.remover(12)?.providesSet.has('enrage')).toBe(true);
    expect(t.canRemove(12, 302)).toBe(false);
    expect(t.removersForDebuff(302)).toEqual([]);
    expect(t.removersByCategory.get('enrage') ?? []).not.toContain(12);
  });

  it('lists each remover of a debuff once', () => {
    expect(t.removersForDebuff(303)).toEqual([11]);
    expect(t.removersForDebuff(301)).toEqual([10]);
    expect(t.removersForDebuff(100)).toEqual([]);
  });

  it('falls back to the default schools when categories are missing', () => {
    const t3 = SpellTable.fromData({ spells: [] }, {}, { debuffs: { D: { '1': { priority: 'dangerous', removableBy: ['enrage', 'curse'] } } } });
    expect(t3.get(1)).toMatchObject({ dispelType: 'curse', dispelPriority: 'dangerous' });
  });

  it('answers defaults for unknown spells and from the empty table', () => {
    for (const x of [t, SpellTable.empty()]) {
      expect(x.get(424242)).toBeUndefined();
      expect(x.isAvoidable(424242)).toBe(false);
      expect(x.interruptPriority(424242)).toBeNull();
      expect(x.dispelPriority(424242)).toBeNull();
      expect(x.removersForDebuff(424242)).toEqual([]);
    }
    expect(SpellTable.empty().size()).toBe(0);
  });

  it.each([
    ['no seed list', { spells: undefined }, {}],
    ['no overlay', { spells: [] }, undefined],
  ])('refuses a bundle with %s', (_name, seed, overlay) => {
    // @ts-expect-error deliberately malformed
    expect(() => SpellTable.fromData(seed, overlay)).toThrow(/seed spell list|overlay/);
  });
});

describe('embedded bundle', () => {
  const t = spellTableFromBundle(EMBEDDED_MECHANICS);

  it('is well formed and builds a table', () => {
    expect(bundleProblem(EMBEDDED_MECHANICS)).toBeNull();
    expect(EMBEDDED_MECHANICS.version).toMatch(/^[0-9a-f]{12}$/);
    expect(EMBEDDED_MECHANICS.categories.map((c) => c.id)).toEqual([
      'magic', 'curse', 'disease', 'poison', 'enrage', 'bleed', 'healing-absorb', 'snare', 'root', 'stun', 'silence',
    ]);
  });

  it('holds the reference rows', () => {
    expect(t.get(152953)).toMatchObject({ npcId: 79462, dungeon: 'Skyreach', isBoss: false, interruptible: true, dispelType: null });
    expect(t.remover(4987)).toMatchObject({ name: 'Cleanse', class: 'Paladin', spec: 'Holy', scope: 'external' });
    expect([...t.remover(4987)!.providesSet].sort()).toEqual(['disease', 'magic', 'poison']);
    expect(EMBEDDED_MECHANICS.facts['1044']).toMatchObject({ name: 'Blessing of Freedom', removableBy: ['magic'], provides: ['snare', 'root'], durationSeconds: 8 });
  });

  it('keeps every row traceable to a source', () => {
    const b = EMBEDDED_MECHANICS as MechanicsBundle;
    const rows: Record<string, unknown>[] = [
      ...b.seed.spells,
      ...Object.values(b.overlay.spells ?? {}),
      ...Object.entries(b.removers).filter(([k]) => !k.startsWith('_')).map(([, v]) => v),
      ...Object.values(b.facts),
    ] as Record<string, unknown>[];
    // A row names one source, or one per field it took from a different source.
    const traced = (src: unknown): boolean =>
      (typeof src === 'string' && src !== '') ||
      (typeof src === 'object' && src !== null && Object.keys(src).length > 0 && Object.values(src).every((v) => traced(v)));
    for (const row of rows) expect(traced(row.src), JSON.stringify(row)).toBe(true);
  });
});
