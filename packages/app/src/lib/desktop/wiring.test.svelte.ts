import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { settle } from '../testing/app-fakes';
import { NativeBridge } from '../native/bridge';
import { installPlainWindow, removeFakeShell } from '../native/fake-shell';
import { WatchActions } from '../watch/actions';
import { HideShowHandler } from './hide-show';
import { carve, desktopWorld, warmShellModules } from './testing';
import { TrayPerfProbe } from './tray-perf.svelte';
import { DesktopWiring } from './wiring';
import { makeResult } from '../testing/app-fakes';

beforeAll(warmShellModules);
afterEach(() => removeFakeShell());

const EVENTS = ['window-hidden', 'window-shown', 'run-carved', 'backfill-complete'];

function wired(opts: { dir?: string | null; defaultDir?: unknown; debug?: unknown } = {}) {
  const w = desktopWorld();
  w.shell.answer('start_watching', null).answer('stop_watching', null).answer('set_low_resource_mode', null);
  w.shell.answer('is_debug_build', opts.debug ?? false);
  if (opts.defaultDir instanceof Error) w.shell.reject('default_log_dir', 'no folder');
  else w.shell.answer('default_log_dir', opts.defaultDir ?? null);
  if (opts.dir) w.status.setDir(opts.dir);
  const probe = new TrayPerfProbe();
  const actions = new WatchActions(w.status, NativeBridge, (t) => (w.app.statusText = t));
  const hideShow = new HideShowHandler({ analyzer: w.graph.analyzer, probe, settings: w.settings });
  const devPanel = { on: false };
  const wiring = new DesktopWiring({ bridge: NativeBridge, status: w.status, actions, intake: w.intake, hideShow, devPanel });
  return { ...w, wiring, probe, devPanel };
}

const starts = (w: ReturnType<typeof wired>) => w.shell.calls.filter((c) => c.cmd === 'start_watching').map((c) => c.args);

describe('desktop wiring', () => {
  it.each([
    ['the remembered folder', { dir: '/remembered', defaultDir: '/default' }, [{ dir: '/remembered' }]],
    ['the default folder', { defaultDir: 'C:\\WoW\\Logs' }, [{ dir: 'C:\\WoW\\Logs' }]],
    ['no folder at all', {}, []],
    ['a failing default lookup', { defaultDir: new Error() }, []],
  ])('watches %s at mount', async (_n, opts, expected) => {
    const w = wired(opts);
    await w.wiring.mount();
    expect(starts(w)).toEqual(expected);
    expect(w.status.watching).toBe(expected.length > 0);
    for (const e of EVENTS) expect(w.shell.listenerCount(e)).toBe(1);
  });

  it('ends everything on unmount', async () => {
    const w = wired({ dir: '/logs' });
    await w.wiring.mount();
    w.wiring.unmount();
    await settle();
    for (const e of EVENTS) expect(w.shell.listenerCount(e)).toBe(0);
    expect(w.shell.commands()).toContain('stop_watching');
    expect(w.status.watching).toBe(false);
  });

  it.each([
    [true, true],
    ['true', false],
  ])('is_debug_build answering %j switches the developer panel %s', async (debug, on) => {
    const w = wired({ debug });
    await w.wiring.mount();
    await settle();
    expect(w.devPanel.on).toBe(on);
  });

  it('routes the native events: a carved run is announced, backfill-complete ends the scan', async () => {
    const w = wired({ dir: '/logs' });
    await w.wiring.mount();
    expect(w.status.scanning).toBe(true);
    w.shell.emit('run-carved', carve(w, 1, [makeResult({ dungeonName: 'Old', completed: true })], { backfill: true }));
    w.shell.emit('run-carved', carve(w, 2, [makeResult({ dungeonName: 'New', completed: true })]));
    await settle();
    await w.intake.idle;
    w.shell.emit('backfill-complete', { count: 1 });
    await settle(60);
    expect(w.status.scanning).toBe(false);
    expect(w.status.runNotifications.map((n) => n.dungeon)).toEqual(['Old', 'New']);
    w.shell.emit('window-hidden', null);
    expect(w.probe.trayLog[0]).toMatch(/hidden \(unload in 60s\)$/);
    w.wiring.unmount();
  });

  it('sends the low-resource setting only inside the shell', async () => {
    const w = wired();
    w.wiring.syncLowResourceMode(true);
    await settle();
    expect(w.shell.calls.filter((c) => c.cmd === 'set_low_resource_mode').map((c) => c.args)).toEqual([{ enabled: true }]);
  });

  it('does nothing outside the shell', async () => {
    const w = wired({ dir: '/logs' });
    removeFakeShell();
    installPlainWindow();
    await w.wiring.mount();
    w.wiring.syncLowResourceMode(true);
    await settle();
    expect(w.shell.calls).toEqual([]);
    expect(w.status.watching).toBe(false);
  });
});
