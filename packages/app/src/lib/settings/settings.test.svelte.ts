import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { SETTINGS_KEY, SettingsStore, defaultSettings, type PersonalBest, type SettingsStorage } from './settings.svelte';

class MemoryStorage implements SettingsStorage {
  readonly writes: string[] = [];
  constructor(private value: string | null = null) {}
  getItem(key: string) {
    return key === SETTINGS_KEY ? this.value : null;
  }
  setItem(key: string, value: string) {
    expect(key).toBe(SETTINGS_KEY);
    this.writes.push(value);
    this.value = value;
  }
  stored() {
    return this.value === null ? null : JSON.parse(this.value);
  }
}

const broken: SettingsStorage = {
  getItem: () => {
    throw new DOMException('denied', 'SecurityError');
  },
  setItem: () => {
    throw new DOMException('full', 'QuotaExceededError');
  },
};

const storeWith = (stored: unknown) => {
  const storage = new MemoryStorage(typeof stored === 'string' ? stored : JSON.stringify(stored));
  return { storage, store: new SettingsStore({ storage }) };
};

describe('loading', () => {
  it.each([
    ['nothing stored', null],
    ['an empty text', ''],
    ['text that is not JSON', '{"shareStats":tru'],
    ['JSON null', 'null'],
    ['a list', '[1,2]'],
    ['a number', '42'],
  ])('%s gives every default', (_n, raw) => {
    const store = new SettingsStore({ storage: new MemoryStorage(raw) });
    expect(store.snapshot()).toEqual(defaultSettings());
    expect(store.historyCap).toBe(100);
    expect(store.panelWidth).toBe(540);
  });

  it('unreadable storage gives the defaults and changes still live for the page', () => {
    const store = new SettingsStore({ storage: broken });
    expect(store.snapshot()).toEqual(defaultSettings());
    expect(() => store.setShareStats(true)).not.toThrow();
    expect(() => store.markCelebrated('abcd1234')).not.toThrow();
    expect(store.shareStats).toBe(true);
    expect(store.hasCelebrated('abcd1234')).toBe(true);
  });

  it('an older record keeps its values and gets defaults for newer members', () => {
    const { store } = storeWith({ shareStats: true, panelWidth: 610, seenChangelogId: '2026-06-14-healer-capacity' });
    expect(store.shareStats).toBe(true);
    expect(store.panelWidth).toBe(610);
    expect(store.seenChangelogId).toBe('2026-06-14-healer-capacity');
    expect(store.anonymizeShared).toBe(true);
    expect(store.historyCap).toBe(100);
    expect(store.celebratedRuns).toEqual([]);
  });

  it('unknown members are carried but never written back', () => {
    const { store, storage } = storeWith({ tourSeen: true, futureThing: { a: 1 } });
    expect(store.unknownMembers).toEqual({ futureThing: { a: 1 } });
    store.resetTour();
    expect(storage.stored()).toEqual({ ...defaultSettings(), tourSeen: false });
    expect(Object.keys(storage.stored())).toEqual(Object.keys(defaultSettings()));
  });

  it('members of the wrong type fall back to their defaults', () => {
    const { store } = storeWith({
      shareStats: 'yes',
      anonymizeShared: 0,
      seenChangelogId: 17,
      panelWidth: '900px',
      historyCap: null,
      dismissedNotifications: 'a,b',
      journalHiddenSpells: { 1: true },
      celebratedRuns: 5,
      personalBests: [{ keyLevel: 10 }],
    });
    expect(store.snapshot()).toEqual(defaultSettings());
  });

  it('lists keep only items of their type and personal bests drop malformed entries', () => {
    const { store } = storeWith({
      dismissedNotifications: ['a', 3, null, 'b'],
      journalHiddenSpells: [1, '2', 3.5, null],
      celebratedRuns: ['h1', {}, 'h2'],
      personalBests: {
        'cm:161': { keyLevel: 12, stars: 2, timeMs: 1_700_000 },
        'cm:162': { keyLevel: 9, stars: 1 },
        'cm:163': null,
        'cm:164': { keyLevel: '12', stars: 2, timeMs: 1 },
        'map:1': 'best',
      },
    });
    expect(store.dismissedNotifications).toEqual(['a', 'b']);
    expect(store.journalHiddenSpells).toEqual([1, 3.5]);
    expect(store.celebratedRuns).toEqual(['h1', 'h2']);
    expect(store.personalBests).toEqual({
      'cm:161': { keyLevel: 12, stars: 2, timeMs: 1_700_000 },
      'cm:162': { keyLevel: 9, stars: 1, timeMs: 0 },
    });
  });

  it('a hostile "__proto__" member changes no prototype', () => {
    const { store } = storeWith('{"__proto__":{"shareStats":true},"personalBests":{"__proto__":{"keyLevel":99,"stars":3,"timeMs":1}}}');
    expect(store.shareStats).toBe(false);
    expect(Object.getPrototypeOf(store.personalBests)).toBe(Object.prototype);
    expect(store.recordPersonalBest('cm:1', { keyLevel: 2, stars: 0, timeMs: 0 })).toBe(true);
    expect(({} as Record<string, unknown>).keyLevel).toBeUndefined();
  });

  it('keeps the newest 300 of an over-long stored celebration list', () => {
    const runs = Array.from({ length: 305 }, (_, i) => `h${i}`);
    const { store } = storeWith({ celebratedRuns: runs });
    expect(store.celebratedRuns).toHaveLength(300);
    expect(store.celebratedRuns[0]).toBe('h5');
  });
});

