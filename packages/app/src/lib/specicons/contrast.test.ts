import { describe, expect, it } from 'vitest';
import { contrastRatio, DARK_SURFACE, DARK_TEXT, LIGHT_TEXT, luminance, readableOnDark, TEXT_CONTRAST, textOn } from './contrast';
import { CLASS_COLORS, UNKNOWN_CLASS_COLOR } from './spec-icons';

describe('contrast', () => {
  it.each([
    ['#000000', '#ffffff', 21],
    ['#ffffff', '#000000', 21],
    ['#777777', '#777777', 1],
    // A pair the guidelines' own checker rates at 4.48.
    ['#777777', '#ffffff', 4.48],
    ['#fff', '#000', 21],
  ])('%s on %s is %d:1', (a, b, want) => {
    expect(contrastRatio(a, b)).toBeCloseTo(want, 2);
  });

  it('a text that is no colour has no luminance', () => {
    expect(luminance('red')).toBeNaN();
    expect(luminance('#12345')).toBeNaN();
  });

  it('textOn picks the theme text that reads on the fill', () => {
    expect(textOn('#ffff00')).toBe(DARK_TEXT);
    expect(textOn('#202020')).toBe(LIGHT_TEXT);
  });

  it.each(Object.entries({ ...CLASS_COLORS, unknown: UNKNOWN_CLASS_COLOR }))('%s names read on the dark surfaces', (_cls, colour) => {
    const text = readableOnDark(colour);
    expect(contrastRatio(text, DARK_SURFACE)).toBeGreaterThanOrEqual(TEXT_CONTRAST);
    // A colour that reads already is kept as it is; one that does not is lightened no further than needed.
    if (contrastRatio(colour, DARK_SURFACE) >= TEXT_CONTRAST) expect(text).toBe(colour);
    else expect(contrastRatio(text, DARK_SURFACE)).toBeLessThan(TEXT_CONTRAST + 0.6);
  });

  it('lightens the dim class colours the meters showed, and keeps their hue', () => {
    for (const cls of ['Death Knight', 'Shaman', 'Demon Hunter', 'Evoker']) {
      const colour = CLASS_COLORS[cls]!;
      expect(contrastRatio(colour, DARK_SURFACE), cls).toBeLessThan(TEXT_CONTRAST);
      const text = readableOnDark(colour);
      expect(text, cls).not.toBe(colour);
      // The strongest channel stays the strongest.
      const channels = (c: string) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
      const top = (c: string) => channels(c).indexOf(Math.max(...channels(c)));
      expect(top(text), cls).toBe(top(colour));
    }
    expect(readableOnDark(undefined)).toBeUndefined();
    expect(readableOnDark('var(--text)')).toBe('var(--text)');
  });
});
