// The compiled-in bundle: its current-season seed against the published figures, its own counts, and
// the spell table built from it.
import { describe, expect, it } from 'vitest';
import { contentVersion } from '../../../../../../tools/data/build-bundle.mjs';
import { EMBEDDED_MECHANICS as B, bundleProblem, type SeedSpell } from './bundle';
import { spellTableFromBundle } from './spell-table';

type ShippedSpell = SeedSpell & { seasons: string[]; src: Record<string, string> };
type ShippedTable = { totalCount: number; enemies: Record<string, unknown>; season?: string };

const spells = B.seed.spells as ShippedSpell[];
const current = spells.filter((r) => r.seasons.includes('midnight-s1'));
const tables = B.enemies as unknown as Record<string, ShippedTable>;
const currentDungeons = B.seed.dungeons!.filter((d) => String(tables[d]?.season).startsWith('midnight-s'));

const countBy = (rows: ShippedSpell[], pick: (r: ShippedSpell) => unknown) => {
  const out: Record<string, number> = {};
  for (const r of rows) {
    const k = pick(r);
    if (k !== null && k !== undefined) out[String(k)] = (out[String(k)] ?? 0) + 1;
  }
  return out;
};

describe('the shipped bundle', () => {
  it('passes the loader', () => {
    expect(bundleProblem(B)).toBeNull();
  });

  it.each([
    ['dungeons', currentDungeons.length, 9],
    ['enemies', currentDungeons.reduce((n, d) => n + Object.keys(tables[d].enemies).length, 0), 202],
    ['spells', current.length, 659],
    ['distinct spell ids', new Set(current.map((r) => r.spellId)).size, 659],
    ['interruptible', current.filter((r) => r.interruptible).length, 48],
    ['with a dispel type', current.filter((r) => r.dispelType).length, 52],
    ['dungeons without enemies', currentDungeons.filter((d) => Object.keys(tables[d].enemies).length === 0).length, 1],
  ])('current season: %s', (_name, got, want) => {
    expect(got).toBe(want);
  });

  it('splits the current season dispel types as published and holds the telling row', () => {
    expect(countBy(current, (r) => r.dispelType)).toEqual({ magic: 30, bleed: 7, enrage: 7, curse: 4, poison: 2, disease: 2 });
    expect(spells.find((r) => r.spellId === 152953)).toMatchObject({
      npcId: 79462,
      npcName: 'Blinding Sun Priestess',
      dungeon: 'Skyreach',
      isBoss: false,
      interruptible: true,
      dispelType: null,
    });
  });

  it('states its own counts and names every dungeon it lists', () => {
    expect(B.seed.counts).toEqual({
      dungeons: B.seed.dungeons!.length,
      enemies: B.seed.dungeons!.reduce((n, d) => n + Object.keys(tables[d].enemies).length, 0),
      spells: spells.length,
      interruptible: spells.filter((r) => r.interruptible).length,
      withDispelType: spells.filter((r) => r.dispelType).length,
    });
    expect(new Set(spells.map((r) => r.spellId)).size).toBe(spells.length);
    for (const r of spells) for (const d of r.dungeons!) expect(tables[d], d).toBeDefined();
    // The lookup keys carry no apostrophes.
    expect(Object.keys(tables).filter((k) => /['’]/.test(k))).toEqual([]);
  });

  it('derives dispel types only for the test logs season', () => {
    const derived = spells.filter((x) => x.src.dispelType === 'log-derived');
    expect(derived.length).toBeGreaterThan(0);
    for (const r of derived) expect(r.seasons).not.toContain('midnight-s1');
  });

  it('carries cards in the card format, without copied advice', () => {
    const cards = Object.entries(B.cards);
    expect(cards.length).toBeGreaterThan(0);
    for (const [key, c] of cards) {
      expect(c.spellId).toBe(Number(key));
      expect(typeof c.name).toBe('string');
      expect(['dungeon', 'encounter']).toContain(c.kind);
      expect(c.confidence).toBe('medium');
      for (const k of ['advice', 'summary', 'notes']) expect(c).not.toHaveProperty(k);
      if (c.avoidable) expect(c.tags).toContain('dodge');
      if (c.kind === 'encounter') expect(typeof c.instance).toBe('string');
    }
  });

  it('versions its content: the stored version is the content hash and moves when a row changes', () => {
    expect(contentVersion(B)).toBe(B.version);
    const changed = structuredClone(B);
    changed.seed.spells[0].interruptible = !changed.seed.spells[0].interruptible;
    expect(contentVersion(changed)).not.toBe(B.version);
    const retimed = { ...structuredClone(B), generatedAt: '2000-01-01T00:00:00.000Z' };
    expect(contentVersion(retimed)).toBe(B.version);
  });
});

describe('the spell table of the shipped bundle', () => {
  const table = spellTableFromBundle(B);
  const currentOnly = spellTableFromBundle({ ...B, seed: { ...B.seed, spells: current }, overlay: {}, debuffs: {} });

  it('gives the current season seed the published priorities', () => {
    const records = current.map((r) => currentOnly.get(r.spellId)!);
    expect(currentOnly.size()).toBe(659);
    expect(records.filter((r) => r.interruptPriority === 'regular')).toHaveLength(48);
    expect(records.filter((r) => r.dispelPriority === 'regular')).toHaveLength(52);
    expect(records.filter((r) => r.interruptPriority === 'dangerous' || r.dispelPriority === 'dangerous')).toHaveLength(0);
    expect(currentOnly.get(152953)).toMatchObject({ npcId: 79462, dungeon: 'Skyreach', interruptible: true, interruptPriority: 'regular', dispelType: null });
  });

  it('holds every seed and overlay spell, flags the avoidable ones and names what the facts name', () => {
    const ids = new Set([...spells.map((r) => r.spellId), ...Object.keys(B.overlay.spells!).map(Number)]);
    expect(table.size()).toBe(ids.size);
    const avoidable = Object.entries(B.overlay.spells!).filter(([, o]) => o.avoidable).map(([k]) => Number(k));
    expect(avoidable.length).toBeGreaterThan(0);
    expect([...table.avoidableSpellIds()].sort()).toEqual(avoidable.sort());
    // Facts name records but never create them.
    const named = spells.find((r) => B.facts[String(r.spellId)])!;
    expect(table.get(named.spellId)!.name).toBe(B.facts[String(named.spellId)].name);
    const factsOnly = Object.keys(B.facts).map(Number).find((id) => !ids.has(id))!;
    expect(table.get(factsOnly)).toBeUndefined();
  });
});
