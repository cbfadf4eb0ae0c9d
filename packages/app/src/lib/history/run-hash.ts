// The key of a run across the front end: history entries, notices, shares and statistics.
import type { RunResult } from '../analysis/report';

/** Shortest decimal that reads back the same; integers never get an exponent. */
function decimal(n: number): string {
  if (Number.isInteger(n) && Math.abs(n) >= 1e21) return BigInt(n).toString();
  return String(n);
}

function field(v: string | number | undefined | null): string {
  if (v === undefined || v === null) return '';
  return typeof v === 'number' ? decimal(v) : v;
}

/** FNV-1a 32-bit over UTF-16 code units, as 8 lower-case hex digits. */
export function fnv1a32(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}

const timed = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/**
 * The text the hash is taken over: the run's identifying fields and its first and last times. A run without
 * times (a log without years) adds the digest of its records, as its times tell it from no other run.
 */
export function runHashText(result: Pick<RunResult, 'run' | 'firstMs' | 'lastMs' | 'linesDigest'>): string {
  const r = result.run;
  const fields = [
    field(r.contentType),
    field(r.dungeonName),
    field(r.mapId),
    field(r.challengeModeId),
    field(r.keystoneLevel),
    field(r.instanceId),
    field(r.instanceName),
    field(r.difficultyId),
  ];
  if (timed(result.firstMs) && timed(result.lastMs)) return [...fields, field(result.firstMs), field(result.lastMs)].join('|');
  // A missing time reads the same whether it came as NaN (from the worker) or null (from stored JSON).
  const times = [timed(result.firstMs) ? field(result.firstMs) : '', timed(result.lastMs) ? field(result.lastMs) : ''];
  const digest = typeof result.linesDigest === 'string' ? [result.linesDigest] : [];
  return [...fields, ...times, ...digest].join('|');
}

export function runHash(result: Pick<RunResult, 'run' | 'firstMs' | 'lastMs' | 'linesDigest'>): string {
  return fnv1a32(runHashText(result));
}

const HASH_RE = /^[0-9a-f]{8}$/;

/** Only a hash of the form runHash makes may name a history folder. */
export function isRunHash(v: unknown): v is string {
  return typeof v === 'string' && HASH_RE.test(v);
}
