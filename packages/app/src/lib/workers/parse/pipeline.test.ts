import { gzipSync } from 'node:zlib';
import { beforeEach, describe, expect, it } from 'vitest';
import { createRegistry, type AnalyticDefinition } from '../../analysis/analytics';
import { AnalyticsRegistry } from '../../analysis/analytics/registry';
import { EMBEDDED_MECHANICS } from '../../analysis/mechanics';
import type { ReplayModel } from '../../analysis/replay';
import { CORE_MISSING, coreAvailable, loadCore, log, units } from '../../analysis/testing';
import { heal, withoutYear } from '../../analysis/analytics/fixture-lines';
import { analyticValue } from '../../analysis/report';
import { asRunReport, reportForRun } from '../../history/meta';
import type { FromWorker, ParseSummary, RunReport } from '../messages';
import { defaultExtensions, type WorkerExtensions } from './extensions';
import { ParseWorker, WARM_UP_ROUNDS } from './handler';
import { NOT_A_COMBAT_LOG, SLICE_BYTES, TOO_LARGE, type CoreExports, type WorkerDeps } from './pipeline';
import { SNIFF_BYTES } from '../../parser';
import { PARSE_BYTES_PER_LOG_BYTE, PREPARE_SLICE_BYTES } from '../../parser';
import { WARM_UP_LOG_BYTES, warmUpLog } from './warm-up-log';

const hasCore = coreAvailable();
if (!hasCore) console.warn(`skipping parse pipeline tests: ${CORE_MISSING}`);

const tank = units.player('Tank', 1);
const healer = units.player('Healer', 2);
const mob = units.npc(100, 'Guard', 1);
const boss = units.npc(200, 'Raid Boss', 1);

/** A key with one trash pull, then a raid encounter, then some idle damage. */
function mixedLog(): string {
  const b = log().header().zoneChange(0, 2526, "Algeth'ar Academy", 8).challengeStart(1000, "Algeth'ar Academy", 2526, 402, 12, [9]);
  for (let s = 2; s <= 8; s++) b.damage(s * 1000, tank, mob).damage(s * 1000 + 10, mob, healer);
  b.unitDied(8500, mob).challengeEnd(20_000, 2526, 1, 12, 19_000);
  b.zoneChange(100_000, 2657, 'Nerub-ar Palace', 15).encounterStart(101_000, 2902, 'Ulgrax', 15, 2657);
  for (let s = 102; s <= 110; s++) b.damage(s * 1000, tank, boss);
  b.encounterEnd(111_000, 2902, 'Ulgrax', 15, 1, 10_000);
  return b.text();
}

/** Bytes from a fixed seed: the same "random" file every run. */
function seededBytes(n: number, seed = 12345): ArrayBuffer {
  const out = new Uint8Array(n);
  let x = seed;
  for (let i = 0; i < n; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out.buffer;
}

/** A PNG's signature and chunk heads around binary data, line feeds and commas included. */
function pngLike(): ArrayBuffer {
  const head = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, ...new TextEncoder().encode('IHDR')];
  const body = new Uint8Array(seededBytes(50_000, 7));
  const text = new TextEncoder().encode('\ntEXtComment,IDAT,IEND\n');
  return new Uint8Array([...head, ...body, ...text]).buffer;
}

/** An ELF header, a string table of symbol names with line feeds, and code bytes. */
function elfLike(): ArrayBuffer {
  const head = [0x7f, 0x45, 0x4c, 0x46, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0];
  const strings = new TextEncoder().encode('\n.text\n.data\nmain,printf,__libc_start_main\nGLIBC_2.34\n');
  return new Uint8Array([...head, ...new Uint8Array(seededBytes(80_000, 99)), ...strings]).buffer;
}

function bytes(text: string): ArrayBuffer {
  const u = new TextEncoder().encode(text);
  return u.buffer.slice(u.byteOffset, u.byteOffset + u.byteLength) as ArrayBuffer;
}

/** A Blob that claims `claimed` bytes but reads as `body` (or fails with it), as a file changed on disk would. */
class ChangedBlob extends Blob {
  constructor(
    readonly body: Uint8Array | Error,
    readonly claimed: number,
  ) {
    super([]);
  }
  override get size(): number {
    return this.claimed;
  }
  override stream(): ReadableStream<Uint8Array<ArrayBuffer>> {
    const body = this.body;
    if (!(body instanceof Error)) return new Blob([body as BlobPart]).stream();
    return new ReadableStream({ type: 'bytes', pull: (c) => c.error(body) });
  }
}

/** A Blob whose stream is not a byte stream, as in runtimes without BYOB readers. */
class DefaultStreamBlob extends Blob {
  override stream(): ReadableStream<Uint8Array<ArrayBuffer>> {
    const reader = super.stream().getReader();
    return new ReadableStream({
      async pull(c) {
        const { value, done } = await reader.read();
        if (done) c.close();
        else c.enqueue(value);
      },
    });
  }
}

interface Harness {
  worker: ParseWorker;
  sent: FromWorker[];
  /** Posts a message and resolves once it has been handled. */
  send(msg: unknown): Promise<void>;
  ofType<T extends FromWorker['type']>(type: T): Extract<FromWorker, { type: T }>[];
}

function harness(over: Partial<WorkerDeps> = {}): Harness {
  const sent: FromWorker[] = [];
  const deps: WorkerDeps = {
    loadCore: async () => (await loadCore()) as unknown as CoreExports,
    loadBundle: async () => EMBEDDED_MECHANICS,
    registry: createRegistry(),
    extensions: defaultExtensions,
    ...over,
  };
  const worker = new ParseWorker(deps, (m) => sent.push(structuredClone(m)));
  return {
    worker,
    sent,
    send: (msg) => worker.handle(msg),
    ofType: (type) => sent.filter((m) => m.type === type) as never,
  };
}

const progress = (sent: FromWorker[]) =>
  sent.flatMap((m) => (m.type === 'progress' ? [`${m.phase} ${m.ratio}`] : []));

