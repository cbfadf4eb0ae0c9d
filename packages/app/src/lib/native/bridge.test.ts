import { afterEach, describe, expect, it, vi } from 'vitest';
import * as bridge from './bridge';
import { FakeShell, installFakeShell, installPlainWindow, removeFakeShell } from './fake-shell';
import type { RunCarvedPayload } from './types';

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

const flush = () => new Promise((r) => setTimeout(r, 0));

const RUN: RunCarvedPayload = {
  id: 3,
  fileName: 'WoWCombatLog-061524_201011.txt',
  lines: 120814,
  kind: 'mplus',
  backfill: false,
  dungeon: 'Skyreach',
  level: 7,
  bossName: null,
  success: true,
  durationMs: 1_712_000,
};

describe('outside the desktop shell', () => {
  const neutral: [string, () => Promise<unknown>, unknown][] = [
    ['defaultLogDir', () => bridge.defaultLogDir(), null],
    ['logDirCandidates', () => bridge.logDirCandidates(), []],
    ['defaultHistoryDir', () => bridge.defaultHistoryDir(), null],
    ['isDebugBuild', () => bridge.isDebugBuild(), false],
    ['startWatching', () => bridge.startWatching('/logs'), undefined],
    ['stopWatching', () => bridge.stopWatching(), undefined],
    ['setLowResourceMode', () => bridge.setLowResourceMode(true), undefined],
    ['quitApp', () => bridge.quitApp(), undefined],
    ['allowHistoryDir', () => bridge.allowHistoryDir('/h'), undefined],
    ['pickLogFolder', () => bridge.pickLogFolder('/logs'), null],
    ['openExternal', () => bridge.openExternal('https://example.org/'), undefined],
    ['notifyDesktop', () => bridge.notifyDesktop('t', 'b'), undefined],
  ];

  for (const [where, setup] of [
    ['with no window at all', () => {}],
    ['in a plain browser window', installPlainWindow],
  ] as const) {
    describe(where, () => {
      it('is not the desktop', () => {
        setup();
        expect(bridge.isDesktop()).toBe(false);
      });

      it.each(neutral)('%s answers its neutral value', async (_name, run, expected) => {
        setup();
        await expect(run()).resolves.toEqual(expected);
      });

      it('subscriptions answer a function that does nothing', async () => {
        setup();
        for (const sub of [bridge.onRunCarved, bridge.onBackfillComplete, bridge.onWatchFolder, bridge.onWindowHidden, bridge.onWindowShown]) {
          const off = await sub(() => {});
          expect(typeof off).toBe('function');
          expect(() => off()).not.toThrow();
        }
      });

      it('installs no link routing', () => {
        setup();
        const doc = { addEventListener: vi.fn() } as unknown as Document;
        const off = bridge.routeExternalLinks(doc);
        expect(doc.addEventListener).not.toHaveBeenCalled();
        expect(() => off()).not.toThrow();
      });

      it('the shell-only calls reject with a clear text', async () => {
        setup();
        await expect(bridge.takeCarvedRun(1)).rejects.toBe('not running inside the desktop shell');
        await expect(bridge.oauthCapture('https://id/authorize')).rejects.toBe('not running inside the desktop shell');
      });
    });
  }
});

