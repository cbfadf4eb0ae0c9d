import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeWorld, graphOf, logFile, makeReport, makeResult, type FakeParse } from '../testing/app-fakes';
import type { FromWorker } from '../workers/messages';
import { ParseWorkerClient } from '../workers/ParseWorkerClient';
import { buildGraph } from '../app/root';
import { ScriptedWorker } from '../workers/fakes';
import { SpareParseWorker } from '../workers/spare';
import { HideShowHandler } from './hide-show';
import { TrayPerfProbe } from './tray-perf.svelte';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const flush = async () => {
  for (let i = 0; i < 30; i++) await Promise.resolve();
};

const runs = [makeResult({ dungeonName: 'Skyreach' }), makeResult({ dungeonName: 'Algeth' })];

function setup(opts: { hold?: boolean; createClient?: () => ParseWorkerClient } = {}) {
  const held: FakeParse[] = [];
  const world = fakeWorld({ onParse: (p) => (opts.hold ? held.push(p) : p.finish(makeReport(runs))) });
  if (opts.createClient) world.deps.createClient = opts.createClient;
  const { app, analyzer } = graphOf(world.deps);
  const probe = new TrayPerfProbe({
    pageNow: () => Date.now(),
    now: () => Date.now(),
    nextFrame: (cb) => void setTimeout(cb, 16),
    localTime: () => 't',
  });
  const settings = { lowResourceMode: false };
  const handler = new HideShowHandler({ analyzer, probe, settings, savedFiles: () => app.makeSavedFiles() });
  const log = () => probe.trayLog.map((l) => l.slice('t · '.length));
  return { world, app, probe, settings, handler, held, log };
}

async function loaded(s: ReturnType<typeof setup>) {
  await s.app.openLog(logFile());
  await flush();
  expect(s.app.loadState).toBe('ready');
}

