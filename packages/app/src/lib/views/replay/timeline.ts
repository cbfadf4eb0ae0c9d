// The run timeline's arithmetic: positions on the strip, chart paths, lane bands, window groups,
// the stored lane toggles and where the hover card of a window group opens.
import type { ModelTimeline } from '../../analysis/replay';

export interface WindowRecord {
  id?: string;
  label: string;
  color?: string;
  spellId?: number;
  startMs: number;
  endMs: number;
  unitName?: string;
  detail?: string;
}

export interface WindowGroup {
  id: string;
  label: string;
  color: string;
  spellId?: number;
  windows: WindowRecord[];
}

export const SERIES_COLORS = { dmgDone: '#d9534f', dmgTaken: '#e0843a', healDone: '#5fd08a', healTaken: '#4aa3d0' } as const;
export const LOW_HP_COLORS = ['#d9534f', '#e07b39', '#caa43a', '#5aa84a', '#3a93b0', '#8a5fb0', '#c45c8a'] as const;
export const GROUP_COLORS = ['#e8a000', '#3a93b0', '#8a5fb0', '#5aa84a', '#c45c8a', '#caa43a'] as const;

export type Tone = 'red' | 'amber' | 'green';

export function capacityTone(v: number): Tone {
  return v >= 0.8 ? 'red' : v >= 0.55 ? 'amber' : 'green';
}

/** Maps times onto the strip: 0 … 100 % of its width. */
export class Strip {
  readonly firstMs: number;
  readonly span: number;

  constructor(firstMs: number, lastMs: number) {
    this.firstMs = firstMs;
    this.span = Math.max(lastMs - firstMs, 1);
  }

  pct(ms: number): number {
    return ((ms - this.firstMs) / this.span) * 100;
  }

  /** Left and width in % of a stretch, at least `minPct` wide. */
  band(startMs: number, endMs: number, minPct: number): { left: number; width: number } {
    const left = this.pct(startMs);
    return { left, width: Math.max(minPct, this.pct(endMs) - left) };
  }

  /** The moment under a click: the fraction of the chart's width, clamped to 0..1. */
  timeAt(x: number, left: number, width: number): number {
    const f = width > 0 ? (x - left) / width : 0;
    return this.firstMs + Math.min(1, Math.max(0, f)) * this.span;
  }
}

/** Tooltips near the edges shift so that they stay inside the strip. */
export function tipAlign(pct: number): 'start' | 'end' | 'center' {
  return pct < 8 ? 'start' : pct > 92 ? 'end' : 'center';
}

export interface ChartPaths {
  dmgDone: string;
  dmgTaken: string;
  healDone: string;
  healTaken: string;
}

const one = (v: number) => String(Math.round(v * 10) / 10);

/** The four series on a 1,000 × 100 box: damage as areas from the mid line, healing as lines. */
export function chartPaths(tl: ModelTimeline, firstMs: number, lastMs: number): ChartPaths {
  const span = Math.max(lastMs - firstMs, 1);
  const xOf = (i: number) => ((tl.startMs - firstMs + i * tl.bucketMs + tl.bucketMs / 2) / span) * 1000;
  const max = (list: readonly number[]) => list.reduce((m, v) => (v > m ? v : m), 1);
  const healMax = Math.max(max(tl.healDone), max(tl.healTaken));
  const area = (list: readonly number[], sign: 1 | -1) => {
    if (list.length === 0) return '';
    const m = max(list);
    const pts = list.map((v, i) => `L${one(xOf(i))},${one(50 - sign * (v / m) * 47)}`);
    return `M${one(xOf(0))},50 ${pts.join(' ')} L${one(xOf(list.length - 1))},50 Z`;
  };
  const line = (list: readonly number[], sign: 1 | -1) =>
    list.map((v, i) => `${one(xOf(i))},${one(50 - sign * (v / healMax) * 47)}`).join(' ');
  return { dmgDone: area(tl.dmgDone, 1), dmgTaken: area(tl.dmgTaken, -1), healDone: line(tl.healDone, 1), healTaken: line(tl.healTaken, -1) };
}

/** Windows grouped by id, else by label, in order of first appearance. */
export function windowGroups(windows: readonly WindowRecord[]): WindowGroup[] {
  const byKey = new Map<string, WindowGroup>();
  for (const w of windows) {
    const key = w.id !== undefined ? `id:${w.id}` : `label:${w.label}`;
    let g = byKey.get(key);
    if (!g) {
      const index = byKey.size;
      g = {
        id: w.id ?? groupLetter(index),
        label: w.label,
        color: w.color ?? GROUP_COLORS[index % GROUP_COLORS.length]!,
        windows: [],
      };
      if (w.spellId !== undefined) g.spellId = w.spellId;
      byKey.set(key, g);
    }
    g.windows.push(w);
  }
  return [...byKey.values()];
}

/** "A", "B", … "Z", then "AA", "AB", … */
function groupLetter(index: number): string {
  let s = '';
  let n = index;
  do {
    s = String.fromCharCode(65 + (n % 26)) + s;
    n = Math.floor(n / 26) - 1;
  } while (n >= 0);
  return s;
}

export function segmentsLabel(n: number): string {
  return `${n} segment${n === 1 ? '' : 's'}`;
}

export interface CapacityBand {
  tone: Tone;
  startMs: number;
  endMs: number;
  /** Mean of the run's buckets, 0..1. */
  mean: number;
}