describe.skipIf(!hasCore)('parse pipeline', () => {
  it("answers each pull's summary analytics once, and the report's pulls carry those answers", async () => {
    // A summary analytic that counts its calls by range and answers with that range's count so far.
    const calls = new Map<string, number>();
    const counted: AnalyticDefinition = {
      id: 'counted', title: 'Counted', role: 'all', columns: [], summary: true,
      run: (ctx) => {
        const key = ctx.range ? `${ctx.range.start}:${ctx.range.end}` : 'all';
        calls.set(key, (calls.get(key) ?? 0) + 1);
        return { key, call: calls.get(key) };
      },
    };
    const h = harness({ registry: new AnalyticsRegistry().registerAll([...createRegistry().all(), counted]) });
    await h.send({ type: 'parse', payload: bytes(mixedLog()) });
    const summary: ParseSummary = h.ofType('summary')[0].summary;
    const report: RunReport = h.ofType('report')[0].report;
    const pulls = report.runs.flatMap((r) => r.segments);
    expect(pulls.length).toBeGreaterThanOrEqual(2);
    for (const pull of pulls) {
      const key = `${pull.segment.startIdx}:${pull.segment.endIdx}`;
      const fromSummary = summary.segments.find((s) => `${s.segment.startIdx}:${s.segment.endIdx}` === key)!;
      expect(pull.results.map((r) => r.id)).toEqual([...createRegistry().all().map((d) => d.id), 'counted']);
      expect(pull.results.find((r) => r.id === 'counted')).toEqual({ id: 'counted', title: 'Counted', role: 'all', value: { key, call: 1 } });
      // Every summary analytic's answer for the pull is the summary's own.
      for (const r of fromSummary.results) expect(pull.results.find((x) => x.id === r.id), `${key} ${r.id}`).toEqual(r);
    }
    // A run's own range is answered anew (the raid's run is its one pull's range: its second call).
    expect(report.runs.map((run) => run.overall.find((r) => r.id === 'counted')!.value)).toEqual(
      report.runs.map((run) => ({ key: `${run.run.startIdx}:${run.run.endIdx}`, call: run.run.contentType === 'raid' ? 2 : 1 })),
    );
  });

  it('builds the spell table once per worker: every parse and the requests after them read the same one', async () => {
    const seen = new Set<unknown>();
    const probe: AnalyticDefinition = { id: 'probe', title: 'Probe', role: 'all', columns: [], summary: true, run: (ctx) => (seen.add(ctx.spellTable), null) };
    const extensions: WorkerExtensions = { ...defaultExtensions, evaluateMetrics: ({ spellTable }) => (seen.add(spellTable), null) };
    const h = harness({ registry: new AnalyticsRegistry().register(probe), extensions });
    await h.send({ type: 'parse', payload: bytes(mixedLog()) });
    await h.send({ type: 'parse', payload: bytes(mixedLog()) });
    await h.send({ type: 'evaluateMetrics', id: 1, rules: [], runIndex: 0 });
    expect(h.ofType('report')).toHaveLength(2);
    expect(seen.size).toBe(1);
    expect([...seen][0]).toBe(await h.worker.state.spellTable());
  });

  it("posts a pull's parts equal to its run's once: the page gets one object, the values stay the same", async () => {
    // Per range: each damage record as a nested entry, as a death's recap is.
    const listed: AnalyticDefinition = {
      id: 'listed', title: 'Listed', role: 'all', columns: [], summary: false,
      run: (ctx) => {
        const hits: { index: number; detail: { amount: number } }[] = [];
        const damage = ctx.store.eventTypeId('SPELL_DAMAGE');
        for (let i = ctx.range?.start ?? 0; i < (ctx.range?.end ?? ctx.store.count); i++) {
          if (ctx.store.eventType[i] === damage) hits.push({ index: i, detail: { amount: ctx.store.amount[i]! } });
        }
        return { hits };
      },
    };
    const h = harness({ registry: new AnalyticsRegistry().registerAll([...createRegistry().all(), listed]) });
    await h.send({ type: 'parse', payload: bytes(mixedLog()) });
    const report: RunReport = h.ofType('report')[0].report;
    type Listed = { hits: { index: number }[] };
    let shared = 0;
    for (const run of report.runs) {
      const whole = run.overall.find((r) => r.id === 'listed')!.value as Listed;
      for (const pull of run.segments) {
        const value = pull.results.find((r) => r.id === 'listed')!.value as Listed;
        const { startIdx, endIdx } = pull.segment;
        // What the analytic answered for the pull, whatever is shared.
        expect(value.hits.map((x) => x.index)).toEqual(whole.hits.map((x) => x.index).filter((i) => i >= startIdx && i < endIdx));
        for (const hit of value.hits) {
          expect(hit).toBe(whole.hits.find((x) => x.index === hit.index));
          shared++;
        }
      }
    }
    expect(shared).toBeGreaterThan(0);
  });

  it('posts progress, summary, report and ready in order, with runs, pulls and bosses', async () => {
    const h = harness();
    await h.send({ type: 'parse', payload: bytes(mixedLog()) });

    const order = h.sent.map((m) => (m.type === 'progress' ? `${m.phase} ${m.ratio}` : m.type));
    expect(order).toEqual([
      'read 1', 'parse 0', 'parse 1', 'segment 0', 'segment 1', 'summary 0', 'summary', 'summary 1', 'report', 'ready',
    ]);

    const summary: ParseSummary = h.ofType('summary')[0].summary;
    const report: RunReport = h.ofType('report')[0].report;
    expect(summary.totalEvents).toBe(report.totalEvents);
    expect(summary.segmentCount).toBe(summary.segments.length);
    expect(summary.segments.length).toBeGreaterThanOrEqual(2);
    // The summary carries the pulls before enemy-forces labelling.
    for (const s of summary.segments) expect(s.segment.mdt).toBeUndefined();
    expect(summary.overall.map((r) => r.id)).toEqual(createRegistry().summaryAnalytics().map((d) => d.id));

    expect(report.phases.map((p) => p.name)).toEqual(['read', 'parse+views', 'segment', 'analytics(all)']);
    // What the history stores of each run reads back as a report.
    for (const r of report.runs) expect(asRunReport(JSON.parse(JSON.stringify(reportForRun(report, r))))).not.toBeNull();
    for (const p of report.phases) expect(p.ms).toBeGreaterThanOrEqual(0);
    expect(report.durationSeconds).toBe((report.lastMs! - report.firstMs!) / 1000);
    expect(report.owner?.name).toBe('Tank-Realm');
    expect(report.roster.map((r) => r.name).sort()).toEqual(['Healer-Realm', 'Tank-Realm']);

    const [key, raid] = report.runs;
    expect(report.runs).toHaveLength(2);
    expect(key.run).toMatchObject({ contentType: 'mplus', dungeonName: "Algeth'ar Academy", keystoneLevel: 12, completed: true });
    expect(key.totalEvents).toBe(key.run.endIdx - key.run.startIdx);
    expect(key.overall).toHaveLength(createRegistry().all().length);
    expect(key.segments).toHaveLength(1);
    expect(key.segments[0].segment.mdt).toBeDefined();
    expect('bosses' in key).toBe(false);
    for (const s of key.segments) {
      expect(s.segment.startIdx).toBeGreaterThanOrEqual(key.run.startIdx);
      expect(s.segment.endIdx).toBeLessThanOrEqual(key.run.endIdx);
    }

    expect(raid.run.contentType).toBe('raid');
    expect(raid.bosses).toMatchObject([{ encounterId: 2902, name: 'Ulgrax', killed: true, pulls: 1 }]);
    expect(raid.segments[0].segment.mdt).toBeUndefined();
    expect(raid.durationSeconds).toBe((raid.run.endMs! - raid.run.startMs!) / 1000);
    expect(h.ofType('ready')).toEqual([{ type: 'ready', totalEvents: report.totalEvents }]);
    expect(h.ofType('discovery')).toEqual([]);
  });

  it('a key whose stamps carry no year: times, durations and rates unknown (null), amounts still counted', async () => {
    const b = log().header().challengeStart(1000, 'Test Keep', 9001, 401, 12, [9]);
    for (let s = 2; s <= 6; s++) b.damage(s * 1000, tank, mob, { amount: 700 }).raw(heal(s * 1000 + 500, healer, tank, 9, 300));
    const text = b.challengeEnd(20_000, 9001, 1, 12, 19_000).text();
    const runOf = async (t: string) => {
      const h = harness();
      await h.send({ type: 'parse', payload: bytes(t) });
      const [r] = h.ofType('report')[0].report.runs;
      return { r: r!, dps: analyticValue(r, 'dps.overall')!, hps: analyticValue(r, 'hps.overall')! };
    };
    const dated = await runOf(text);
    const undated = await runOf(withoutYear(text));
    expect(dated.r.durationSeconds).toBe(19);
    expect(dated.dps).toMatchObject({ totalDamage: 3500, durationSeconds: 19, raidDps: 3500 / 19 });
    expect(dated.hps).toMatchObject({ totalHealing: 1500, raidHps: 1500 / 19 });

    expect([undated.r.firstMs, undated.r.lastMs, undated.r.durationSeconds]).toEqual([null, null, null]);
    expect(undated.dps).toMatchObject({ totalDamage: 3500, durationSeconds: null, raidDps: null });
    expect(undated.hps).toMatchObject({ totalHealing: 1500, durationSeconds: null, raidHps: null });
    expect(undated.dps.bySource).toEqual([{ id: dated.dps.bySource[0]!.id, name: 'Tank-Realm', value: 3500, dps: null }]);
    expect(undated.hps.bySource).toEqual([{ id: dated.hps.bySource[0]!.id, name: 'Healer-Realm', value: 1500, hps: null }]);
    // Stored and read back, the run is still a report the history accepts.
    expect(asRunReport(JSON.parse(JSON.stringify(reportForRun({ owner: null } as RunReport, undated.r))))).not.toBeNull();
  });

  it('parses a log handed over in pieces, cut inside lines, or as its gzip, into the very messages one buffer gives', async () => {
    const text = new TextEncoder().encode(mixedLog());
    const cuts = [0, 1, Math.floor(text.byteLength / 3), Math.floor(text.byteLength / 3), text.byteLength - 1, text.byteLength];
    const pieces = cuts.slice(1).map((end, i) => text.slice(cuts[i], end).buffer);
    const whole = harness();
    await whole.send({ type: 'parse', payload: text.slice().buffer });
    const withoutTimings = (sent: FromWorker[]) =>
      sent.flatMap((m): unknown[] => (m.type === 'progress' ? [] : m.type === 'report' ? [{ ...m, report: { ...m.report, phases: [] } }] : [m]));
    for (const payload of [pieces, { gzip: new Uint8Array(gzipSync(text)).buffer }]) {
      const other = harness();
      await other.send({ type: 'parse', payload });
      expect(withoutTimings(other.sent)).toEqual(withoutTimings(whole.sent));
      expect(progress(other.sent).filter((p) => p.startsWith('read')).at(-1)).toBe('read 1');
    }
  });

  it('gives a log without keys or encounters one synthetic run, and an empty log no run', async () => {
    const h = harness();
    await h.send({ type: 'parse', payload: bytes(log().header().damage(0, tank, mob).damage(4000, tank, mob).text()) });
    const [report] = h.ofType('report').map((m) => m.report);
    expect(report.runs.map((r) => r.run.synthetic)).toEqual([true]);

    await h.send({ type: 'parse', payload: new Blob([]) });
    const empty = h.ofType('report')[1].report;
    expect(empty).toMatchObject({ totalEvents: 0, durationSeconds: 0, firstMs: 0, lastMs: 0, runs: [], owner: null });
    // An empty File sends no "read" progress.
    expect(progress(h.sent.slice(h.sent.lastIndexOf(h.ofType('ready')[0]) + 1))[0]).toBe('parse 0');
  });

  it.each([
    ['a Blob', (text: string) => new Blob([text])],
    ['a Blob without byte streams', (text: string) => new DefaultStreamBlob([text])],
  ])('reads %s of 20 MiB in three slices and parses what an ArrayBuffer of it gives', async (_, make) => {
    const line = log().damage(0, tank, mob).text();
    const text = line.repeat(Math.ceil((20 * 1024 * 1024) / line.length)).slice(0, 20 * 1024 * 1024);
    expect(text.length).toBe(2.5 * SLICE_BYTES);
    const h = harness();
    await h.send({ type: 'parse', payload: make(text) });
    expect(progress(h.sent).filter((p) => p.startsWith('read'))).toEqual(['read 0.4', 'read 0.8', 'read 1']);
    const fromBlob = h.ofType('ready')[0].totalEvents;

    const h2 = harness();
    await h2.send({ type: 'parse', payload: bytes(text) });
    expect(h2.ofType('ready')[0].totalEvents).toBe(fromBlob);
    expect(fromBlob).toBeGreaterThan(100_000);
  });

  describe('failures', () => {
    const cases: Array<{ name: string; deps: () => Partial<WorkerDeps>; payload?: unknown; error: RegExp; summary: boolean }> = [
      {
        name: 'a core that cannot reserve the input',
        deps: () => ({
          loadCore: async () => ({ ...((await loadCore()) as unknown as CoreExports), alloc: () => 0 }),
        }),
        error: new RegExp(`^${TOO_LARGE}$`),
        summary: false,
      },
      {
        name: 'a core whose alloc traps',
        deps: () => ({
          loadCore: async () => ({
            ...((await loadCore()) as unknown as CoreExports),
            alloc: () => {
              throw new WebAssembly.RuntimeError('unreachable');
            },
          }),
        }),
        error: new RegExp(`^${TOO_LARGE}$`),
        summary: false,
      },
      {
        name: 'a core that does not load',
        deps: () => ({ loadCore: () => Promise.reject(new Error('HTTP 404')) }),
        error: /^parser core could not be loaded: HTTP 404$/,
        summary: false,
      },
      { name: 'a payload that is no log', deps: () => ({}), payload: 'text', error: /payload must be/, summary: false },
      { name: 'pieces that are not all bytes', deps: () => ({}), payload: [new ArrayBuffer(4), 'text'], error: /payload must be/, summary: false },
      { name: 'gzip that is not bytes', deps: () => ({}), payload: { gzip: 'text' }, error: /payload must be/, summary: false },
      { name: 'a broken gzip', deps: () => ({}), payload: { gzip: new Uint8Array(gzipSync(mixedLog())).slice(0, 40).buffer }, error: /^log could not be unpacked: /, summary: false },
      ...(
        [
          ['a file that shrank while it was read', () => new ChangedBlob(new TextEncoder().encode(mixedLog()), 1 << 20)],
          ['a file that grew while it was read', () => new ChangedBlob(new TextEncoder().encode(mixedLog() + mixedLog()), mixedLog().length)],
        ] as const
      ).map(([name, payload]) => ({ name, deps: () => ({}), payload: payload(), error: /^log could not be read: the file changed while it was read$/, summary: false })),
      ...(
        [
          ['an image', () => pngLike()],
          ['a program', () => elfLike()],
          ['random bytes', () => seededBytes(300_000)],
          ['text without a log line', () => new TextEncoder().encode('Dear diary,\nN, G6, X\nabc_def,1\n').buffer],
        ] as const
      ).map(([what, payload]) => ({ name: `${what}, with no combat-log line`, deps: () => ({}), payload: payload(), error: new RegExp(`^${NOT_A_COMBAT_LOG}$`), summary: false })),
      {
        name: 'a file that cannot be read',
        deps: () => ({}),
        payload: new ChangedBlob(new Error('disk gone'), 100),
        error: /^log could not be read: disk gone$/,
        summary: false,
      },
      {
        name: 'an analytic that throws after the summary',
        deps: () => ({ registry: new AnalyticsRegistry().registerAll([...createRegistry().all(), boom]) }),
        error: /^analytic exploded$/,
        summary: true,
      },
      {
        name: 'a discovery finder that throws after the report',
        deps: () => ({ extensions: { ...defaultExtensions, findDiscoveries: () => { throw new Error('no table'); } } }),
        error: /^no table$/,
        summary: true,
      },
    ];
    const boom: AnalyticDefinition = { id: 'boom', title: 'Boom', role: 'all', columns: [], summary: false, run: () => { throw new Error('analytic exploded'); } };

    it.each(cases)('$name posts one error without id and keeps no log', async ({ deps, payload, error, summary }) => {
      const h = harness(deps());
      await h.send({ type: 'parse', payload: payload ?? bytes(mixedLog()) });
      const errors = h.ofType('error');
      expect(errors).toHaveLength(1);
      expect(errors[0].id).toBeUndefined();
      expect(errors[0].message).toMatch(error);
      expect(h.ofType('summary')).toHaveLength(summary ? 1 : 0);
      expect(h.ofType('ready')).toEqual([]);
      await h.send({ type: 'query', id: 7, startMs: 0, endMs: 1e15 });
      expect(h.sent.at(-1)).toEqual({ type: 'error', id: 7, message: 'query before parse' });
    });

    it.each([
      ['64 MiB of random bytes', () => seededBytes(64 << 20)],
      ['64 MiB of NUL bytes without a line end, as a file', () => new Blob([new Uint8Array(64 << 20)])],
      ['a log line after 5 MiB of other text', () => new TextEncoder().encode('no log here\n'.repeat((5 << 20) / 12) + mixedLog()).buffer],
    ])('%s: refused once its start holds no combat-log line, its core fed no further', async (_n, payload) => {
      let fed = 0;
      const h = harness({
        loadCore: async () => {
          const core = (await loadCore()) as unknown as CoreExports;
          return { ...core, parse_feed: (at: number, n: number) => ((fed += n), core.parse_feed(at, n)) };
        },
      });
      await h.send({ type: 'parse', payload: payload() });
      expect(h.ofType('error').map((e) => e.message)).toEqual([NOT_A_COMBAT_LOG]);
      expect(fed).toBeLessThanOrEqual(SNIFF_BYTES);
    });

    it('drops the old log when a new parse fails, and a later parse loads the core again', async () => {
      let calls = 0;
      const h = harness({
        loadCore: async () => {
          if (++calls === 2) throw new Error('flaky');
          return (await loadCore()) as unknown as CoreExports;
        },
      });
      // As after a trap: the next parse asks for a fresh core, which fails once.
      await h.send({ type: 'parse', payload: bytes(mixedLog()) });
      h.worker.state.dropCore();
      await h.send({ type: 'parse', payload: bytes(mixedLog()) });
      expect(h.sent.at(-1)).toEqual({ type: 'error', message: 'parser core could not be loaded: flaky' });
      await h.send({ type: 'getEvent', id: 1, index: 0 });
      expect(h.sent.at(-1)).toEqual({ type: 'error', id: 1, message: 'getEvent before parse' });
      await h.send({ type: 'parse', payload: bytes(mixedLog()) });
      expect(h.sent.at(-1)?.type).toBe('ready');
      expect(calls).toBe(3);
    });

    // The log is read and parsed in one go: only a trap of the core may cost the next parse a fresh core.
    it.each([
      { name: 'a core that traps part way through the log', trap: true, payload: () => bytes(mixedLog().repeat(2000)), error: 'parser core failed: unreachable', loads: 2 },
      { name: 'a file that cannot be read part way', trap: false, payload: () => new ChangedBlob(new Error('disk gone'), 100), error: 'log could not be read: disk gone', loads: 1 },
    ])('$name posts its error, and the next parse takes a fresh core only after a trap', async ({ trap, payload, error, loads: expected }) => {
      let loads = 0;
      const h = harness({
        loadCore: async () => {
          const core = (await loadCore()) as unknown as CoreExports;
          if (++loads > 1 || !trap) return core;
          let fed = 0;
          return Object.create(core, {
            parse_feed: {
              value: (at: number, n: number) => {
                if (fed++ > 0) throw new WebAssembly.RuntimeError('unreachable');
                core.parse_feed(at, n);
              },
            },
          }) as CoreExports;
        },
      });
      // several pieces: the core's block is smaller than this log
      await h.send({ type: 'parse', payload: payload() });
      expect(h.sent.at(-1)).toEqual({ type: 'error', message: error });
      await h.send({ type: 'parse', payload: bytes(mixedLog()) });
      expect(h.sent.at(-1)?.type).toBe('ready');
      expect(loads).toBe(expected);
    });
  });
});