describe('changes are written whole', () => {
  // method call, the members it changes
  const setters: [string, (s: SettingsStore) => void, Partial<ReturnType<typeof defaultSettings>>][] = [
    ['setShareStats', (s) => s.setShareStats(true), { shareStats: true, madeChoice: true }],
    ['setVerifiedCredit', (s) => s.setVerifiedCredit(true), { verifiedCredit: true, madeChoice: true }],
    ['setShareStats off', (s) => s.setShareStats(false), { madeChoice: true }],
    ['setAnonymize', (s) => s.setAnonymize(false), { anonymizeShared: false }],
    ['setPanelWidth', (s) => s.setPanelWidth(432), { panelWidth: 432 }],
    ['setCompactReplay', (s) => s.setCompactReplay(true), { compactReplay: true }],
    ['setReplayShowMisc', (s) => s.setReplayShowMisc(true), { replayShowMisc: true }],
    ['setCelebrationSound', (s) => s.setCelebrationSound(true), { celebrationSound: true }],
    ['setAutoOpenWipe', (s) => s.setAutoOpenWipe(true), { autoOpenWipe: true }],
    ['setLowResourceMode', (s) => s.setLowResourceMode(true), { lowResourceMode: true }],
    ['setJournalHiddenSpells', (s) => s.setJournalHiddenSpells([6788, 57723]), { journalHiddenSpells: [6788, 57723] }],
    ['markTourSeen', (s) => s.markTourSeen(), { tourSeen: true }],
    ['markChoiceMade', (s) => s.markChoiceMade(), { madeChoice: true }],
    ['dismissNotification', (s) => s.dismissNotification('2026-06-11-pet-attribution'), { dismissedNotifications: ['2026-06-11-pet-attribution'] }],
    ['markChangelogSeen', (s) => s.markChangelogSeen('2026-06-29-desktop-low-resource'), { seenChangelogId: '2026-06-29-desktop-low-resource' }],
    ['markCelebrated', (s) => s.markCelebrated('5431bf2d'), { celebratedRuns: ['5431bf2d'] }],
    ['recordPersonalBest', (s) => s.recordPersonalBest('cm:161', { keyLevel: 7, stars: 1, timeMs: 1 }), { personalBests: { 'cm:161': { keyLevel: 7, stars: 1, timeMs: 1 } } }],
  ];

  it.each(setters)('%s', (_n, change, expected) => {
    const storage = new MemoryStorage();
    const store = new SettingsStore({ storage });
    change(store);
    expect(storage.stored()).toEqual({ ...defaultSettings(), ...expected });
    // A new page reads back the same record.
    expect(new SettingsStore({ storage }).snapshot()).toEqual({ ...defaultSettings(), ...expected });
  });

  it.each([
    ['markChoiceMade', { madeChoice: true }, (s: SettingsStore) => s.markChoiceMade()],
    ['markTourSeen', { tourSeen: true }, (s: SettingsStore) => s.markTourSeen()],
    ['markChangelogSeen', { seenChangelogId: 'x' }, (s: SettingsStore) => s.markChangelogSeen('x')],
    ['dismissNotification', { dismissedNotifications: ['x'] }, (s: SettingsStore) => s.dismissNotification('x')],
    ['markCelebrated', { celebratedRuns: ['x'] }, (s: SettingsStore) => s.markCelebrated('x')],
  ])('%s writes nothing when nothing changes', (_n, stored, change) => {
    const { store, storage } = storeWith(stored);
    change(store);
    expect(storage.writes).toEqual([]);
  });

  it('markChangelogSeen takes the newest entry from its source, or null', () => {
    const storage = new MemoryStorage();
    const store = new SettingsStore({ storage, newestChangelogId: () => '2026-06-29-desktop-low-resource' });
    store.markChangelogSeen();
    expect(store.seenChangelogId).toBe('2026-06-29-desktop-low-resource');
    const bare = new SettingsStore({ storage: new MemoryStorage(JSON.stringify({ seenChangelogId: 'old' })) });
    bare.markChangelogSeen();
    expect(bare.seenChangelogId).toBeNull();
  });

  it('a failing write is ignored', () => {
    const storage = new MemoryStorage();
    storage.setItem = () => {
      throw new DOMException('full', 'QuotaExceededError');
    };
    const store = new SettingsStore({ storage });
    expect(() => store.setHistoryCap(50)).not.toThrow();
    expect(store.historyCap).toBe(50);
  });

  it('setJournalHiddenSpells stores a copy', () => {
    const store = new SettingsStore({ storage: null });
    const ids = [1, 2];
    store.setJournalHiddenSpells(ids);
    ids.push(3);
    expect(store.journalHiddenSpells).toEqual([1, 2]);
  });

  it.each([NaN, Infinity, '600' as unknown as number])('setPanelWidth ignores %s', (px) => {
    const { store, storage } = storeWith({ panelWidth: 480 });
    store.setPanelWidth(px);
    expect(store.panelWidth).toBe(480);
    expect(storage.writes).toEqual([]);
  });
});

