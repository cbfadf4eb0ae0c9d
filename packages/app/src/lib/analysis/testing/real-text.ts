// Reads the real game logs for tests (never copied into the project) and splits their lines on its
// own, so tests can check the analyses against the logs' text rather than against the parser.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';

/**
 * Limit for a test that runs a whole real log through the parser: seconds on an idle machine, minutes
 * on a two-core or busy one. It only has to catch a hang, as the native suite's 600 s limit does.
 */
export const REAL_LOG_TIMEOUT_MS = 600_000;

export const REAL_DIR = fileURLToPath(new URL('../../../../../../../shared/testdata/real/', import.meta.url));

/** The gzipped logs of one folder of the real logs, as paths; none when the folder is absent. */
export function realLogs(folder: string): string[] {
  const dir = join(REAL_DIR, folder);
  if (!existsSync(dir)) return [];
  return readdirSync(dir).filter((f) => f.endsWith('.gz')).sort().map((f) => join(dir, f));
}

export function realBytes(path: string): Uint8Array {
  return gunzipSync(readFileSync(path));
}

export interface TextLine {
  /** Line number from 0, counting every line of the file. */
  line: number;
  /** Epoch ms read as UTC (as the parser does), NaN for a stamp without a year. */
  ms: number;
  fields: string[];
}

/** Comma split that keeps commas inside double quotes and bracketed or parenthesised lists. */
export function fieldsOf(text: string): string[] {
  const out: string[] = [];
  let from = 0;
  let quoted = false;
  let depth = 0;
  for (let k = 0; k < text.length; k++) {
    const c = text[k];
    if (c === '"') quoted = !quoted;
    else if (quoted) continue;
    else if (c === '[' || c === '(') depth++;
    else if (c === ']' || c === ')') depth--;
    else if (c === ',' && depth === 0) {
      out.push(text.slice(from, k));
      from = k + 1;
    }
  }
  out.push(text.slice(from));
  return out;
}

/** The same split with the quote marks dropped from the values. */
export function unquotedFieldsOf(text: string): string[] {
  const out: string[] = [];
  let cur = '';
  let quoted = false;
  let depth = 0;
  for (const ch of text) {
    if (quoted) {
      if (ch === '"') quoted = false;
      else cur += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === '[' || ch === '(') (depth++, (cur += ch));
    else if (ch === ']' || ch === ')') (depth--, (cur += ch));
    else if (ch === ',' && depth === 0) (out.push(cur), (cur = ''));
    else cur += ch;
  }
  out.push(cur);
  return out;
}

const STAMP = /^(\d+)\/(\d+)(?:\/(\d+))? (\d+):(\d+):(\d+)\.(\d+)$/;

export function stampMs(stamp: string): number {
  const m = STAMP.exec(stamp);
  if (!m || m[3] === undefined) return NaN;
  const [, mo, d, y, h, mi, s] = m.map(Number) as number[];
  return Date.UTC(y!, mo! - 1, d!, h!, mi!, s!) + Number(`0.${m[7]}`) * 1000;
}

/** Every event line of a log (lines without the two-blank separator are skipped). */
export function textLines(bytes: Uint8Array): TextLine[] {
  const out: TextLine[] = [];
  const all = new TextDecoder().decode(bytes).split('\n');
  for (let n = 0; n < all.length; n++) {
    let raw = all[n]!;
    if (raw.endsWith('\r')) raw = raw.slice(0, -1);
    const at = raw.indexOf('  ');
    if (at < 0) continue;
    out.push({ line: n, ms: stampMs(raw.slice(0, at)), fields: fieldsOf(raw.slice(at + 2)) });
  }
  return out;
}

export const NIL_GUID = '0000000000000000';

/** Damage lines whose amounts count, less the attacker lines of `textSwingTwins`: each melee hit once. */
export const TEXT_COUNTED_DAMAGE: ReadonlySet<string> = new Set([
  'SPELL_DAMAGE', 'SPELL_PERIODIC_DAMAGE', 'SPELL_BUILDING_DAMAGE', 'RANGE_DAMAGE', 'SWING_DAMAGE', 'SWING_DAMAGE_LANDED',
  'ENVIRONMENTAL_DAMAGE', 'DAMAGE_SHIELD', 'DAMAGE_SPLIT',
]);
export const TEXT_HEALS: ReadonlySet<string> = new Set(['SPELL_HEAL', 'SPELL_PERIODIC_HEAL']);

