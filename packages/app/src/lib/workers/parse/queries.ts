// Answers to the requests about the last parsed log.
import { NO_RUN_MESSAGE, NO_TIMES_MESSAGE } from '../../analysis/replay';
import type { IndexRange } from '../../analysis/analytics';
import type { ColumnarEventStore, DecodedEvent } from '../../analysis/store';
import type { AnswerMessage, IdRequest, SearchMatch } from '../messages';
import { spellTableOf, type CurrentParse, type WorkerState } from './pipeline';

export const DEFAULT_EVENTS_LIMIT = 500;
export const DEFAULT_SEARCH_LIMIT = 200;
// A hostile limit must not make the worker decode millions of records into one message.
export const MAX_LIMIT = 100_000;

type Request = Record<string, unknown> & { type: IdRequest['type']; id: number };
type Handler = (state: WorkerState, msg: Request) => AnswerMessage;

function currentOf(state: WorkerState, type: string): CurrentParse {
  if (!state.current) throw new Error(`${type} before parse`);
  return state.current;
}

function numberField(msg: Request, key: string): number {
  const v = msg[key];
  if (typeof v !== 'number' || Number.isNaN(v)) throw new Error(`${msg.type}: ${key} must be a number`);
  return v;
}

function limitField(msg: Request, fallback: number): number {
  const v = msg.limit;
  if (v === undefined) return fallback;
  if (typeof v !== 'number' || !(v >= 0)) throw new Error(`${msg.type}: limit must be a number of at least 0`);
  return Math.min(Math.floor(v), MAX_LIMIT);
}

/** First index in [0, count) whose time is not below `ms`, or count. */
export function lowerBound(ts: Float64Array, count: number, ms: number): number {
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (ts[mid] < ms) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export function timeRange(store: ColumnarEventStore, startMs: number, endMs: number): IndexRange {
  const ts = store.ts;
  const start = lowerBound(ts, store.count, startMs);
  // An end before the start is an empty range, not a negative one.
  return { start, end: Math.max(start, lowerBound(ts, store.count, endMs)) };
}

function rangeOf(msg: Request, store: ColumnarEventStore): IndexRange {
  return timeRange(store, numberField(msg, 'startMs'), numberField(msg, 'endMs'));
}

/** Walks the whole log for a text or a number, with lower-cased labels cached per id. */
export function search(store: ColumnarEventStore, query: string, limit: number): { matches: SearchMatch[]; truncated: boolean } {
  const q = query.trim().toLowerCase();
  const n = /^\d+$/.test(q) ? Number(q) : null;
  const lower = new Map<number, string>();
  const lc = (id: number, text: () => string): string => {
    let s = lower.get(id);
    if (s === undefined) lower.set(id, (s = text().toLowerCase()));
    return s;
  };
  const { eventType, sourceGuid, targetGuid, spellId, spellNameId } = store;
  const matches: SearchMatch[] = [];
  let truncated = false;
  for (let i = 0; i < store.count; i++) {
    if (matches.length >= limit) {
      truncated = true;
      break;
    }
    let hit = q === '';
    if (!hit && n !== null) hit = i === n || spellId[i] === n;
    if (!hit) {
      // Intern ids share one space, so one cache serves event names, units and spells.
      hit =
        lc(eventType[i], () => store.eventTypeName(eventType[i])).includes(q) ||
        lc(sourceGuid[i], () => store.unitLabel(sourceGuid[i])).includes(q) ||
        lc(targetGuid[i], () => store.unitLabel(targetGuid[i])).includes(q) ||
        (spellNameId[i] !== 0 && store.str(spellNameId[i]).toLowerCase().includes(q));
    }
    if (hit) matches.push(matchOf(store, i));
  }
  return { matches, truncated };
}

function matchOf(store: ColumnarEventStore, i: number): SearchMatch {
  const id = store.spellIdNum(i);
  const nameId = store.spellNameId[i];
  const name = nameId === 0 ? '' : store.str(nameId);
  return {
    index: i,
    tsMs: store.ts[i],
    eventType: store.eventTypeName(store.eventType[i]),
    source: store.unitLabel(store.sourceGuid[i]),
    target: store.unitLabel(store.targetGuid[i]),
    spell: name !== '' ? name : id !== null ? `spell:${id}` : '',
  };
}

export const HANDLERS: Record<IdRequest['type'], Handler> = {
  query(state, msg) {
    const { store } = currentOf(state, 'query');
    const range = rangeOf(msg, store);
    return { type: 'queryResult', id: msg.id, range, eventCount: range.end - range.start };
  },

  getEvent(state, msg) {
    const { store } = currentOf(state, 'getEvent');
    return { type: 'event', id: msg.id, event: store.decodeEvent(msg.index as number) };
  },

  getEvents(state, msg) {
    const { store } = currentOf(state, 'getEvents');
    const range = rangeOf(msg, store);
    const limit = limitField(msg, DEFAULT_EVENTS_LIMIT);
    const events: DecodedEvent[] = [];
    let truncated = false;
    for (let i = range.start; i < range.end; i++) {
      if (events.length >= limit) {
        truncated = true;
        break;
      }
      events.push(store.decodeEvent(i)!);
    }
    return { type: 'events', id: msg.id, range, events, truncated };
  },

  search(state, msg) {
    const { store } = currentOf(state, 'search');
    const query = msg.query ?? '';
    if (typeof query !== 'string') throw new Error('search: query must be a text');
    const result = search(store, query, limitField(msg, DEFAULT_SEARCH_LIMIT));
    return { type: 'searchResult', id: msg.id, ...result };
  },

  getReplayModel(state, msg) {
    const cur = currentOf(state, 'getReplayModel');
    const runIndex = msg.runIndex;
    const run = typeof runIndex === 'number' && Number.isInteger(runIndex) ? cur.runs[runIndex] : undefined;
    if (!run) throw new Error(`${NO_RUN_MESSAGE}${String(runIndex)}`);
    if (!hasTime(cur.store.ts, run.startIdx, run.endIdx)) throw new Error(NO_TIMES_MESSAGE);
    let data = state.replayCache.get(run.index);
    if (data === undefined) {
      data = state.deps.extensions.buildReplayModel({
        store: cur.store,
        segments: cur.segments,
        run,
        runIndex: run.index,
        bundle: cur.bundle,
        spellTable: spellTableOf(cur.bundle),
      });
      state.replayCache.set(run.index, data);
    }
    return { type: 'replayModel', id: msg.id, data };
  },

  evaluateMetrics(state, msg) {
    const cur = currentOf(state, 'evaluateMetrics');
    const rules = msg.rules;
    if (!Array.isArray(rules)) throw new Error('evaluateMetrics: rules must be a list');
    const runIndex = msg.runIndex;
    const run = (typeof runIndex === 'number' && Number.isInteger(runIndex) && cur.runs[runIndex]) || null;
    const range = run ? { start: run.startIdx, end: run.endIdx } : { start: 0, end: cur.store.count };
    const report = state.deps.extensions.evaluateMetrics({
      store: cur.store,
      segments: cur.segments,
      rules,
      range,
      run,
      spellTable: spellTableOf(cur.bundle),
      owner: cur.owner,
    });
    return { type: 'metricsResult', id: msg.id, report };
  },
};

/** Whether any record of the range has a time (stamps without a year leave every one NaN). */
function hasTime(ts: Float64Array, start: number, end: number): boolean {
  for (let i = Math.max(0, start); i < Math.min(end, ts.length); i++) if (Number.isFinite(ts[i]!)) return true;
  return false;
}
