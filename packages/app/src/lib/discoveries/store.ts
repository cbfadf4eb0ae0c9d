// The local record of every removal discovery this browser has seen, under one storage key.
import { discoveryKey, type RemovalDiscovery } from '../analysis/discoveries';

export const DISCOVERIES_KEY = 'wow.removalDiscoveries.v1';

export interface StoredDiscovery extends RemovalDiscovery {
  /** Parses that reported it. */
  seenInRuns: number;
  /** Epoch ms when first stored. */
  recordedAt: number;
}

export interface DiscoveryStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const REASONS = new Set(['unknown-remover', 'capability-gap', 'unknown-debuff']);

/** A stored entry as written, or null when any field is missing or of the wrong type. */
function readEntry(v: unknown): StoredDiscovery | null {
  if (!isObject(v)) return null;
  const { removerSpellId, removerName, removedSpellId, removedName, reason, occurrences, firstMs, lastMs, sampleSource, via, seenInRuns, recordedAt } = v;
  if (!num(removerSpellId) || !num(removedSpellId) || !num(occurrences) || !num(seenInRuns) || !num(recordedAt)) return null;
  if (typeof removerName !== 'string' || typeof removedName !== 'string' || typeof sampleSource !== 'string') return null;
  if (typeof reason !== 'string' || !REASONS.has(reason) || (via !== 'dispel' && via !== 'immunity')) return null;
  if (!(firstMs === null || num(firstMs)) || !(lastMs === null || num(lastMs))) return null;
  return {
    removerSpellId, removerName, removedSpellId, removedName, reason: reason as RemovalDiscovery['reason'],
    occurrences, firstMs, lastMs, sampleSource, via, seenInRuns, recordedAt,
  };
}

/** The stored entries by key; an unreadable store is empty and a malformed entry is dropped. */
export function readDiscoveries(storage: DiscoveryStorage | null): Map<string, StoredDiscovery> {
  const out = new Map<string, StoredDiscovery>();
  let parsed: unknown = null;
  try {
    const raw = storage?.getItem(DISCOVERIES_KEY) ?? null;
    parsed = raw === null ? null : JSON.parse(raw);
  } catch {
    parsed = null;
  }
  if (!isObject(parsed)) return out;
  for (const [key, value] of Object.entries(parsed)) {
    const entry = readEntry(value);
    if (entry && key === discoveryKey(entry)) out.set(key, entry);
  }
  return out;
}

/**
 * Adds one parse's discoveries: a known pair gains the new occurrences, one more parse, the new last time
 * and the new reason. Writes the store back (a failed write is lost) and returns it, most occurrences first.
 */
export function recordDiscoveries(storage: DiscoveryStorage | null, discoveries: readonly RemovalDiscovery[], now: number): StoredDiscovery[] {
  const stored = readDiscoveries(storage);
  for (const d of discoveries) {
    const key = discoveryKey(d);
    const seen = stored.get(key);
    if (seen) {
      seen.occurrences += d.occurrences;
      seen.seenInRuns += 1;
      seen.lastMs = d.lastMs;
      seen.reason = d.reason;
    } else stored.set(key, { ...d, seenInRuns: 1, recordedAt: now });
  }
  const record: Record<string, StoredDiscovery> = {};
  for (const [key, entry] of stored) record[key] = entry;
  try {
    storage?.setItem(DISCOVERIES_KEY, JSON.stringify(record));
  } catch {
    // Quota or disabled storage: the record is lost, the parse goes on.
  }
  return [...stored.values()].sort((a, b) => b.occurrences - a.occurrences);
}
