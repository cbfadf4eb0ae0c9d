import { afterEach, describe, expect, it } from 'vitest';
import { NativeBridge } from '../native/bridge';
import { FakeShell, installFakeShell, removeFakeShell } from '../native/fake-shell';
import { WatchActions } from './actions';
import { watchView } from './view';
import { WATCH_DIR_KEY, WatchStatus, shortFolder, type DirStorage } from './watch-status.svelte';

class MemStorage implements DirStorage {
  readonly map = new Map<string, string>();
  failing = false;
  getItem(k: string) {
    if (this.failing) throw new Error('denied');
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    if (this.failing) throw new Error('quota');
    this.map.set(k, v);
  }
  removeItem(k: string) {
    if (this.failing) throw new Error('denied');
    this.map.delete(k);
  }
}

afterEach(() => removeFakeShell());

const notice = (hash: string) => ({ hash, dungeon: 'Skyreach', level: 7, result: 'timed' as const, stars: 2, durationMs: 1_000 });

describe('WatchStatus', () => {
  it.each([
    ['a stored folder', 'C:\\WoW\\Logs', 'C:\\WoW\\Logs'],
    ['an empty value', '', null],
    ['no value', undefined, null],
  ])('starts from %s', (_name, stored, expected) => {
    const s = new MemStorage();
    if (stored !== undefined) s.map.set(WATCH_DIR_KEY, stored);
    expect(new WatchStatus({ storage: s, available: true }).dir).toBe(expected);
  });

  it('survives unreadable and unwritable storage', () => {
    const s = new MemStorage();
    s.failing = true;
    const w = new WatchStatus({ storage: s, available: true });
    expect(w.dir).toBeNull();
    w.setDir('/logs');
    expect(w.dir).toBe('/logs');
  });

  it('remembers the folder and forgets it on empty or null', () => {
    const s = new MemStorage();
    const w = new WatchStatus({ storage: s, available: true });
    w.setDir('/games/wow/_retail_/Logs');
    expect(s.map.get(WATCH_DIR_KEY)).toBe('/games/wow/_retail_/Logs');
    w.setDir('');
    expect(w.dir).toBeNull();
    expect(s.map.has(WATCH_DIR_KEY)).toBe(false);
    w.setDir('/x');
    w.setDir(null);
    expect(s.map.has(WATCH_DIR_KEY)).toBe(false);
  });

  it('is available only inside the shell by default', () => {
    expect(new WatchStatus({ storage: null }).available).toBe(false);
    installFakeShell();
    expect(new WatchStatus({ storage: null }).available).toBe(true);
  });

  it('keeps the newest 12 run notices, one per hash, newest first', () => {
    let t = 0;
    const w = new WatchStatus({ storage: null, available: true, now: () => ++t });
    for (let i = 1; i <= 13; i++) w.addRun(notice(`h${i}`));
    expect(w.runNotifications).toHaveLength(12);
    expect(w.runNotifications[0].hash).toBe('h13');
    expect(w.runNotifications.some((r) => r.hash === 'h1')).toBe(false);
    w.markRunsSeen();
    w.addRun(notice('h5'));
    expect(w.runNotifications.filter((r) => r.hash === 'h5')).toHaveLength(1);
    expect(w.runNotifications[0]).toMatchObject({ hash: 'h5', seen: false, at: 14 });
    expect(w.unseenRunCount).toBe(1);
  });

  it('marks seen only when something is unseen, and dismisses by hash', () => {
    const w = new WatchStatus({ storage: null, available: true });
    w.addRun(notice('a'));
    w.addRun(notice('b'));
    w.markRunsSeen();
    const list = w.runNotifications;
    w.markRunsSeen();
    expect(w.runNotifications).toBe(list);
    expect(w.unseenRunCount).toBe(0);
    w.dismissRun('a');
    expect(w.runNotifications.map((r) => r.hash)).toEqual(['b']);
  });
});

describe('shortFolder', () => {
  it.each([
    ['C:\\Program Files\\World of Warcraft\\_retail_\\Logs', '_retail_\\Logs'],
    ['C:/Program Files/World of Warcraft/_retail_/Logs', '_retail_\\Logs'],
    ['C:/a//b\\', 'a\\b'],
    ['\\\\server\\share\\Logs', 'share\\Logs'],
    // A folder of this Linux desktop keeps its own separator.
    ['/home/me/Games/World of Warcraft/_retail_/Logs/', '_retail_/Logs'],
    ['/tmp/ux-watch/Logs', 'ux-watch/Logs'],
    ['/home/me/odd\\name/Logs', 'odd\\name/Logs'],
    ['Logs', 'Logs'],
    ['', 'none'],
    [null, 'none'],
  ])('%s → %s', (dir, shown) => expect(shortFolder(dir)).toBe(shown));
});

