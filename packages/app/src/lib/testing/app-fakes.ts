// Test doubles for the load flow: a scriptable parse client and an in-memory history.
import { gunzipSync, gzipSync } from 'node:zlib';
import type { Run } from '../analysis/runs/types';
import type { HistoryEntry, HistoryListEntry, HistoryMeta, RunHistoryStore } from '../history/types';
import type { ParseHandlers } from '../workers/ParseWorkerClient';
import type { ParsePayload } from '../workers/messages';
import type { RunReport, RunResult } from '../analysis/report';
import type { ParseClientPort } from '../session/analyzer';
import type { MetricsReport } from '../metrics';
import type { ReplayModel } from '../analysis/replay';
import { buildGraph, type AppDeps, type AppGraph } from '../app/root';

/** One parse a fake client received; the test drives its messages. */
export class FakeParse {
  summaryResolved = false;
  #resolve!: (v: unknown) => void;
  #reject!: (e: Error) => void;
  readonly promise: Promise<unknown>;
  constructor(
    readonly client: FakeClient,
    readonly payload: ParsePayload,
    readonly handlers: ParseHandlers,
  ) {
    this.promise = new Promise((resolve, reject) => {
      this.#resolve = resolve;
      this.#reject = reject;
    });
  }
  progress(phase: string, ratio: number) {
    this.handlers.onProgress?.(phase as never, ratio);
  }
  summary() {
    this.summaryResolved = true;
    this.#resolve({ totalEvents: 0 });
  }
  report(report: RunReport) {
    this.handlers.onReport?.(report);
  }
  /** Summary, report and ready, as a successful parse sends them. */
  finish(report: RunReport) {
    this.summary();
    this.report(report);
    this.handlers.onReady?.(report.totalEvents);
  }
  /** The worker's "error" without id: rejects the promise when still open and always tells onError. */
  fail(message: string) {
    if (!this.summaryResolved) this.#reject(new Error(message));
    this.handlers.onError?.(message);
  }
}

/** One `evaluateMetrics` request a fake client received, answered by the test. */
export interface FakeEvaluation {
  rules: unknown[];
  runIndex: number;
  resolve(report: MetricsReport): void;
  reject(err: Error): void;
}

export class FakeClient implements ParseClientPort {
  readonly parses: FakeParse[] = [];
  readonly evaluations: FakeEvaluation[] = [];
  /** Each prepare's size and sample, and how many parses had been sent by then. */
  readonly prepared: { bytes: number; sample?: Uint8Array; afterParses: number }[] = [];
  terminated = false;
  constructor(readonly onParse: (p: FakeParse) => void) {}
  prepare(bytes: number, sample?: Uint8Array): void {
    this.prepared.push({ bytes, sample, afterParses: this.parses.length });
  }
  parse(payload: ParsePayload, handlers: ParseHandlers): Promise<unknown> {
    const p = new FakeParse(this, payload, handlers);
    this.parses.push(p);
    this.onParse(p);
    return p.promise;
  }
  evaluateMetrics(rules: unknown[], runIndex: number): Promise<MetricsReport> {
    return new Promise((resolve, reject) => {
      // structuredClone fails on reactive proxies, as the worker's postMessage would.
      this.evaluations.push({ rules: structuredClone(rules), runIndex, resolve, reject });
    });
  }
  /** Replay model requests, answered by the test. */
  readonly models: { runIndex: number; resolve(m: ReplayModel): void; reject(err: Error): void }[] = [];
  getReplayModel(runIndex: number): Promise<ReplayModel> {
    return new Promise((resolve, reject) => this.models.push({ runIndex, resolve, reject }));
  }
  terminate() {
    this.terminated = true;
  }
}

let nextStart = 1_000;

export function makeRun(fields: Partial<Run> = {}): Run {
  return { index: 0, contentType: 'mplus', startIdx: 0, endIdx: 10, startMs: 0, endMs: 1, durationMs: 1, affixes: [], ...fields };
}

export function makeResult(run: Partial<Run> = {}, firstMs = (nextStart += 1_000)): RunResult {
  return {
    run: makeRun(run),
    totalEvents: 10,
    firstMs,
    lastMs: firstMs + 500,
    durationSeconds: 0.5,
    overall: [],
    segments: [],
    roster: [],
    combatants: [],
  };
}

export function makeReport(runs: RunResult[]): RunReport {
  return { phases: [], totalEvents: 10 * runs.length, durationSeconds: 1, firstMs: 0, lastMs: 1, runs, owner: null, roster: [] };
}

/** A run's hash in these tests: its dungeon name and first time stamp. */
export const fakeHash = (r: Pick<RunResult, 'run' | 'firstMs'>) => `${r.run.dungeonName ?? 'run'}@${r.firstMs}`;

