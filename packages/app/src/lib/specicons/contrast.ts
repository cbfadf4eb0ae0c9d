// Contrast of colours as the accessibility guidelines measure it, and the text colours that read on the
// theme's dark surfaces and on coloured fills.

/** Normal text needs this much contrast against its background; large text needs 3. */
export const TEXT_CONTRAST = 4.5;

/** The theme's text colours for light and dark backgrounds. */
export const LIGHT_TEXT = '#f8fbff';
export const DARK_TEXT = '#02070f';

/**
 * The lightest surface that coloured names sit on: a card, or a meter row tinted with the name's own class
 * colour. A colour that reads here reads on every darker surface of the theme.
 */
export const DARK_SURFACE = '#1d2740';

type Rgb = readonly [number, number, number];

function rgb(hex: string): Rgb | null {
  const m = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) return null;
  const h = m[1]!.length === 3 ? [...m[1]!].map((c) => c + c).join('') : m[1]!;
  return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
}

const hex = (c: Rgb): string => `#${c.map((v) => Math.round(v).toString(16).padStart(2, '0')).join('')}`;

function channel(v: number): number {
  const s = v / 255;
  return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
}

function luminanceOf(c: Rgb): number {
  return 0.2126 * channel(c[0]) + 0.7152 * channel(c[1]) + 0.0722 * channel(c[2]);
}

/** Relative luminance of a "#rrggbb" colour (0 black … 1 white); NaN for a text that is no such colour. */
export function luminance(colour: string): number {
  const c = rgb(colour);
  return c ? luminanceOf(c) : NaN;
}

/** The contrast ratio of two colours, 1 … 21. */
export function contrastRatio(a: string, b: string): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** The theme's dark or light text, whichever reads better on a fill of this colour. */
export function textOn(fill: string): string {
  return contrastRatio(DARK_TEXT, fill) >= contrastRatio(LIGHT_TEXT, fill) ? DARK_TEXT : LIGHT_TEXT;
}

const readable = new Map<string, string>();

/**
 * A colour for text on the theme's dark surfaces: the colour itself when it reads there, else the least
 * lightening of it towards white that does, so a class still shows in its own hue.
 */
export function readableOnDark(colour: string): string;
export function readableOnDark(colour: string | undefined): string | undefined;
export function readableOnDark(colour: string | undefined): string | undefined {
  if (colour === undefined) return undefined;
  let out = readable.get(colour);
  if (out !== undefined) return out;
  const c = rgb(colour);
  out = colour;
  if (c) {
    for (let step = 0; step <= 40; step++) {
      const k = step / 40;
      const mixed: Rgb = [c[0] + (255 - c[0]) * k, c[1] + (255 - c[1]) * k, c[2] + (255 - c[2]) * k];
      const candidate = hex(mixed);
      if (contrastRatio(candidate, DARK_SURFACE) >= TEXT_CONTRAST) {
        out = step === 0 ? colour : candidate;
        break;
      }
    }
  }
  readable.set(colour, out);
  return out;
}
