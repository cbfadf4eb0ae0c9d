// A bare page that drives the parse worker from page script, for browser tests and the benchmark.
import type { RunReport } from '../../../analysis/report';
import type { ParseSummary } from '../../messages';
import { ParseWorkerClient } from '../../ParseWorkerClient';
import { SpareParseWorker } from '../../spare';
import { ReplayModelView } from '../../../replay';

export interface ProbeResult {
  summary: Pick<ParseSummary, 'totalEvents' | 'segmentCount' | 'durationSeconds'>;
  report: RunReport;
  progress: string[];
  /** Milliseconds from handing the bytes over to each progress message, in step with `progress`. */
  progressMs: number[];
  order: string[];
  totalEvents: number;
  /** From handing the bytes over to the report message. */
  reportMs: number;
  readyMs: number;
  /** Event name of the last record, asked after the parse. */
  lastEvent: string | null;
}

async function fetchBlob(url: string): Promise<Blob> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status} for ${url}`);
  return res.blob();
}

let held: Blob | null = null;

/** Fetches the log ahead, so a benchmark can measure the parse's memory apart from the download. */
async function holdUrl(url: string): Promise<number> {
  held = await fetchBlob(url);
  return held.size;
}

/** Parses the log `holdUrl` fetched. */
async function parseHeld(): Promise<ProbeResult> {
  if (!held) throw new Error('nothing held: call holdUrl first');
  return parseBlob(held);
}

let warmed: ParseWorkerClient | null = null;

/**
 * Starts the spare worker as the page does once idle, and waits for its warm-up (and its memory's layout
 * for a log of `layoutBytes`, as for a returning user): the worker answers a request only after it.
 * `parseHeldWarm` then parses on it, as the app's first load takes the spare.
 */
async function warmSpare(layoutBytes = 0): Promise<void> {
  const spare = new SpareParseWorker();
  spare.start(layoutBytes);
  warmed = new ParseWorkerClient(spare.take() ?? undefined);
  // No log yet: the answer is an error, after the warm-up.
  await warmed.getEvent(0).catch(() => null);
}

async function parseHeldWarm(): Promise<ProbeResult> {
  if (!held || !warmed) throw new Error('call holdUrl and warmSpare first');
  const client = warmed;
  warmed = null;
  return parseBlob(held, client);
}

async function parseUrl(url: string): Promise<ProbeResult> {
  return parseBlob(await fetchBlob(url));
}

async function parseBlob(blob: Blob, client = new ParseWorkerClient()): Promise<ProbeResult> {
  const progress: string[] = [];
  const progressMs: number[] = [];
  const order: string[] = [];
  let report: RunReport | null = null;
  let reportMs = 0;
  try {
    const t0 = performance.now();
    const total = await new Promise<{ summary: ParseSummary; totalEvents: number }>((resolve, reject) => {
      let summary: ParseSummary | null = null;
      client
        .parse(blob, {
          onProgress: (phase, ratio) => {
            progress.push(`${phase} ${ratio}`);
            progressMs.push(performance.now() - t0);
          },
          onReport: (r) => {
            reportMs = performance.now() - t0;
            order.push('report');
            report = r;
          },
          onReady: (totalEvents) => {
            order.push('ready');
            if (summary) resolve({ summary, totalEvents });
          },
          onError: (message) => reject(new Error(message)),
        })
        .then((s) => {
          order.push('summary');
          summary = s;
        }, reject);
    });
    const readyMs = performance.now() - t0;
    const lastEvent = (await client.getEvent(total.totalEvents - 1))?.eventType ?? null;
    const { totalEvents, segmentCount, durationSeconds } = total.summary;
    return { summary: { totalEvents, segmentCount, durationSeconds }, report: report!, progress, progressMs, order, totalEvents: total.totalEvents, reportMs, readyMs, lastEvent };
  } finally {
    client.terminate();
  }
}

export type MetricsAnswer = { ok: true; report: unknown } | { ok: false; error: string };

/** Parses the log at `url`, then sends each rule list to `evaluateMetrics`, as the custom-metrics view does. */
async function evaluateUrl(url: string, ruleLists: unknown[][], runIndex: number): Promise<MetricsAnswer[]> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status} for ${url}`);
  const client = new ParseWorkerClient();
  try {
    await client.parse(await res.blob(), {});
    const answers: MetricsAnswer[] = [];
    for (const rules of ruleLists) {
      try {
        answers.push({ ok: true, report: await client.evaluateMetrics(rules, runIndex) });
      } catch (err) {
        answers.push({ ok: false, error: err instanceof Error ? err.message : String(err) });
      }
    }
    return answers;
  } finally {
    client.terminate();
  }
}