const SPELL_PREFIXES = ['SPELL_', 'RANGE_', 'DAMAGE_SHIELD', 'DAMAGE_SPLIT'];

/** The spell id of a line whose event carries spell fields, else null (swings, environment). */
export function lineSpellId(f: string[]): number | null {
  return SPELL_PREFIXES.some((p) => f[0]!.startsWith(p)) ? Number(f[9]) : null;
}

/** The advanced block's length: 17 fields up to version 20, 19 after (and in logs without a header). */
export function blockLengthOf(lines: readonly TextLine[]): number {
  const header = lines.find((l) => l.fields[0] === 'COMBAT_LOG_VERSION');
  return header && Number(header.fields[1]) <= 20 ? 17 : 19;
}

/**
 * The first number after the units, the spell, the advanced block and (environment) its type: the
 * amount of a damage or heal line. `offset` 2 gives a heal's overheal.
 */
export function lineAmount(f: string[], blockLength: number, offset = 0): number {
  let at = 9;
  if (lineSpellId(f) !== null) at += 3;
  if (/^([A-Z][A-Za-z]+-|0000000000000000$)/.test(f[at]!)) at += blockLength;
  if (f[0] === 'ENVIRONMENTAL_DAMAGE') at += 1;
  return Number(f[at + offset]);
}

/**
 * The melee hits written twice, read from the text alone: each SWING_DAMAGE line (by position in `lines`)
 * whose hit a SWING_DAMAGE_LANDED line also carries, with that landed line. Twins have the same source and
 * target and lie at most 250 ms apart (either side) where both lines have times, else at most 1,000 lines
 * apart, and show the same amount text; or else the same amount + absorbed and the same base amount; or
 * else the landed line shows nothing (amount and absorbed 0). Rule after rule, each attacker line takes
 * the nearest landed line no earlier attacker line took. Every other damage line counts.
 */
export function textSwingPairs(lines: readonly { ms: number; f: readonly string[] }[]): Map<number, number> {
  const pairs = new Map<number, number>();
  const taken = new Set<number>();
  // The ten damage fields end the line: amount, base amount, overkill, school, resisted, blocked, absorbed, …
  const field = (f: readonly string[], k: number) => f[f.length - 10 + k]!;
  const sum = (f: readonly string[]) => `${Number(field(f, 0)) + Number(field(f, 6))}|${field(f, 1)}`;
  const blank = (f: readonly string[]) => Number(field(f, 0)) === 0 && Number(field(f, 6)) === 0;
  const rules: ((f: readonly string[], landed: boolean) => string | null)[] = [
    (f) => field(f, 0),
    (f) => sum(f),
    (f, landed) => (!landed || blank(f) ? '' : null),
  ];
  for (const keyOf of rules) {
    const landedBy = new Map<string, number[]>();
    lines.forEach(({ f }, k) => {
      if (f[0] !== 'SWING_DAMAGE_LANDED' || taken.has(k)) return;
      const key = keyOf(f, true);
      if (key !== null) (landedBy.get(`${f[1]}|${f[5]}|${key}`) ?? landedBy.set(`${f[1]}|${f[5]}|${key}`, []).get(`${f[1]}|${f[5]}|${key}`)!).push(k);
    });
    lines.forEach(({ f, ms }, k) => {
      if (f[0] !== 'SWING_DAMAGE' || pairs.has(k)) return;
      let best = -1;
      let bestGap = Infinity;
      for (const j of landedBy.get(`${f[1]}|${f[5]}|${keyOf(f, false)}`) ?? []) {
        if (taken.has(j)) continue;
        const other = lines[j]!.ms;
        const timed = Number.isFinite(ms) && Number.isFinite(other);
        const gap = timed ? Math.abs(other - ms) : Math.abs(j - k);
        if (gap > (timed ? 250 : 1000)) continue;
        if (gap < bestGap || (gap === bestGap && j < best)) (best = j), (bestGap = gap);
      }
      if (best >= 0) (taken.add(best), pairs.set(k, best));
    });
  }
  return pairs;
}

/** The attacker lines of `textSwingPairs`: the damage lines a sum skips. */
export function textSwingTwins(lines: readonly { ms: number; f: readonly string[] }[]): Set<number> {
  return new Set(textSwingPairs(lines).keys());
}
