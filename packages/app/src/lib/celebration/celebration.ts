// What the overlay shows for a celebrated run, and how long it stays.

export type CelebrationKind = 'pb' | 'kill' | 'timed';

export interface CelebrationEvent {
  kind: CelebrationKind;
  stars: number;
  label: string;
}

export const PB_SHOW_MS = 3400;
export const OTHER_SHOW_MS = 1700;

export function celebrationWord(kind: CelebrationKind): string {
  return kind === 'pb' ? 'Personal Best!' : kind === 'kill' ? 'Kill!' : 'Timed!';
}

export function celebrationStars(event: CelebrationEvent): string {
  const n = Math.max(0, Math.min(3, Math.floor(event.stars)));
  return event.kind === 'kill' ? '' : '★'.repeat(n);
}

export function showMs(kind: CelebrationKind): number {
  return kind === 'pb' ? PB_SHOW_MS : OTHER_SHOW_MS;
}
