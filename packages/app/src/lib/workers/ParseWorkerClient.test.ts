import { describe, expect, it, vi } from 'vitest';
import { createRegistry, type AnalyticDefinition } from '../analysis/analytics';
import { AnalyticsRegistry } from '../analysis/analytics/registry';
import { EMBEDDED_MECHANICS } from '../analysis/mechanics';
import { CORE_MISSING, coreAvailable, loadCore, log, units } from '../analysis/testing';
import type { FromWorker, ToWorker } from './messages';
import { defaultExtensions } from './parse/extensions';
import { ParseWorker } from './parse/handler';
import type { CoreExports, WorkerDeps } from './parse/pipeline';
import { ParseWorkerClient, TERMINATED, type WorkerLike } from './ParseWorkerClient';

const hasCore = coreAvailable();
if (!hasCore) console.warn(`skipping in-process worker tests: ${CORE_MISSING}`);

const tick = () => new Promise<void>((ok) => setTimeout(ok, 0));

/** A worker whose other side the test drives by hand. */
class ScriptedWorker implements WorkerLike {
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: ErrorEvent) => void) | null = null;
  onmessageerror: ((e: MessageEvent) => void) | null = null;
  readonly received: Array<{ message: ToWorker; transfer?: Transferable[] }> = [];
  terminated = false;
  postMessage(message: ToWorker, transfer?: Transferable[]): void {
    this.received.push({ message, transfer });
  }
  terminate(): void {
    this.terminated = true;
  }
  emit(data: FromWorker | Record<string, unknown>): void {
    this.onmessage?.({ data } as MessageEvent);
  }
  lastId(): number {
    return (this.received.at(-1)!.message as { id: number }).id;
  }
}

/** The real worker code on this thread, with messages cloned and delivered as separate tasks. */
class InProcessWorker implements WorkerLike {
  onmessage: ((e: MessageEvent) => void) | null = null;
  readonly worker: ParseWorker;
  terminated = false;
  constructor(deps: Partial<WorkerDeps> = {}) {
    this.worker = new ParseWorker(
      {
        loadCore: async () => (await loadCore()) as unknown as CoreExports,
        loadBundle: async () => EMBEDDED_MECHANICS,
        registry: createRegistry(),
        extensions: defaultExtensions,
        ...deps,
      },
      (m) => {
        const data = structuredClone(m);
        setTimeout(() => !this.terminated && this.onmessage?.({ data } as MessageEvent), 0);
      },
    );
  }
  postMessage(message: ToWorker, transfer: Transferable[] = []): void {
    const data = structuredClone(message, { transfer });
    setTimeout(() => !this.terminated && void this.worker.handle(data), 0);
  }
  terminate(): void {
    this.terminated = true;
  }
}

const tank = units.player('Tank', 1);
const mob = units.npc(100, 'Guard', 1);
function smallLog(): ArrayBuffer {
  const b = log().header().challengeStart(1000, 'The Underrot', 1841, 251, 14, [9]);
  for (let s = 2; s <= 8; s++) b.damage(s * 1000, tank, mob);
  b.challengeEnd(20_000, 1841, 1, 14, 19_000);
  return new TextEncoder().encode(b.text()).buffer as ArrayBuffer;
}

