import { describe, expect, it, vi } from 'vitest';
import { CHANGELOG, newestChangelogId, type ChangelogEntry } from './changelog';
import {
  badgeText,
  bellLabel,
  bellTooltip,
  changelogCritical,
  linkClickable,
  newCount,
  newerThanSeen,
  unreadChangelogCount,
  visibleChangelog,
} from './center';
import { NotificationCenterState, type CenterInputs } from './center.svelte';

const ids = CHANGELOG.map((e) => e.id);

describe('changelog data', () => {
  it('holds 19 entries, newest first, two critical, with unique ids', () => {
    expect(CHANGELOG).toHaveLength(19);
    expect(new Set(ids).size).toBe(19);
    const days = ids.map((id) => id.slice(0, 10));
    expect([...days].sort().reverse()).toEqual(days);
    expect(CHANGELOG.filter((e) => e.critical).map((e) => e.id)).toEqual(['2026-06-14-combatant-info', '2026-06-11-pet-attribution']);
    expect(newestChangelogId()).toBe('2026-06-29-desktop-low-resource');
  });

  it('writes each detail in two to five sentences', () => {
    for (const e of CHANGELOG) {
      const sentences = e.detail.split(/(?<=[.!?])\s+(?=[A-Z“])/).length;
      expect(sentences, e.id).toBeGreaterThanOrEqual(2);
      expect(sentences, e.id).toBeLessThanOrEqual(5);
    }
  });
});

describe('newer-than-seen set', () => {
  it.each([
    ['seen id null', null, ids],
    ['one in the middle', '2026-06-14-healer-capacity', ids.slice(0, ids.indexOf('2026-06-14-healer-capacity'))],
    ['an unknown id', '2025-01-01-gone', ids],
    ['the newest', ids[0], []],
  ])('%s', (_name, seen, want) => {
    expect([...newerThanSeen(CHANGELOG, seen)]).toEqual(want);
  });
});

describe('counting, badge and critical look', () => {
  const run = (seen: boolean) => ({ hash: `h${Math.random()}`, dungeon: null, level: null, result: 'timed', stars: 1, durationMs: null, seen });
  it.each([
    ['fresh user: all 19 plus nothing else', null, [], [], [], 19, '9+', true],
    ['all seen, one unseen run', ids[0], [run(false), run(true)], [], [], 1, '1', false],
    ['seen mid list, runs, matches and events', '2026-06-15-replay-load-fix', [run(false)], [{ seen: false }, { seen: true }], [{ seen: false }], 7 + 1 + 1 + 1, '9+', false],
    ['nothing new', ids[0], [run(true)], [{ seen: true }], [], 0, null, false],
  ])('%s', (_name, seen, runs, matches, events, count, badge, critical) => {
    const n = newCount(unreadChangelogCount(CHANGELOG, seen, []), runs, matches, events);
    expect(n).toBe(count);
    expect(badgeText(n)).toBe(badge);
    expect(changelogCritical(CHANGELOG, seen, [])).toBe(critical);
  });

  it.each([
    [0, null, 'Notifications', 'Notifications'],
    [9, '9', 'Notifications — 9 new', 'Notifications — 9 new'],
    [10, '9+', 'Notifications — 10 new', 'Notifications — 9+ new'],
  ])('count %i', (n, badge, tip, label) => {
    expect(badgeText(n)).toBe(badge);
    expect(bellTooltip(n)).toBe(tip);
    expect(bellLabel(n)).toBe(label);
  });

  it('drops the critical look once both critical entries are dismissed', () => {
    expect(changelogCritical(CHANGELOG, null, ['2026-06-14-combatant-info'])).toBe(true);
    expect(changelogCritical(CHANGELOG, null, ['2026-06-14-combatant-info', '2026-06-11-pet-attribution'])).toBe(false);
  });
});

