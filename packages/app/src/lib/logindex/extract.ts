// Cuts one run's own log out of the whole file: header line, (for raids) the zone line, then the run's lines.
import type { Run } from '../analysis/runs/types';
import type { LogLineIndex } from './line-index';

const HEADER_EVENT = 'COMBAT_LOG_VERSION';
/** How many of a log's first lines may hold its header. */
export const HEADER_SEARCH_LINES = 8;
const ZONE_EVENT = 'ZONE_CHANGE,';
const BACK_BLOCK = 1 << 20;

const encoder = new TextEncoder();
const LF_BYTE = new Uint8Array([0x0a]);
const latin1 = new TextDecoder('latin1');

/** The line with a single LF when it is the log's header line, else null. */
export function headerLineOf(text: string): Uint8Array | null {
  return text.includes(HEADER_EVENT) ? encoder.encode(text + '\n') : null;
}

/** The log's header line with a single LF, or null when none of its first lines is one. */
export async function readHeaderLine(index: LogLineIndex): Promise<Uint8Array | null> {
  const n = Math.min(HEADER_SEARCH_LINES, index.count);
  for (let i = 0; i < n; i++) {
    const header = headerLineOf(await index.line(i));
    if (header) return header;
  }
  return null;
}

/** The event part of a line, the way the parser core finds it. */
function eventText(line: string): string {
  if (/^[A-Z][A-Z0-9_]*,/.test(line)) return line;
  const sep = /\t+| {2,}/.exec(line);
  return sep ? line.slice(sep.index + sep[0].length) : '';
}

/** The third field of a ZONE_CHANGE line (its zone name), quotes undone. */
function zoneName(event: string): string {
  let i = ZONE_EVENT.length;
  let field = 0;
  let cur = '';
  let quoted = false;
  for (; i < event.length; i++) {
    const c = event[i];
    if (quoted) {
      if (c === '"' && event[i + 1] === '"') (cur += '"'), i++;
      else if (c === '"') quoted = false;
      else cur += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') {
      if (field === 1) return cur;
      field++;
      cur = '';
    } else cur += c;
  }
  return field === 1 ? cur : '';
}

/**
 * Index of the last ZONE_CHANGE line with a zone name before line `before`, or −1. The File is searched
 * backwards in blocks, so a zone line near the run costs one small read.
 */
export async function lastZoneLineBefore(index: LogLineIndex, before: number): Promise<number> {
  if (before <= 0 || index.count === 0) return -1;
  let hi = index.ends[Math.min(before, index.count) - 1];
  const pat = ZONE_EVENT;
  while (hi > 0) {
    const lo = Math.max(0, hi - BACK_BLOCK);
    // Overlap by the pattern's length so a match across two blocks is seen.
    const text = latin1.decode(await index.file.slice(lo, Math.min(index.file.size, hi + pat.length - 1)).arrayBuffer());
    let at = text.lastIndexOf(pat);
    while (at !== -1) {
      const line = index.lineAt(lo + at);
      if (line >= 0 && line < before && lo + at < index.ends[line]) {
        const txt = await index.line(line);
        const ev = eventText(txt);
        if (ev.startsWith(pat) && zoneName(ev) !== '') return line;
      }
      at = at > 0 ? text.lastIndexOf(pat, at - 1) : -1;
    }
    hi = lo;
  }
  return -1;
}

function concat(parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/**
 * The run's sub-log: the header line (LF-terminated), for a raid run the last zone line before it (so the
 * reopened run finds the same instance name and hash), then the run's lines with the log's own breaks.
 */
export async function extractRunLog(index: LogLineIndex, run: Pick<Run, 'startIdx' | 'endIdx' | 'contentType' | 'instanceName'>): Promise<Uint8Array> {
  const parts: Uint8Array[] = [];
  const header = await readHeaderLine(index);
  if (header) parts.push(header);
  if (run.contentType === 'raid' && run.instanceName !== undefined) {
    const zone = await lastZoneLineBefore(index, run.startIdx);
    // Raw bytes: a re-encoded name could differ from what the parser read the first time.
    if (zone >= 0) parts.push(await index.bytesForLines(zone, zone), LF_BYTE);
  }
  parts.push(await index.bytesForLines(run.startIdx, run.endIdx - 1));
  return concat(parts);
}
