import { describe, expect, it } from 'vitest';
import { FIXTURE_RAID_SOURCE, FIXTURE_SOURCE } from './testing';
import { cardCountLabel, filterCards, firstTiles, groupCards, initialScopeFilter, isRaidScope, libraryLists, type LibraryFilter, type LibraryGrouping } from './library';
import { buildCardStore } from './store';

const cards = buildCardStore(FIXTURE_SOURCE).all();
const withRaids = buildCardStore(FIXTURE_RAID_SOURCE).all();
const names = (list: { name?: string }[]) => list.map((c) => c.name);
const filter = (f: Partial<LibraryFilter>, from = cards) => names(filterCards(from, { scope: 'all', kind: 'all', search: '', ...f }));

describe('library lists', () => {
  it('has dungeons in code order and no raids without raid cards', () => {
    expect(libraryLists(cards)).toEqual({ dungeons: ['Ember Hold', 'Tidal Vault'], raids: [] });
  });

  it('lists raid instances with their encounters, leaving out raid cards without an instance', () => {
    expect(libraryLists(withRaids).raids).toEqual([
      { instance: 'Ashen Crown', encounters: ['Ash Queen'] },
      { instance: 'Spire of Night', encounters: ['Gloom Twins', 'The Hollow King'] },
    ]);
  });
});

describe('scope filter', () => {
  it.each([
    ['dungeon', 'all-dungeons'],
    ['raid', 'all-raids'],
    ['all', 'all'],
    [undefined, 'all'],
    ['learn', 'all'],
  ])('property %j starts at %s', (scope, initial) => {
    expect(initialScopeFilter(scope)).toBe(initial);
  });

  it.each([
    ['all-raids', true],
    ['r:Spire of Night', true],
    ['e:Spire of Night::Gloom Twins', true],
    ['all-dungeons', false],
    ['d:Ember Hold', false],
    ['all', false],
  ])('%s is a raid scope: %s', (scope, raid) => {
    expect(isRaidScope(scope)).toBe(raid);
  });
});

describe('filtering', () => {
  it.each([
    { case: 'all dungeons', f: { scope: 'all-dungeons' }, from: withRaids, want: names(cards) },
    { case: 'all raids', f: { scope: 'all-raids' }, from: withRaids, want: ['Void Lance', 'Dark Nova', 'Ember Rain', 'Stray Spark'] },
    { case: 'raids without raid cards', f: { scope: 'all-raids' }, from: cards, want: [] },
    { case: 'one dungeon', f: { scope: 'd:Tidal Vault' }, from: withRaids, want: ['8-Fold Strike', 'Tidal Surge', 'Undertow'] },
    { case: 'one instance', f: { scope: 'r:Spire of Night' }, from: withRaids, want: ['Void Lance', 'Dark Nova'] },
    { case: 'one encounter', f: { scope: 'e:Spire of Night::Gloom Twins' }, from: withRaids, want: ['Dark Nova'] },
    { case: 'avoidable', f: { kind: 'avoidable' as const }, from: cards, want: ['Searing Breath', 'Ash Pool'] },
    { case: 'interruptible', f: { kind: 'interruptible' as const }, from: cards, want: ['Cinder Bolt', 'Tidal Surge'] },
    { case: 'debuff', f: { kind: 'debuff' as const }, from: cards, want: ['Festering Wound'] },
    { case: 'search by tag or removal category', f: { search: '  BLEED ' }, from: cards, want: ['Festering Wound', 'Tidal Surge'] },
    { case: 'search by seed caster', f: { search: 'ashen drake' }, from: cards, want: ['Searing Breath'] },
    { case: 'search by summary', f: { search: 'quick hits' }, from: cards, want: ['8-Fold Strike'] },
    { case: 'search by instance', f: { search: 'spire' }, from: withRaids, want: ['Void Lance', 'Dark Nova'] },
    { case: 'nothing matches', f: { scope: 'all-dungeons', kind: 'debuff' as const, search: 'zzz' }, from: cards, want: [] },
  ])('$case', ({ f, from, want }) => {
    expect(filter(f, from)).toEqual(want);
  });
});