describe('visible changelog', () => {
  it('shows the 12 newest not dismissed, each marked unread when newer than seen', () => {
    const seen = '2026-06-17-insights-ui';
    const shown = visibleChangelog(CHANGELOG, seen, [ids[1]]);
    expect(shown).toHaveLength(12);
    expect(shown.map((e) => e.id)).toEqual(ids.filter((id) => id !== ids[1]).slice(0, 12));
    expect(shown.filter((e) => e.unread).map((e) => e.id)).toEqual(ids.slice(0, ids.indexOf(seen)).filter((id) => id !== ids[1]));
  });

  it('never shows or counts a dismissed entry, even when a newer release makes it unread again', () => {
    const older: ChangelogEntry[] = CHANGELOG.slice(1);
    const dismissed = [ids[1]];
    // Seen everything of the older release, then the newest entry arrives.
    expect(unreadChangelogCount(older, older[0].id, dismissed)).toBe(0);
    expect(unreadChangelogCount(CHANGELOG, '2026-01-01-unknown', dismissed)).toBe(18);
    expect(visibleChangelog(CHANGELOG, null, dismissed).some((e) => e.id === ids[1])).toBe(false);
  });

  it.each([
    [{ kind: 'settings' } as const, false, true],
    [{ kind: 'tab', tab: 'mechanics' } as const, false, false],
    [{ kind: 'tab', tab: 'mechanics' } as const, true, true],
    [undefined, true, false],
  ])('link %j with report %s is clickable: %s', (link, hasReport, want) => {
    expect(linkClickable(link, hasReport)).toBe(want);
  });
});

describe('NotificationCenterState', () => {
  function make(seen: string | null = null, dismissed: string[] = [], inputs: Partial<CenterInputs> = {}) {
    const store = {
      seenChangelogId: seen,
      dismissedNotifications: dismissed,
      markChangelogSeen: vi.fn(() => {
        store.seenChangelogId = ids[0];
      }),
      dismissNotification: vi.fn((id: string) => {
        store.dismissedNotifications = [...store.dismissedNotifications, id];
      }),
    };
    const all: CenterInputs = { hasReport: false, runs: [], matches: [], events: [], ...inputs };
    const center = new NotificationCenterState(store, () => all);
    return { store, center };
  }

  it('opening marks all seen, and the unread dots stay until it closes', () => {
    const runsSeen = vi.fn();
    const groupNoticesSeen = vi.fn();
    const runs = [{ hash: 'r1', dungeon: 'X', level: 10, result: 'timed', stars: 2, durationMs: 1000, seen: false }];
    const { center, store } = make(null, [], { runs });
    expect(center.count).toBe(20);
    center.toggle({ runsSeen, groupNoticesSeen });
    expect(store.markChangelogSeen).toHaveBeenCalledOnce();
    expect(runsSeen).toHaveBeenCalledOnce();
    expect(groupNoticesSeen).toHaveBeenCalledOnce();
    // The store now says everything is seen (the run input is not updated by this fake).
    expect(center.count).toBe(1);
    expect(center.changelog.every((e) => center.isUnread(e.id))).toBe(true);
    expect(center.isUnread('r1')).toBe(true);
    center.toggle({ runsSeen, groupNoticesSeen });
    expect(center.open).toBe(false);
    expect(center.isUnread(ids[0])).toBe(false);
    expect(runsSeen).toHaveBeenCalledOnce();
  });

  it('shows the caught-up list only with no notices and every entry dismissed', () => {
    expect(make(ids[0], [...ids]).center.empty).toBe(true);
    expect(make(ids[0], ids.slice(1)).center.empty).toBe(false);
    expect(make(ids[0], [...ids], { events: [{ id: 'e', icon: 'check', title: 't', detail: 'd', seen: true }] }).center.empty).toBe(false);
  });

  it('dismisses a changelog entry through the store', () => {
    const { center, store } = make();
    center.dismissChangelog(ids[3]);
    expect(store.dismissNotification).toHaveBeenCalledWith(ids[3]);
    expect(center.changelog.some((e) => e.id === ids[3])).toBe(false);
    expect(center.count).toBe(18);
  });
});
