// The "parse" pipeline: log bytes → parser core → event store → pulls, runs → summary → report.
import { buildSummary, type AnalyticsContext, type AnalyticsRegistry } from '../../analysis/analytics';
import { EMBEDDED_MECHANICS, spellTableFromBundle, type MechanicsBundle, type SpellTable } from '../../analysis/mechanics';
import { buildCombatants, buildRoster, findLogOwner, type LogOwner } from '../../analysis/roster';
import { detectRuns, type Run } from '../../analysis/runs';
import {
  annotateEnemyForces,
  findDungeonEnemies,
  forcesNpcIds,
  segmentPulls,
  summarizeBosses,
  type Segment,
} from '../../analysis/segments';
import { ColumnarEventStore, type ParserCoreExports } from '../../analysis/store';
import type { PhaseName, PhaseTiming, RunReport, RunResult } from '../../analysis/report';
import type { FromWorker, ParsePayload } from '../messages';
import type { WorkerExtensions } from './extensions';

export type Post = (message: FromWorker) => void;

export interface CoreExports extends ParserCoreExports {
  reset(): void;
  alloc(size: number): number;
  dealloc(address: number, size: number): void;
  parse(address: number, length: number): number;
}

export interface WorkerDeps {
  loadCore(): Promise<CoreExports>;
  /** Should never reject; a rejection still falls back to the embedded copy. */
  loadBundle(): Promise<MechanicsBundle>;
  registry: AnalyticsRegistry;
  extensions: WorkerExtensions;
  now?: () => number;
}

export interface CurrentParse {
  core: CoreExports;
  store: ColumnarEventStore;
  segments: Segment[];
  runs: Run[];
  owner: LogOwner | null;
  bundle: MechanicsBundle;
}

export const SLICE_BYTES = 8 * 1024 * 1024;
export const TOO_LARGE = 'log too large to parse in memory';
// alloc takes an i32 size; anything larger would wrap.
const MAX_INPUT_BYTES = 2 ** 31 - 1;

/** What one worker keeps between messages. */
export class WorkerState {
  current: CurrentParse | null = null;
  readonly replayCache = new Map<number, unknown>();
  #core: Promise<CoreExports> | null = null;
  #bundle: Promise<MechanicsBundle> | null = null;

  constructor(readonly deps: WorkerDeps) {}

  /** Loaded once; a failed load is tried again by the next parse. */
  core(): Promise<CoreExports> {
    if (!this.#core) {
      const p = this.deps.loadCore().catch((err: unknown) => {
        if (this.#core === p) this.#core = null;
        throw new Error(`parser core could not be loaded: ${messageOf(err)}`);
      });
      this.#core = p;
    }
    return this.#core;
  }

  /** A core that trapped may have a broken heap: the next parse takes a fresh instance. */
  dropCore(): void {
    this.#core = null;
  }

  bundle(): Promise<MechanicsBundle> {
    this.#bundle ??= this.deps.loadBundle().catch(() => EMBEDDED_MECHANICS);
    return this.#bundle;
  }

  forget(): void {
    this.current = null;
    this.replayCache.clear();
  }
}

export function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message || err.name;
  return String(err);
}

function isBlob(x: unknown): x is Blob {
  return typeof Blob !== 'undefined' && x instanceof Blob;
}

export function isParsePayload(x: unknown): x is ParsePayload {
  return x instanceof ArrayBuffer || isBlob(x);
}

const finite = (x: number): number => (Number.isFinite(x) ? x : 0);

/** Reserves the input block; 0 for a non-zero size means the core's memory could not grow. */
function reserve(core: CoreExports, n: number): number {
  if (n > MAX_INPUT_BYTES) throw new Error(TOO_LARGE);
  let address: number;
  try {
    address = core.alloc(n);
  } catch {
    throw new Error(TOO_LARGE);
  }
  if (n > 0 && address === 0) throw new Error(TOO_LARGE);
  return address;
}

/** Copies the payload to `address`; a Blob goes in 8 MiB slices so it is never whole in JS memory. */
export async function copyInputToCore(core: CoreExports, address: number, payload: ParsePayload, post: Post): Promise<void> {
  if (payload instanceof ArrayBuffer) {
    new Uint8Array(core.memory.buffer, address, payload.byteLength).set(new Uint8Array(payload));
    post({ type: 'progress', phase: 'read', ratio: 1 });
    return;
  }
  const n = payload.size;
  if (n === 0) return;
  const put = (at: number, bytes: Uint8Array) => {
    new Uint8Array(core.memory.buffer, address + at, bytes.byteLength).set(bytes);
    post({ type: 'progress', phase: 'read', ratio: (at + bytes.byteLength) / n });
  };
  const reader = byobReader(payload);
  if (reader) await readByob(reader, n, put);
  else await readSlices(payload, n, put);
}

const CHANGED = 'log could not be read: the file changed while it was read';

function byobReader(blob: Blob): ReadableStreamBYOBReader | null {
  try {
    return blob.stream().getReader({ mode: 'byob' });
  } catch {
    return null;
  }
}

/**
 * Reads through one reused 8 MiB buffer: a fresh buffer per slice costs far more in page faults
 * and blob round trips than the copy itself.
 */
