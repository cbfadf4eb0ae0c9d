import type { BossSummary, Segment } from './types';

/** One entry per boss of a raid run, in order of its first pull. */
export function summarizeBosses(segments: readonly Segment[]): BossSummary[] {
  const byId = new Map<number, BossSummary>();
  for (const seg of segments) {
    if (seg.kind !== 'encounter' || seg.encounterId === undefined) continue;
    let boss = byId.get(seg.encounterId);
    if (!boss) {
      boss = {
        encounterId: seg.encounterId,
        name: seg.name ?? `Encounter ${seg.encounterId}`,
        ...(seg.difficultyId !== undefined ? { difficultyId: seg.difficultyId } : {}),
        attempts: [],
        pulls: 0,
        killed: false,
      };
      byId.set(seg.encounterId, boss);
    }
    const success = seg.success === true;
    boss.attempts.push({
      segmentIndex: seg.index,
      startMs: seg.startMs,
      endMs: seg.endMs,
      durationMs: seg.durationMs,
      success,
    });
    boss.pulls = boss.attempts.length;
    if (success) {
      boss.killed = true;
      if (seg.durationMs !== null) boss.killTimeMs = seg.durationMs;
    }
  }
  return [...byId.values()];
}