describe('setHistoryCap bounds', () => {
  it.each([
    [3, 5],
    [5, 5],
    [2000, 2000],
    [2500, 2000],
    [7.6, 8],
    [7.4, 7],
    [-10, 5],
    [NaN, 100],
    [Infinity, 100],
    [-Infinity, 100],
    ['250', 100],
    [null, 100],
    [undefined, 100],
  ])('%s stores %s', (n, expected) => {
    const { store, storage } = storeWith({ historyCap: 40 });
    store.setHistoryCap(n as number);
    expect(store.historyCap).toBe(expected);
    expect(storage.stored().historyCap).toBe(expected);
  });
});

describe('celebrations', () => {
  it('the 301st celebrated run drops the oldest', () => {
    const store = new SettingsStore({ storage: null });
    for (let i = 0; i < 300; i++) store.markCelebrated(`h${i}`);
    store.markCelebrated('h0');
    expect(store.celebratedRuns).toHaveLength(300);
    store.markCelebrated('h300');
    expect(store.celebratedRuns).toHaveLength(300);
    expect(store.hasCelebrated('h0')).toBe(false);
    expect(store.hasCelebrated('h1')).toBe(true);
    expect(store.celebratedRuns.at(-1)).toBe('h300');
  });

  it('resets', () => {
    const { store, storage } = storeWith({ celebratedRuns: ['a'], personalBests: { 'cm:1': { keyLevel: 2, stars: 1, timeMs: 5 } } });
    store.resetCelebrations();
    store.resetPersonalBests();
    expect(storage.stored()).toEqual(defaultSettings());
  });
});