describe('command wrappers inside the shell', () => {
  // wrapper, expected command and arguments, answer, expected result
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>, unknown, unknown][] = [
    ['defaultLogDir', () => bridge.defaultLogDir(), 'default_log_dir', {}, 'C:/WoW/_retail_/Logs', 'C:/WoW/_retail_/Logs'],
    ['defaultLogDir none found', () => bridge.defaultLogDir(), 'default_log_dir', {}, null, null],
    ['logDirCandidates', () => bridge.logDirCandidates(), 'log_dir_candidates', {}, ['/h/.wine/a/Logs', '/h/Games/b/Logs'], ['/h/.wine/a/Logs', '/h/Games/b/Logs']],
    // Only folder texts reach the dialog, and only as many as it shows.
    ['logDirCandidates of the wrong shape', () => bridge.logDirCandidates(), 'log_dir_candidates', {}, { dir: '/x' }, []],
    ['logDirCandidates with non-texts', () => bridge.logDirCandidates(), 'log_dir_candidates', {}, ['/a', 7, null, '', '/b'], ['/a', '/b']],
    ['logDirCandidates, too many', () => bridge.logDirCandidates(), 'log_dir_candidates', {}, Array.from({ length: 500 }, (_, i) => `/d${i}`), Array.from({ length: 32 }, (_, i) => `/d${i}`)],
    ['defaultHistoryDir', () => bridge.defaultHistoryDir(), 'default_history_dir', {}, '/data/history', '/data/history'],
    ['allowHistoryDir', () => bridge.allowHistoryDir('/data/h2'), 'allow_history_dir', { dir: '/data/h2' }, null, undefined],
    ['isDebugBuild', () => bridge.isDebugBuild(), 'is_debug_build', {}, true, true],
    ['startWatching', () => bridge.startWatching('/logs'), 'start_watching', { dir: '/logs' }, null, undefined],
    ['stopWatching', () => bridge.stopWatching(), 'stop_watching', {}, null, undefined],
    ['setLowResourceMode', () => bridge.setLowResourceMode(false), 'set_low_resource_mode', { enabled: false }, null, undefined],
    ['quitApp', () => bridge.quitApp(), 'quit_app', {}, null, undefined],
    [
      'oauthCapture',
      () => bridge.oauthCapture('https://id.example/authorize?x=1'),
      'oauth_capture',
      { authorizeUrl: 'https://id.example/authorize?x=1' },
      { code: 'c0de', state: 's1', error: null },
      { code: 'c0de', state: 's1', error: null },
    ],
  ];

  it.each(cases)('%s calls its command and answers', async (_n, run, cmd, args, answer, expected) => {
    const shell = installFakeShell().answer(cmd, answer);
    expect(bridge.isDesktop()).toBe(true);
    await expect(run()).resolves.toEqual(expected);
    expect(shell.calls).toEqual([{ cmd, args, body: undefined }]);
  });

  const passing: [string, () => Promise<unknown>, string, string][] = [
    ['defaultLogDir', () => bridge.defaultLogDir(), 'default_log_dir', 'local data folder unavailable'],
    ['startWatching', () => bridge.startWatching('/nope'), 'start_watching', 'not a directory: /nope'],
    ['stopWatching', () => bridge.stopWatching(), 'stop_watching', 'watcher busy'],
    ['allowHistoryDir', () => bridge.allowHistoryDir('/etc'), 'allow_history_dir', 'folder outside the application data: /etc'],
    ['setLowResourceMode', () => bridge.setLowResourceMode(true), 'set_low_resource_mode', 'set_low_resource_mode: bad enabled'],
    ['quitApp', () => bridge.quitApp(), 'quit_app', 'exit refused'],
    ['takeCarvedRun', () => bridge.takeCarvedRun(7), 'take_carved_run', 'no carved run 7'],
    ['takeCarvedRunCopies', () => bridge.takeCarvedRunCopies(7, 3), 'take_carved_run', 'no carved run 7'],
    ['oauthCapture', () => bridge.oauthCapture('https://x'), 'oauth_capture', 'sign-in timed out'],
  ];

  it.each(passing)('%s passes the native error string on unchanged', async (_n, run, cmd, error) => {
    installFakeShell().reject(cmd, error);
    await expect(run()).rejects.toBe(error);
  });

  it.each([
    ['a rejection', (s: FakeShell) => s.reject('default_history_dir', 'scope error')],
    ['a non-text answer', (s: FakeShell) => s.answer('default_history_dir', { path: '/x' })],
    ['an empty path', (s: FakeShell) => s.answer('default_history_dir', '')],
  ])('defaultHistoryDir never rejects: %s answers null', async (_n, arrange) => {
    arrange(installFakeShell());
    await expect(bridge.defaultHistoryDir()).resolves.toBeNull();
  });

  it.each([
    ['true', true, true],
    ['false', false, false],
    ['the text "true"', 'true', false],
    ['1', 1, false],
    ['null', null, false],
    ['an object', { debug: true }, false],
  ])('isDebugBuild answering %s gives %s', async (_n, answer, expected) => {
    installFakeShell().answer('is_debug_build', answer);
    await expect(bridge.isDebugBuild()).resolves.toBe(expected);
  });

  it('logDirCandidates turns an error into no folders', async () => {
    installFakeShell().reject('log_dir_candidates', 'unknown command log_dir_candidates');
    await expect(bridge.logDirCandidates()).resolves.toEqual([]);
  });

  it('isDebugBuild turns an error into false', async () => {
    installFakeShell().reject('is_debug_build', 'unknown command is_debug_build');
    await expect(bridge.isDebugBuild()).resolves.toBe(false);
  });

  it('takeCarvedRun wraps the raw answer as bytes', async () => {
    const text = new TextEncoder().encode('COMBAT_LOG_VERSION,22\nCHALLENGE_MODE_START,...\n');
    const shell = installFakeShell().answer('take_carved_run', text.buffer);
    const bytes = await bridge.takeCarvedRun(12);
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(new TextDecoder().decode(bytes)).toBe('COMBAT_LOG_VERSION,22\nCHALLENGE_MODE_START,...\n');
    expect(shell.calls[0]).toEqual({ cmd: 'take_carved_run', args: { id: 12 }, body: undefined });
  });

  it.each([
    ['a whole buffer, kept as the first copy', (b: Uint8Array): ArrayBuffer | Uint8Array => b.slice().buffer],
    ['a view into a larger buffer', (b: Uint8Array): ArrayBuffer | Uint8Array => { const v = new Uint8Array(b.byteLength + 3); v.set(b, 2); return v.subarray(2, 2 + b.byteLength); }],
  ])('takeCarvedRunCopies takes the run as one answer, %s, and copies it itself: each copy whole and its own', async (_n, answer) => {
    // Several slices, so the copy's seams are crossed.
    const text = 'COMBAT_LOG_VERSION,22\n'.repeat(Math.ceil((bridge.COPY_SLICE_BYTES * 2.5) / 22));
    const bytes = new TextEncoder().encode(text);
    const shell = installFakeShell().answer('take_carved_run', answer(bytes));
    const copies = await bridge.takeCarvedRunCopies(12, 3);
    expect(shell.calls).toEqual([{ cmd: 'take_carved_run', args: { id: 12 }, body: undefined }]);
    expect(copies.map((c) => c.byteLength)).toEqual(Array(3).fill(bytes.byteLength));
    for (const c of copies) expect(Buffer.from(c.buffer).equals(Buffer.from(bytes.buffer))).toBe(true);
    expect(new Set(copies.map((c) => c.buffer)).size).toBe(3);
    expect(copies.every((c) => c.byteOffset === 0 && c.byteLength === c.buffer.byteLength)).toBe(true);
  });

  it('takeCarvedRunCopies answers between its slices: a timer set meanwhile runs before it ends', async () => {
    installFakeShell().answer('take_carved_run', new Uint8Array(bridge.COPY_SLICE_BYTES * 3).buffer);
    let ticked = false;
    const taking = bridge.takeCarvedRunCopies(1, 3).then(() => ticked);
    setTimeout(() => (ticked = true), 0);
    await expect(taking).resolves.toBe(true);
  });

  it.each([
    ['a list of buffers', () => [new ArrayBuffer(4), new ArrayBuffer(4), new ArrayBuffer(4)]],
    ['a text', () => 'COMBAT_LOG_VERSION'],
  ])('takeCarvedRunCopies rejects %s', async (_n, answer) => {
    installFakeShell().answer('take_carved_run', answer());
    await expect(bridge.takeCarvedRunCopies(1, 3)).rejects.toBe('unexpected answer to take_carved_run');
  });

  it('takeCarvedRun keeps only the viewed window of a byte view', async () => {
    const backing = new Uint8Array([9, 9, 1, 2, 3, 9]);
    installFakeShell().answer('take_carved_run', backing.subarray(2, 5));
    expect([...(await bridge.takeCarvedRun(1))]).toEqual([1, 2, 3]);
  });

  it.each([
    ['a JSON text', 'COMBAT_LOG_VERSION'],
    ['null', null],
    ['a number list', [1, 2, 3]],
  ])('takeCarvedRun rejects %s as an answer', async (_n, answer) => {
    installFakeShell().answer('take_carved_run', answer);
    await expect(bridge.takeCarvedRun(1)).rejects.toBe('unexpected answer to take_carved_run');
  });

  it('oauthCapture keeps only the three text keys and rejects a non-object', async () => {
    const shell = installFakeShell().answer('oauth_capture', { code: 5, state: 'st', error: 'denied', extra: 'x' });
    await expect(bridge.oauthCapture('u')).resolves.toEqual({ code: null, state: 'st', error: 'denied' });
    shell.answer('oauth_capture', 'code=1');
    await expect(bridge.oauthCapture('u')).rejects.toBe('unexpected answer to oauth_capture');
  });
});

