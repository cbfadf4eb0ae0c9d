// The Pulls tab's rows: bosses with their attempts for a raid run, otherwise every pull with its share of
// the enemy forces; each row knows where the replay should go.
import type { RunResult } from '../../analysis/report';
import type { BossAttempt, BossSummary, Segment } from '../../analysis/segments/types';
import type { SeekOptions } from '../replay/replay-dock.svelte';
import { clockSince, durationText, isKnownMs } from '../../format/run';

export interface SeekTarget {
  ms: number;
  options: Required<Pick<SeekOptions, 'label' | 'window'>>;
}

export { clockSince };

export const duration = durationText;

/** Where a row seeks; null for a row without a time (it does not seek). */
function seekOf(startMs: number | null, endMs: number | null, label: string): SeekTarget | null {
  if (!isKnownMs(startMs)) return null;
  return { ms: startMs, options: { label, window: { startMs, endMs: isKnownMs(endMs) ? endMs : startMs } } };
}

export const plural = (n: number, word: string): string => `${n} ${word}${n === 1 ? '' : 's'}`;

export interface AttemptRow {
  key: string;
  start: string;
  title: string;
  success: boolean;
  duration: string;
  seek: SeekTarget | null;
}

export interface BossRow {
  encounterId: number;
  name: string;
  killed: boolean;
  pulls: string;
  killTime: string | null;
  seek: SeekTarget | null;
  /** Only for more than one attempt. */
  attempts: AttemptRow[] | null;
}

export function bossRows(bosses: readonly BossSummary[], firstMs: number | null): BossRow[] {
  return bosses.map((b) => {
    const attempts: BossAttempt[] = b.attempts ?? [];
    const main = attempts.find((a) => a.success) ?? attempts[0];
    return {
      encounterId: b.encounterId,
      name: b.name,
      killed: b.killed,
      pulls: plural(b.pulls, 'pull'),
      killTime: typeof b.killTimeMs === 'number' ? `kill ${duration(b.killTimeMs)}` : null,
      seek: main ? seekOf(main.startMs, main.endMs, `boss: ${b.name}`) : null,
      attempts:
        attempts.length > 1
          ? attempts.map((a, k) => ({
              key: `${a.segmentIndex}:${k}`,
              start: clockSince(a.startMs, firstMs),
              title: `Pull ${k + 1}`,
              success: a.success,
              duration: duration(a.durationMs),
              seek: seekOf(a.startMs, a.endMs, `${b.name} · pull ${k + 1}`),
            }))
          : null,
    };
  });
}

export function forcesTotal(segments: readonly Segment[]): number {
  return segments.find((s) => s.mdt && s.mdt.forcesTotal)?.mdt!.forcesTotal ?? 0;
}

/** Per segment, the share of the forces pulled up to and including it, in percent (0 without a total). */
export function cumulativeShares(segments: readonly Segment[]): number[] {
  const total = forcesTotal(segments);
  let sum = 0;
  return segments.map((s) => {
    sum += s.mdt?.forces ?? 0;
    return total ? (sum / total) * 100 : 0;
  });
}

export function segmentName(s: Segment): string {
  if (s.kind === 'encounter') return s.name || 'Boss';
  return s.mdt?.title || 'trash';
}

export interface PullRow {
  key: string;
  boss: boolean;
  start: string;
  name: string;
  /** Kill or wipe of an encounter with a known outcome. */
  success: boolean | null;
  mobCount: number;
  bossArea: boolean;
  /** "+forces · share%" when the run has a forces total. */
  forces: string | null;
  duration: string;
  seek: SeekTarget | null;
}

export interface PullsCard {
  count: number;
  /** The final share badge, "N% forces", when the run has a forces total. */
  finalShare: string | null;
  rows: PullRow[];
}

export function pullsCard(result: Pick<RunResult, 'segments' | 'firstMs'>): PullsCard {
  const segments = (result.segments ?? []).map((s) => s.segment);
  const total = forcesTotal(segments);
  const shares = cumulativeShares(segments);
  const rows = segments.map((s, k): PullRow => {
    const boss = s.kind === 'encounter';
    const name = segmentName(s);
    return {
      key: `${s.index}:${k}`,
      boss,
      start: clockSince(s.startMs, result.firstMs),
      name,
      success: boss && typeof s.success === 'boolean' ? s.success : null,
      mobCount: boss ? 0 : (s.mobCount ?? 0),
      bossArea: !boss && !!s.mdt?.bossArea,
      forces: !boss && total ? `+${s.mdt?.forces ?? 0} · ${Math.round(shares[k]!)}%` : null,
      duration: duration(s.durationMs),
      seek: seekOf(s.startMs, s.endMs, `${boss ? 'boss' : 'pull'}: ${name}`),
    };
  });
  const last = shares.length ? shares[shares.length - 1]! : 0;
  return { count: segments.length, finalShare: total ? `${Math.round(last)}% forces` : null, rows };
}
