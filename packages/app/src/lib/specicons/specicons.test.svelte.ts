import { describe, expect, it } from 'vitest';
import { SPEC_TABLE } from '../specs';
import { roleAliases } from './aliases';
import { gameDbText, gameDbUrl, TooltipRefresher, type RefreshEnv } from './game-db';
import { tipPosition } from './hover-tip';
import { NameAliases } from './name-aliases.svelte';
import { CLASS_COLORS, SPEC_ICONS, specColor, specIconUrl, specInitials, specTitle } from './spec-icons';

describe('spec icons and colours', () => {
  it('every spec of the spec table has an icon and a class colour, and nothing else does', () => {
    expect([...SPEC_ICONS.keys()].sort()).toEqual([...SPEC_TABLE.keys()].sort());
    for (const id of SPEC_TABLE.keys()) expect(CLASS_COLORS[SPEC_TABLE.get(id)!.className], `spec ${id}`).toMatch(/^#[0-9A-F]{6}$/);
  });

  it.each([
    [71, 'Arms Warrior', '#C69B6D', 'https://wow.zamimg.com/images/wow/icons/medium/ability_warrior_savageblow.jpg'],
    [1480, 'Devourer Demon Hunter', '#A330C9', 'https://wow.zamimg.com/images/wow/icons/medium/ability_demonhunter_consumemagic.jpg'],
    [9999, 'unknown spec', undefined, undefined],
    [null, 'unknown spec', undefined, undefined],
  ])('spec %s', (id, title, color, url) => {
    expect(specTitle(id)).toBe(title);
    expect(specColor(id)).toBe(color);
    expect(specIconUrl(id)).toBe(url);
  });

  it.each([
    [71, 'AW'],
    [253, 'BM'],
    [250, 'BD'],
    [251, 'FD'],
    [64, 'FM'],
    [1467, 'DE'],
    [9999, '?'],
    [null, '?'],
  ])('spec %s stands as %s without its picture', (id, initials) => {
    expect(specInitials(id)).toBe(initials);
  });

  it('gives every known spec two capital letters', () => {
    for (const id of SPEC_TABLE.keys()) expect(specInitials(id), `spec ${id}`).toMatch(/^[A-Z]{2}$/);
  });
});

describe('role aliases', () => {
  const p = (name: string, role?: string) => ({ guid: `Player-${name}`, name, role: role as never });

  it.each([
    ['one tank, one healer, three dealers', [p('Zed', 'dps'), p('Tom', 'tank'), p('Hal', 'healer'), p('Abe', 'dps'), p('Mo', 'dps')], { Tom: 'Tank', Hal: 'Healer', Abe: 'DPS 1', Mo: 'DPS 2', Zed: 'DPS 3' }],
    ['two healers', [p('Bea', 'healer'), p('Ann', 'healer')], { Ann: 'Healer 1', Bea: 'Healer 2' }],
    ['one dealer is numbered', [p('Solo', 'dps')], { Solo: 'DPS 1' }],
    ['players without a role', [p('B'), p('A'), p('C', 'wizard')], { A: 'Player 1', B: 'Player 2', C: 'Player 3' }],
  ])('%s', (_n, roster, expected) => {
    expect(Object.fromEntries(roleAliases(roster).byName)).toEqual(expected);
  });

  it('keys the same aliases by GUID', () => {
    expect(roleAliases([p('Tom', 'tank')]).byGuid.get('Player-Tom')).toBe('Tank');
  });

  it('NameAliases passes names through unless on, and unknown names always', () => {
    const a = new NameAliases();
    a.setRoster([p('Tom', 'tank'), p('Abe', 'dps')]);
    expect([a.name('Tom'), a.name(undefined), a.name(null)]).toEqual(['Tom', '', '']);
    a.toggle();
    expect([a.name('Tom'), a.name('Abe'), a.name('Stranger')]).toEqual(['Tank', 'DPS 1', 'Stranger']);
    a.toggle();
    expect(a.name('Tom')).toBe('Tom');
  });
});

describe('game-database links', () => {
  it.each([
    ['spell', 774, 'Rejuvenation', 'https://www.wowhead.com/spell=774', 'Rejuvenation'],
    ['affix', 9, undefined, 'https://www.wowhead.com/affix=9', 'affix 9'],
    ['spell', 0, 'Melee', null, 'Melee'],
    ['spell', undefined, undefined, null, '—'],
    ['spell', -5, undefined, null, '—'],
    ['spell', '774', undefined, null, '—'],
  ])('%s %j', (kind, id, name, url, text) => {
    expect(gameDbUrl(kind, id)).toBe(url);
    expect(gameDbText(kind, id, name)).toBe(text);
  });

  function fakeEnv() {
    const timers: { cb: () => void; ms: number }[] = [];
    const frames: (() => void)[] = [];
    const state = { loaded: false, hovering: false, refreshes: 0 };
    const env: RefreshEnv = {
      refreshLinks: () => (state.loaded ? () => state.refreshes++ : null),
      pointerOnLink: () => state.hovering,
      nextFrame: (cb) => frames.push(cb),
      later: (cb, ms) => timers.push({ cb, ms }),
    };
    const run = () => {
      while (frames.length || timers.length) (frames.shift() ?? timers.shift()!.cb)();
    };
    return { env, state, frames, timers, run };
  }

  it('merges requests into one refresh on the next frame', () => {
    const f = fakeEnv();
    f.state.loaded = true;
    const r = new TooltipRefresher(f.env);
    r.request();
    r.request();
    expect(f.frames).toHaveLength(1);
    f.run();
    expect(f.state.refreshes).toBe(1);
  });

  it('waits 150 ms for the script, 40 times at most, then tries once per request', () => {
    const f = fakeEnv();
    const r = new TooltipRefresher(f.env);
    r.request();
    const waits: number[] = [];
    while (f.frames.length || f.timers.length) {
      const t = f.frames.shift() ?? (waits.push(f.timers[0].ms), f.timers.shift()!.cb);
      t();
    }
    expect(waits).toEqual(Array(40).fill(150));
    r.request();
    f.run();
    expect(f.timers).toHaveLength(0);
    f.state.loaded = true;
    r.request();
    f.run();
    expect(f.state.refreshes).toBe(1);
  });

  it('holds the rescan 250 ms while the pointer rests on a link', () => {
    const f = fakeEnv();
    f.state.loaded = true;
    f.state.hovering = true;
    new TooltipRefresher(f.env).request();
    f.frames.shift()!();
    expect(f.timers.map((t) => t.ms)).toEqual([250]);
    f.state.hovering = false;
    f.run();
    expect(f.state.refreshes).toBe(1);
  });
});

describe('hover tip placement', () => {
  it.each([
    ['above, centred', { top: 100, bottom: 120, left: 200, width: 40 }, 60, 30, 1000, { top: 64, left: 190 }],
    ['below when above would touch the top', { top: 20, bottom: 40, left: 200, width: 40 }, 60, 30, 1000, { top: 46, left: 190 }],
    ['clamped at the left edge', { top: 100, bottom: 120, left: 0, width: 10 }, 100, 30, 1000, { top: 64, left: 4 }],
    ['clamped at the right edge', { top: 100, bottom: 120, left: 990, width: 10 }, 100, 30, 1000, { top: 64, left: 896 }],
    ['rounded', { top: 100.4, bottom: 120, left: 200.3, width: 40 }, 60.2, 30.1, 1000, { top: 64, left: 190 }],
  ])('%s', (_n, rect, w, h, winW, expected) => {
    expect(tipPosition(rect, w, h, winW)).toEqual(expected);
  });
});