export interface ReplayAnswer {
  /** Maps, sets and +∞ arrived as such through the structured clone. */
  maps: boolean;
  sets: boolean;
  openAuras: number;
  units: number;
  firstMs: number | null;
  lastMs: number | null;
  /** Both answers to the same run hold the same model, each a copy of its own. */
  sameAgain: boolean;
  /** `hpAt` per asked [name, ms]: the current HP, or null. */
  hp: (number | null)[];
}

/** Parses the log at `url` and asks the run's replay model twice, reading it through `ReplayModelView`. */
async function replayUrl(url: string, runIndex: number, asks: [string, number][]): Promise<ReplayAnswer | { error: string }> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status} for ${url}`);
  const client = new ParseWorkerClient();
  try {
    await client.parse(await res.blob(), {});
    let model;
    try {
      model = await client.getReplayModel(runIndex);
    } catch (err) {
      return { error: err instanceof Error ? err.message : String(err) };
    }
    const again = await client.getReplayModel(runIndex);
    const view = new ReplayModelView(model);
    let openAuras = 0;
    for (const list of model.aurasByUnit.values()) for (const a of list) if (a.endMs === Infinity) openAuras++;
    const idOf = new Map(model.units.map((u) => [u.name, u.unitId]));
    return {
      maps: model.aurasByUnit instanceof Map && model.powerByUnit instanceof Map && [...model.powerByUnit.values()].every((m) => m instanceof Map),
      sets: model.dangerousDebuffs instanceof Set,
      openAuras,
      units: model.units.length,
      firstMs: model.firstMs,
      lastMs: model.lastMs,
      sameAgain: again !== model && JSON.stringify([...again.hpByUnit].map(([u, h]) => [u, [...h.ms], [...h.currentHp], [...h.maxHp]])) === JSON.stringify([...model.hpByUnit].map(([u, h]) => [u, [...h.ms], [...h.currentHp], [...h.maxHp]])) && again.units.length === model.units.length,
      hp: asks.map(([name, ms]) => view.hpAt(idOf.get(name) ?? -1, ms)?.currentHp ?? null),
    };
  } finally {
    client.terminate();
  }
}

/** The reference for a parse: fetching the same log and reading its Blob through once, nothing else. */
async function readUrl(url: string): Promise<{ readMs: number; bytes: number }> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status} for ${url}`);
  const blob = await res.blob();
  const t0 = performance.now();
  const reader = blob.stream().getReader();
  let bytes = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    bytes += value.byteLength;
  }
  return { readMs: performance.now() - t0, bytes };
}

let floor: Worker | null = null;

/** The held log parsed in a worker that only parses (`floor-worker.ts`), its memory laid out for `layoutBytes`. */
async function floorParseHeld(layoutBytes = 0): Promise<{ records: number }> {
  if (!held) throw new Error('nothing held: call holdUrl first');
  const w = (floor = new Worker(new URL('./floor-worker.ts', import.meta.url), { type: 'module' }));
  return new Promise((resolve, reject) => {
    w.onmessage = (e) => resolve(e.data as { records: number });
    w.onerror = (e) => reject(new Error(e.message));
    w.postMessage({ blob: held, layoutBytes });
  });
}

function endFloor(): void {
  floor?.terminate();
  floor = null;
}

Object.assign(globalThis, { parseUrl, holdUrl, parseHeld, warmSpare, parseHeldWarm, evaluateUrl, replayUrl, readUrl, floorParseHeld, endFloor });
document.title = 'probe ready';