describe.skipIf(!hasCore)('query handlers', () => {
  it.each(['query', 'getEvent', 'getEvents', 'search', 'getReplayModel', 'evaluateMetrics'])(
    '%s before any parse fails with its own text',
    async (type) => {
      const h = harness();
      await h.send({ type, id: 3, startMs: 0, endMs: 1, index: 0, query: '', limit: 1, runIndex: 0, rules: [] });
      expect(h.sent).toEqual([{ type: 'error', id: 3, message: `${type} before parse` }]);
    },
  );

  describe('over a parsed log', () => {
    // Record i is at i ms; records 1..1300 are hits, every 100th of spell 1234, record 700 is named "Mob1234".
    const h = harness();
    const odd = units.npc(300, 'Mob1234', 9);
    let count = 0;
    beforeEach(async () => {
      if (count > 0) return;
      const b = log().header(0);
      for (let i = 1; i <= 1300; i++) {
        if (i === 700) b.damage(i, tank, odd, { spellId: 5 });
        else b.damage(i, tank, mob, { spellId: i % 100 === 0 ? 1234 : 99, spellName: i % 100 === 0 ? 'Smash' : 'Strike' });
      }
      await h.send({ type: 'parse', payload: bytes(b.text()) });
      count = h.ofType('ready')[0].totalEvents;
    });
    const last = () => h.sent.at(-1)!;

    it('answers time ranges by binary search, empty when the end is before the start', async () => {
      const t0 = h.ofType('report')[0].report.firstMs!;
      await h.send({ type: 'query', id: 1, startMs: t0 + 100, endMs: t0 + 700 });
      expect(last()).toEqual({ type: 'queryResult', id: 1, range: { start: 100, end: 700 }, eventCount: 600 });
      await h.send({ type: 'query', id: 2, startMs: t0 + 700, endMs: t0 + 100 });
      expect(last()).toMatchObject({ range: { start: 700, end: 700 }, eventCount: 0 });
      await h.send({ type: 'query', id: 3, startMs: 'a', endMs: 1 });
      expect(last()).toEqual({ type: 'error', id: 3, message: 'query: startMs must be a number' });
    });

    it.each([
      { index: -1, want: null },
      { index: 1301, want: null },
      { index: 1.5, want: null },
      { index: '3', want: null },
    ])('getEvent $index answers null', async ({ index, want }) => {
      expect(count).toBe(1301);
      await h.send({ type: 'getEvent', id: 9, index });
      expect(last()).toEqual({ type: 'event', id: 9, event: want });
    });

    it('getEvent decodes a record', async () => {
      await h.send({ type: 'getEvent', id: 9, index: 700 });
      expect(last()).toMatchObject({ type: 'event', id: 9, event: { index: 700, eventType: 'SPELL_DAMAGE', target: { name: 'Mob1234' } } });
    });

    it.each([
      { name: '600 in range, limit 500', from: 100, to: 700, limit: 500, got: 500, truncated: true },
      { name: '500 in range, limit 500', from: 100, to: 600, limit: 500, got: 500, truncated: false },
      { name: 'limit 0', from: 100, to: 600, limit: 0, got: 0, truncated: true },
    ])('getEvents: $name', async ({ from, to, limit, got, truncated }) => {
      const t0 = h.ofType('report')[0].report.firstMs!;
      await h.send({ type: 'getEvents', id: 4, startMs: t0 + from, endMs: t0 + to, limit });
      const m = last() as Extract<FromWorker, { type: 'events' }>;
      expect(m.events).toHaveLength(got);
      expect(m.truncated).toBe(truncated);
      expect(m.events[0]?.index ?? from).toBe(from);
    });

    it.each([
      { limit: -1 },
      { limit: 'many' },
    ])('getEvents with limit $limit is refused', async ({ limit }) => {
      await h.send({ type: 'getEvents', id: 5, startMs: 0, endMs: 1e15, limit });
      expect(last()).toEqual({ type: 'error', id: 5, message: 'getEvents: limit must be a number of at least 0' });
    });

    it('search for 1234 finds the record index, the spell id and names containing it', async () => {
      await h.send({ type: 'search', id: 6, query: ' 1234 ', limit: 100 });
      const m = last() as Extract<FromWorker, { type: 'searchResult' }>;
      expect(m.truncated).toBe(false);
      const spellHits = Array.from({ length: 13 }, (_, k) => (k + 1) * 100).filter((i) => i !== 700);
      expect(m.matches.map((x) => x.index)).toEqual([...spellHits.filter((i) => i < 700), 700, ...spellHits.filter((i) => i > 700 && i < 1234), 1234, ...spellHits.filter((i) => i > 1234)]);
      expect(m.matches.find((x) => x.index === 700)).toMatchObject({ eventType: 'SPELL_DAMAGE', source: 'Tank-Realm', target: 'Mob1234', spell: 'Strike' });
      expect(m.matches.find((x) => x.index === 100)?.spell).toBe('Smash');
    });

    it.each([
      { query: '', limit: 10, n: 10, truncated: true },
      { query: 'SMASH', limit: 200, n: 12, truncated: false },
      { query: 'smash', limit: 11, n: 11, truncated: true },
      // The twelfth match is the last record: nothing was left out.
      { query: 'smash', limit: 12, n: 12, truncated: false },
      { query: 'no such text', limit: 5, n: 0, truncated: false },
    ])('search "$query" with limit $limit', async ({ query, limit, n, truncated }) => {
      await h.send({ type: 'search', id: 8, query, limit });
      expect(last()).toMatchObject({ type: 'searchResult', id: 8, truncated });
      expect((last() as Extract<FromWorker, { type: 'searchResult' }>).matches).toHaveLength(n);
    });

    it('the replay model of a run is built in the worker, with its maps and the run\'s damage', async () => {
      await h.send({ type: 'getReplayModel', id: 10, runIndex: 0 });
      const m = last() as Extract<FromWorker, { type: 'replayModel' }>;
      expect(m).toMatchObject({ type: 'replayModel', id: 10 });
      const model = m.data as ReplayModel;
      expect(model.castsByUnit).toBeInstanceOf(Map);
      expect(model.dangerousDebuffs).toBeInstanceOf(Set);
      expect(model.lastMs).toBeGreaterThan(model.firstMs!);
      const sum = (a: number[]) => a.reduce((x, y) => x + y, 0);
      expect(sum(model.timeline.dmgDone)).toBeGreaterThan(0);
    });

    it('custom metrics are evaluated for the parse\'s owner; a rule that cannot be read fails the request', async () => {
      const rule = { id: 'r', label: 'spread', target: 'self', subject: { kind: 'targets-hit', spellId: 1234, minTargets: 2 } };
      await h.send({ type: 'evaluateMetrics', id: 11, rules: [rule], runIndex: 0 });
      const owner = h.ofType('report')[0].report.owner;
      expect(owner).toMatchObject({ guid: tank.guid });
      expect(last()).toEqual({
        type: 'metricsResult',
        id: 11,
        report: { owner, results: [{ ruleId: 'r', label: 'spread', windows: [], windowCount: 0, totalDurationMs: 0, longestMs: 0, pctOfRange: 0, note: 'no SPELL_CAST_SUCCESS events' }] },
      });
      await h.send({ type: 'evaluateMetrics', id: 12, rules: [rule, { subject: { kind: 'mana-burn' } }], runIndex: 0 });
      expect(last()).toEqual({ type: 'error', id: 12, message: 'evaluateMetrics: rule 2: unknown subject kind "mana-burn"' });
    });
  });

  it('builds a replay model once per run and evaluates metrics over the run or the whole log', async () => {
    const built: number[] = [];
    const ranges: unknown[] = [];
    const extensions: WorkerExtensions = {
      ...defaultExtensions,
      buildReplayModel: ({ runIndex, run }) => (built.push(runIndex), { run: run.index }),
      evaluateMetrics: ({ range, run, rules }) => (ranges.push(range), { rules: rules.length, run: run?.index ?? null }),
    };
    const h = harness({ extensions });
    await h.send({ type: 'parse', payload: bytes(mixedLog()) });
    const report = h.ofType('report')[0].report;

    await h.send({ type: 'getReplayModel', id: 1, runIndex: 1 });
    await h.send({ type: 'getReplayModel', id: 2, runIndex: 1 });
    expect(h.sent.slice(-2)).toEqual([
      { type: 'replayModel', id: 1, data: { run: 1 } },
      { type: 'replayModel', id: 2, data: { run: 1 } },
    ]);
    expect(built).toEqual([1]);
    for (const [id, runIndex] of [[3, 5], [4, -1], [5, '0']] as const) {
      await h.send({ type: 'getReplayModel', id, runIndex });
      expect(h.sent.at(-1)).toEqual({ type: 'error', id, message: `getReplayModel: no run #${runIndex}` });
    }

    await h.send({ type: 'evaluateMetrics', id: 6, rules: [{}], runIndex: 0 });
    await h.send({ type: 'evaluateMetrics', id: 7, rules: [], runIndex: 5 });
    expect(h.sent.slice(-2)).toEqual([
      { type: 'metricsResult', id: 6, report: { rules: 1, run: 0 } },
      { type: 'metricsResult', id: 7, report: { rules: 0, run: null } },
    ]);
    expect(ranges).toEqual([
      { start: report.runs[0].run.startIdx, end: report.runs[0].run.endIdx },
      { start: 0, end: report.totalEvents },
    ]);
    await h.send({ type: 'evaluateMetrics', id: 8, rules: 'x', runIndex: 0 });
    expect(h.sent.at(-1)).toEqual({ type: 'error', id: 8, message: 'evaluateMetrics: rules must be a list' });

    // A new parse empties the cache.
    await h.send({ type: 'parse', payload: bytes(mixedLog()) });
    await h.send({ type: 'getReplayModel', id: 9, runIndex: 1 });
    expect(built).toEqual([1, 1]);
  });
});

