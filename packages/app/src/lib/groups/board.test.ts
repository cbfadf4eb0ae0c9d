import { describe, expect, it } from 'vitest';
import {
  boardCards,
  cleanRunsFit,
  createRunPayload,
  defaultCharacter,
  ilvlFits,
  lookingDungeons,
  moveKeyMax,
  moveKeyMin,
  roleToApplyWith,
  userGroup,
  type HostForm,
} from './board';
import type { Character, LookingCard, RunCard } from './records';
import { DUNGEONS } from './vocabulary';

const char = (id: string, cls: string, spec: string, ilvl?: number): Character => ({
  id, region: 'eu', realm: 'Draenor', realmSlug: 'draenor', name: id, class: cls, spec, verified: true, ...(ilvl === undefined ? {} : { ilvl }),
});
const HEALER = char('h', 'Priest', 'Holy', 600);
const DPS = char('d', 'Mage', 'Fire', 580);

function run(id: string, extra: Partial<RunCard> = {}): RunCard {
  return {
    id, ownerSub: 'other', ownerHandle: 'Other', runType: 'growth-vault', dungeon: 'Skyreach', keyLevel: 10,
    neededRoles: { tank: 1, healer: 1, dps: 3 }, status: 'open', roster: [], reviewOffered: false, lowerGearedWelcome: false,
    createdAt: 0, updatedAt: 0, ...extra,
  };
}
function looking(extra: Partial<LookingCard>): LookingCard {
  return {
    id: 'l', sub: 'me', handle: 'Me', characterId: 'h', character: HEALER, runType: 'growth-vault', roles: ['healer'],
    openToReview: false, openToLowerGeared: false, createdAt: 0, expiresAt: 1, ...extra,
  };
}

describe('boardCards', () => {
  const cards = [
    run('lab', { runType: 'route-lab', keyLevel: 5 }),
    run('unknown', { runType: 'mystery', keyLevel: 1 }),
    run('gv-high', { keyLevel: 20 }),
    run('gv-other-dungeon', { dungeon: 'Pit of Saron' }),
    run('gv-nokey', { keyLevel: undefined as unknown as number }),
    run('own', { ownerSub: 'me', runType: 'route-lab', keyLevel: 30 }),
    run('gv-in', { keyLevel: 12 }),
    run('gv-cancelled', { keyLevel: 13, status: 'cancelled' }),
  ];

  it('with a growth-vault card shows own cards plus growth-vault cards in its range and dungeon list, cancelled ones too', () => {
    const mine = [looking({ keyMin: 8, keyMax: 15, dungeons: ['Skyreach'] })];
    // A card without a key level is not held to the range.
    expect(boardCards(cards, mine, 'me').map((c) => c.id)).toEqual(['own', 'gv-nokey', 'gv-in', 'gv-cancelled']);
  });

  it('without looking cards lists all: own first, run-type order with unknown last, key ascending with missing as 0', () => {
    expect(boardCards(cards, [], 'me').map((c) => c.id)).toEqual(['own', 'gv-nokey', 'gv-other-dungeon', 'gv-in', 'gv-cancelled', 'gv-high', 'lab', 'unknown']);
  });
});

describe('roleToApplyWith', () => {
  it.each([
    ['a healer on tank 1/healer 1/dps 3', { tank: 1, healer: 1, dps: 3 }, HEALER, 'healer'],
    ['a healer with healer 0', { tank: 1, healer: 0, dps: 3 }, HEALER, 'tank'],
    ['only a coach seat', { tank: 0, healer: 0, dps: 0, coach: 1 }, DPS, 'coach'],
    ['nothing needed', { tank: 0, healer: 0, dps: 0 }, DPS, 'dps'],
    ['an unknown spec', { tank: 0, healer: 1, dps: 2 }, char('x', 'Bard', 'Lute'), 'healer'],
  ])('%s → %s', (_name, neededRoles, character, role) => {
    expect(roleToApplyWith({ neededRoles }, character)).toBe(role);
  });
});

describe('requirement fits', () => {
  it.each([
    [undefined, 500, true],
    [0, undefined, true],
    [-5, undefined, true],
    [600, 600, true],
    [600, 599, false],
    [1, undefined, false],
  ])('minIlvl %s with ilvl %s → %s', (minIlvl, ilvl, fits) => {
    expect(ilvlFits({ minIlvl }, { ilvl })).toBe(fits);
  });

  it.each([
    [undefined, 0, true],
    [0, 0, true],
    [3, 2, false],
    [3, 3, true],
  ])('minCleanRuns %s with %d clean → %s', (minCleanRuns, count, fits) => {
    expect(cleanRunsFit({ minCleanRuns }, count)).toBe(fits);
  });
});

