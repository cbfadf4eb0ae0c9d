import { describe, expect, it } from 'vitest';
import { DUNGEONS, RUN_TYPES } from '../groups/vocabulary';
import { DEV_SEED_KEY, DevSeedStore, PLACEHOLDER_NAMES, realmSlug, type DevSeedDeps } from './dev-seed.svelte';

const NOW = 1_765_000_000_000;
const ID = /^dev-[0-9a-z]{8}$/;
const REALMS = ['Area-52', 'Tichondrius', 'Stormrage', 'Illidan', 'Sargeras', "Mal'Ganis", 'Frostmourne'];
const ROWS: Record<string, string[]> = {
  tank: ['Warrior Protection', 'Death Knight Blood', 'Demon Hunter Vengeance', 'Druid Guardian'],
  healer: ['Paladin Holy', 'Priest Discipline', 'Shaman Restoration', 'Monk Mistweaver'],
  dps: ['Mage Frost', 'Warlock Destruction', 'Hunter Marksmanship', 'Rogue Assassination', 'Evoker Devastation', 'Paladin Retribution'],
};
const ANY_ROW = Object.values(ROWS).flat();

function seeded(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function memoryStorage(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

const store = (random: () => number, storage: DevSeedDeps['storage'] = memoryStorage()) => new DevSeedStore({ storage, random, now: () => NOW });

type Char = { id: string; region: string; realm: string; realmSlug: string; name: string; class: string; spec: string; ilvl?: number; lastSyncedAt?: number };
function checkCharacter(c: Char, role: string): void {
  expect(c.id).toMatch(ID);
  expect(c.region).toBe('us');
  expect(REALMS).toContain(c.realm);
  expect(c.realmSlug).toBe(realmSlug(c.realm));
  expect(PLACEHOLDER_NAMES).toContain(c.name);
  expect(ROWS[role] ?? ANY_ROW).toContain(`${c.class} ${c.spec}`);
  expect(c.ilvl).toBeGreaterThanOrEqual(600);
  expect(c.ilvl).toBeLessThanOrEqual(639);
  expect(NOW - c.lastSyncedAt!).toBeGreaterThanOrEqual(0);
  expect(NOW - c.lastSyncedAt!).toBeLessThanOrEqual(720 * 60_000);
}

describe('DevSeedStore.seed', () => {
  it.each([1, 7, 42, 2026])('with seed %i makes well-formed placeholder cards and pool', (seed) => {
    const s = store(seeded(seed));
    s.seed();
    expect(s.cards.length).toBe(11);
    for (const card of s.cards) {
      expect(card.id).toMatch(ID);
      expect(RUN_TYPES).toContain(card.runType);
      expect(DUNGEONS).toContain(card.dungeon);
      expect(card.keyLevel).toBeGreaterThanOrEqual(2);
      expect(card.keyLevel).toBeLessThanOrEqual(18);
      expect([card.neededRoles.tank, card.neededRoles.healer, card.neededRoles.dps]).toEqual([1, 1, 3]);
      expect([undefined, 1]).toContain(card.neededRoles.coach);
      expect(['open', 'locked']).toContain(card.status);
      if (card.runType === 'growth-vault') expect(card.lowerGearedWelcome).toBe(true);
      for (const role of ['tank', 'healer', 'dps', 'coach'] as const) {
        const seats = card.roster.filter((m) => m.role === role).length;
        expect(seats).toBeLessThanOrEqual(card.neededRoles[role] ?? 0);
      }
      for (const m of card.roster) {
        expect(m.sub).toMatch(ID);
        checkCharacter(m.character, m.role);
      }
    }
    for (const runType of RUN_TYPES) {
      const cards = s.pool.filter((c) => c.runType === runType);
      const count = (role: string) => cards.filter((c) => c.roles[0] === role).length;
      expect([count('tank'), count('healer')]).toEqual([2, 2]);
      expect(count('dps')).toBeGreaterThanOrEqual(3);
      expect(count('dps')).toBeLessThanOrEqual(6);
      expect(count('coach')).toBeLessThanOrEqual(1);
      for (const c of cards) {
        expect([c.id, c.sub]).toEqual([expect.stringMatching(ID), expect.stringMatching(ID)]);
        expect(c.roles.length).toBe(1);
        expect(c.characterId).toBe(c.character.id);
        checkCharacter(c.character, c.roles[0]);
        expect(c.keyMin).toBeGreaterThanOrEqual(2);
        expect(c.keyMin).toBeLessThanOrEqual(8);
        expect(c.keyMax! - c.keyMin!).toBeGreaterThanOrEqual(2);
        expect(c.keyMax! - c.keyMin!).toBeLessThanOrEqual(12);
        expect([c.createdAt, c.expiresAt]).toEqual([NOW, NOW + 30 * 60_000]);
      }
    }
  });

  // A source stuck at its lowest or highest value reaches both ends of every range.
  it.each([
    ['lowest', () => 0, { ids: 'dev-00000000', dps: 3, coach: 1, keyMin: 2, span: 2, ilvl: 600, synced: NOW, key: 2, locked: true }],
    ['highest', () => 0.999999, { ids: 'dev-zzzzzzzz', dps: 6, coach: 0, keyMin: 8, span: 12, ilvl: 639, synced: NOW - 720 * 60_000, key: 18, locked: false }],
  ])('reaches the %s end of every range', (_, random, want) => {
    const s = store(random);
    s.seed(2);
    const pool = s.pool.filter((c) => c.runType === 'route-lab');
    expect(s.cards.length).toBe(2);
    expect(s.cards[0].id).toBe(want.ids);
    expect(pool.filter((c) => c.roles[0] === 'dps').length).toBe(want.dps);
    expect(pool.filter((c) => c.roles[0] === 'coach').length).toBe(want.coach);
    expect([pool[0].keyMin, pool[0].keyMax! - pool[0].keyMin!]).toEqual([want.keyMin, want.span]);
    expect([pool[0].character.ilvl, pool[0].character.lastSyncedAt]).toEqual([want.ilvl, want.synced]);
    expect([s.cards[0].keyLevel, s.cards[0].status === 'locked']).toEqual([want.key, want.locked]);
  });

  it('makes the count of run cards asked for', () => {
    const s = store(seeded(3));
    s.seed(4);
    expect(s.cards.length).toBe(4);
    s.seed(0);
    expect(s.cards.length).toBe(0);
  });

  it.each([
    ["Mal'Ganis", 'mal-ganis'],
    ['Area-52', 'area-52'],
    ['Tichondrius', 'tichondrius'],
    ["Kel'Thuzad -- Old", 'kel-thuzad-old'],
  ])('slugs %j as %j', (realm, slug) => {
    expect(realmSlug(realm)).toBe(slug);
  });
});

describe('DevSeedStore storage', () => {
  it('round-trips through its key, and clear removes the key', () => {
    const storage = memoryStorage({ other: 'kept' });
    const a = store(seeded(9), storage);
    a.seed();
    const b = store(seeded(1), storage);
    expect([b.cards, b.pool]).toEqual([a.cards, a.pool]);
    b.clear();
    expect([b.cards.length, b.pool.length]).toEqual([0, 0]);
    expect([...storage.map.keys()]).toEqual(['other']);
    expect(store(seeded(1), storage).cards).toEqual([]);
  });

  it.each([
    ['not JSON', '{cards:'],
    ['a list', '[1, 2]'],
    ['null', 'null'],
    ['fields that are not lists', '{"cards": 5, "pool": "x"}'],
    ['entries that are not cards', '{"cards": [{"id": "dev-x"}, 3], "pool": [null]}'],
  ])('reads %s as empty lists', (_, text) => {
    const s = store(seeded(1), memoryStorage({ [DEV_SEED_KEY]: text }));
    expect([s.cards, s.pool]).toEqual([[], []]);
  });

  it('keeps working when the storage refuses every call', () => {
    const refusing = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('quota');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    const s = store(seeded(5), refusing);
    s.seed();
    expect(s.cards.length).toBe(11);
    s.clear();
    expect(s.pool).toEqual([]);
    expect(store(seeded(5), null).cards).toEqual([]);
  });
});
