// Texts of the raid pull menu.
import { formatClock } from '../format/run';
import type { PullGroup, RaidPull } from './raid-pull-feed.svelte';

export function pullBadge(unseen: number): string {
  return unseen > 9 ? '9+' : String(unseen);
}

export function pullButtonLabels(unseen: number): { tooltip: string; label: string } {
  if (unseen <= 0) return { tooltip: 'Raid pulls', label: 'Raid pulls' };
  return { tooltip: `Raid pulls — ${unseen} new`, label: `Raid pulls (${unseen} new)` };
}

export function groupLine(g: PullGroup): string {
  let line = g.difficultyName ? `${g.difficultyName} · ` : '';
  const n = g.pulls.length;
  line += `${n} ${n === 1 ? 'pull' : 'pulls'}`;
  if (g.kills > 0) line += ` · ${g.kills}K`;
  if (g.wipes > 0) line += ` · ${g.wipes}W`;
  return line;
}

export function pullCardText(p: RaidPull): string {
  const outcome = p.success ? '✓ Kill' : '✗ Wipe';
  return p.durationMs !== null ? `${outcome} · ${formatClock(p.durationMs)}` : outcome;
}
