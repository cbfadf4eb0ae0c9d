import { LOAD_PHASES } from './constants';

export type PhaseProgress = Readonly<Record<string, number>>;

/** Phases before this one are done; this one never goes backwards. Unknown keys only set themselves. */
export function advancePhases(progress: PhaseProgress, phase: string, ratio: number): PhaseProgress {
  const next: Record<string, number> = { ...progress };
  const at = LOAD_PHASES.findIndex((p) => p.key === phase);
  for (let i = 0; i < at; i++) next[LOAD_PHASES[i].key] = 1;
  const r = Number.isFinite(ratio) ? Math.min(1, Math.max(0, ratio)) : 0;
  next[phase] = Math.max(progress[phase] ?? 0, r);
  return next;
}

/** Top-bar text of a progress message, e.g. "parse 40%". */
export function progressStatus(phase: string, ratio: number): string {
  const r = Number.isFinite(ratio) ? ratio : 0;
  return `${phase} ${Math.floor(r * 100)}%`;
}