describe('event subscriptions', () => {
  it('run-carved hands over the whole payload until unsubscribed', async () => {
    const shell = installFakeShell();
    const seen: RunCarvedPayload[] = [];
    const off = await bridge.onRunCarved((p) => seen.push(p));
    shell.emit('run-carved', RUN);
    off();
    off();
    shell.emit('run-carved', { ...RUN, id: 4 });
    expect(seen).toEqual([RUN]);
    expect(shell.listenerCount('run-carved')).toBe(0);
  });

  it.each([
    ['null', null],
    ['a text', 'run'],
    ['a missing id', { ...RUN, id: undefined }],
    ['a negative id', { ...RUN, id: -1 }],
    ['a fractional id', { ...RUN, id: 1.5 }],
    ['a text id', { ...RUN, id: '3' }],
  ])('run-carved drops a payload with %s', async (_n, payload) => {
    const shell = installFakeShell();
    const cb = vi.fn();
    await bridge.onRunCarved(cb);
    shell.emit('run-carved', payload);
    expect(cb).not.toHaveBeenCalled();
  });

  it.each([
    [{ count: 4 }, 4],
    [{ count: 0 }, 0],
    [{}, 0],
    [null, 0],
    [{ count: '4' }, 0],
    [{ count: -2 }, 0],
  ])('backfill-complete %j gives the count %d', async (payload, count) => {
    const shell = installFakeShell();
    const cb = vi.fn();
    await bridge.onBackfillComplete(cb);
    shell.emit('backfill-complete', payload);
    expect(cb).toHaveBeenCalledExactlyOnceWith(count);
  });

  it('watch-folder tells whether the folder is missing; anything else is dropped', async () => {
    const shell = installFakeShell();
    const cb = vi.fn();
    await bridge.onWatchFolder(cb);
    for (const p of [{ missing: true }, { missing: 'yes' }, null, {}, { missing: false }]) shell.emit('watch-folder', p);
    expect(cb.mock.calls).toEqual([[true], [false]]);
  });

  it.each([
    ['window-hidden', bridge.onWindowHidden],
    ['window-shown', bridge.onWindowShown],
  ])('%s calls back with nothing', async (name, sub) => {
    const shell = installFakeShell();
    const cb = vi.fn();
    const off = await sub(cb);
    shell.emit(name, { label: 'main' });
    shell.emit('run-carved', RUN);
    expect(cb).toHaveBeenCalledExactlyOnceWith();
    off();
    shell.emit(name, null);
    expect(cb).toHaveBeenCalledTimes(1);
  });

  it('a failing subscription passes the error on', async () => {
    const shell = installFakeShell();
    shell.listen = () => Promise.reject('event plugin unavailable');
    await expect(bridge.onWindowShown(() => {})).rejects.toBe('event plugin unavailable');
  });
});

