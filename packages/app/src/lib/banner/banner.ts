// The rotating line of encouragement: which message shows and how it reads.

export interface BannerMessage {
  kind: 'verse' | 'affirmation';
  text: string;
  /** Book, chapter and verse, for verses. */
  ref?: string;
}

export const ROTATE_MS = 30 * 60 * 1000;
export const FADE_STEP_MS = 600;

export function startIndex(count: number, random: () => number): number {
  if (count <= 0) return 0;
  return Math.min(count - 1, Math.floor(random() * count));
}

export function nextIndex(index: number, count: number): number {
  return count <= 0 ? 0 : (index + 1) % count;
}

export function bannerTooltip(m: BannerMessage, abbreviation: string): string {
  return m.kind === 'verse' && m.ref ? `${m.text} — ${m.ref} (${abbreviation})` : m.text;
}
