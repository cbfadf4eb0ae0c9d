import { describe, expect, it } from 'vitest';
import { groupLine, pullBadge, pullButtonLabels, pullCardText } from './pull-menu';
import { PULL_FEED_MAX, RaidPullFeed } from './raid-pull-feed.svelte';
import { TrayPerfProbe, type ProbeClock } from './tray-perf.svelte';

const pull = (hash: string, encounterId: number, success: boolean, bossName = `Boss ${encounterId}`, difficultyName: string | null = 'Mythic') => ({
  hash,
  encounterId,
  bossName,
  difficultyName,
  success,
  durationMs: 90_000,
});

describe('RaidPullFeed', () => {
  it('keeps the newest 60, one per hash, with the seen option', () => {
    let t = 0;
    const feed = new RaidPullFeed(() => ++t);
    for (let i = 1; i <= PULL_FEED_MAX + 1; i++) feed.addPull(pull(`p${i}`, 1, false));
    expect(feed.pulls).toHaveLength(60);
    expect(feed.pulls.at(-1)!.hash).toBe('p2');
    feed.addPull(pull('p30', 1, true), { seen: true });
    expect(feed.pulls[0]).toMatchObject({ hash: 'p30', success: true, seen: true, at: 62 });
    expect(feed.pulls.filter((p) => p.hash === 'p30')).toHaveLength(1);
    expect(feed.unseenCount).toBe(59);
    feed.markSeen();
    expect(feed.unseenCount).toBe(0);
    const list = feed.pulls;
    feed.markSeen();
    expect(feed.pulls).toBe(list);
    feed.dismiss('p30');
    expect(feed.pulls).toHaveLength(59);
  });

  it('groups by encounter in the order first pulled, pulls newest first, named by the oldest pull', () => {
    const feed = new RaidPullFeed();
    feed.addPull(pull('a1', 10, false, 'Ulgrax', 'Heroic'));
    feed.addPull(pull('b1', 20, false, 'Bloodbound Horror'));
    feed.addPull(pull('a2', 10, true, 'Ulgrax the Devourer', 'Mythic'));
    feed.addPull(pull('c1', 0, true, 'Boss', null));
    const g = feed.grouped;
    expect(g.map((x) => [x.encounterId, x.bossName, x.difficultyName, x.pulls.map((p) => p.hash), x.kills, x.wipes])).toEqual([
      [10, 'Ulgrax', 'Heroic', ['a2', 'a1'], 1, 1],
      [20, 'Bloodbound Horror', 'Mythic', ['b1'], 0, 1],
      [0, 'Boss', null, ['c1'], 1, 0],
    ]);
    expect(g.map(groupLine)).toEqual(['Heroic · 2 pulls · 1 kill · 1 wipe', 'Mythic · 1 pull · 1 wipe', '1 pull · 1 kill']);
  });
});

describe('pull menu texts', () => {
  it.each([
    [0, '0', 'Raid pulls', 'Raid pulls'],
    [3, '3', 'Raid pulls — 3 new', 'Raid pulls — 3 new'],
    [9, '9', 'Raid pulls — 9 new', 'Raid pulls — 9 new'],
    [11, '9+', 'Raid pulls — 11 new', 'Raid pulls — 9+ new'],
  ])('%i unseen', (n, badge, tooltip, label) => {
    expect(pullBadge(n)).toBe(badge);
    expect(pullButtonLabels(n)).toEqual({ tooltip, label });
  });

  it.each([
    [true, 421_600, '✓ Kill · 7:02'],
    [false, null, '✗ Wipe'],
  ])('card of success=%s', (success, durationMs, text) => {
    expect(pullCardText({ ...pull('x', 1, success), durationMs, at: 0, seen: false })).toBe(text);
  });
});

describe('TrayPerfProbe', () => {
  function clock() {
    const c = { page: 0, frames: [] as (() => void)[] };
    const probeClock: ProbeClock = {
      pageNow: () => c.page,
      now: () => 1_700_000_000_000,
      nextFrame: (cb) => void c.frames.push(cb),
      localTime: () => '12:00:00',
    };
    const frame = () => c.frames.splice(0).forEach((f) => f());
    return { c, probe: new TrayPerfProbe(probeClock), frame };
  }

  it('records a restore after the second frame, with the hidden time', () => {
    const { c, probe, frame } = clock();
    c.page = 1_000;
    probe.markHidden();
    c.page = 11_000;
    probe.markShown();
    c.page = 11_020;
    frame();
    expect(probe.restores).toEqual([]);
    c.page = 11_036.6;
    frame();
    expect(probe.restores).toEqual([{ at: 1_700_000_000_000, hiddenMs: 10_000, paintMs: 37 }]);
    // A show without a hide counts zero hidden time.
    probe.markShown();
    frame();
    frame();
    expect(probe.restores[0].hiddenMs).toBe(0);
    expect(probe.avgPaintMs).toBe(19);
    probe.reset();
    expect(probe.avgPaintMs).toBeNull();
  });

  it('caps the restores at 12 and the tray log at 8, newest first', () => {
    const { probe, frame } = clock();
    for (let i = 0; i < 14; i++) {
      probe.markShown();
      frame();
      frame();
      probe.trayEvent(`e${i}`);
    }
    expect(probe.restores).toHaveLength(12);
    expect(probe.trayLog).toHaveLength(8);
    expect(probe.trayLog[0]).toBe('12:00:00 · e13');
  });

  it('takes the first interactive time only', () => {
    const { c, probe } = clock();
    c.page = 812.4;
    probe.markInteractive();
    c.page = 2_000;
    probe.markInteractive();
    expect(probe.initialLoadMs).toBe(812);
  });
});