describe.skipIf(!hasCore)('message handling', () => {
  it('answers a request sent during a parse from the new log', async () => {
    const h = harness();
    await h.send({ type: 'parse', payload: bytes(log().header().damage(0, tank, mob).text()) });
    const parse = h.send({ type: 'parse', payload: bytes(mixedLog()) });
    const query = h.send({ type: 'query', id: 1, startMs: -Infinity, endMs: Infinity });
    await Promise.all([parse, query]);
    const types = h.sent.map((m) => m.type);
    expect(types.lastIndexOf('ready')).toBeLessThan(types.lastIndexOf('queryResult'));
    expect(h.sent.at(-1)).toMatchObject({ type: 'queryResult', eventCount: h.ofType('ready')[1].totalEvents });
  });

  it('runs a second parse only after the first', async () => {
    const h = harness();
    await Promise.all([
      h.send({ type: 'parse', payload: bytes(mixedLog()) }),
      h.send({ type: 'parse', payload: bytes(log().header().text()) }),
    ]);
    const types = h.sent.filter((m) => m.type !== 'progress').map((m) => m.type);
    expect(types).toEqual(['summary', 'report', 'ready', 'summary', 'report', 'ready']);
    expect(h.ofType('ready').map((m) => m.totalEvents)[1]).toBe(1);
  });

  describe('a prepare before a parse', () => {
    const withoutTimings = (sent: FromWorker[]) =>
      sent.flatMap((m): unknown[] => (m.type === 'progress' ? [] : m.type === 'report' ? [{ ...m, report: { ...m.report, phases: [] } }] : [m]));
    const big = 4 << 20;
    const trapsWhenLarge = async () => {
      const core = (await loadCore()) as unknown as CoreExports;
      return Object.create(core, {
        alloc: {
          value: (n: number) => {
            // the layout's block (under the log's size: the store takes less than a byte per byte); a parse of
            // the small log here never asks for half of it
            if (n >= big / 2) throw new WebAssembly.RuntimeError('unreachable');
            return core.alloc(n);
          },
        },
      }) as CoreExports;
    };
    const gzipOf = (text: string) => {
      const u = gzipSync(new TextEncoder().encode(text));
      return u.buffer.slice(u.byteOffset, u.byteOffset + u.byteLength) as ArrayBuffer;
    };
    const cases: Array<{ name: string; bytes: unknown; sample?: unknown; loads: number; deps?: () => Partial<WorkerDeps> }> = [
      { name: 'laid out', bytes: big, loads: 1 },
      { name: 'laid out after a warm-up on the log’s start', bytes: big, sample: gzipOf(mixedLog().slice(0, 500)), loads: 1 },
      { name: 'with a start that is no gzip', bytes: big, sample: new Uint8Array([1, 2, 3]).buffer, loads: 1 },
      { name: 'with a start that is not bytes', bytes: big, sample: 'text', loads: 1 },
      { name: 'of a size that is no number', bytes: 'large', loads: 1 },
      { name: 'whose core fails to load', bytes: big, loads: 2, deps: () => ({ loadCore: failingOnce() }) },
      { name: 'whose core traps while growing', bytes: big, loads: 2, deps: () => ({ loadCore: counting(trapsWhenLarge) }) },
    ];
    let loads = 0;
    const counting = (load: () => Promise<CoreExports>) => () => (loads++, load());
    const failingOnce = () => counting(async () => {
      if (loads === 1) throw new Error('HTTP 503');
      return (await loadCore()) as unknown as CoreExports;
    });
    beforeEach(() => (loads = 0));

    it.each(cases)('$name: posts nothing, and the parse posts what it posts without one', async ({ bytes: size, sample, loads: expected, deps }) => {
      const plain = harness();
      await plain.send({ type: 'parse', payload: bytes(mixedLog()) });
      const h = harness({ loadCore: counting(async () => (await loadCore()) as unknown as CoreExports), ...deps?.() });
      const prepare = h.send({ type: 'prepare', bytes: size, sample });
      const parse = h.send({ type: 'parse', payload: bytes(mixedLog()) });
      await prepare;
      expect(h.sent).toEqual([]);
      await parse;
      expect(withoutTimings(h.sent)).toEqual(withoutTimings(plain.sent));
      expect(loads).toBe(expected);
    });

    it('leaves a log it holds whole: no warm-up parse replaces it', async () => {
      const h = harness();
      await h.send({ type: 'parse', payload: bytes(mixedLog()) });
      const events = async () => {
        await h.send({ type: 'getEvents', id: 1, startMs: -Infinity, endMs: Infinity, limit: 1000 });
        return h.sent.at(-1);
      };
      const before = await events();
      // A start of the same shape with other digits would land on the held columns' very addresses.
      const other = mixedLog().replace(/[0-8]/g, (d) => String(Number(d) + 1));
      await h.send({ type: 'prepare', bytes: big, sample: gzipOf(other) });
      expect(await events()).toEqual(before);
    });

    describe('while it lays out', () => {
      const large = 16 << 20;
      /** A core that notes each layout block (half of `large` or more) taken and freed, and the slices touched meanwhile. */
      const watching = async () => {
        const core = (await loadCore()) as unknown as CoreExports;
        const seen = { blocks: [] as number[], freed: 0, slices: 0 };
        let open = false;
        const w = Object.create(core, {
          memory: { get: () => (open && seen.slices++, core.memory) },
          alloc: { value: (n: number) => (n >= large / 2 && ((open = true), seen.blocks.push(n)), core.alloc(n)) },
          dealloc: { value: (at: number, n: number) => (n >= large / 2 && ((open = false), seen.freed++), core.dealloc(at, n)) },
        }) as CoreExports;
        return { core: w, seen };
      };
      const whole = Math.ceil((large * PARSE_BYTES_PER_LOG_BYTE) / PREPARE_SLICE_BYTES);

      it('alone, it touches every slice', async () => {
        const { core, seen } = await watching();
        const h = harness({ loadCore: async () => core });
        await h.send({ type: 'prepare', bytes: large });
        expect(seen.blocks).toHaveLength(1);
        expect(seen.slices).toBe(whole);
        expect(seen.freed).toBe(1);
      });

      it('a parse sent meanwhile stops it at the next slice and posts what it posts without one', async () => {
        const plain = harness();
        await plain.send({ type: 'parse', payload: bytes(mixedLog()) });
        const { core, seen } = await watching();
        const h = harness({ loadCore: async () => core });
        const prepare = h.send({ type: 'prepare', bytes: large });
        // Sent once the layout is under way (its first slice is touched in the task that began it).
        await new Promise((ok) => setTimeout(ok, 0));
        const parse = h.send({ type: 'parse', payload: bytes(mixedLog()) });
        await Promise.all([prepare, parse]);
        expect(seen.blocks).toHaveLength(1);
        expect(seen.slices).toBeGreaterThan(0);
        expect(seen.slices).toBeLessThan(whole);
        expect(seen.freed).toBe(1);
        expect(withoutTimings(h.sent)).toEqual(withoutTimings(plain.sent));
      });

      it.each([
        ['the same size is dropped: it lays out once', large, [large]],
        ['another size takes over: the rest is laid out for that one', 2 * large, [large, 2 * large]],
      ])('a prepare for %s', async (_, second, sizes) => {
        const { core, seen } = await watching();
        const h = harness({ loadCore: async () => core });
        const first = h.send({ type: 'prepare', bytes: large });
        await new Promise((ok) => setTimeout(ok, 0));
        await Promise.all([first, h.send({ type: 'prepare', bytes: second })]);
        expect(seen.freed).toBe(seen.blocks.length);
        expect(seen.blocks.length).toBe(sizes.length);
        expect(core.memory.buffer.byteLength).toBeGreaterThanOrEqual(Math.max(...sizes) * PARSE_BYTES_PER_LOG_BYTE);
        if (sizes.length === 1) expect(seen.slices).toBe(whole);
      });
    });

    it('the parse lands on the memory laid out', async () => {
      const h = harness();
      await h.send({ type: 'prepare', bytes: big });
      const core = await h.worker.state.core();
      const prepared = core.memory.buffer.byteLength;
      expect(prepared).toBeGreaterThan(big);
      await h.send({ type: 'parse', payload: bytes(mixedLog()) });
      expect(h.worker.state.current?.core).toBe(core);
      expect(core.memory.buffer.byteLength).toBe(prepared);
    });
  });

  describe('a warm-up while the worker waits', () => {
    const withoutTimings = (sent: FromWorker[]) =>
      sent.flatMap((m): unknown[] => (m.type === 'progress' ? [] : m.type === 'report' ? [{ ...m, report: { ...m.report, phases: [] } }] : [m]));
    /** A harness whose registry notes the record count of every store it runs over. */
    const noting = (over: Partial<WorkerDeps> = {}) => {
      const registry = createRegistry();
      const counts = new Set<number>();
      const run = registry.run.bind(registry);
      registry.run = ((ctx, ...rest) => (counts.add(ctx.store.count), run(ctx, ...rest))) as typeof registry.run;
      return { h: harness({ registry, ...over }), counts };
    };
    let loads = 0;
    const core = async () => (loads++, (await loadCore()) as unknown as CoreExports);
    /** The first core loaded traps on its first parse, as a broken heap would. */
    const trapsOnce = async () => {
      const c = await core();
      if (loads > 1) return c;
      let calls = 0;
      return Object.create(c, {
        parse: {
          value: (at: number, n: number) => {
            if (calls++ === 0) throw new WebAssembly.RuntimeError('unreachable');
            return c.parse(at, n);
          },
        },
      }) as CoreExports;
    };
    beforeEach(() => (loads = 0));

    it.each<{ name: string; loadCore: () => Promise<CoreExports>; loads: number }>([
      { name: 'run whole', loadCore: core, loads: 1 },
      { name: 'whose core fails to load', loadCore: async () => (loads++ === 0 ? Promise.reject(new Error('HTTP 503')) : (await loadCore()) as unknown as CoreExports), loads: 2 },
      { name: 'whose core traps', loadCore: trapsOnce, loads: 2 },
    ])('$name: posts nothing, holds no log, and the parse after it posts what a cold worker posts', async ({ loadCore: load, loads: expected }) => {
      const plain = harness();
      await plain.send({ type: 'parse', payload: bytes(mixedLog()) });
      const h = harness({ loadCore: load });
      await h.send({ type: 'warmUp' });
      expect(h.sent).toEqual([]);
      expect(h.worker.state.current).toBeNull();
      await h.send({ type: 'parse', payload: bytes(mixedLog()) });
      expect(withoutTimings(h.sent)).toEqual(withoutTimings(plain.sent));
      expect(loads).toBe(expected);
    });

    it('its own log is a raid pull without a header, then keys in the older and the current block layout, every line a record, near the size asked', async () => {
      const size = 1 << 20;
      const text = warmUpLog(EMBEDDED_MECHANICS, size);
      expect(text.length).toBeGreaterThanOrEqual(size);
      expect(text.length).toBeLessThan(size + 8192);
      expect(warmUpLog(EMBEDDED_MECHANICS, size)).toBe(text);
      const h = harness();
      await h.send({ type: 'parse', payload: bytes(text) });
      const [{ report }] = h.ofType('report');
      expect(report.totalEvents).toBe(text.split('\n').filter(Boolean).length);
      expect(report.runs.map((r) => r.run.contentType)).toEqual(['raid', 'mplus', 'mplus']);
      for (const run of report.runs) {
        // Each layout read right: every player's spec from the combatant lines, and hit points from the blocks.
        expect(run.roster.length).toBe(run.run.contentType === 'raid' ? 20 : 5);
        const hp = new Map(analyticValue(run, 'hp.timeline')!.players.map((p) => [p.name, p]));
        for (const r of run.roster) {
          expect(r.specId ?? 0, r.name).toBeGreaterThan(0);
          const p = hp.get(r.name);
          expect(p !== undefined && p.samples > 0 && p.minFraction >= 0 && p.minFraction <= 1, r.name).toBe(true);
        }
        expect(JSON.stringify(analyticValue(run, 'deaths'))).toMatch(/Placeholder/);
      }
      for (const run of report.runs.slice(1)) {
        expect(run.segments.length).toBeGreaterThanOrEqual(3);
        expect(run.segments.some((s) => s.segment.enemies?.some((e) => e.killed > 0 && (e.count ?? 0) > 0))).toBe(true);
      }
      // What real logs hold and the code for it would otherwise first meet on a player's log.
      const lines = text.split('\n');
      for (const kind of ['SPELL_SUMMON,', 'SPELL_AURA_APPLIED_DOSE,', 'SPELL_INTERRUPT,', 'SPELL_DISPEL,', 'SPELL_RESURRECT,', 'ENVIRONMENTAL_DAMAGE,', 'DAMAGE_SPLIT,']) {
        expect(lines.some((l) => l.includes(`  ${kind}`)), kind).toBe(true);
      }
      expect(lines.some((l) => /  SWING_DAMAGE,Pet-[^,]*,"[^"]*",0x111/.test(l))).toBe(true);
      expect(lines.some((l) => l.includes(',0xa28,'))).toBe(true);
      expect(lines.some((l) => /[^\x00-\x7f]/.test(l))).toBe(true);
      expect(lines.some((l) => /,[0-9]{10,},/.test(l))).toBe(true);
    });

    it('runs the analyses on its own log when left alone, and gives way to a parse sent right after it', async () => {
      const alone = noting();
      await alone.h.send({ type: 'warmUp' });
      expect(alone.counts.size).toBe(1);
      const [warmCount] = alone.counts;
      const real = log().header().damage(0, tank, mob).damage(1000, mob, healer).text();
      const { h, counts } = noting();
      await Promise.all([h.send({ type: 'warmUp' }), h.send({ type: 'parse', payload: bytes(real) })]);
      expect([...counts]).toEqual([3]);
      expect(counts.has(warmCount)).toBe(false);
      expect(h.ofType('ready')).toEqual([{ type: 'ready', totalEvents: 3 }]);
    });

    it('runs them several times when left alone, on a log of several MiB, on memory grown after the first, as a load grows it before its parse, with its runs\' replays', async () => {
      const registry = createRegistry();
      // Each replay model the warm-up builds: its run's kind.
      const replays: string[] = [];
      const extensions: WorkerExtensions = {
        ...defaultExtensions,
        buildReplayModel: (input) => (replays.push(input.run.contentType), defaultExtensions.buildReplayModel(input)),
      };
      const h = harness({ registry, extensions });
      const c = await h.worker.state.core();
      // Each store the analyses ran over: its record count and the core's memory when they first did.
      const seen = new Map<object, [number, number]>();
      const run = registry.run.bind(registry);
      registry.run = ((ctx, ...rest) => {
        if (!seen.has(ctx.store)) seen.set(ctx.store, [ctx.store.count, c.memory.buffer.byteLength]);
        return run(ctx, ...rest);
      }) as typeof registry.run;
      await h.send({ type: 'warmUp' });
      const [first, second, ...rest] = [...seen.values()];
      expect(seen.size).toBe(WARM_UP_ROUNDS);
      expect(rest.every(([count]) => count === first[0])).toBe(true);
      // Long enough loops that the engine has optimized them before a real log comes.
      expect(first[0]).toBe(warmUpLog(EMBEDDED_MECHANICS, WARM_UP_LOG_BYTES).split('\n').filter(Boolean).length);
      expect(WARM_UP_LOG_BYTES).toBeGreaterThanOrEqual(4 << 20);
      expect(second[0]).toBe(first[0]);
      expect(second[1]).toBeGreaterThan(first[1]);
      expect(h.worker.state.current).toBeNull();
      // One a round from the third on, every run's in turn; none is kept.
      expect(replays).toHaveLength(WARM_UP_ROUNDS - 2);
      expect(new Set(replays)).toEqual(new Set(['raid', 'mplus']));
      expect(h.worker.state.replayCache.size).toBe(0);
    });

    it('idles its settle time at its end while left alone, and a parse or prepare sent then ends that at once', async () => {
      // The engine's compiles finish on other threads and are installed only once the worker runs again.
      const settled = async (settleMs: number, then?: (h: Harness) => Promise<unknown>) => {
        let lastRound = 0;
        const stores = new Set<object>();
        const registry = createRegistry();
        const run = registry.run.bind(registry);
        registry.run = ((ctx, ...rest) => (stores.add(ctx.store), (lastRound = performance.now()), run(ctx, ...rest))) as typeof registry.run;
        const h = harness({ registry, settleMs });
        const warm = h.send({ type: 'warmUp' });
        if (then) {
          while (stores.size < WARM_UP_ROUNDS) await new Promise((r) => setTimeout(r, 20));
          // Past the last round and its replay: asleep.
          await new Promise((r) => setTimeout(r, 800));
          expect(stores.size).toBe(WARM_UP_ROUNDS);
          await then(h);
        }
        await warm;
        return { h, after: performance.now() - lastRound, stores: stores.size };
      };
      const alone = await settled(400);
      expect(alone.stores).toBe(WARM_UP_ROUNDS);
      expect(alone.after).toBeGreaterThanOrEqual(390);
      for (const message of [{ type: 'parse', payload: bytes(mixedLog()) }, { type: 'prepare', bytes: 1 << 20 }]) {
        const t0 = performance.now();
        const { h, stores } = await settled(10 * 60_000, (h) => h.send(message));
        expect(performance.now() - t0).toBeLessThan(60_000);
        expect(stores).toBe(WARM_UP_ROUNDS + (message.type === 'parse' ? 1 : 0));
        expect(h.ofType('ready')).toHaveLength(message.type === 'parse' ? 1 : 0);
      }
    });

    it('does nothing once the worker has parsed: the log it holds stays', async () => {
      const { h, counts } = noting();
      await h.send({ type: 'parse', payload: bytes(mixedLog()) });
      await h.send({ type: 'getEvents', id: 1, startMs: -Infinity, endMs: Infinity, limit: 1000 });
      const before = h.sent.at(-1);
      const seen = [...counts];
      const posted = h.sent.length;
      await h.send({ type: 'warmUp' });
      expect(h.sent.length).toBe(posted);
      expect([...counts]).toEqual(seen);
      await h.send({ type: 'getEvents', id: 1, startMs: -Infinity, endMs: Infinity, limit: 1000 });
      expect(h.sent.at(-1)).toEqual(before);
    });

    it('lays out the memory for the size it is given once idle, and a parse sent meanwhile stops that and parses as usual', async () => {
      const big = 24 << 20;
      const h = harness();
      await h.send({ type: 'warmUp', layoutBytes: big });
      const c = await h.worker.state.core();
      expect(c.memory.buffer.byteLength).toBeGreaterThanOrEqual(big * PARSE_BYTES_PER_LOG_BYTE);
      expect(h.sent).toEqual([]);
      expect(h.worker.state.current).toBeNull();
      // Hostile sizes are no layout.
      for (const layoutBytes of ['1e9', -5, Number.NaN, null]) {
        const other = harness();
        await other.send({ type: 'warmUp', layoutBytes });
        expect((await other.worker.state.core()).memory.buffer.byteLength).toBeLessThan(big * PARSE_BYTES_PER_LOG_BYTE);
      }
      const plain = harness();
      await plain.send({ type: 'parse', payload: bytes(mixedLog()) });
      const raced = harness();
      await Promise.all([raced.send({ type: 'warmUp', layoutBytes: 200 << 20 }), raced.send({ type: 'parse', payload: bytes(mixedLog()) })]);
      expect(withoutTimings(raced.sent)).toEqual(withoutTimings(plain.sent));
      expect((await raced.worker.state.core()).memory.buffer.byteLength).toBeLessThan((200 << 20) * PARSE_BYTES_PER_LOG_BYTE);
    });

    it('a prepare sent during it is not dropped: the memory is laid out after it', async () => {
      const h = harness();
      const big = 4 << 20;
      await Promise.all([h.send({ type: 'warmUp' }), h.send({ type: 'prepare', bytes: big })]);
      const c = await h.worker.state.core();
      expect(c.memory.buffer.byteLength).toBeGreaterThanOrEqual(big * PARSE_BYTES_PER_LOG_BYTE);
    });
  });

  it.each([
    ['null', null],
    ['a text', 'parse'],
    ['an unknown type', { type: 'explode', id: 1 }],
    ['a request without id', { type: 'query', startMs: 0, endMs: 1 }],
    ['an answer type', { type: 'ready', totalEvents: 1 }],
    ['a prototype key', { type: 'toString', id: 1 }],
  ])('ignores %s', async (_name, msg) => {
    const h = harness();
    await h.send(msg);
    expect(h.sent).toEqual([]);
  });
});
