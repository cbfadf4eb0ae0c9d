// The "parse" pipeline: log bytes → parser core → event store → pulls, runs → summary → report.
import { buildSummary, type AnalyticsContext, type AnalyticsRegistry } from '../../analysis/analytics';
import { EMBEDDED_MECHANICS, spellTableFromBundle, type MechanicsBundle, type SpellTable } from '../../analysis/mechanics';
import { buildCombatants, buildRoster, findLogOwner, type LogOwner } from '../../analysis/roster';
import { detectRuns, recordsDigest, type Run } from '../../analysis/runs';
import {
  annotateEnemyForces,
  findDungeonEnemies,
  forcesNpcIds,
  segmentPulls,
  summarizeBosses,
  type Segment,
} from '../../analysis/segments';
import { ColumnarEventStore, knownMs, spanMs } from '../../analysis/store';
import { CombatLineSniffer, CoreFailure, isGzipPayload, messageOf, parsePayloadInPieces, RecordKind, type CoreExports, type InputPayload, type PiecewiseParse } from '../../parser';
import type { PhaseName, PhaseTiming, RunReport, RunResult } from '../../analysis/report';
import type { FromWorker } from '../messages';
import type { WorkerExtensions } from './extensions';
import { shareWithRun } from './share';

export type Post = (message: FromWorker) => void;

export type { CoreExports };

export interface WorkerDeps {
  loadCore(): Promise<CoreExports>;
  /** Should never reject; a rejection still falls back to the embedded copy. */
  loadBundle(): Promise<MechanicsBundle>;
  registry: AnalyticsRegistry;
  extensions: WorkerExtensions;
  now?: () => number;
  /**
   * How long a warm-up idles at its end, in short sleeps, so the optimizing compiles its rounds started finish
   * and are installed: each holds its compiler's memory until the worker runs code again.
   */
  settleMs?: number;
}

export interface CurrentParse {
  core: CoreExports;
  store: ColumnarEventStore;
  segments: Segment[];
  runs: Run[];
  owner: LogOwner | null;
  bundle: MechanicsBundle;
}

export { SLICE_BYTES, TOO_LARGE, messageOf } from '../../parser';

// The bundle stays loaded for the worker's life: its table is built once, not for every parse or request.
const tables = new WeakMap<MechanicsBundle, SpellTable>();
export function spellTableOf(bundle: MechanicsBundle): SpellTable {
  let table = tables.get(bundle);
  if (!table) tables.set(bundle, (table = spellTableFromBundle(bundle)));
  return table;
}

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

  /** The bundle's spell table, built once per bundle: asked for at start, it is built while the core loads. */
  async spellTable(): Promise<SpellTable> {
    return spellTableOf(await this.bundle());
  }

  forget(): void {
    this.current = null;
    this.replayCache.clear();
  }
}

function isBlob(x: unknown): x is Blob {
  return typeof Blob !== 'undefined' && x instanceof Blob;
}

export function isParsePayload(x: unknown): x is InputPayload {
  return x instanceof ArrayBuffer || isBlob(x) || isGzipPayload(x) || (Array.isArray(x) && x.every((p) => p instanceof ArrayBuffer));
}


export const NOT_A_COMBAT_LOG = 'not a combat log: no line of this file is a combat-log event';

// Event names the game writes: upper-case words joined by underscores (SPELL_DAMAGE, UNIT_DIED), or EMOTE.
const EVENT_NAME = /^[A-Z][A-Z0-9]*(_[A-Z0-9]+)+$/;

/** True once one record is a header or an event whose name the game could have written; stops there. */
function hasCombatLogLine(store: ColumnarEventStore): boolean {
  const kind = store.recordKind;
  const type = store.eventType;
  const judged = new Map<number, boolean>();
  for (let i = 0; i < store.count; i++) {
    if (kind[i] === RecordKind.HEADER) return true;
    if (kind[i] !== RecordKind.EVENT) continue;
    let ok = judged.get(type[i]);
    if (ok === undefined) {
      const name = store.eventTypeName(type[i]);
      ok = name === 'EMOTE' || (name.length >= 5 && EVENT_NAME.test(name));
      judged.set(type[i], ok);
    }
    if (ok) return true;
  }
  return false;
}

