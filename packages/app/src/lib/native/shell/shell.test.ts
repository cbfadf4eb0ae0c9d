import { afterEach, describe, expect, it } from 'vitest';
import { FakeShell, installFakeShell, removeFakeShell } from '../fake-shell';
import * as core from './core';
import * as dialog from './dialog';
import * as event from './event';
import * as fs from './fs';

afterEach(() => removeFakeShell());

describe('core and event without the shell', () => {
  it('reject with a clear text', async () => {
    await expect(core.invoke('quit_app')).rejects.toBe('not running inside the desktop shell');
    await expect(event.listen('window-shown', () => {})).rejects.toBe('not running inside the desktop shell');
  });

  it('reject when the injected object is not a bridge', async () => {
    (globalThis as { window?: unknown }).window = { __QUELLMIR_INTERNALS__: { invoke: 'no' } };
    try {
      await expect(core.invoke('quit_app')).rejects.toBe('not running inside the desktop shell');
      await expect(event.listen('x', () => {})).rejects.toBe('not running inside the desktop shell');
    } finally {
      delete (globalThis as { window?: unknown }).window;
    }
  });

  it('a command that throws inside the bridge becomes a rejection', async () => {
    const shell = installFakeShell();
    shell.invoke = () => {
      throw 'bridge torn down';
    };
    await expect(core.invoke('stop_watching')).rejects.toBe('bridge torn down');
  });
});

describe('dialog.open', () => {
  it.each([
    ['a path', '/a', '/a'],
    ['a list, keeping its texts', ['/a', 7, '/b'], ['/a', '/b']],
    ['cancel', null, null],
    ['an object', { path: '/a' }, null],
  ])('answers %s', async (_n, answer, expected) => {
    installFakeShell().answer('plugin:dialog|open', answer);
    await expect(dialog.open({ multiple: true })).resolves.toEqual(expected);
  });
});

describe('fs wrappers', () => {
  const bytes = new Uint8Array([31, 139, 8, 0]);
  // call, command, arguments, body, answer, result
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>, unknown, unknown, unknown][] = [
    ['exists', () => fs.exists('/h/abc/meta.json'), 'plugin:fs|exists', { path: '/h/abc/meta.json' }, undefined, true, true],
    ['exists, non-boolean answer', () => fs.exists('/h'), 'plugin:fs|exists', { path: '/h' }, undefined, 'yes', false],
    ['mkdir', () => fs.mkdir('/h/abc', { recursive: true }), 'plugin:fs|mkdir', { path: '/h/abc', options: { recursive: true } }, undefined, null, undefined],
    ['mkdir plain', () => fs.mkdir('/h'), 'plugin:fs|mkdir', { path: '/h' }, undefined, null, undefined],
    ['readFile', () => fs.readFile('/h/abc/log.gz'), 'plugin:fs|read_file', { path: '/h/abc/log.gz' }, undefined, bytes.buffer, bytes],
    ['readTextFile', () => fs.readTextFile('/h/abc/meta.json'), 'plugin:fs|read_text_file', { path: '/h/abc/meta.json' }, undefined, '{"a":1}', '{"a":1}'],
    [
      'readTextFile as bytes',
      () => fs.readTextFile('/m'),
      'plugin:fs|read_text_file',
      { path: '/m' },
      undefined,
      new TextEncoder().encode('{"é":1}').buffer,
      '{"é":1}',
    ],
    ['writeFile', () => fs.writeFile('/h/abc/log.gz', bytes), 'plugin:fs|write_file', { path: '/h/abc/log.gz' }, bytes, null, undefined],
    ['writeTextFile', () => fs.writeTextFile('/h/m.json', '{}'), 'plugin:fs|write_text_file', { path: '/h/m.json', contents: '{}' }, undefined, null, undefined],
    ['remove', () => fs.remove('/h/abc', { recursive: true }), 'plugin:fs|remove', { path: '/h/abc', options: { recursive: true } }, undefined, null, undefined],
  ];

  it.each(cases)('%s', async (_n, run, cmd, args, body, answer, result) => {
    const shell = installFakeShell().answer(cmd, answer);
    await expect(run()).resolves.toEqual(result);
    expect(shell.calls).toEqual([{ cmd, args, body }]);
  });

  it('readDir keeps well-formed entries only', async () => {
    installFakeShell().answer('plugin:fs|read_dir', [
      { name: '0a1b2c3d', isDirectory: true, isFile: false, isSymlink: false },
      { name: 'stray.txt', isFile: true },
      { name: '', isDirectory: true },
      { isDirectory: true },
      null,
      'x',
    ]);
    await expect(fs.readDir('/h')).resolves.toEqual([
      { name: '0a1b2c3d', isDirectory: true, isFile: false, isSymlink: false },
      { name: 'stray.txt', isDirectory: false, isFile: true, isSymlink: false },
    ]);
  });

  it.each([
    ['readDir', () => fs.readDir('/h'), 'plugin:fs|read_dir', { entries: [] }],
    ['readFile', () => fs.readFile('/h'), 'plugin:fs|read_file', 'text'],
    ['readTextFile', () => fs.readTextFile('/h'), 'plugin:fs|read_text_file', 42],
  ])('%s rejects a malformed answer', async (_n, run, cmd, answer) => {
    installFakeShell().answer(cmd, answer);
    await expect(run()).rejects.toBe(`unexpected answer to ${cmd}`);
  });

  it('passes the scope error on', async () => {
    const shell: FakeShell = installFakeShell().reject('plugin:fs|write_text_file', 'forbidden path: /etc/passwd');
    await expect(fs.writeTextFile('/etc/passwd', 'x')).rejects.toBe('forbidden path: /etc/passwd');
    expect(shell.calls).toHaveLength(1);
  });
});