describe('ParseWorkerClient protocol', () => {
  it('resolves the parse at the summary and hands the rest to the handlers; transfers an ArrayBuffer', async () => {
    const w = new ScriptedWorker();
    const client = new ParseWorkerClient(w);
    const seen: string[] = [];
    const buf = new ArrayBuffer(8);
    const done = client.parse(buf, {
      onProgress: (phase, ratio) => seen.push(`${phase} ${ratio}`),
      onReport: () => seen.push('report'),
      onDiscovery: (d) => seen.push(`discovery ${d.length}`),
      onReady: (n) => seen.push(`ready ${n}`),
    });
    expect(w.received[0]).toEqual({ message: { type: 'parse', payload: buf }, transfer: [buf] });

    let resolved = false;
    void done.then(() => (resolved = true));
    w.emit({ type: 'progress', phase: 'read', ratio: 1 });
    await tick();
    expect(resolved).toBe(false);
    w.emit({ type: 'summary', summary: { totalEvents: 3 } as never });
    await expect(done).resolves.toEqual({ totalEvents: 3 });
    w.emit({ type: 'report', report: {} as never });
    w.emit({ type: 'discovery', discoveries: [{} as never] });
    w.emit({ type: 'ready', totalEvents: 3 });
    expect(seen).toEqual(['read 1', 'report', 'discovery 1', 'ready 3']);
  });

  it('does not transfer a Blob', () => {
    const w = new ScriptedWorker();
    void new ParseWorkerClient(w).parse(new Blob(['x']));
    expect(w.received[0].transfer).toEqual([]);
  });

  it('numbers requests from 1 and resolves each from the answer of its type and id only', async () => {
    const w = new ScriptedWorker();
    const client = new ParseWorkerClient(w);
    const range = client.query(1, 2);
    const event = client.getEvent(5);
    const events = client.getEvents(0, 1);
    const search = client.search('kick');
    expect(w.received.map((r) => r.message)).toEqual([
      { type: 'query', id: 1, startMs: 1, endMs: 2 },
      { type: 'getEvent', id: 2, index: 5 },
      { type: 'getEvents', id: 3, startMs: 0, endMs: 1, limit: 500 },
      { type: 'search', id: 4, query: 'kick', limit: 200 },
    ]);
    w.emit({ type: 'event', id: 1, event: null }); // wrong type for id 1
    w.emit({ type: 'queryResult', id: 99, range: { start: 0, end: 0 }, eventCount: 0 }); // unknown id
    w.emit({ type: 'queryResult', id: 1, range: { start: 3, end: 4 }, eventCount: 1 });
    w.emit({ type: 'event', id: 2, event: null });
    w.emit({ type: 'events', id: 3, range: { start: 0, end: 1 }, events: [], truncated: false });
    w.emit({ type: 'searchResult', id: 4, matches: [], truncated: true });
    await expect(range).resolves.toEqual({ start: 3, end: 4 });
    await expect(event).resolves.toBeNull();
    await expect(events).resolves.toEqual({ range: { start: 0, end: 1 }, events: [], truncated: false });
    await expect(search).resolves.toEqual({ matches: [], truncated: true });

    const model = client.getReplayModel(2);
    w.emit({ type: 'replayModel', id: w.lastId(), data: { tracks: 1 } });
    await expect(model).resolves.toEqual({ tracks: 1 });
    const metrics = client.evaluateMetrics([{ id: 'r' }], 0);
    expect(w.received.at(-1)!.message).toEqual({ type: 'evaluateMetrics', id: 6, rules: [{ id: 'r' }], runIndex: 0 });
    w.emit({ type: 'metricsResult', id: 6, report: { rows: [] } });
    await expect(metrics).resolves.toEqual({ rows: [] });
  });

  it('an error with a pending id rejects that request only', async () => {
    const w = new ScriptedWorker();
    const client = new ParseWorkerClient(w);
    const a = client.query(0, 1);
    const b = client.getEvent(0);
    w.emit({ type: 'error', id: 1, message: 'query before parse' });
    await expect(a).rejects.toThrow('query before parse');
    w.emit({ type: 'error', id: 77, message: 'stale' });
    w.emit({ type: 'event', id: 2, event: null });
    await expect(b).resolves.toBeNull();
  });

  it('an error without id before the summary rejects the parse and every pending request', async () => {
    const w = new ScriptedWorker();
    const client = new ParseWorkerClient(w);
    const onError = vi.fn();
    const parse = client.parse(new ArrayBuffer(1), { onError });
    const q = client.query(0, 1);
    w.emit({ type: 'error', message: 'log too large to parse in memory' });
    await expect(parse).rejects.toThrow('log too large to parse in memory');
    await expect(q).rejects.toThrow('log too large to parse in memory');
    expect(onError).toHaveBeenCalledWith('log too large to parse in memory');
    // The client goes on working.
    const next = client.query(0, 1);
    w.emit({ type: 'queryResult', id: w.lastId(), range: { start: 0, end: 0 }, eventCount: 0 });
    await expect(next).resolves.toEqual({ start: 0, end: 0 });
  });

  it('an error after the summary reaches onError and the pending requests', async () => {
    const w = new ScriptedWorker();
    const client = new ParseWorkerClient(w);
    const onError = vi.fn();
    const onReady = vi.fn();
    const parse = client.parse(new ArrayBuffer(1), { onError, onReady });
    w.emit({ type: 'summary', summary: {} as never });
    await parse;
    const q = client.getReplayModel(0);
    w.emit({ type: 'error', message: 'analytic exploded' });
    expect(onError).toHaveBeenCalledWith('analytic exploded');
    await expect(q).rejects.toThrow('analytic exploded');
    // Later messages of that parse find no handlers.
    w.emit({ type: 'ready', totalEvents: 1 });
    expect(onReady).not.toHaveBeenCalled();
  });

  it('keeps two parses apart: the first summary resolves the first parse', async () => {
    const w = new ScriptedWorker();
    const client = new ParseWorkerClient(w);
    const first = client.parse(new ArrayBuffer(1));
    const second = client.parse(new ArrayBuffer(1));
    w.emit({ type: 'summary', summary: { totalEvents: 1 } as never });
    w.emit({ type: 'ready', totalEvents: 1 });
    w.emit({ type: 'summary', summary: { totalEvents: 2 } as never });
    await expect(first).resolves.toEqual({ totalEvents: 1 });
    await expect(second).resolves.toEqual({ totalEvents: 2 });
  });

  it.each([
    { name: 'terminate', end: (w: ScriptedWorker, c: ParseWorkerClient) => c.terminate(), message: TERMINATED },
    {
      name: 'a worker error event',
      end: (w: ScriptedWorker) => w.onerror?.({ message: 'SyntaxError: bad module', preventDefault() {} } as ErrorEvent),
      message: 'parse worker failed: SyntaxError: bad module',
    },
    { name: 'an unreadable message', end: (w: ScriptedWorker) => w.onmessageerror?.({} as MessageEvent), message: 'parse worker sent a message that could not be read' },
  ])('$name ends the worker and releases every waiter', async ({ end, message }) => {
    const w = new ScriptedWorker();
    const client = new ParseWorkerClient(w);
    const onError = vi.fn();
    const parse = client.parse(new ArrayBuffer(1), { onError });
    const afterSummary = client.parse(new ArrayBuffer(1), { onError });
    const q = client.search('x');
    w.emit({ type: 'summary', summary: {} as never });
    await parse;
    end(w, client);
    expect(w.terminated).toBe(true);
    await expect(afterSummary).rejects.toThrow(message);
    await expect(q).rejects.toThrow(message);
    expect(onError).toHaveBeenCalledTimes(2);
    await expect(client.getEvent(0)).rejects.toThrow(message);
    await expect(client.parse(new ArrayBuffer(1))).rejects.toThrow(message);
  });

  it('ignores messages that are not its protocol', () => {
    const w = new ScriptedWorker();
    const client = new ParseWorkerClient(w);
    const onProgress = vi.fn();
    void client.parse(new ArrayBuffer(1), { onProgress });
    for (const data of [null, 'ready', { type: 'mystery' }, { type: 'toString', id: 1 }]) w.emit(data as never);
    expect(onProgress).not.toHaveBeenCalled();
  });

  it('a throwing handler does not stop the protocol', async () => {
    const w = new ScriptedWorker();
    const client = new ParseWorkerClient(w);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const parse = client.parse(new ArrayBuffer(1), {
      onProgress: () => {
        throw new Error('view bug');
      },
    });
    w.emit({ type: 'progress', phase: 'read', ratio: 1 });
    w.emit({ type: 'summary', summary: {} as never });
    await expect(parse).resolves.toEqual({});
    expect(logged).toHaveBeenCalledOnce();
    logged.mockRestore();
  });
});