function runResult(
  run: Run,
  store: ColumnarEventStore,
  segments: Segment[],
  base: AnalyticsContext,
  registry: AnalyticsRegistry,
  bundle: MechanicsBundle,
  pullSummaries: Map<string, ReadonlyMap<string, unknown>>,
): RunResult {
  const range = { start: run.startIdx, end: run.endIdx };
  const overall = registry.run({ ...base, range });
  let inside = segments.filter((s) => s.startIdx >= run.startIdx && s.endIdx <= run.endIdx);
  const raid = run.contentType === 'raid';
  if (!raid) {
    const table = findDungeonEnemies(bundle.enemies, run.dungeonName);
    inside = inside.map((s) => annotateEnemyForces(s, table));
  }
  const segmentResults = inside.map((segment) => {
    const key = `${segment.startIdx}:${segment.endIdx}`;
    const known = pullSummaries.get(key);
    // Each answer goes into one result only.
    pullSummaries.delete(key);
    return { segment, results: registry.run({ ...base, range: { start: segment.startIdx, end: segment.endIdx } }, undefined, known) };
  });
  shareWithRun(overall, segmentResults.map((s) => s.results));
  return {
    run,
    totalEvents: run.endIdx - run.startIdx,
    firstMs: run.startMs,
    lastMs: run.endMs,
    durationSeconds: run.durationMs === null ? null : run.durationMs / 1000,
    overall,
    segments: segmentResults,
    ...(raid ? { bosses: summarizeBosses(inside) } : {}),
    roster: buildRoster(store, range),
    combatants: buildCombatants(store, range),
    // Without times, runs of one kind in one place would all share a key.
    ...(Number.isFinite(run.startMs) && Number.isFinite(run.endMs) ? {} : { linesDigest: recordsDigest(store, run.startIdx, run.endIdx) }),
  };
}

/** Runs one parse from start to end, posting progress, summary, report, discovery and ready. */
export async function runParse(state: WorkerState, payload: unknown, post: Post): Promise<void> {
  if (!isParsePayload(payload)) throw new Error('parse: the payload must be a File, Blob, ArrayBuffer or gzip bytes');
  const { registry, extensions } = state.deps;
  const now = state.deps.now ?? (() => performance.now());

  const [core, bundle, spellTable] = await Promise.all([state.core(), state.bundle(), state.spellTable()]);

  state.forget();
  core.reset();
  const phases: PhaseTiming[] = [];
  let clock = now();
  const phase = (name: PhaseName) => {
    const t = now();
    phases.push({ name, ms: t - clock });
    clock = t;
  };

  // The log is parsed as it is read, piece by piece: the read's share of the time is what the core's calls left.
  let parsed: PiecewiseParse;
  try {
    // A file whose start holds no combat-log line is refused there, not read to its end first.
    const sniff = new CombatLineSniffer();
    const judge = (bytes: Uint8Array) => {
      if (!sniff.see(bytes)) throw new Error(NOT_A_COMBAT_LOG);
    };
    parsed = await parsePayloadInPieces(core, payload, (ratio) => post({ type: 'progress', phase: 'read', ratio }), now, judge);
  } catch (err) {
    // A core that trapped may have a broken heap: the next parse takes a fresh instance.
    if (err instanceof CoreFailure) state.dropCore();
    throw err;
  }
  const readAndParse = now() - clock;
  phases.push({ name: 'read', ms: readAndParse - parsed.coreMs });
  clock = now() - parsed.coreMs;
  post({ type: 'progress', phase: 'parse', ratio: 0 });
  const store = new ColumnarEventStore(core);
  // Anything else read as lines (an image, a program, random bytes) would come out as a "whole log" report.
  if (store.count > 0 && !hasCombatLogLine(store)) throw new Error(NOT_A_COMBAT_LOG);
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

  const summary = buildSummary({ store, segments }, registry, { spellTable });
  post({ type: 'summary', summary });
  post({ type: 'progress', phase: 'summary', ratio: 1 });
  clock = now();

  // The summary's answers for each pull, by range: the report's pull results ask the same analytics of
  // the same pulls again (the summary was posted as a copy, so its values can go into the report).
  const pullSummaries = new Map<string, ReadonlyMap<string, unknown>>();
  for (const s of summary.segments) {
    pullSummaries.set(`${s.segment.startIdx}:${s.segment.endIdx}`, new Map(s.results.map((r) => [r.id, r.value])));
  }
  const base: AnalyticsContext = { store, segments, spellTable };
  const results = runs.map((run) => runResult(run, store, segments, base, registry, bundle, pullSummaries));
  phase('analytics(all)');

  const count = store.count;
  // A log without years has no times: those figures are unknown (null), never NaN or a false 0.
  const span = count === 0 ? 0 : spanMs(store.ts[0]!, store.ts[count - 1]!);
  const report: RunReport = {
    phases,
    totalEvents: count,
    durationSeconds: span === null ? null : span / 1000,
    firstMs: count === 0 ? 0 : knownMs(store.ts[0]!),
    lastMs: count === 0 ? 0 : knownMs(store.ts[count - 1]!),
    runs: results,
    owner: state.current.owner,
    roster: buildRoster(store),
  };
  post({ type: 'report', report });

  const discoveries = extensions.findDiscoveries(store, spellTable);
  if (discoveries.length > 0) post({ type: 'discovery', discoveries });
  post({ type: 'ready', totalEvents: count });
}