/** A healer's capacity series cut into runs of consecutive buckets of one tone. */
export function capacityBands(series: readonly number[], startMs: number, bucketMs: number): CapacityBand[] {
  const out: CapacityBand[] = [];
  let from = 0;
  for (let i = 1; i <= series.length; i++) {
    if (i < series.length && capacityTone(series[i]!) === capacityTone(series[from]!)) continue;
    let sum = 0;
    for (let k = from; k < i; k++) sum += series[k]!;
    out.push({ tone: capacityTone(series[from]!), startMs: startMs + from * bucketMs, endMs: startMs + i * bucketMs, mean: sum / (i - from) });
    from = i;
  }
  return out;
}

export const LANE_KEYS = { capacity: 'rt.showCapacity', interrupts: 'rt.showInterrupts', avoidable: 'rt.showAvoidable' } as const;
export type LaneToggle = keyof typeof LANE_KEYS;

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem'>;

function storageOf(given?: Storage | null): Storage | null {
  if (given !== undefined) return given;
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** On unless stored as "0"; a storage error counts as the default. */
export function readToggle(lane: LaneToggle, storage?: Storage | null): boolean {
  try {
    return storageOf(storage)?.getItem(LANE_KEYS[lane]) !== '0';
  } catch {
    return true;
  }
}

export function writeToggle(lane: LaneToggle, on: boolean, storage?: Storage | null): void {
  try {
    storageOf(storage)?.setItem(LANE_KEYS[lane], on ? '1' : '0');
  } catch {
    // Not remembered; the lane still follows the click.
  }
}

export interface Rect {
  top: number;
  bottom: number;
  left: number;
  width: number;
}

export interface CardPlacement {
  /** Centre of the card, in px from the window's left. */
  centerX: number;
  below: boolean;
  /** Top of the card when below, bottom distance from the window's top when above (px). */
  top?: number;
  bottom?: number;
  maxHeight: number;
}

const CARD_GAP = 8;
const CARD_EDGE = 120;
const CARD_MIN_HEIGHT = 90;

/** Centred on the element, kept 120 px from the edges; below unless there is more room above. */
export function placeCard(el: Rect, windowWidth: number, windowHeight: number): CardPlacement {
  const centre = el.left + el.width / 2;
  const centerX = Math.min(Math.max(centre, CARD_EDGE), Math.max(CARD_EDGE, windowWidth - CARD_EDGE));
  const spaceBelow = windowHeight - el.bottom - CARD_GAP;
  const spaceAbove = el.top - CARD_GAP;
  if (spaceBelow >= spaceAbove) {
    return { centerX, below: true, top: el.bottom + CARD_GAP, maxHeight: Math.max(CARD_MIN_HEIGHT, spaceBelow) };
  }
  return { centerX, below: false, bottom: windowHeight - el.top + CARD_GAP, maxHeight: Math.max(CARD_MIN_HEIGHT, spaceAbove) };
}

export const CARD_PASSIVE_MS = 200;
export const CARD_CLOSE_MS = 240;

export const SCRUB_STEP_MS = 5_000;
export const SCRUB_BIG_STEP_MS = 30_000;

/** Where a key on the focused timeline moves the moment to, inside the run; null for a key it does not take. */
export function scrubKey(key: string, shift: boolean, t: number, firstMs: number, lastMs: number): number | null {
  const step = shift ? SCRUB_BIG_STEP_MS : SCRUB_STEP_MS;
  let to: number;
  switch (key) {
    case 'ArrowLeft':
    case 'ArrowDown':
      to = t - step;
      break;
    case 'ArrowRight':
    case 'ArrowUp':
      to = t + step;
      break;
    case 'PageDown':
      to = t - 60_000;
      break;
    case 'PageUp':
      to = t + 60_000;
      break;
    case 'Home':
      to = firstMs;
      break;
    case 'End':
      to = lastMs;
      break;
    default:
      return null;
  }
  return Math.min(lastMs, Math.max(firstMs, to));
}

/** A place among the lanes' marks and bands: the lane, and the item in time order within it. */
export interface MarkPlace {
  lane: number;
  item: number;
}

/**
 * Where an arrow key moves focus among the marks: along a lane in time order, or to the lane above or
 * below, onto the mark nearest in time (empty lanes are passed over). Null for a key it does not take;
 * at an end the place stays.
 */
export function markStep(lanes: readonly (readonly number[])[], at: MarkPlace, key: string): MarkPlace | null {
  const row = lanes[at.lane] ?? [];
  switch (key) {
    case 'ArrowLeft':
      return { lane: at.lane, item: Math.max(0, at.item - 1) };
    case 'ArrowRight':
      return { lane: at.lane, item: Math.min(row.length - 1, at.item + 1) };
    case 'Home':
      return { lane: at.lane, item: 0 };
    case 'End':
      return { lane: at.lane, item: row.length - 1 };
    case 'ArrowUp':
    case 'ArrowDown': {
      const step = key === 'ArrowUp' ? -1 : 1;
      let lane = at.lane + step;
      while (lane >= 0 && lane < lanes.length && lanes[lane]!.length === 0) lane += step;
      if (lane < 0 || lane >= lanes.length) return at;
      return { lane, item: nearestIndex(lanes[lane]!, row[at.item] ?? 0) };
    }
    default:
      return null;
  }
}

function nearestIndex(sorted: readonly number[], ms: number): number {
  let best = 0;
  for (let i = 1; i < sorted.length; i++) if (Math.abs(sorted[i]! - ms) < Math.abs(sorted[best]! - ms)) best = i;
  return best;
}