describe.skipIf(!hasCore)('ParseWorkerClient over the real worker code', () => {
  it('streams a 20 MiB File with read progress 0.4, 0.8, 1 and resolves before the report', async () => {
    const line = log().damage(0, tank, mob).text();
    const text = line.repeat(Math.ceil((20 << 20) / line.length)).slice(0, 20 << 20);
    const client = new ParseWorkerClient(new InProcessWorker());
    const order: string[] = [];
    const ready = new Promise<number>((onReady) => {
      void client
        .parse(new File([text], 'WoWCombatLog.txt'), {
          onProgress: (phase, ratio) => order.push(`${phase} ${ratio}`),
          onReport: () => order.push('report'),
          onReady,
        })
        .then((s) => order.push(`summary ${s.totalEvents}`));
    });
    const total = await ready;
    expect(order).toEqual([
      'read 0.4', 'read 0.8', 'read 1', 'parse 0', 'parse 1', 'segment 0', 'segment 1', 'summary 0',
      `summary ${total}`, 'summary 1', 'report',
    ]);
  });

  it('answers a query sent right after the parse from the new log', async () => {
    const client = new ParseWorkerClient(new InProcessWorker());
    await expect(client.query(0, 1)).rejects.toThrow('query before parse');
    const summary = client.parse(smallLog());
    const range = client.query(-Infinity, Infinity);
    const events = client.getEvents(-Infinity, Infinity, 3);
    const { totalEvents } = await summary;
    await expect(range).resolves.toEqual({ start: 0, end: totalEvents });
    await expect(events).resolves.toMatchObject({ truncated: true, events: [{ index: 0 }, { index: 1 }, { index: 2 }] });
  });

  it.each([
    {
      name: 'before the summary (input too large)',
      deps: (): Partial<WorkerDeps> => ({ loadCore: async () => ({ ...((await loadCore()) as unknown as CoreExports), alloc: () => 0 }) }),
      message: 'log too large to parse in memory',
      summary: false,
    },
    {
      name: 'after the summary (an analytic)',
      deps: (): Partial<WorkerDeps> => ({ registry: new AnalyticsRegistry().registerAll([...createRegistry().all(), boom]) }),
      message: 'analytic exploded',
      summary: true,
    },
  ])('a failure $name reaches the caller and the waiting requests', async ({ deps, message, summary }) => {
    const client = new ParseWorkerClient(new InProcessWorker(deps()));
    const failures: string[] = [];
    const parse = client.parse(smallLog(), { onError: (m) => failures.push(m) });
    const waiting = client.getEvent(0);
    if (summary) await expect(parse).resolves.toBeTruthy();
    else await expect(parse).rejects.toThrow(message);
    await expect(waiting).rejects.toThrow(message);
    expect(failures).toEqual([message]);
    await expect(client.getEvent(0)).rejects.toThrow('getEvent before parse');
  });

  it('terminate during a parse releases the parse and its requests', async () => {
    const worker = new InProcessWorker();
    const client = new ParseWorkerClient(worker);
    const parse = client.parse(smallLog());
    const q = client.query(0, 1);
    client.terminate();
    await expect(parse).rejects.toThrow(TERMINATED);
    await expect(q).rejects.toThrow(TERMINATED);
    expect(worker.terminated).toBe(true);
  });
});

const boom: AnalyticDefinition = {
  id: 'boom',
  title: 'Boom',
  role: 'all',
  columns: [],
  summary: false,
  run: () => {
    throw new Error('analytic exploded');
  },
};
