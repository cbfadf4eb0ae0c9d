// The program's own marks, drawn on a 16×16 grid: many Linux desktops have no emoji font and no glyph for
// the media-control characters, which would show as empty boxes.

export interface IconPath {
  d: string;
  /** Filled (even-odd) rather than stroked. */
  fill?: true;
}

const circle = (cx: number, cy: number, r: number) => `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0z`;

export const ICONS = {
  swords: [{ d: 'M2.5 2.5 11 11M13.5 2.5 5 11M9.5 12.5l4 1M6.5 12.5l-4 1M11 11l1.5 2.5M5 11l-1.5 2.5' }],
  thumb: [{ d: 'M2 7h2.5v7H2zM5.5 7.5 8 2.5c1.2 0 1.8.8 1.6 2L9.2 6.5H13a1.2 1.2 0 0 1 1.2 1.4l-1 5A1.5 1.5 0 0 1 11.7 14H5.5z', fill: true }],
  laugh: [{ d: circle(8, 8, 6.2) }, { d: 'M4.8 9.2h6.4a3.2 3.2 0 0 1-6.4 0z', fill: true }, { d: 'M5 6.6l1.5-1M11 6.6l-1.5-1' }],
  wow: [{ d: circle(8, 8, 6.2) + circle(8, 10.6, 1.4) }, { d: circle(6, 6.3, 0.9) + circle(10, 6.3, 0.9), fill: true }],
  target: [{ d: circle(8, 8, 6.2) + circle(8, 8, 3.4) }, { d: circle(8, 8, 1.1), fill: true }],
  prev: [{ d: 'M3.5 3v10' }, { d: 'M13 3 5.5 8 13 13z', fill: true }],
  next: [{ d: 'M12.5 3v10' }, { d: 'M3 3l7.5 5L3 13z', fill: true }],
  play: [{ d: 'M4 2.5v11L13.5 8z', fill: true }],
  pause: [{ d: 'M3.5 3h3v10h-3zM9.5 3h3v10h-3z', fill: true }],
  comment: [{ d: 'M2 3h12v8H7.5L4.5 14v-3H2z' }],
  clock: [{ d: circle(8, 8, 6.2) }, { d: 'M8 4.5V8l2.5 1.8' }],
  heart: [{ d: 'M8 14 2.3 8.3a3.4 3.4 0 0 1 5.7-4.6 3.4 3.4 0 0 1 5.7 4.6z', fill: true }],
  shield: [{ d: 'M8 1.5 2.5 3.5v4c0 3.4 2.4 5.8 5.5 7 3.1-1.2 5.5-3.6 5.5-7v-4z', fill: true }],
  sparkle: [{ d: 'M8 1l1.6 5.4L15 8l-5.4 1.6L8 15l-1.6-5.4L1 8l5.4-1.6z', fill: true }],
  dot: [{ d: circle(8, 8, 5), fill: true }],
  fire: [{ d: 'M8 1c1 3 4.2 4.4 4.2 8.3a4.2 4.2 0 0 1-8.4 0c0-1.8.8-3 1.9-3.8 0 1.5.6 2.4 1.5 2.7C7 5.8 7 3.4 8 1z', fill: true }],
  plus: [{ d: 'M6.5 2h3v4.5H14v3H9.5V14h-3V9.5H2v-3h4.5z', fill: true }],
  pull: [{ d: 'M14 8H3.5M7.5 4 3.5 8l4 4' }, { d: 'M14 4v8' }],
  medal: [{ d: 'M5 1.5 8 6l3-4.5' }, { d: circle(8, 10, 4) + circle(8, 10, 1.6), fill: true }],
  lock: [{ d: 'M3.5 7h9v7h-9z', fill: true }, { d: 'M5.5 7V5a2.5 2.5 0 0 1 5 0v2' }],
  link: [{ d: 'M6.5 9.5l3-3' }, { d: 'M7 4.5l1.2-1.2a2.5 2.5 0 0 1 3.5 3.5L10.5 8M9 11.5l-1.2 1.2a2.5 2.5 0 0 1-3.5-3.5L5.5 8' }],
  party: [{ d: 'M1.5 14.5 5 4.5l6.5 6.5z', fill: true }, { d: 'M9 1.5v2.5M13.5 3.5 12 5M14.5 8H12' }],
  megaphone: [{ d: 'M2 6h3l6.5-3.5v11L5 10H2z', fill: true }, { d: 'M5 10l1 4' }],
  film: [{ d: 'M2 3.5h12v9H2z' }, { d: 'M5 3.5v9M11 3.5v9M2 8h3M11 8h3' }],
  skull: [{ d: 'M8 1.5a5.5 5.5 0 0 0-5.5 5.5c0 2 1.1 3.2 2.2 3.8V14h6.6v-3.2c1.1-.6 2.2-1.8 2.2-3.8A5.5 5.5 0 0 0 8 1.5z' + circle(5.9, 7, 1.3) + circle(10.1, 7, 1.3), fill: true }],
  bell: [{ d: 'M3.5 11.5V7a4.5 4.5 0 0 1 9 0v4.5l1.5 1.2H2z', fill: true }, { d: 'M6.5 14a1.5 1.5 0 0 0 3 0' }],
  search: [{ d: circle(6.8, 6.8, 4.3) }, { d: 'M10 10l4 4' }],
  clip: [{ d: 'M10.5 5 5.8 9.7a1.4 1.4 0 0 0 2 2l5-5a2.8 2.8 0 0 0-4-4L3.6 7.9a4.2 4.2 0 0 0 6 6l4-4' }],
  pin: [{ d: 'M8 15s-4.8-5-4.8-8.2a4.8 4.8 0 0 1 9.6 0C12.8 10 8 15 8 15z' + circle(8, 6.8, 1.7), fill: true }],
  inbox: [{ d: 'M2 9.5 4 3h8l2 6.5V13H2z' }, { d: 'M2 9.5h3.5l1 1.5h3l1-1.5H14' }],
  check: [{ d: 'M2.5 8.5 6.2 12 13.5 4' }],
  block: [{ d: circle(8, 8, 6) }, { d: 'M3.8 12.2l8.4-8.4' }],
  refresh: [{ d: 'M13 8a5 5 0 1 1-1.5-3.6' }, { d: 'M12 1.5v3.3H8.7' }],
  bug: [{ d: 'M8 4.5a3.5 3.5 0 0 0-3.5 3.5v2a3.5 3.5 0 0 0 7 0V8A3.5 3.5 0 0 0 8 4.5z', fill: true }, { d: 'M6 4 5 2M10 4l1-2M4.5 8H2M11.5 8H14M4.5 11 2.5 12.5M11.5 11l2 1.5' }],
  wave: [{ d: 'M5 9V4.5a1 1 0 0 1 2 0V8V3a1 1 0 0 1 2 0v5V4a1 1 0 0 1 2 0v6c0 2.5-1.5 4.5-4 4.5-1.8 0-2.8-1-3.7-2.3L2 9.5a1 1 0 0 1 1.6-1.2z' }],
  flask: [{ d: 'M6 1.5h4M6.5 1.5v4.5L2.5 13a1 1 0 0 0 .9 1.5h9.2a1 1 0 0 0 .9-1.5L9.5 6V1.5' }],
} satisfies Record<string, IconPath[]>;

export type IconName = keyof typeof ICONS;

/** The paths of a name, none for a name the program does not draw (never a prototype property). */
export function iconPaths(name: string): readonly IconPath[] | undefined {
  return Object.hasOwn(ICONS, name) ? ICONS[name as IconName] : undefined;
}