describe('folder picker', () => {
  it('asks for one folder at the default path and answers it', async () => {
    const shell = installFakeShell().answer('plugin:dialog|open', '/home/me/Logs');
    await expect(bridge.pickLogFolder('/games/wow/Logs')).resolves.toBe('/home/me/Logs');
    expect(shell.calls[0].args).toEqual({
      options: { directory: true, multiple: false, defaultPath: '/games/wow/Logs' },
    });
  });

  it.each([undefined, null, ''])('leaves the default path out when it is %j', async (dflt) => {
    const shell = installFakeShell().answer('plugin:dialog|open', null);
    await bridge.pickLogFolder(dflt);
    expect(shell.calls[0].args).toEqual({ options: { directory: true, multiple: false } });
  });

  it.each([
    ['cancel', null],
    ['an empty path', ''],
    ['a list', ['/a', '/b']],
    ['a number', 3],
  ])('answers null for %s', async (_n, answer) => {
    installFakeShell().answer('plugin:dialog|open', answer);
    await expect(bridge.pickLogFolder()).resolves.toBeNull();
  });

  it('passes a picker error on', async () => {
    installFakeShell().reject('plugin:dialog|open', 'dialog.open not allowed');
    await expect(bridge.pickLogFolder()).rejects.toBe('dialog.open not allowed');
  });
});