async function readByob(reader: ReadableStreamBYOBReader, n: number, put: (at: number, bytes: Uint8Array) => void): Promise<void> {
  let buffer = new ArrayBuffer(Math.min(SLICE_BYTES, n));
  let at = 0;
  try {
    while (at < n) {
      const want = Math.min(SLICE_BYTES, n - at);
      let filled = 0;
      while (filled < want) {
        let result: ReadableStreamReadResult<Uint8Array>;
        try {
          result = await reader.read(new Uint8Array(buffer, filled, want - filled));
        } catch (err) {
          throw new Error(`log could not be read: ${messageOf(err)}`);
        }
        if (result.value) buffer = result.value.buffer as ArrayBuffer;
        if (result.done) throw new Error(CHANGED);
        filled += result.value.byteLength;
      }
      put(at, new Uint8Array(buffer, 0, want));
      at += want;
    }
    // More bytes than the size said: the file grew while it was read.
    const tail = await reader.read(new Uint8Array(buffer, 0, 1)).catch((err: unknown) => {
      throw new Error(`log could not be read: ${messageOf(err)}`);
    });
    if (!tail.done) throw new Error(CHANGED);
  } finally {
    reader.cancel().catch(() => {});
  }
}

async function readSlices(payload: Blob, n: number, put: (at: number, bytes: Uint8Array) => void): Promise<void> {
  for (let at = 0; at < n; at += SLICE_BYTES) {
    const end = Math.min(n, at + SLICE_BYTES);
    let chunk: ArrayBuffer;
    try {
      chunk = await payload.slice(at, end).arrayBuffer();
    } catch (err) {
      throw new Error(`log could not be read: ${messageOf(err)}`);
    }
    // A file changed on disk while reading can answer fewer bytes than asked.
    if (chunk.byteLength !== end - at) throw new Error(CHANGED);
    put(at, new Uint8Array(chunk));
  }
}

function payloadSize(payload: ParsePayload): number {
  return payload instanceof ArrayBuffer ? payload.byteLength : payload.size;
}

function runResult(
  run: Run,
  store: ColumnarEventStore,
  segments: Segment[],
  base: AnalyticsContext,
  registry: AnalyticsRegistry,
  bundle: MechanicsBundle,
): RunResult {
  const range = { start: run.startIdx, end: run.endIdx };
  const overall = registry.run({ ...base, range });
  let inside = segments.filter((s) => s.startIdx >= run.startIdx && s.endIdx <= run.endIdx);
  const raid = run.contentType === 'raid';
  if (!raid) {
    const table = findDungeonEnemies(bundle.enemies, run.dungeonName);
    inside = inside.map((s) => annotateEnemyForces(s, table));
  }
  const segmentResults = inside.map((segment) => ({
    segment,
    results: registry.run({ ...base, range: { start: segment.startIdx, end: segment.endIdx } }),
  }));
  return {
    run,
    totalEvents: run.endIdx - run.startIdx,
    firstMs: run.startMs,
    lastMs: run.endMs,
    durationSeconds: finite((run.endMs - run.startMs) / 1000),
    overall,
    segments: segmentResults,
    ...(raid ? { bosses: summarizeBosses(inside) } : {}),
    roster: buildRoster(store, range),
    combatants: buildCombatants(store, range),
  };
}

/** Runs one parse from start to end, posting progress, summary, report, discovery and ready. */
export async function runParse(state: WorkerState, payload: unknown, post: Post): Promise<void> {
  if (!isParsePayload(payload)) throw new Error('parse: the payload must be a File, Blob or ArrayBuffer');
  const { registry, extensions } = state.deps;
  const now = state.deps.now ?? (() => performance.now());

  const [core, bundle] = await Promise.all([state.core(), state.bundle()]);
  const spellTable: SpellTable = spellTableFromBundle(bundle);

  state.forget();
  core.reset();
  const phases: PhaseTiming[] = [];
  let clock = now();
  const phase = (name: PhaseName) => {
    const t = now();
    phases.push({ name, ms: t - clock });
    clock = t;
  };

  const n = payloadSize(payload);
  const address = reserve(core, n);
  await copyInputToCore(core, address, payload, post);
  phase('read');

  post({ type: 'progress', phase: 'parse', ratio: 0 });
  try {
    core.parse(address, n);
  } catch (err) {
    state.dropCore();
    throw new Error(`parser core failed: ${messageOf(err)}`);
  }
  const store = new ColumnarEventStore(core);
  core.dealloc(address, n);
  phase('parse+views');
  post({ type: 'progress', phase: 'parse', ratio: 1 });

  post({ type: 'progress', phase: 'segment', ratio: 0 });
  // Neutral NPCs that give forces fight in pulls like hostile ones.
  const segments = segmentPulls(store, { enemyNpcIds: forcesNpcIds(bundle.enemies) });
  const runs = detectRuns(store);
  phase('segment');
  post({ type: 'progress', phase: 'segment', ratio: 1 });
  state.current = { core, store, segments, runs, owner: findLogOwner(store), bundle };
  state.replayCache.clear();
  post({ type: 'progress', phase: 'summary', ratio: 0 });

  post({ type: 'summary', summary: buildSummary({ store, segments }, registry, { spellTable }) });
  post({ type: 'progress', phase: 'summary', ratio: 1 });
  clock = now();

  const base: AnalyticsContext = { store, segments, spellTable };
  const results = runs.map((run) => runResult(run, store, segments, base, registry, bundle));
  phase('analytics(all)');

  const count = store.count;
  const report: RunReport = {
    phases,
    totalEvents: count,
    durationSeconds: count === 0 ? 0 : finite((store.ts[count - 1] - store.ts[0]) / 1000),
    firstMs: count === 0 ? 0 : finite(store.ts[0]),
    lastMs: count === 0 ? 0 : finite(store.ts[count - 1]),
    runs: results,
    owner: state.current.owner,
    roster: buildRoster(store),
  };
  post({ type: 'report', report });

  const discoveries = extensions.findDiscoveries(store, spellTable);
  if (discoveries.length > 0) post({ type: 'discovery', discoveries });
  post({ type: 'ready', totalEvents: count });
}