describe('defaultCharacter', () => {
  const low = char('low', 'Warrior', 'Protection', 500);
  it.each([
    ['no characters', run('r'), [], [], null],
    ['the character of the fitting looking card', run('r'), [DPS, HEALER], [looking({ characterId: 'h' })], 'h'],
    ['the first when no looking card fits', run('r', { runType: 'route-lab' }), [DPS, HEALER], [looking({})], 'd'],
    ['a looking card of a removed character falls back to the first', run('r'), [DPS], [looking({ characterId: 'gone' })], 'd'],
    ['the first that fits the item level', run('r', { minIlvl: 590 }), [low, DPS, HEALER], [], 'h'],
    ['still the chosen one when none fits', run('r', { minIlvl: 900 }), [low, HEALER], [], 'low'],
  ])('%s', (_name, card, characters, mine, id) => {
    expect(defaultCharacter(card, characters, mine)).toBe(id);
  });
});

describe('createRunPayload', () => {
  const form = (extra: Partial<HostForm> = {}): HostForm => ({
    runType: 'timed-completion', dungeon: 'Skyreach', keyText: '12', coachSeat: false, ilvlOn: false, ilvlText: '', cleanOn: false, cleanText: '', ...extra,
  });
  const base = { runType: 'timed-completion', dungeon: 'Skyreach', keyLevel: 12, characterId: 'h' };
  it.each([
    ['plain, owner role from the spec', form(), HEALER, { ...base, neededRoles: { tank: 1, healer: 1, dps: 3 }, ownerRole: 'healer' }],
    ['coach seat', form({ coachSeat: true }), HEALER, { ...base, neededRoles: { tank: 1, healer: 1, dps: 3, coach: 1 }, ownerRole: 'healer' }],
    ['requirements on but empty or 0 are left out', form({ ilvlOn: true, ilvlText: '', cleanOn: true, cleanText: '0' }), HEALER, { ...base, neededRoles: { tank: 1, healer: 1, dps: 3 }, ownerRole: 'healer' }],
    ['requirements off keep nothing', form({ ilvlText: '600', cleanText: '2' }), HEALER, { ...base, neededRoles: { tank: 1, healer: 1, dps: 3 }, ownerRole: 'healer' }],
    ['requirements on', form({ ilvlOn: true, ilvlText: '600', cleanOn: true, cleanText: '2' }), HEALER, { ...base, neededRoles: { tank: 1, healer: 1, dps: 3 }, minIlvl: 600, minCleanRuns: 2, ownerRole: 'healer' }],
    ['unknown spec: no owner role', form(), { ...HEALER, spec: 'Lute' }, { ...base, neededRoles: { tank: 1, healer: 1, dps: 3 } }],
    ['no dungeon', form({ dungeon: null }), HEALER, null],
    ['no key', form({ keyText: ' ' }), HEALER, null],
  ])('%s', (_name, f, character, payload) => {
    expect(createRunPayload(f, character)).toEqual(payload);
  });
});

describe('find form', () => {
  it('leaves the dungeon list out when all 8 are chosen', () => {
    expect(lookingDungeons(new Set(DUNGEONS))).toBeUndefined();
    expect(lookingDungeons(new Set(['Pit of Saron', 'Skyreach']))).toEqual(['Skyreach', 'Pit of Saron']);
    expect(lookingDungeons(new Set())).toEqual([]);
  });

  it.each([
    ['min above max is pulled back to max', () => moveKeyMin(18, 12), 12],
    ['min within range stays', () => moveKeyMin(7, 12), 7],
    ['max below min is pulled up to min', () => moveKeyMax(4, 9), 9],
    ['max within range stays', () => moveKeyMax(20, 9), 20],
  ])('%s', (_name, move, value) => expect(move()).toBe(value));
});

describe('userGroup', () => {
  it('is an open or locked own or member card; a cancelled one frees the user', () => {
    const member = { sub: 'me', handle: 'Me', role: 'dps', character: DPS };
    expect(userGroup([run('a'), run('own', { ownerSub: 'me' })], 'me')?.id).toBe('own');
    expect(userGroup([run('m', { status: 'locked', roster: [member] })], 'me')?.id).toBe('m');
    expect(userGroup([run('own', { ownerSub: 'me', status: 'cancelled' })], 'me')).toBeNull();
  });
});
