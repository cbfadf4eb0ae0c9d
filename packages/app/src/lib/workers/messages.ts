// Every message between the main thread and the parse worker, imported by both sides.
import type { IndexRange, ParseSummary as SummaryOf } from '../analysis/analytics';
import type { DecodedEvent } from '../analysis/store';
import type { Segment } from '../analysis/segments';
import type { RemovalDiscovery, RunReport } from '../analysis/report';

export type { IndexRange, DecodedEvent };
export type {
  DiscoveryReason,
  PhaseName,
  PhaseTiming,
  RemovalDiscovery,
  RunReport,
  RunResult,
  SegmentResult,
} from '../analysis/report';

// ---------------------------------------------------------------------------------------------
// Records

export type ParseSummary = SummaryOf<Segment>;

export type ProgressPhase = 'read' | 'parse' | 'segment' | 'summary';

export interface SearchMatch {
  index: number;
  tsMs: number;
  eventType: string;
  source: string;
  target: string;
  spell: string;
}

// ---------------------------------------------------------------------------------------------
// Main thread → worker

/**
 * A file, its bytes, its bytes in pieces one after another, or its gzip (one stream, unpacked as it is parsed);
 * bytes are handed over.
 */
export type ParsePayload = Blob | ArrayBuffer | ArrayBuffer[] | { gzip: ArrayBuffer };

export interface ParseRequest {
  type: 'parse';
  payload: ParsePayload;
}
/**
 * A log of about `bytes` is on its way: the worker lays out its parser memory meanwhile, and with `sample`
 * (the log's start, gzip-compressed) runs its parse once on those first lines. No answer.
 */
export interface PrepareRequest {
  type: 'prepare';
  bytes: number;
  sample?: ArrayBuffer;
}
export interface QueryRequest {
  type: 'query';
  id: number;
  startMs: number;
  endMs: number;
}
export interface GetEventRequest {
  type: 'getEvent';
  id: number;
  index: number;
}
export interface GetEventsRequest {
  type: 'getEvents';
  id: number;
  startMs: number;
  endMs: number;
  limit: number;
}
export interface SearchRequest {
  type: 'search';
  id: number;
  query: string;
  limit: number;
}
export interface GetReplayModelRequest {
  type: 'getReplayModel';
  id: number;
  runIndex: number;
}
export interface EvaluateMetricsRequest {
  type: 'evaluateMetrics';
  id: number;
  rules: unknown[];
  runIndex: number;
}

export type IdRequest =
  | QueryRequest
  | GetEventRequest
  | GetEventsRequest
  | SearchRequest
  | GetReplayModelRequest
  | EvaluateMetricsRequest;
/**
 * A worker waiting for its first log runs its parse and the analyses on a small log of its own, so
 * their code is compiled before that log comes; with `layoutBytes`, it then lays out its parser memory for
 * a log of that size, as a prepare does. Nothing is kept or posted; it yields to any parse or prepare, and
 * does nothing once the worker has parsed a log. No answer.
 */
export interface WarmUpRequest {
  type: 'warmUp';
  layoutBytes?: number;
}
export type ToWorker = ParseRequest | PrepareRequest | WarmUpRequest | IdRequest;

// ---------------------------------------------------------------------------------------------
// Worker → main thread

export interface ProgressMessage {
  type: 'progress';
  phase: ProgressPhase;
  ratio: number;
}
export interface SummaryMessage {
  type: 'summary';
  summary: ParseSummary;
}
export interface ReportMessage {
  type: 'report';
  report: RunReport;
}
export interface DiscoveryMessage {
  type: 'discovery';
  discoveries: RemovalDiscovery[];
}
export interface ReadyMessage {
  type: 'ready';
  totalEvents: number;
}
/** Without `id` it concerns the parse (at any stage, also after "summary"). */
export interface ErrorMessage {
  type: 'error';
  id?: number;
  message: string;
}
export interface QueryResultMessage {
  type: 'queryResult';
  id: number;
  range: IndexRange;
  eventCount: number;
}
export interface EventMessage {
  type: 'event';
  id: number;
  event: DecodedEvent | null;
}
export interface EventsMessage {
  type: 'events';
  id: number;
  range: IndexRange;
  events: DecodedEvent[];
  truncated: boolean;
}
export interface SearchResultMessage {
  type: 'searchResult';
  id: number;
  matches: SearchMatch[];
  truncated: boolean;
}
export interface ReplayModelMessage {
  type: 'replayModel';
  id: number;
  data: unknown;
}
export interface MetricsResultMessage {
  type: 'metricsResult';
  id: number;
  report: unknown;
}

export type AnswerMessage =
  | QueryResultMessage
  | EventMessage
  | EventsMessage
  | SearchResultMessage
  | ReplayModelMessage
  | MetricsResultMessage;
export type FromWorker =
  | ProgressMessage
  | SummaryMessage
  | ReportMessage
  | DiscoveryMessage
  | ReadyMessage
  | ErrorMessage
  | AnswerMessage;

/** The answer type of each request. */
export const ANSWER_TYPE = {
  query: 'queryResult',
  getEvent: 'event',
  getEvents: 'events',
  search: 'searchResult',
  getReplayModel: 'replayModel',
  evaluateMetrics: 'metricsResult',
} as const satisfies Record<IdRequest['type'], AnswerMessage['type']>;

export const ANSWER_TYPES: ReadonlySet<string> = new Set(Object.values(ANSWER_TYPE));
