// The real logs the review views are checked on, and what their own lines say, for tests and the benchmark.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import {
  REAL_DIR, TEXT_COUNTED_DAMAGE, blockLengthOf, lineAmount, realBytes, textSwingPairs, type TextLine,
} from '../../analysis/testing/real-text';

export const ULDAMAN_DATED = join(REAL_DIR, 'mplus-df-10.1-dated', 'WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz');
export const FREEHOLD = join(REAL_DIR, 'mplus-df-10.1', 'WoWCombatLog-050923_172619_7_freehold.txt.gz');
/** A legacy raid cleared alone: its enemies far outnumber the one player. */
export const ICECROWN = join(REAL_DIR, 'mplus-df-10.1', 'WoWCombatLog-072923_190656_icecrown_citadel.txt.gz');
export const RAID_DIR = join(REAL_DIR, 'raid-manaforge-2026');

export const realLogsPresent = () => existsSync(ULDAMAN_DATED) && existsSync(FREEHOLD) && existsSync(ICECROWN) && existsSync(RAID_DIR);

/** The seven raid pulls as one log, in time order (each file's first stamp carries the year). */
export function joinedRaidPulls(files: readonly string[]): Uint8Array {
  const logs = files.map((f) => realBytes(f));
  const firstStamp = (b: Uint8Array) => {
    const head = new TextDecoder().decode(b.subarray(0, 64));
    const m = /^(\d+)\/(\d+)\/(\d+) (\d+):(\d+):(\d+)\.(\d+)/.exec(head);
    return m ? Date.UTC(+m[3]!, +m[1]! - 1, +m[2]!, +m[4]!, +m[5]!, +m[6]!) + Number(`0.${m[7]}`) * 1000 : 0;
  };
  const sorted = logs.map((b) => ({ b, t: firstStamp(b) })).sort((x, y) => x.t - y.t);
  const parts: Uint8Array[] = [];
  for (const { b } of sorted) {
    parts.push(b);
    if (b[b.length - 1] !== 0x0a) parts.push(new Uint8Array([0x0a]));
  }
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

export interface TextMoment {
  kind: 'boss' | 'death';
  ms: number;
  label: string;
  outcome?: 'kill' | 'wipe';
}

/** Boss pulls (outcome from their end line) and player deaths that were not feigned, in line order. */
export function textMoments(lines: readonly TextLine[]): TextMoment[] {
  const out: TextMoment[] = [];
  const open: TextMoment[] = [];
  for (const l of lines) {
    const f = l.fields;
    if (f[0] === 'ENCOUNTER_START') {
      const m: TextMoment = { kind: 'boss', ms: l.ms, label: unquote(f[2]!) };
      out.push(m);
      open.push(m);
    } else if (f[0] === 'ENCOUNTER_END') {
      const m = open.shift();
      if (m) m.outcome = f[5] === '1' ? 'kill' : 'wipe';
    } else if (f[0] === 'UNIT_DIED' && f[5]!.startsWith('Player-') && f[f.length - 1] === '0') {
      out.push({ kind: 'death', ms: l.ms, label: unquote(f[6]!) });
    }
  }
  return out;
}

/** Events of one kind per source player name. */
export function countBySourcePlayer(lines: readonly TextLine[], event: string): Map<string, number> {
  const out = new Map<string, number>();
  for (const l of lines) {
    if (l.fields[0] !== event || !l.fields[1]!.startsWith('Player-')) continue;
    const name = unquote(l.fields[2]!);
    out.set(name, (out.get(name) ?? 0) + 1);
  }
  return out;
}

/**
 * Damage each player took, by name, in the lines [start, end): each melee hit once, its amount from its
 * landed line and its place its attacker line's.
 */
export function damageTakenByPlayer(lines: readonly TextLine[], start: number, end: number): Map<string, number> {
  const pairs = textSwingPairs(lines.map((l) => ({ ms: l.ms, f: l.fields })));
  const attackerOf = new Map([...pairs].map(([attacker, landed]) => [landed, attacker]));
  const blockLength = blockLengthOf(lines);
  const out = new Map<string, number>();
  lines.forEach(({ fields: f }, k) => {
    const at = attackerOf.get(k) ?? k;
    if (!TEXT_COUNTED_DAMAGE.has(f[0]!) || pairs.has(k) || !f[5]!.startsWith('Player-') || at < start || at >= end) return;
    const name = unquote(f[6]!);
    out.set(name, (out.get(name) ?? 0) + lineAmount(f, blockLength));
  });
  return out;
}

export const unquote = (s: string) => (s.startsWith('"') && s.endsWith('"') ? s.slice(1, -1).replace(/""/g, '"') : s);