describe('openExternal', () => {
  it('asks the URL opener to open the link', async () => {
    const shell = installFakeShell().answer('plugin:opener|open_url', null);
    await bridge.openExternal('https://www.example.org/spell=1');
    expect(shell.calls).toEqual([
      { cmd: 'plugin:opener|open_url', args: { url: 'https://www.example.org/spell=1' }, body: undefined },
    ]);
  });

  it('warns instead of rejecting when the opener fails', async () => {
    installFakeShell().reject('plugin:opener|open_url', 'url not allowed by scope');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(bridge.openExternal('ftp://x')).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledExactlyOnceWith('openExternal failed for', 'ftp://x', 'url not allowed by scope');
  });
});

describe('notifyDesktop', () => {
  const GRANTED = 'plugin:notification|is_permission_granted';
  const REQUEST = 'plugin:notification|request_permission';
  const NOTIFY = 'plugin:notification|notify';

  it.each([
    ['already permitted', true, null, [GRANTED, NOTIFY]],
    ['granted on request', false, 'granted', [GRANTED, REQUEST, NOTIFY]],
    ['denied on request', false, 'denied', [GRANTED, REQUEST]],
    ['an odd answer to the request', false, 'yes', [GRANTED, REQUEST]],
    ['an odd permission answer', 'true', 'denied', [GRANTED, REQUEST]],
  ])('%s', async (_n, granted, request, commands) => {
    const shell = installFakeShell().answer(GRANTED, granted).answer(REQUEST, request).answer(NOTIFY, null);
    await bridge.notifyDesktop('Quellmir — new run', 'Skyreach +7 — Timed ★★');
    expect(shell.commands()).toEqual(commands);
    if (commands.includes(NOTIFY)) {
      expect(shell.calls.at(-1)?.args).toEqual({
        options: { title: 'Quellmir — new run', body: 'Skyreach +7 — Timed ★★' },
      });
    }
  });

  it.each([
    ['the permission query', (s: FakeShell) => s.reject(GRANTED, 'no daemon')],
    ['the request', (s: FakeShell) => s.answer(GRANTED, false).reject(REQUEST, 'no daemon')],
    ['the notice itself', (s: FakeShell) => s.answer(GRANTED, true).reject(NOTIFY, 'no daemon')],
  ])('swallows a failure of %s', async (_n, arrange) => {
    arrange(installFakeShell());
    await expect(bridge.notifyDesktop('t', 'b')).resolves.toBeUndefined();
  });
});

describe('routeExternalLinks wiring', () => {
  it('captures clicks on the document, cancels web links and hands them to the opener', async () => {
    const shell = installFakeShell().answer('plugin:opener|open_url', null);
    const listeners: [string, EventListener, unknown][] = [];
    const doc = {
      baseURI: 'quellmir://localhost/',
      defaultView: { location: { origin: 'quellmir://localhost' } },
      addEventListener: (t: string, l: EventListener, o: unknown) => listeners.push([t, l, o]),
      removeEventListener: vi.fn(),
    } as unknown as Document;
    const off = bridge.routeExternalLinks(doc);
    expect(listeners.map(([t, , o]) => [t, o])).toEqual([['click', true]]);

    const link = { href: 'https://www.example.org/x', closest: () => link };
    const click = { defaultPrevented: false, button: 0, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, target: link, preventDefault: vi.fn() };
    listeners[0][1](click as unknown as Event);
    expect(click.preventDefault).toHaveBeenCalledOnce();
    await flush();
    expect(shell.calls).toEqual([{ cmd: 'plugin:opener|open_url', args: { url: 'https://www.example.org/x' }, body: undefined }]);

    off();
    expect(doc.removeEventListener).toHaveBeenCalledWith('click', listeners[0][1], true);
  });
});
