import { describe, expect, it } from 'vitest';
import { matchesLookingCard, minutesLeft, poolCounts, syncAgeText, type CardRange } from './rules';

describe('matchesLookingCard', () => {
  const cases: Array<[string, CardRange, Parameters<typeof matchesLookingCard>[1], boolean]> = [
    ['other run type', { runType: 'route-lab' }, { runType: 'growth-vault' }, false],
    ['only keyMin 5 rejects 4', { runType: 'route-lab', keyMin: 5 }, { runType: 'route-lab', keyLevel: 4 }, false],
    ['only keyMin 5 accepts 99', { runType: 'route-lab', keyMin: 5 }, { runType: 'route-lab', keyLevel: 99 }, true],
    ['keyMax 10 rejects 11', { runType: 'route-lab', keyMin: 2, keyMax: 10 }, { runType: 'route-lab', keyLevel: 11 }, false],
    ['bounds are inclusive', { runType: 'route-lab', keyMin: 7, keyMax: 7 }, { runType: 'route-lab', keyLevel: 7 }, true],
    ['no key level ignores the range', { runType: 'route-lab', keyMin: 20, keyMax: 25 }, { runType: 'route-lab' }, true],
    ['dungeons [] accepts all', { runType: 'route-lab', dungeons: [] }, { runType: 'route-lab', dungeon: 'Skyreach' }, true],
    ['dungeon outside the list', { runType: 'route-lab', dungeons: ['Pit of Saron'] }, { runType: 'route-lab', dungeon: 'Skyreach' }, false],
    ['dungeon in the list', { runType: 'route-lab', dungeons: ['Pit of Saron', 'Skyreach'] }, { runType: 'route-lab', dungeon: 'Skyreach' }, true],
    ['no dungeon wanted ignores the list', { runType: 'route-lab', dungeons: ['Pit of Saron'] }, { runType: 'route-lab' }, true],
  ];
  it.each(cases)('%s', (_name, card, wanted, expected) => {
    expect(matchesLookingCard(card, wanted)).toBe(expected);
  });
});

describe('poolCounts', () => {
  const card = (sub: string, characterId: string, roles: string[], extra: Partial<CardRange> = {}) => ({
    sub,
    characterId,
    roles,
    runType: 'timed-completion',
    ...extra,
  });
  const pool = [
    card('a', 'a1', ['tank']),
    card('a', 'a1', ['tank'], { keyMin: 2, keyMax: 10 }), // a second card of the same character
    card('a', 'a2', ['healer', 'dps']),
    card('b', 'b1', ['dps', 'coach'], { keyMin: 12 }),
    card('c', 'c1', ['tank'], { runType: 'route-lab' }),
    card('me', 'm1', ['healer']),
  ];

  it('counts a character once per role and a two-role card in both', () => {
    expect(poolCounts(pool, { runType: 'timed-completion' })).toEqual({
      tank: 1,
      healer: 2,
      dps: 2,
      coach: 1,
      characters: 4,
      players: 3,
    });
  });

  it('leaves out the own subject and the cards that do not match', () => {
    expect(poolCounts(pool, { runType: 'timed-completion', keyLevel: 11 }, 'me')).toEqual({
      tank: 1,
      healer: 1,
      dps: 1,
      coach: 0,
      characters: 2,
      players: 1,
    });
  });

  it('ignores roles outside the vocabulary', () => {
    expect(poolCounts([card('x', 'x1', ['toString', 'bard'])], { runType: 'timed-completion' })).toMatchObject({
      tank: 0,
      characters: 1,
    });
  });
});

describe('syncAgeText', () => {
  const now = 1_000_000_000_000;
  const ago = (ms: number) => ({ verified: true, lastSyncedAt: now - ms });
  const cases: Array<[string, { verified: boolean; lastSyncedAt?: number }, string]> = [
    ['verified, never synced', { verified: true }, 'synced'],
    ['unverified, never synced', { verified: false }, 'manual'],
    ['29 s', ago(29_000), 'just synced'],
    ['59.4 min', ago(59.4 * 60_000), '59m ago'],
    ['59.6 min', ago(59.6 * 60_000), '1h ago'],
    ['23.4 h', ago(23.4 * 3_600_000), '23h ago'],
    ['23.6 h', ago(23.6 * 3_600_000), '1d ago'],
    ['a week', ago(7 * 86_400_000), '7d ago'],
  ];
  it.each(cases)('%s', (_name, c, text) => expect(syncAgeText(c, now)).toBe(text));
});

describe('minutesLeft', () => {
  it.each([
    [90_000, 2],
    [29_000, 0],
    [-600_000, 0],
  ])('%d ms left gives %d', (left, minutes) => expect(minutesLeft({ expiresAt: 5_000_000 + left }, 5_000_000)).toBe(minutes));
});