describe('grouping and order', () => {
  const groups = (grouping: LibraryGrouping, scope: string, from = cards) =>
    groupCards(filterCards(from, { scope, kind: 'all', search: '' }), grouping, scope).map((g) => [g.key, names(g.cards)]);

  it.each([
    {
      case: 'dungeon: boss cards first, then caster, rank, name',
      grouping: 'dungeon' as const,
      scope: 'all-dungeons',
      from: cards,
      want: [
        ['Ember Hold', ['Searing Breath', 'Cinder Bolt', 'Festering Wound', 'Ash Pool']],
        ['Tidal Vault', ['Undertow', 'Tidal Surge', '8-Fold Strike']],
      ],
    },
    {
      case: 'caster keys across dungeons carry the place',
      grouping: 'caster' as const,
      scope: 'all-dungeons',
      from: cards,
      want: [
        ['Ember Hold / Boss / Ashen Drake', ['Searing Breath']],
        ['Ember Hold / Cinder Adept', ['Cinder Bolt']],
        ['Ember Hold / Rot Hound', ['Festering Wound', 'Ash Pool']],
        ['Tidal Vault / Boss mechanics', ['Undertow']],
        ['Tidal Vault / Tide Caller', ['Tidal Surge', '8-Fold Strike']],
      ],
    },
    {
      case: 'caster keys in one dungeon are the caster alone',
      grouping: 'caster' as const,
      scope: 'd:Tidal Vault',
      from: cards,
      want: [
        ['Boss mechanics', ['Undertow']],
        ['Tide Caller', ['Tidal Surge', '8-Fold Strike']],
      ],
    },
    {
      case: 'A-Z puts a digit under #',
      grouping: 'name' as const,
      scope: 'd:Tidal Vault',
      from: cards,
      want: [
        ['#', ['8-Fold Strike']],
        ['T', ['Tidal Surge']],
        ['U', ['Undertow']],
      ],
    },
    {
      case: 'raid places are instance / encounter; without an instance the encounter name',
      grouping: 'dungeon' as const,
      scope: 'all-raids',
      from: withRaids,
      want: [
        ['Ashen Crown / Ash Queen', ['Ember Rain']],
        ['Nobody', ['Stray Spark']],
        ['Spire of Night / Gloom Twins', ['Dark Nova']],
        ['Spire of Night / The Hollow King', ['Void Lance']],
      ],
    },
    {
      case: 'caster keys in one encounter',
      grouping: 'caster' as const,
      scope: 'e:Spire of Night::The Hollow King',
      from: withRaids,
      want: [['Boss / The Hollow King', ['Void Lance']]],
    },
  ])('$case', ({ grouping, scope, from, want }) => {
    expect(groups(grouping, scope, from)).toEqual(want);
  });

  it('ranks dangerous debuff, dangerous interrupt, avoidable, other interrupt, then the rest', () => {
    const same = { dungeon: 'D', kind: 'dungeon', caster: 'C' };
    const ranked = buildCardStore({
      cards: {
        '1': { ...same, name: 'E rest' },
        '2': { ...same, name: 'D regular kick', interruptPriority: 'regular' },
        '3': { ...same, name: 'C dodge', avoidable: true },
        '4': { ...same, name: 'B kick', interruptPriority: 'dangerous' },
        '5': { ...same, name: 'A debuff', danger: 'dangerous' },
        '6': { ...same, name: 'A avoid', avoidable: true },
        '7': { ...same, kind: 'dungeon' },
      },
    }).all();
    const order = (g: LibraryGrouping) => groupCards(ranked, g, 'all').flatMap((group) => group.cards.map((c) => c.name ?? c.spellId));
    expect(order('caster')).toEqual(['A debuff', 'B kick', 'A avoid', 'C dodge', 'D regular kick', 7, 'E rest']);
    expect(order('name')).toEqual([7, 'A avoid', 'A debuff', 'B kick', 'C dodge', 'D regular kick', 'E rest']);
  });
});

it.each([
  [0, '0 cards'],
  [1, '1 card'],
  [2, '2 cards'],
])('%i → %s', (n, label) => {
  expect(cardCountLabel(n)).toBe(label);
});

describe('first tiles', () => {
  const group = (key: string, n: number) => ({ key, cards: cards.slice(0, n) });
  const groups = [group('a', 3), group('b', 2), group('c', 4)];
  it.each([
    [0, []],
    [2, [['a', 2]]],
    [3, [['a', 3]]],
    [4, [['a', 3], ['b', 1]]],
    [9, [['a', 3], ['b', 2], ['c', 4]]],
    [50, [['a', 3], ['b', 2], ['c', 4]]],
    [-1, []],
  ])('%i tiles reach %j', (limit, want) => {
    expect(firstTiles(groups, limit).map((g) => [g.key, g.cards.length])).toEqual(want);
  });

  it('keeps whole groups as they are, so their tiles are not made again', () => {
    const shown = firstTiles(groups, 6);
    expect(shown[0]).toBe(groups[0]);
    expect(shown[2]!.cards).toEqual(groups[2]!.cards.slice(0, 1));
  });
});
