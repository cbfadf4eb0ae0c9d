import { describe, expect, test } from 'vitest';
import {
  clampPanelWidth,
  panelFits,
  panelShownWidth,
  panelWidthKey,
  initialNav,
  isItemActive,
  panelTitle,
  railClick,
  railSections,
  selectTab,
  showTab,
  type NavState,
} from './navigation';

const nav = (over: Partial<NavState> = {}): NavState => ({ ...initialNav(false), ...over });
const web = { shell: false, groupFinder: false };
const shell = { shell: true, groupFinder: false };

describe('selectTab', () => {
  test.each([
    ['history on the web becomes overview', nav({ tab: 'pulls' }), 'history', false, { tab: 'overview', panelOpen: true }],
    ['history in the shell stays', nav({ tab: 'pulls' }), 'history', true, { tab: 'history', panelOpen: true }],
    ['a second click on the open tab collapses', nav({ tab: 'deaths' }), 'deaths', false, { tab: 'deaths', panelOpen: false }],
    ['a click on the collapsed tab reopens', nav({ tab: 'deaths', panelOpen: false }), 'deaths', false, { tab: 'deaths', panelOpen: true }],
    ['another tab opens the panel', nav({ tab: 'deaths', panelOpen: false }), 'role', false, { tab: 'role', panelOpen: true }],
    ['from learn back to review, panel open', nav({ section: 'learn', tab: 'pulls', panelOpen: false }), 'pulls', false, { section: 'review', tab: 'pulls', panelOpen: true }],
    ['from groups back to review, panel open', nav({ section: 'groups', tab: 'insights' }), 'insights', false, { section: 'review', tab: 'insights', panelOpen: true }],
    ['web history from learn lands on overview', nav({ section: 'learn' }), 'history', false, { section: 'review', tab: 'overview', panelOpen: true }],
  ] as const)('%s', (_name, state, tab, inShell, want) => {
    expect(selectTab(state, tab, inShell)).toMatchObject(want);
  });

  test('a link never collapses', () => {
    expect(showTab(nav({ tab: 'deaths' }), 'deaths', false)).toMatchObject({ tab: 'deaths', panelOpen: true });
    expect(showTab(nav({ section: 'learn', panelOpen: false }), 'history', false)).toMatchObject({ section: 'review', tab: 'overview', panelOpen: true });
  });
});

describe('rail', () => {
  const ids = (ctx: { shell: boolean; groupFinder: boolean }) =>
    railSections(ctx).map((s) => `${s.id}:${s.items.map((i) => i.id).join(',')}`);
  const review = 'overview,pulls,role,mechanics,deaths,insights';

  test.each([
    [web, ['review:' + review, 'learn:learn-dungeon,learn-raid']],
    [{ shell: false, groupFinder: true }, ['review:' + review, 'learn:learn-dungeon,learn-raid', 'groups:pilot']],
    [shell, ['review:history,' + review, 'learn:learn-dungeon,learn-raid', 'capture:']],
    [{ shell: true, groupFinder: true }, ['review:history,' + review, 'learn:learn-dungeon,learn-raid', 'groups:pilot', 'capture:']],
  ])('sections for %o', (ctx, want) => {
    expect(ids(ctx)).toEqual(want);
  });

  test.each([
    ['learn-raid sets the raid scope', nav(), 'learn', 'learn-raid', web, { section: 'learn', learnScope: 'raid' }],
    ['learn-dungeon sets the dungeon scope', nav({ learnScope: 'raid' }), 'learn', 'learn-dungeon', web, { section: 'learn', learnScope: 'dungeon' }],
    ['groups is ignored with the switch off', nav(), 'groups', 'pilot', web, { section: 'review' }],
    ['groups opens with the switch on', nav(), 'groups', 'pilot', { shell: false, groupFinder: true }, { section: 'groups', groupsItem: 'pilot' }],
    ['capture sets its section', nav(), 'capture', '', shell, { section: 'capture' }],
    ['a review item selects its tab', nav({ section: 'learn' }), 'review', 'mechanics', web, { section: 'review', tab: 'mechanics', panelOpen: true }],
  ] as const)('%s', (_name, state, section, item, ctx, want) => {
    expect(railClick(state, section, item, ctx)).toMatchObject(want);
  });

  test('active items: the open tab, the learn scope, the groups item', () => {
    expect(isItemActive(nav({ tab: 'pulls' }), 'review', 'pulls')).toBe(true);
    expect(isItemActive(nav({ tab: 'pulls', panelOpen: false }), 'review', 'pulls')).toBe(false);
    expect(isItemActive(nav({ learnScope: 'raid' }), 'learn', 'learn-raid')).toBe(true);
    expect(isItemActive(nav({ learnScope: 'raid' }), 'learn', 'learn-dungeon')).toBe(false);
    expect(isItemActive(nav(), 'groups', 'pilot')).toBe(true);
  });

  test('panel titles', () => {
    expect(['history', 'overview', 'role', 'nonsense'].map(panelTitle)).toEqual(['Run History', 'Overview', 'Role Review', 'Overview']);
  });

  test('the initial tab is History only in the shell', () => {
    expect(initialNav(true).tab).toBe('history');
    expect(initialNav(false).tab).toBe('overview');
  });
});

describe('clampPanelWidth', () => {
  test.each([
    [900, 1000, 404],
    [600, 900, 444],
    [900, 1280, 648],
    [900, 1400, 760],
    [700, 1400, 700],
    [100, 1400, 320],
    [-50, 1400, 320],
    [500, 400, 320],
    [Number.NaN, 1400, 320],
  ])('width %d in a %d px window → %d', (width, windowWidth, want) => {
    expect(clampPanelWidth(width, windowWidth)).toBe(want);
  });
});

describe('the panel in a narrow window', () => {
  // The panel fits while the rail, its least width and the stage's 380 px do: 76 + 320 + 380 = 776.
  test.each([
    [1440, 400, true, 400],
    [900, 400, true, 400],
    [776, 400, true, 320],
    [775, 400, false, 320],
    [500, 600, false, 320],
    // Lying over the stage it never runs past the window.
    [360, 400, false, 284],
    [60, 400, false, 0],
  ])('a %i px window, asked %i px: fits %s, shown %i px', (windowWidth, width, fits, shown) => {
    expect(panelFits(windowWidth)).toBe(fits);
    expect(panelShownWidth(width, windowWidth)).toBe(shown);
  });
});

describe('panel handle keys', () => {
  test.each([
    ['ArrowRight', false, 400, 1440, 416],
    ['ArrowLeft', false, 400, 1440, 384],
    ['ArrowRight', true, 400, 1440, 464],
    ['ArrowLeft', false, 320, 1440, 320],
    ['ArrowRight', false, 760, 1440, 760],
    ['End', false, 400, 1000, 404],
    ['End', false, 400, 900, 444],
    ['End', false, 400, 1600, 760],
    ['Home', false, 600, 1440, 320],
    ['Enter', false, 400, 1440, null],
  ])('%s (shift %s) from %i px in a %i px window → %s', (key, shift, width, windowWidth, to) => {
    expect(panelWidthKey(key, shift, width, windowWidth)).toBe(to);
  });
});