describe('hide and show', () => {
  it('with nothing loaded the unload is skipped after 60 s', async () => {
    const s = setup();
    s.handler.handleWindowHidden();
    await vi.advanceTimersByTimeAsync(59_999);
    expect(s.log()).toEqual(['hidden (unload in 60s)']);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.log()[0]).toBe('unload skipped (client=false file=false)');
  });

  it('a show before the unload cancels it and records the restore', async () => {
    const s = setup();
    await loaded(s);
    s.handler.handleWindowHidden();
    await vi.advanceTimersByTimeAsync(10_000);
    s.handler.handleWindowShown();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(s.world.clients[0].terminated).toBe(false);
    expect(s.probe.restores).toHaveLength(1);
    expect(s.probe.restores[0].hiddenMs).toBe(10_000);
    expect(s.log()).toEqual(['shown', 'hidden (unload in 60s)']);
    expect(s.world.parses).toHaveLength(1);
  });

  it('a show without a hide adds a restore with no hidden time and parses nothing', async () => {
    const s = setup();
    await loaded(s);
    s.handler.handleWindowShown();
    await vi.advanceTimersByTimeAsync(100);
    expect(s.probe.restores.map((r) => r.hiddenMs)).toEqual([0]);
    expect(s.world.parses).toHaveLength(1);
  });

  it('unloads after the delay and re-parses on show, keeping the selected run', async () => {
    const s = setup();
    await loaded(s);
    s.app.selectedRunIndex = 0;
    s.handler.handleWindowHidden();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.world.clients[0].terminated).toBe(true);
    expect(s.handler.workerUnloaded).toBe(true);
    expect(s.log()[0]).toBe('worker terminated (memory freed)');
    // The views keep the report they have.
    expect(s.app.report?.runs).toHaveLength(2);
    s.handler.handleWindowShown();
    await flush();
    expect(s.log().slice(0, 2)).toEqual(['restoring (re-parse)', 'shown']);
    expect(s.world.clients).toHaveLength(2);
    expect(s.app.selectedRunIndex).toBe(0);
    expect(s.app.loadState).toBe('ready');
    // A second show re-parses nothing more.
    s.handler.handleWindowShown();
    await flush();
    expect(s.world.parses).toHaveLength(2);
    expect(s.world.history.saves).toHaveLength(2);
  });

  it.each([
    ['low-resource mode', { lowResourceMode: true }, undefined, 5_000, 'hidden (unload in 5s)'],
    ['an unload delay of 0', {}, 0, 0, 'hidden (unload in 0s)'],
  ])('%s unloads sooner', async (_n, settings, delay, after, line) => {
    const s = setup();
    await loaded(s);
    Object.assign(s.settings, settings);
    if (delay !== undefined) s.probe.trayUnloadDelayMs = delay;
    s.handler.handleWindowHidden();
    expect(s.log()[0]).toBe(line);
    if (after > 0) {
      await vi.advanceTimersByTimeAsync(after - 1);
      expect(s.world.clients[0].terminated).toBe(false);
    }
    await vi.advanceTimersByTimeAsync(1);
    expect(s.world.clients[0].terminated).toBe(true);
  });

  it('a saved run: its File is made on hide, the unload waits for it, and a show meanwhile keeps the worker', async () => {
    for (const showFirst of [false, true]) {
      const s = setup();
      s.world.history.seed('h1', 1, { report: makeReport(runs), fileName: 'saved.txt' });
      s.world.deps.runHash = () => 'h1';
      let unpacked!: (b: Uint8Array) => void;
      let unpacks = 0;
      s.world.deps.gunzip = () => (unpacks++, new Promise((ok) => (unpacked = ok)));
      await s.app.refreshHistory();
      await s.app.openFromHistory('h1');
      await flush();
      expect([s.app.replayEnabled, unpacks]).toEqual([true, 0]);
      s.handler.handleWindowHidden();
      await flush();
      expect(unpacks).toBe(1);
      await vi.advanceTimersByTimeAsync(60_000);
      // The File is still on its way: the worker is not given back yet.
      expect(s.world.clients[0].terminated).toBe(false);
      if (showFirst) s.handler.handleWindowShown();
      unpacked(new TextEncoder().encode('stored log'));
      await flush();
      expect([showFirst, s.world.clients[0].terminated, s.app.currentFile?.name]).toEqual([showFirst, !showFirst, 'saved.txt']);
      if (!showFirst) {
        s.handler.handleWindowShown();
        await flush();
        expect(s.world.parses).toHaveLength(2);
      }
    }
  });

  it('a second hide restarts the timer', async () => {
    const s = setup();
    await loaded(s);
    s.handler.handleWindowHidden();
    await vi.advanceTimersByTimeAsync(40_000);
    s.handler.handleWindowHidden();
    await vi.advanceTimersByTimeAsync(40_000);
    expect(s.world.clients[0].terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(s.world.clients[0].terminated).toBe(true);
  });
});

