import { describe, expect, it } from 'vitest';
import { archetypeOf, buildCardStore, provenanceOf, tipTextShown, videoHref, videoStartLabel } from './store';

describe('archetypeOf', () => {
  it.each([
    ['Searing Breath', 'frontal'],
    ['Lens Flare', 'beam'],
    ['Poison Pool', 'ground'],
    ['Shadow Bolt', 'generic'],
    ['Rainfall', 'generic'],
    ['Rain of Fire', 'projectile'],
    ['', 'generic'],
    [null, 'generic'],
    // Word boundaries: the whole word matches, a longer word does not.
    ['Cone of Cold', 'frontal'],
    ['Conehead Smash', 'generic'],
    ['Baleful Gaze', 'frontal'],
    ['Gazelle Kick', 'generic'],
    ['Arcane Beam', 'beam'],
    ['Beaming Smile', 'generic'],
    ['Death Ray', 'beam'],
    ['Rayfire', 'generic'],
    ['Dividing Line', 'beam'],
    ['Linebacker', 'generic'],
    ['Frost Nova', 'nova'],
    ['Novaburst', 'generic'],
    ['Arcane Pulse', 'nova'],
    ['Pulsewave', 'generic'],
    ['Rush', 'charge'],
    ['Rushing Wind', 'generic'],
    ['Savage Leap', 'charge'],
    ['Leapfrog', 'generic'],
    ['Hail of Stone', 'projectile'],
    ['Hailstorm', 'generic'],
    ['Boiling Tar', 'ground'],
    ['Tarnished Blade', 'generic'],
    ['Blood Pool', 'ground'],
    ['Poolside', 'generic'],
    ['Soak the Light', 'soak'],
    ['Soaking Rain', 'projectile'],
    ['Shared Agony', 'generic'],
    ['Share the Pain', 'soak'],
    // Order decides: breath before beam, beam before pool.
    ['Breath Beam', 'frontal'],
    ['Beam Pool', 'beam'],
    ['SHOCKWAVE', 'nova'],
    ['Shock Wave', 'nova'],
  ])('%s → %s', (name, archetype) => {
    expect(archetypeOf(name)).toBe(archetype);
  });
});

const store = buildCardStore({
  seed: {
    spells: [
      { spellId: 1, npcName: 'Seed Drake', isBoss: true },
      { spellId: 2, npcName: 'Seed Caster', isBoss: false },
      { spellId: 4, npcName: 'Lonely Row' },
    ],
  },
  cards: {
    '1': { spellId: 1, name: 'Searing Breath', dungeon: 'D', kind: 'dungeon', advice: { generic: '  Step aside.  ', tank: 'Face away.', healer: ' ', dps: 'Move.' } },
    '2': { spellId: 2, name: 'Poison Pool', dungeon: 'D', kind: 'dungeon', caster: 'Own Caster', boss: true, advice: { generic: '   ', tank: 'T', dps: 'P' } },
    '3': { name: 'Shadow Bolt', dungeon: 'D', kind: 'dungeon' },
    '5': { spellId: 5, name: 'Odd', advice: { generic: 7, healer: ['x'] }, tags: ['a', 3], videos: [{ url: 'https://x' }, 'bad', { title: 'no url' }] },
    bad: 'not a card',
  },
});

describe('card store', () => {
  it('fills caster and boss from the seed, keeping a card’s own', () => {
    expect(store.cardFor(1)).toMatchObject({ spellId: 1, caster: 'Seed Drake', boss: true });
    expect(store.cardFor('2')).toMatchObject({ caster: 'Own Caster', boss: true });
    // The key stands in for a missing spell id; no seed row leaves the card as it is.
    expect(store.cardFor(3)).toEqual({ spellId: 3, name: 'Shadow Bolt', dungeon: 'D', kind: 'dungeon' });
    expect(store.cardFor(4)).toBeUndefined();
    expect(store.cardFor(null)).toBeUndefined();
  });

  it('lists every card in ascending spell id order and drops non-cards and wrong field types', () => {
    expect(store.all().map((c) => c.spellId)).toEqual([1, 2, 3, 5]);
    expect(store.cardFor(5)).toMatchObject({ tags: ['a'], videos: [{ url: 'https://x' }] });
    expect(store.adviceFor(5)).toBeUndefined();
  });

  it('survives a bundle without seed or cards', () => {
    const empty = buildCardStore({ seed: null, cards: null });
    expect(empty.all()).toEqual([]);
    expect(empty.tip(1, 'Searing Breath')).toMatchObject({ archetype: 'frontal', curated: false, roles: [] });
    expect(buildCardStore({ seed: { spells: 'x' }, cards: { '9': { name: 'A' } } }).cardFor(9)).toEqual({ spellId: 9, name: 'A' });
  });
});