describe('watchView', () => {
  it.each([
    [false, false, 'idle', 'Click to watch your WoW Logs folder', 'off'],
    [false, true, 'idle', 'Click to watch your WoW Logs folder', 'off'],
    [true, true, 'scanning', 'Scanning your log…', 'on'],
    [true, false, 'live', 'Watching your WoW Logs folder — click for options', 'pulse'],
  ])('watching=%s scanning=%s reads %s', (watching, scanning, word, tooltip, dot) => {
    expect(watchView(watching, scanning)).toEqual({ word, tooltip, dot });
  });

  it.each([
    [true, false, 'Your WoW Logs folder is missing — click for options'],
    [true, true, 'Your WoW Logs folder is missing — click for options'],
    [false, false, 'Your WoW Logs folder is missing — click to choose one'],
  ])('a missing folder, watching=%s scanning=%s, never reads live', (watching, scanning, tooltip) => {
    expect(watchView(watching, scanning, true)).toEqual({ word: 'folder missing', tooltip, dot: 'off' });
  });
});

describe('watching actions', () => {
  function setup(storage = new MemStorage()) {
    const shell = installFakeShell(new FakeShell());
    const status = new WatchStatus({ storage, available: true });
    const texts: string[] = [];
    const actions = new WatchActions(status, NativeBridge, (t) => texts.push(t));
    return { shell, status, actions, texts, storage };
  }

  it('starts watching a folder and remembers it', async () => {
    const { shell, status, actions, storage } = setup();
    shell.answer('start_watching', null);
    await actions.watchFolder('/logs');
    expect(shell.calls).toEqual([{ cmd: 'start_watching', args: { dir: '/logs' }, body: undefined }]);
    expect(status.watching).toBe(true);
    expect(status.scanning).toBe(true);
    expect(storage.map.get(WATCH_DIR_KEY)).toBe('/logs');
  });

  it.each([
    ['a plain error string', 'not a directory: /nope', 'watch failed: not a directory: /nope', true],
    ['an Error', new Error('boom'), 'watch failed: boom', false],
  ])('a start failing with %s leaves the page not watching', async (_n, error, text, missing) => {
    const { shell, status, actions, texts, storage } = setup();
    shell.reject('start_watching', error);
    await actions.watchFolder('/nope');
    expect(status.watching).toBe(false);
    expect(status.scanning).toBe(false);
    expect(status.missing).toBe(missing);
    expect(texts).toEqual([text]);
    expect(storage.map.get(WATCH_DIR_KEY)).toBe('/nope');
  });

  it('the answer of a start overtaken by a later one is not the page’s', async () => {
    const { shell, status, actions, texts } = setup();
    let fail: (e: unknown) => void = () => {};
    shell.answer('start_watching', (args: Record<string, unknown> | undefined) =>
      (args as { dir: string }).dir === '/stalled' ? new Promise((_ok, no) => (fail = no)) : null,
    );
    const first = actions.watchFolder('/stalled');
    await actions.watchFolder('/logs');
    fail('not a directory: /stalled');
    await first;
    expect([status.dir, status.watching, status.missing]).toEqual(['/logs', true, false]);
    expect(texts).toEqual([]);
  });

  it('stops watching, even when the native call fails', async () => {
    const { shell, status, actions } = setup();
    shell.answer('start_watching', null).reject('stop_watching', 'gone');
    await actions.watchFolder('/logs');
    await actions.stopWatchingFolder();
    expect(shell.commands()).toEqual(['start_watching', 'stop_watching']);
    expect([status.watching, status.scanning]).toEqual([false, false]);
  });

  it('changing the folder opens the picker at the current folder; cancel changes nothing', async () => {
    const { shell, status, actions } = setup();
    status.setDir('/old');
    let answer: string | null = null;
    shell.answer('plugin:dialog|open', () => answer).answer('start_watching', null);
    await actions.changeWatchFolder();
    expect(shell.calls[0].args).toEqual({ options: { directory: true, multiple: false, defaultPath: '/old' } });
    expect(shell.commands()).toEqual(['plugin:dialog|open']);
    answer = '/old';
    await actions.changeWatchFolder();
    answer = '/old';
    await actions.changeWatchFolder();
    // Picking the same folder again restarts watching.
    expect(shell.commands().filter((c) => c === 'start_watching')).toHaveLength(2);
    expect(status.watching).toBe(true);
  });

  it.each([
    ['the first Logs folder found', ['/h/.wine/drive_c/WoW/_retail_/Logs', '/h/Games/battlenet/drive_c/WoW/_retail_/Logs'], '/h/.wine/drive_c/WoW/_retail_/Logs'],
    ['no folder when none is found', [], undefined],
    ['no folder when the search fails', new Error('unknown command'), undefined],
  ])('without a folder of its own the picker opens at %s', async (_n, found, start) => {
    const { shell, actions } = setup();
    if (found instanceof Error) shell.reject('log_dir_candidates', found.message);
    else shell.answer('log_dir_candidates', found);
    shell.answer('plugin:dialog|open', null);
    await actions.changeWatchFolder();
    expect(shell.calls.at(-1)!.args).toEqual({ options: { directory: true, multiple: false, ...(start ? { defaultPath: start } : {}) } });
  });
});