describe('personal bests', () => {
  const best = (keyLevel: number, stars: number, timeMs: number): PersonalBest => ({ keyLevel, stars, timeMs });

  it.each([
    ['the first best for a key', null, best(5, 0, 0), true],
    ['a higher key over a faster lower one', best(10, 3, 900_000), best(11, 1, 2_000_000), true],
    ['a lower key over a slower higher one', best(11, 1, 2_000_000), best(10, 3, 900_000), false],
    ['more chests at the same key', best(10, 1, 1_500_000), best(10, 2, 1_700_000), true],
    ['fewer chests at the same key', best(10, 2, 1_700_000), best(10, 1, 1_500_000), false],
    ['a faster time, same key and chests', best(10, 2, 1_700_000), best(10, 2, 1_650_000), true],
    ['a slower time, same key and chests', best(10, 2, 1_650_000), best(10, 2, 1_700_000), false],
    ['the same run again', best(10, 2, 1_700_000), best(10, 2, 1_700_000), false],
    ['an unknown new time', best(10, 2, 1_700_000), best(10, 2, 0), false],
    ['a known time over an unknown one', best(10, 2, 0), best(10, 2, 1_700_000), false],
  ])('%s', (_n, stored, candidate, better) => {
    const { store, storage } = storeWith(stored ? { personalBests: { 'cm:161': stored } } : {});
    expect(store.recordPersonalBest('cm:161', candidate)).toBe(better);
    expect(store.personalBests['cm:161']).toEqual(better ? candidate : stored);
    expect(storage.writes).toHaveLength(better ? 1 : 0);
  });

  it('keys are independent and inherited names are not bests', () => {
    const store = new SettingsStore({ storage: null });
    expect(store.recordPersonalBest('constructor', best(2, 0, 0))).toBe(true);
    expect(store.recordPersonalBest('name:Skyreach', best(2, 0, 0))).toBe(true);
    expect(store.recordPersonalBest('map:1209', best(3, 0, 0))).toBe(true);
    expect(Object.keys(store.personalBests)).toEqual(['constructor', 'name:Skyreach', 'map:1209']);
  });

  it('rejects a malformed best', () => {
    const store = new SettingsStore({ storage: null });
    expect(store.recordPersonalBest('cm:1', { keyLevel: 'x' } as unknown as PersonalBest)).toBe(false);
    expect(store.recordPersonalBest('__proto__', best(2, 0, 0))).toBe(false);
    expect(store.personalBests).toEqual({});
  });
});

// Effects only run when this file is compiled for the client (see client-environment.ts).
const effectsRun = (() => {
  let ran = false;
  $effect.root(() => {
    ran = true;
  })();
  return ran;
})();

describe('reactivity', () => {
  it.skipIf(!effectsRun)('views reading a field follow its changes (needs the client test environment)', () => {
    const store = new SettingsStore({ storage: null });
    const seen: unknown[] = [];
    const stop = $effect.root(() => {
      $effect(() => {
        seen.push([store.historyCap, store.celebratedRuns.length, Object.keys(store.personalBests).length, store.dismissedNotifications.length]);
      });
    });
    flushSync();
    store.setHistoryCap(3);
    flushSync();
    store.markCelebrated('a');
    flushSync();
    store.recordPersonalBest('cm:1', { keyLevel: 2, stars: 0, timeMs: 0 });
    flushSync();
    store.dismissNotification('n');
    flushSync();
    stop();
    expect(seen).toEqual([
      [100, 0, 0, 0],
      [5, 0, 0, 0],
      [5, 1, 0, 0],
      [5, 1, 1, 0],
      [5, 1, 1, 1],
    ]);
  });
});
