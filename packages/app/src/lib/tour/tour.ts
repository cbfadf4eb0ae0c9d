// The guided tour's steps, where its card goes beside the lit element, and what each key does.

export type TourPlacement = 'left' | 'right' | 'bottom' | 'top';

export interface TourStep {
  /** A selector for the element to light. */
  target: string;
  title: string;
  body: string;
  placement: TourPlacement;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

const STAGE: TourStep = {
  target: '[data-tour="stage"]',
  title: 'Replay the run, moment by moment',
  body: 'Scrub through the timeline to see exactly what happened — health, damage, healing, casts, cooldowns, and key events all lined up in one place.',
  placement: 'left',
};
const DEATHS: TourStep = {
  target: '[data-tour="deaths"]',
  title: 'Understand each death',
  body: 'Deaths are broken down with context: the killing blow, recent damage, available defensives, missed interrupts, and whether the danger was avoidable or preventable.',
  placement: 'right',
};
const MECHANICS: TourStep = {
  target: '[data-tour="mechanics"]',
  title: 'Review mechanics and clean plays',
  body: 'See avoidable damage, dispels, interrupts, and mechanic handling across the group — including moments where players handled danger well.',
  placement: 'right',
};
const HISTORY: TourStep = {
  target: '[data-tour="history"]',
  title: 'Reopen runs from history',
  body: 'History is where you return to previous runs. Quellmir keeps your latest imported log, or at least your 3 most recent runs, available locally — no need to re-import the original log.',
  placement: 'right',
};
const SETTINGS: TourStep = {
  target: '[data-tour="settings"]',
  title: 'Compare against similar runs',
  body: 'Opt in to anonymous aggregate stats to see how your run compares with the community — things like damage patterns, recovery windows, mechanics, and cooldown usage.',
  placement: 'bottom',
};

/** The App's steps; the history step exists only inside the desktop shell. */
export function tourSteps(desktop: boolean): TourStep[] {
  return desktop ? [STAGE, DEATHS, MECHANICS, HISTORY, SETTINGS] : [STAGE, DEATHS, MECHANICS, SETTINGS];
}

export const TOUR_START_DELAY_MS = 700;
export const HOLE_PAD = 8;
export const CARD_GAP = 14;
export const EDGE_MARGIN = 10;
/** The card's size before it has been laid out. */
export const CARD_FALLBACK: Size = { width: 320, height: 170 };

export interface Placed {
  /** The lit rectangle, or null when the whole window is dimmed. */
  hole: Rect | null;
  /** The side the card took; null when centred. */
  side: TourPlacement | null;
  left: number;
  top: number;
}

export function stepCounter(index: number, count: number): string {
  return `Step ${index + 1} of ${count}`;
}

function fits(side: TourPlacement, hole: Rect, card: Size, win: Size): boolean {
  switch (side) {
    case 'right':
      return hole.left + hole.width + CARD_GAP + card.width + EDGE_MARGIN <= win.width;
    case 'left':
      return hole.left - CARD_GAP - card.width - EDGE_MARGIN >= 0;
    case 'bottom':
      return hole.top + hole.height + CARD_GAP + card.height + EDGE_MARGIN <= win.height;
    case 'top':
      return hole.top - CARD_GAP - card.height - EDGE_MARGIN >= 0;
  }
}



/**
 * Where the hole and the card go for a target box (null: no target found). A card size of zero
 * (not laid out yet) counts as the fallback size.
 */
export function placeTour(target: Rect | null, placement: TourPlacement, card: Size, win: Size): Placed {
  const size = card.width > 0 && card.height > 0 ? card : CARD_FALLBACK;
  if (!target) {
    return { hole: null, side: null, left: (win.width - size.width) / 2, top: (win.height - size.height) / 2 };
  }
  const hole: Rect = {
    left: target.left - HOLE_PAD,
    top: target.top - HOLE_PAD,
    width: target.width + 2 * HOLE_PAD,
    height: target.height + 2 * HOLE_PAD,
  };
  const order: TourPlacement[] = [placement, 'right', 'left', 'bottom', 'top'];
  const side = order.find((s) => fits(s, hole, size, win)) ?? 'bottom';
  let left: number;
  let top: number;
  switch (side) {
    case 'right':
      left = hole.left + hole.width + CARD_GAP;
      top = hole.top;
      break;
    case 'left':
      left = hole.left - CARD_GAP - size.width;
      top = hole.top;
      break;
    case 'bottom':
      left = hole.left;
      top = hole.top + hole.height + CARD_GAP;
      break;
    case 'top':
      left = hole.left;
      top = hole.top - CARD_GAP - size.height;
      break;
  }
  // The lower bound wins when the window is smaller than the card.
  left = Math.max(EDGE_MARGIN, Math.min(left, win.width - size.width - EDGE_MARGIN));
  top = Math.max(EDGE_MARGIN, Math.min(top, win.height - size.height - EDGE_MARGIN));
  return { hole, side, left, top };
}

export type TourAction = 'end' | 'next' | 'back' | null;

/** What a key does while the tour shows; "next" on the last step ends the tour. */
export function tourKeyAction(key: string, index: number, count: number): TourAction {
  switch (key) {
    case 'Escape':
      return 'end';
    case 'ArrowRight':
    case 'Enter':
      return index >= count - 1 ? 'end' : 'next';
    case 'ArrowLeft':
      return index > 0 ? 'back' : null;
    default:
      return null;
  }
}