describe('mechanicTip', () => {
  it.each([
    { case: 'curated generic, trimmed', id: 1, name: 'Searing Breath', lens: undefined, tip: 'Step aside.', curated: true, roles: [] },
    {
      case: 'lens all: roles in order, blank healer dropped',
      id: 1,
      name: 'Searing Breath',
      lens: 'all',
      tip: 'Step aside.',
      curated: true,
      roles: [
        { role: 'tank', text: 'Face away.' },
        { role: 'dps', text: 'Move.' },
      ],
    },
    { case: 'lens healer without healer advice', id: 2, name: 'Poison Pool', lens: 'healer', tip: 'Don’t stand in the pool/zone, and don’t drop it on the group — reposition to clean ground.', curated: false, roles: [] },
    { case: 'blank generic gives the archetype tip', id: 2, name: 'Poison Pool', lens: 'tank', tip: 'Don’t stand in the pool/zone, and don’t drop it on the group — reposition to clean ground.', curated: false, roles: [{ role: 'tank', text: 'T' }] },
    { case: 'no card', id: 99, name: 'Shadow Bolt', lens: 'all', tip: expect.stringMatching(/^Telegraphed, avoidable damage/), curated: false, roles: [] },
    { case: 'unknown lens', id: 1, name: 'Searing Breath', lens: 'bard', tip: 'Step aside.', curated: true, roles: [] },
  ])('$case', ({ id, name, lens, tip, curated, roles }) => {
    expect(store.tip(id, name, lens)).toMatchObject({ tip, curated, roles });
  });

  it('takes the archetype from the name only and the advice from the id only', () => {
    const t = store.tip(1, 'Rain of Fire');
    expect(t).toMatchObject({ archetype: 'projectile', label: 'Targeted', tip: 'Step aside.', curated: true });
  });
});

describe('videos and provenance', () => {
  it.each([
    [{ url: 'https://youtu.be/abc', atSeconds: 95 }, 'https://youtu.be/abc?t=95', '@1:35'],
    [{ url: 'https://www.youtube.com/watch?v=abc', atSeconds: 95.7 }, 'https://www.youtube.com/watch?v=abc&t=95', '@1:35'],
    [{ url: 'https://youtu.be/abc', atSeconds: 0 }, 'https://youtu.be/abc', '@0:00'],
    [{ url: 'https://youtu.be/abc' }, 'https://youtu.be/abc', ''],
    [{ url: 'https://video.example/abc', atSeconds: 95 }, 'https://video.example/abc', '@1:35'],
    [{ url: 'javascript:alert(1)//youtu.be', atSeconds: 5 }, null, '@0:05'],
  ])('%j', (video, href, start) => {
    expect(videoHref(video)).toBe(href);
    expect(videoStartLabel(video)).toBe(start);
  });

  it.each([
    ['guide_or_curated', 'Quellmir'],
    ['inferred_from_interrupt_list', 'Quellmir'],
    ['method+wowhead', 'Quellmir'],
    ['  EncounterPlanner ', 'EncounterPlanner'],
    ['  ', null],
    [undefined, null],
  ])('source %j → %j', (source, shown) => {
    expect(provenanceOf({ source })).toBe(shown);
  });
});

describe('tipTextShown', () => {
  const general = (tip: string) => ({ tip, curated: false });
  const curated = (tip: string) => ({ tip, curated: true });
  it.each([
    ['a group of one kind reads its advice once', [general('sidestep'), general('sidestep'), general('sidestep')], [true, false, false]],
    ['each kind once, in its first place', [general('sidestep'), general('spread'), general('sidestep'), general('spread')], [true, true, false, false]],
    // A curated tip belongs to its spell, even where its words repeat another's.
    ['curated tips always', [curated('soak it'), curated('soak it'), general('soak it'), general('soak it')], [true, true, true, false]],
    ['no tip, or an empty one, shows nothing', [undefined, general(''), general('x')], [false, false, true]],
  ])('%s', (_name, tips, want) => {
    expect(tipTextShown(tips)).toEqual(want);
  });
});
