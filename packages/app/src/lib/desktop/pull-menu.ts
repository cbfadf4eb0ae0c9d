// Texts of the raid pull menu.
import { formatClock } from '../format/run';
import type { PullGroup, RaidPull } from './raid-pull-feed.svelte';

export function pullBadge(unseen: number): string {
  return unseen > 9 ? '9+' : String(unseen);
}

export function pullButtonLabels(unseen: number): { tooltip: string; label: string } {
  if (unseen <= 0) return { tooltip: 'Raid pulls', label: 'Raid pulls' };
  // The spoken name holds what the button shows ("Pulls" and its badge), outside brackets.
  return { tooltip: `Raid pulls — ${unseen} new`, label: `Raid pulls — ${pullBadge(unseen)} new` };
}

export function groupLine(g: PullGroup): string {
  let line = g.difficultyName ? `${g.difficultyName} · ` : '';
  const n = g.pulls.length;
  line += `${n} ${n === 1 ? 'pull' : 'pulls'}`;
  // Counts in words: "1K" reads as a thousand.
  if (g.kills > 0) line += ` · ${g.kills} ${g.kills === 1 ? 'kill' : 'kills'}`;
  if (g.wipes > 0) line += ` · ${g.wipes} ${g.wipes === 1 ? 'wipe' : 'wipes'}`;
  return line;
}

export function pullCardText(p: RaidPull): string {
  const outcome = p.success ? '✓ Kill' : '✗ Wipe';
  return p.durationMs !== null ? `${outcome} · ${formatClock(p.durationMs)}` : outcome;
}
