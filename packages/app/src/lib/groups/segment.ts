// The Group Finder segment of the top bar: its title, accessible label and dot.

export interface SegmentInputs {
  looking: boolean;
  connected: boolean;
  activeCards: number;
  ownsOpenRun: boolean;
}

export type SegmentDot = 'off' | 'pulse' | 'warn';

export interface SegmentView {
  title: string;
  label: string;
  word: string;
  dot: SegmentDot;
}

export function segmentView(s: SegmentInputs): SegmentView {
  if (!s.looking) return { title: 'Group Finder — idle (no character in a pool)', label: 'Group Finder: idle', word: 'idle', dot: 'off' };
  const parts: string[] = [];
  if (s.activeCards > 0) parts.push(`${s.activeCards} ${s.activeCards === 1 ? 'card' : 'cards'}`);
  if (s.ownsOpenRun) parts.push('hosting a run');
  const detail = parts.join(' · ');
  return s.connected
    ? { title: `Group Finder — looking · ${detail} · live`, label: 'Group Finder: looking, connected', word: 'Live', dot: 'pulse' }
    : { title: `Group Finder — looking · ${detail} · not connected`, label: 'Group Finder: looking, disconnected', word: 'not connected', dot: 'warn' };
}
