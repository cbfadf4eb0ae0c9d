import { describe, expect, test } from 'vitest';
import { CARD_FALLBACK, placeTour, stepCounter, tourKeyAction, tourSteps, type Rect, type TourPlacement } from './tour';

const WIN = { width: 1280, height: 800 };
const CARD = { width: 320, height: 170 };

describe('placeTour', () => {
  // The hole is the target grown by 8 px; gap 14 px to the card; 10 px margin to the window edge.
  test.each<[string, Rect, TourPlacement, { side: TourPlacement; left: number; top: number }]>([
    ['preferred left fits', { left: 800, top: 100, width: 300, height: 400 }, 'left', { side: 'left', left: 792 - 14 - 320, top: 92 }],
    ['preferred right fits', { left: 60, top: 200, width: 180, height: 40 }, 'right', { side: 'right', left: 248 + 14, top: 192 }],
    ['preferred bottom fits', { left: 900, top: 20, width: 100, height: 30 }, 'bottom', { side: 'bottom', left: 892, top: 58 + 14 }],
    ['right at the right edge flips left', { left: 1150, top: 300, width: 100, height: 40 }, 'right', { side: 'left', left: 1142 - 14 - 320, top: 292 }],
    // Left does not fit (hole left 92 − 14 − 320 < 10): the order then tries right.
    ['left without room falls to right', { left: 100, top: 300, width: 100, height: 40 }, 'left', { side: 'right', left: 208 + 14, top: 292 }],
    ['top near the top edge falls to right', { left: 100, top: 50, width: 100, height: 40 }, 'top', { side: 'right', left: 222, top: 42 }],
  ])('%s', (_name, target, placement, want) => {
    const placed = placeTour(target, placement, CARD, WIN);
    expect(placed.side).toBe(want.side);
    expect([placed.left, placed.top]).toEqual([want.left, want.top]);
  });

  test('the hole is the target grown by 8 px on each side', () => {
    expect(placeTour({ left: 50, top: 60, width: 100, height: 20 }, 'right', CARD, WIN).hole).toEqual({
      left: 42,
      top: 52,
      width: 116,
      height: 36,
    });
  });

  test('a target that fits nowhere gets the card below it, clamped into the window', () => {
    // The target fills the window: no side has room.
    const placed = placeTour({ left: 0, top: 0, width: 1280, height: 800 }, 'left', CARD, WIN);
    expect(placed.side).toBe('bottom');
    expect(placed.left).toBe(10);
    expect(placed.top).toBe(800 - 170 - 10);
  });

  test('a card that would leave the window on the right is pulled back in', () => {
    // Below fits; the hole's left edge would put the card past the right margin.
    const placed = placeTour({ left: 1100, top: 10, width: 170, height: 20 }, 'bottom', CARD, WIN);
    expect(placed.side).toBe('bottom');
    expect(placed.left).toBe(1280 - 320 - 10);
  });

  test('without a target there is no hole and the card is centred', () => {
    expect(placeTour(null, 'right', { width: 300, height: 200 }, WIN)).toEqual({ hole: null, side: null, left: 490, top: 300 });
  });

  test('a card not laid out yet counts as 320 × 170', () => {
    expect(placeTour(null, 'right', { width: 0, height: 0 }, WIN)).toMatchObject({
      left: (1280 - CARD_FALLBACK.width) / 2,
      top: (800 - CARD_FALLBACK.height) / 2,
    });
  });

  test('a window smaller than the card keeps the card at the top left margin', () => {
    const placed = placeTour({ left: 10, top: 10, width: 50, height: 50 }, 'right', CARD, { width: 300, height: 150 });
    expect([placed.left, placed.top]).toEqual([10, 10]);
  });
});

describe('steps', () => {
  test('four steps on the web, five with history inside the desktop shell', () => {
    const web = tourSteps(false).map((s) => s.target);
    const shell = tourSteps(true).map((s) => s.target);
    expect(web).toEqual(['[data-tour="stage"]', '[data-tour="deaths"]', '[data-tour="mechanics"]', '[data-tour="settings"]']);
    expect(shell).toEqual([...web.slice(0, 3), '[data-tour="history"]', web[3]]);
    expect(tourSteps(true).map((s) => s.placement)).toEqual(['left', 'right', 'right', 'right', 'bottom']);
  });

  test('the counter counts from one', () => {
    expect(stepCounter(0, 4)).toBe('Step 1 of 4');
    expect(stepCounter(4, 5)).toBe('Step 5 of 5');
  });

  test.each([
    ['Escape', 0, 'end'],
    ['Escape', 3, 'end'],
    ['ArrowRight', 0, 'next'],
    ['Enter', 2, 'next'],
    ['ArrowRight', 3, 'end'],
    ['Enter', 3, 'end'],
    ['ArrowLeft', 2, 'back'],
    ['ArrowLeft', 0, null],
    ['ArrowDown', 1, null],
    ['a', 1, null],
  ] as const)('%s on step %i of 4 → %s', (key, index, action) => {
    expect(tourKeyAction(key, index, 4)).toBe(action);
  });
});
