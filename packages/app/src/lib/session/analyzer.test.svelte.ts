import { gzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { fakeWorld, graphOf, logFile, makeReport, makeResult, settle } from '../testing/app-fakes';
import type { FromWorker, ToWorker } from '../workers/messages';
import { ParseWorkerClient } from '../workers/ParseWorkerClient';
import { ScriptedWorker as AnyWorker } from '../workers/fakes';
import { SpareParseWorker } from '../workers/spare';
import { RunAnalyzer } from './analyzer';

/** A worker driven by the test: it answers nothing by itself, and can fail as a real one does. */
class ScriptedWorker extends AnyWorker {
  finish(report = makeReport([makeResult({ dungeonName: 'Skyreach' })])) {
    this.emit({ type: 'summary', summary: { totalEvents: 10 } } as FromWorker);
    this.emit({ type: 'report', report });
    this.emit({ type: 'ready', totalEvents: 10 });
  }
}

function realWorkers() {
  const workers: ScriptedWorker[] = [];
  const w = fakeWorld();
  w.deps.createClient = () => {
    const worker = new ScriptedWorker();
    workers.push(worker);
    return new ParseWorkerClient(worker);
  };
  return { w, workers };
}

describe('run analyzer', () => {
  it('asks the main worker for a run\'s replay model only while it holds the log', async () => {
    const { w, workers } = realWorkers();
    const analyzer = new RunAnalyzer(w.deps);
    await expect(analyzer.replayModel(0)).resolves.toBeNull();
    const load = analyzer.load(logFile('a.txt'));
    workers[0].finish();
    await load;
    const asked = analyzer.replayModel(0);
    const request = workers[0].received.at(-1) as Extract<ToWorker, { type: 'getReplayModel' }>;
    expect(request).toMatchObject({ type: 'getReplayModel', runIndex: 0 });
    const data = { firstMs: 1, aurasByUnit: new Map([[3, [{ endMs: Infinity }]]]) };
    workers[0].emit({ type: 'replayModel', id: request.id, data } as FromWorker);
    await expect(asked).resolves.toBe(data);
    analyzer.unload();
    await expect(analyzer.replayModel(0)).resolves.toBeNull();
  });

  it.each([
    ['fails to load or crashes', (wk: ScriptedWorker) => wk.onerror?.({ message: 'boom', preventDefault() {} } as ErrorEvent), 'parse worker failed: boom'],
    ['sends a message that cannot be read', (wk: ScriptedWorker) => wk.onmessageerror?.({} as MessageEvent), 'parse worker sent a message that could not be read'],
  ])('replaces a main worker that %s with a fresh one for the next load', async (_name, kill, message) => {
    const { w, workers } = realWorkers();
    const analyzer = new RunAnalyzer(w.deps);
    const first = analyzer.load(logFile('a.txt'));
    kill(workers[0]);
    await expect(first).rejects.toThrow(message);
    const second = analyzer.load(logFile('b.txt'));
    expect(workers).toHaveLength(2);
    expect(workers[1].received.map((m) => m.type)).toEqual(['parse']);
    workers[1].finish();
    await expect(second).resolves.toMatchObject({ runs: [{ run: { dungeonName: 'Skyreach' } }] });
  });

  it('keeps a live main worker across loads, and a parse failure alone does not replace it', async () => {
    const { w, workers } = realWorkers();
    const analyzer = new RunAnalyzer(w.deps);
    const first = analyzer.load(logFile());
    workers[0].emit({ type: 'error', message: 'not a combat log' });
    await expect(first).rejects.toThrow('not a combat log');
    const second = analyzer.load(logFile());
    workers[0].finish();
    await second;
    expect(workers).toHaveLength(1);
  });

  it('gives every silent parse a worker of its own and ends it, however the parse ends', async () => {
    const { w, workers } = realWorkers();
    const analyzer = new RunAnalyzer(w.deps);
    const running: number[] = [];
    analyzer.onSilentChange((n) => running.push(n));
    const ok = analyzer.parseOnce(logFile());
    const bad = analyzer.parseOnce(logFile());
    workers[0].finish();
    workers[1].emit({ type: 'error', message: 'broken' });
    await expect(ok).resolves.toBeTruthy();
    await expect(bad).rejects.toThrow('broken');
    expect(workers.map((x) => x.terminated)).toEqual([true, true]);
    expect(running).toEqual([1, 2, 1, 0]);
  });

  it('starts a silent parse\'s worker before its file is there, and counts it as running only once the file is', async () => {
    const { w, workers } = realWorkers();
    const analyzer = new RunAnalyzer(w.deps);
    const running: number[] = [];
    analyzer.onSilentChange((n) => running.push(n));
    let arrive!: (file: Blob) => void;
    const parse = analyzer.parseOnce(new Promise<Blob>((ok) => (arrive = ok)));
    expect(workers).toHaveLength(1);
    await settle();
    expect(workers[0].received).toEqual([]);
    expect(running).toEqual([]);
    const file = logFile();
    arrive(file);
    await settle();
    expect(workers[0].received).toEqual([{ type: 'parse', payload: file }]);
    workers[0].finish();
    await expect(parse).resolves.toBeTruthy();
    expect(running).toEqual([1, 0]);
    expect(workers[0].terminated).toBe(true);
  });

  it('ends the early worker when the file never comes, with the file\'s failure', async () => {
    const { w, workers } = realWorkers();
    const analyzer = new RunAnalyzer(w.deps);
    const running: number[] = [];
    analyzer.onSilentChange((n) => running.push(n));
    await expect(analyzer.parseOnce(Promise.reject(new Error('no carved run 4')))).rejects.toThrow('no carved run 4');
    expect(workers.map((x) => [x.terminated, x.received.length])).toEqual([[true, 0]]);
    expect(running).toEqual([]);
  });

  describe('a parse begun before its file exists', () => {
    const parsesOf = (wk: ScriptedWorker) => wk.received.filter((m): m is Extract<ToWorker, { type: 'parse' }> => m.type === 'parse');
    const piecesOf = (text: string) => {
      const bytes = new TextEncoder().encode(text);
      const half = bytes.byteLength >> 1;
      return [bytes.slice(0, half).buffer, bytes.slice(half).buffer];
    };

    it('is taken over by the load of the file it was given: no second parse, the progress so far first, then the rest', async () => {
      const { w, workers } = realWorkers();
      const analyzer = new RunAnalyzer(w.deps);
      const file = logFile('sample.txt');
      const pieces = piecesOf(await file.text());
      const ahead = analyzer.parseAhead(pieces);
      expect(parsesOf(workers[0]).map((m) => m.payload)).toEqual([pieces]);
      let read = false;
      void ahead.read.then(() => (read = true));
      workers[0].emit({ type: 'progress', phase: 'read', ratio: 0.5 });
      workers[0].emit({ type: 'progress', phase: 'read', ratio: 1 });
      await settle();
      expect(read).toBe(false);
      workers[0].emit({ type: 'progress', phase: 'parse', ratio: 0 });
      await settle();
      expect(read).toBe(true);
      ahead.claim(file);
      const seen: string[] = [];
      const load = analyzer.load(file, { onProgress: (phase, ratio) => seen.push(`${phase} ${ratio}`) });
      workers[0].emit({ type: 'progress', phase: 'parse', ratio: 1 });
      workers[0].finish();
      await expect(load).resolves.toMatchObject({ runs: [{ run: { dungeonName: 'Skyreach' } }] });
      expect(seen).toEqual(['read 1', 'parse 0', 'parse 1']);
      expect(parsesOf(workers[0])).toHaveLength(1);
      // The worker holds the claimed file's log: its replay is asked of it.
      void analyzer.replayModel(0);
      expect(workers[0].received.at(-1)?.type).toBe('getReplayModel');
    });

    it.each<[string, (analyzer: RunAnalyzer, file: File, workers: ScriptedWorker[]) => void]>([
      ['another load went to the worker after it', (analyzer, _file, workers) => {
        void analyzer.load(logFile('dropped-in.txt')).catch(() => {});
        // The worker answers in order: the early parse, then the one after it.
        workers[0].finish();
        workers[0].finish();
      }],
      ['the worker was replaced after it', (analyzer, _file, workers) => {
        workers[0].onerror?.({ message: 'crashed', preventDefault() {} } as ErrorEvent);
      }],
    ])('is not taken over when %s: the load reads its file', async (_, between) => {
      const { w, workers } = realWorkers();
      const analyzer = new RunAnalyzer(w.deps);
      const file = logFile('sample.txt');
      const ahead = analyzer.parseAhead(piecesOf(await file.text()));
      between(analyzer, file, workers);
      ahead.claim(file);
      const load = analyzer.load(file);
      const worker = workers.at(-1)!;
      expect(parsesOf(worker).at(-1)?.payload).toBe(file);
      worker.finish();
      await expect(load).resolves.toBeTruthy();
    });

    it('a file of another size, or no claim at all, is read as any other', async () => {
      const { w, workers } = realWorkers();
      const analyzer = new RunAnalyzer(w.deps);
      const file = logFile('sample.txt');
      analyzer.parseAhead(piecesOf(`${await file.text()}more`)).claim(file);
      workers[0].finish();
      const other = logFile('other.txt');
      for (const f of [file, other]) {
        const load = analyzer.load(f);
        expect(parsesOf(workers[0]).at(-1)?.payload).toBe(f);
        workers[0].finish();
        await load;
      }
    });

    it.each([
      ['the size its trailer gives', '', 1],
      ['another size', 'more', 2],
    ])('begun on the gzip of a log, a file of %s takes it over, else is read as any other', async (_, extra, parses) => {
      const { w, workers } = realWorkers();
      const analyzer = new RunAnalyzer(w.deps);
      const file = logFile('saved.txt');
      const gzip = new Uint8Array(gzipSync(`${await file.text()}${extra}`)).buffer;
      analyzer.parseAhead({ gzip }).claim(file);
      expect(parsesOf(workers[0]).map((m) => m.payload)).toEqual([{ gzip }]);
      const load = analyzer.load(file);
      expect(parsesOf(workers[0])).toHaveLength(parses);
      for (let i = 0; i < parses; i++) workers[0].finish();
      await expect(load).resolves.toBeTruthy();
    });

    it('dropped, its discoveries go nowhere; one that fails still settles its read', async () => {
      const { w, workers } = realWorkers();
      const found: string[] = [];
      w.deps.discoveries = (runId) => found.push(runId);
      const analyzer = new RunAnalyzer(w.deps);
      analyzer.parseAhead(piecesOf('COMBAT_LOG_VERSION,22\n')).drop();
      workers[0].emit({ type: 'summary', summary: { totalEvents: 1 } } as FromWorker);
      workers[0].emit({ type: 'report', report: makeReport([makeResult()]) });
      workers[0].emit({ type: 'discovery', discoveries: [{ spellId: 1 }] } as unknown as FromWorker);
      workers[0].emit({ type: 'ready', totalEvents: 1 });
      await settle();
      expect(found).toEqual([]);
      expect(analyzer.heldClient()).toBeNull();
      const failing = analyzer.parseAhead(piecesOf('not a log'));
      workers[0].emit({ type: 'error', message: 'not a combat log' });
      await expect(failing.read).resolves.toBeUndefined();
    });
  });

  it('an unload ends the main worker once; a restore asks for the log again', async () => {
    const { w, workers } = realWorkers();
    const analyzer = new RunAnalyzer(w.deps);
    expect(analyzer.unload()).toEqual({ done: false, client: false, file: false });
    const file = logFile();
    const restored: Blob[] = [];
    analyzer.onRestore((f) => restored.push(f));
    const load = analyzer.load(file);
    workers[0].finish();
    await load;
    expect(analyzer.unload()).toEqual({ done: true, client: true, file: true });
    expect(workers[0].terminated).toBe(true);
    expect(analyzer.unload().done).toBe(false);
    expect(analyzer.restore()).toBe(true);
    expect(analyzer.restore()).toBe(false);
    expect(restored).toEqual([file]);
  });
});

/** The real deps' wiring of the spare: the main client takes it, or starts its own worker. */
function withSpare() {
  const { w, workers } = realWorkers();
  const spares: ScriptedWorker[] = [];
  const spare = new SpareParseWorker(() => {
    const worker = new ScriptedWorker();
    spares.push(worker);
    return worker;
  });
  w.deps.spare = spare;
  w.deps.createMainClient = () => {
    const taken = spare.take();
    return taken ? new ParseWorkerClient(taken) : w.deps.createClient();
  };
  return { w, workers, spares, spare, analyzer: new RunAnalyzer(w.deps) };
}

describe('a spare worker started ahead of the first load', () => {
  it('is taken by the main worker only: the first load parses on it, a silent parse at the same time on a worker of its own', async () => {
    const { workers, spares, spare, analyzer } = withSpare();
    analyzer.startSpare();
    analyzer.startSpare();
    expect(spares).toHaveLength(1);
    const silent = analyzer.parseOnce(new ArrayBuffer(8));
    await settle();
    expect(workers).toHaveLength(1);
    expect(spare.waiting).toBe(true);
    const load = analyzer.load(logFile('a.txt'));
    expect(spare.waiting).toBe(false);
    // The spare warmed up while it waited; the silent parse's own worker never does.
    expect(spares[0].received.map((m) => m.type)).toEqual(['warmUp', 'parse']);
    expect(workers[0].received.map((m) => m.type)).toEqual(['parse']);
    workers[0].finish();
    spares[0].finish();
    await expect(silent).resolves.toMatchObject({ runs: [{}] });
    await expect(load).resolves.toMatchObject({ runs: [{}] });
    expect(workers[0].terminated).toBe(true);
    // The main worker lives on: the next load stays on it and no new spare starts beside it.
    analyzer.startSpare();
    expect(spares).toHaveLength(1);
    const again = analyzer.load(logFile('b.txt'));
    expect(spares[0].received.map((m) => m.type)).toEqual(['warmUp', 'parse', 'parse']);
    spares[0].finish();
    await again;
    expect(workers).toHaveLength(1);
  });

  it('lays out for the last log loaded on the main worker: only a screen load that gave a report is kept', async () => {
    const { w, workers, spares, analyzer } = withSpare();
    const kept: number[] = [];
    let last = 0;
    w.deps.lastLogSize = { read: () => last, write: (n) => kept.push((last = n)) };
    analyzer.startSpare();
    expect(spares[0].received).toEqual([{ type: 'warmUp' }]);
    // A silent parse, and a screen load that fails, leave the size as it was.
    const silent = analyzer.parseOnce(new ArrayBuffer(8));
    await settle();
    const failed = analyzer.load(logFile('a.txt'));
    spares[0].emit({ type: 'error', message: 'not a combat log' });
    await expect(failed).rejects.toThrow('not a combat log');
    expect(kept).toEqual([]);
    const file = logFile('b.txt');
    const load = analyzer.load(file);
    spares[0].finish();
    await load;
    workers[0].finish();
    await silent;
    expect(kept).toEqual([file.size]);
    analyzer.unload();
    analyzer.startSpare();
    expect(spares[1].received).toEqual([{ type: 'warmUp', layoutBytes: file.size }]);
  });

  it('one that failed while waiting leaves the load to a fresh worker', async () => {
    const { workers, spares, analyzer } = withSpare();
    analyzer.startSpare();
    spares[0].onerror?.({ message: 'script error', preventDefault() {} } as ErrorEvent);
    expect(spares[0].terminated).toBe(true);
    const load = analyzer.load(logFile());
    expect(workers).toHaveLength(1);
    workers[0].finish();
    await expect(load).resolves.toMatchObject({ runs: [{ run: { dungeonName: 'Skyreach' } }] });
  });

  it('starts again once the main worker is gone (died or unloaded), and ends when asked', async () => {
    const { spares, analyzer } = withSpare();
    analyzer.startSpare();
    const first = analyzer.load(logFile('a.txt'));
    spares[0].onerror?.({ message: 'out of memory', preventDefault() {} } as ErrorEvent);
    await expect(first).rejects.toThrow('parse worker failed: out of memory');
    analyzer.startSpare();
    expect(spares).toHaveLength(2);
    analyzer.endSpare();
    expect(spares[1].terminated).toBe(true);
    analyzer.startSpare();
    const second = analyzer.load(logFile('b.txt'));
    spares[2].finish();
    await second;
    expect(analyzer.unload()).toMatchObject({ done: true });
    expect(spares[2].terminated).toBe(true);
    analyzer.startSpare();
    expect(spares).toHaveLength(4);
  });
});

describe('App after a worker failure', () => {
  it('shows the failure, then loads the next log on a fresh worker', async () => {
    const { w, workers } = realWorkers();
    const { app } = graphOf(w.deps);
    const first = app.openLog(logFile('a.txt'));
    await settle();
    workers[0].onerror?.({ message: 'out of memory', preventDefault() {} } as ErrorEvent);
    await first;
    expect(app.loadState).toBe('error');
    expect(app.errorText).toBe('parse worker failed: out of memory');

    const second = app.openLog(logFile('b.txt'));
    await settle();
    expect(workers).toHaveLength(2);
    workers[1].finish();
    await second;
    expect(app.loadState).toBe('ready');
    expect(app.errorText).toBeNull();
    expect(app.selectedRun?.run.dungeonName).toBe('Skyreach');
  });
});