export class MemoryHistory implements RunHistoryStore {
  readonly entries = new Map<string, HistoryEntry>();
  readonly saves: { entry: HistoryEntry; cap?: number }[] = [];
  reportsSet: string[] = [];
  failing = false;
  listCalls = 0;

  /** The stored log.gz is a real gzip of `log`, as a parse of it unpacks it in the worker. */
  seed(hash: string, startedAtMs: number, opts: { report?: unknown; log?: string; fileName?: string } = {}) {
    const enc = new TextEncoder();
    this.entries.set(hash, {
      hash,
      savedAt: 0,
      startedAtMs,
      gzSize: 1,
      meta: { contentType: 'mplus', durationMs: 1, deaths: 0, affixes: [], fileName: opts.fileName ?? 'old.txt' } as HistoryMeta,
      gz: new Uint8Array(gzipSync(opts.log ?? 'stored log')),
      report: opts.report === undefined ? undefined : enc.encode(JSON.stringify(opts.report)),
    });
  }
  #check() {
    if (this.failing) throw new Error('disk gone');
  }
  async listRuns(): Promise<HistoryListEntry[]> {
    this.listCalls++;
    this.#check();
    return [...this.entries.values()]
      .map(({ hash, savedAt, startedAtMs, gzSize, meta, report }) => ({ hash, savedAt, startedAtMs, gzSize, meta, hasReport: !!report }))
      .sort((a, b) => b.startedAtMs - a.startedAtMs);
  }
  async saveRun(entry: HistoryEntry, cap?: number) {
    this.#check();
    this.saves.push({ entry, cap });
    this.entries.set(entry.hash, entry);
  }
  async setRunReport(hash: string, report: Uint8Array) {
    this.#check();
    const e = this.entries.get(hash);
    if (e) e.report = report;
    this.reportsSet.push(hash);
  }
  async loadRunLog(hash: string) {
    this.#check();
    return this.entries.get(hash)?.gz ?? null;
  }
  async loadRunReport(hash: string) {
    this.#check();
    const r = this.entries.get(hash)?.report;
    return r ? (JSON.parse(new TextDecoder().decode(r)) as RunReport) : null;
  }
  async loadRunReportGz(hash: string) {
    return this.entries.get(hash)?.report ?? null;
  }
  async deleteRun(hash: string) {
    this.#check();
    this.entries.delete(hash);
  }
}

export interface FakeWorld {
  deps: AppDeps;
  clients: FakeClient[];
  parses: FakeParse[];
  history: MemoryHistory;
  settings: { historyCap: number; verifiedCredit: boolean };
  subLogs: Run[];
  discoveries: { runId: string; count: number }[];
  credit: { ready: boolean; uploads: string[] };
}

/** Deps with an identity "gzip", so stored bytes stay readable in assertions. */
export function fakeWorld(opts: { desktop?: boolean; onParse?: (p: FakeParse) => void } = {}): FakeWorld {
  const desktop = opts.desktop ?? true;
  const clients: FakeClient[] = [];
  const parses: FakeParse[] = [];
  const history = new MemoryHistory();
  const settings = { historyCap: 3, verifiedCredit: false };
  const subLogs: Run[] = [];
  const discoveries: { runId: string; count: number }[] = [];
  const credit = { ready: true, uploads: [] as string[] };
  let uuid = 0;
  const deps: AppDeps = {
    createClient: () => {
      const c = new FakeClient((p) => {
        parses.push(p);
        opts.onParse?.(p);
      });
      clients.push(c);
      return c;
    },
    history: desktop ? history : null,
    settings,
    runHash: fakeHash,
    historyMeta: (r, fileName) => ({ contentType: r.run.contentType, durationMs: r.run.durationMs, deaths: 0, affixes: [], fileName }),
    reportForRun: (report, result) => ({ ...report, phases: [], runs: [result], roster: result.roster }),
    lineIndex: async () => ({
      subLog: async (run: Run) => {
        subLogs.push(run);
        return new TextEncoder().encode(`lines ${run.startIdx}-${run.endIdx}`);
      },
    }),
    gzip: async (b) => b,
    // The world's own gzip is the identity; a seeded log.gz is a real one.
    gunzip: async (b) => (b[0] === 0x1f && b[1] === 0x8b ? new Uint8Array(gunzipSync(b)) : b),
    discoveries: (runId, d) => discoveries.push({ runId, count: d.length }),
    verifiedCredit: { ready: () => credit.ready, upload: async (hash) => void credit.uploads.push(hash) },
    randomUUID: () => `uuid-${++uuid}`,
    now: () => 42,
    desktop,
  };
  return { deps, clients, parses, history, settings, subLogs, discoveries, credit };
}

/** The graph the page builds, over these deps. */
export function graphOf(deps: AppDeps): AppGraph {
  return buildGraph(deps);
}

export const logFile = (name = 'WoWCombatLog.txt', size = 2_400_000) => new File([new Uint8Array(size)], name);

/** Lets every queued promise callback run. */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
}