describe('unloading while a load runs', () => {
  function realClients() {
    const workers: ScriptedWorker[] = [];
    const s = setup({
      createClient: () => {
        const w = new ScriptedWorker();
        workers.push(w);
        return new ParseWorkerClient(w);
      },
    });
    const finish = (w: ScriptedWorker) => {
      w.emit({ type: 'summary', summary: { totalEvents: 20 } } as FromWorker);
      w.emit({ type: 'report', report: makeReport(runs) } as FromWorker);
      w.emit({ type: 'ready', totalEvents: 20 } as FromWorker);
    };
    return { ...s, workers, finish };
  }

  it('releases the running load and the one queued behind it, then recovers on show', async () => {
    const s = realClients();
    const first = s.app.openLog(logFile('first.txt'));
    const second = s.app.openLog(logFile('second.txt'));
    await flush();
    expect(s.workers).toHaveLength(1);
    s.handler.handleWindowHidden();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.workers[0].terminated).toBe(true);
    // The first load ends instead of waiting for ever; the queued one starts on a fresh worker.
    await first;
    await flush();
    expect(s.workers).toHaveLength(2);
    s.finish(s.workers[1]);
    await second;
    expect(s.app.loadState).toBe('ready');
    expect(s.app.currentFile?.name).toBe('second.txt');
    s.handler.handleWindowShown();
    await flush();
    // The queued load's worker is reused for the re-parse.
    expect(s.workers).toHaveLength(2);
    expect(s.workers[1].received.map((m) => m.type)).toEqual(['parse', 'parse']);
  });

  it('a load cut short before its report is loaded again in full on show', async () => {
    const s = realClients();
    const load = s.app.openLog(logFile('big.txt'));
    await flush();
    s.handler.handleWindowHidden();
    await vi.advanceTimersByTimeAsync(60_000);
    await load;
    expect(s.app.loadState).toBe('error');
    s.handler.handleWindowShown();
    await flush();
    expect(s.app.loadState).toBe('loading');
    expect(s.app.errorText).toBeNull();
    s.finish(s.workers[1]);
    await flush();
    expect(s.app.loadState).toBe('ready');
    expect(s.app.report?.runs).toHaveLength(2);
  });
});

describe('the spare parse worker in the tray', () => {
  it('ends on hide and starts again only once shown and idle; the unload texts stay the same', async () => {
    const spares: ScriptedWorker[] = [];
    const spare = new SpareParseWorker(() => {
      const w = new ScriptedWorker();
      spares.push(w);
      return w;
    });
    let idle: Array<() => void> = [];
    const world = fakeWorld();
    world.deps.spare = spare;
    world.deps.createMainClient = () => new ParseWorkerClient(spare.take() ?? new ScriptedWorker());
    world.deps.idleHost = {
      afterPaintIdle: (cb) => (idle.push(cb), () => (idle = idle.filter((f) => f !== cb))),
      hidden: () => false,
      onVisibilityChange: () => () => {},
    };
    const probe = new TrayPerfProbe({ pageNow: () => Date.now(), now: () => Date.now(), nextFrame: (cb) => void setTimeout(cb, 16), localTime: () => 't' });
    const graph = buildGraph(world.deps, { probe, settings: { autoOpenWipe: false, lowResourceMode: false, historyCap: 100 } });
    const hideShow = graph.desktop.hideShow;
    const log = () => probe.trayLog.map((l) => l.slice('t · '.length));
    const goIdle = () => idle.splice(0).forEach((cb) => cb());

    graph.spare.mount();
    goIdle();
    expect(spares).toHaveLength(1);
    hideShow.handleWindowHidden();
    expect(spares[0].terminated).toBe(true);
    goIdle();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(spares).toHaveLength(1);
    expect(log()).toEqual(['unload skipped (client=false file=false)', 'hidden (unload in 60s)']);

    hideShow.handleWindowShown();
    expect(spares).toHaveLength(1);
    goIdle();
    expect(spares).toHaveLength(2);
    const load = graph.app.openLog(logFile());
    await flush();
    // Each spare asked for its warm-up when it started; the one in the tray was ended with it.
    expect(spares[1].received.map((m) => m.type)).toEqual(['warmUp', 'parse']);
    spares[1].emit({ type: 'summary', summary: { totalEvents: 20 } } as FromWorker);
    spares[1].emit({ type: 'report', report: makeReport(runs) } as FromWorker);
    spares[1].emit({ type: 'ready', totalEvents: 20 } as FromWorker);
    await load;
    expect(graph.app.loadState).toBe('ready');
    hideShow.handleWindowHidden();
    // The taken spare is the main worker now: only the unload ends it.
    expect(spares[1].terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(spares[1].terminated).toBe(true);
    expect(log().slice(0, 2)).toEqual(['worker terminated (memory freed)', 'hidden (unload in 60s)']);
    expect(world.clients).toHaveLength(0);
  });
});
