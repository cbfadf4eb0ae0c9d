// Display pieces shared by the review views: bar lists of roster players, stats and their texts.
import type { RosterEntry } from '../../analysis/roster';
import { specColor } from '../../specicons/spec-icons';

export type StatClass = 'ok' | 'warn' | 'bad';

export interface Stat {
  value: string;
  label: string;
  cls?: StatClass;
  tip?: string;
  /** A percentage chip after the value (rate stats). */
  chip?: string;
}

export interface Bar {
  name: string;
  value: number;
  label: string;
  colour?: string;
  /** The bar's width in percent, where it is measured against more than its own list. */
  fill?: number;
}

export const finite = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** One decimal below 10, none from 10 up. */
export function percentText(p: number): string {
  return `${p < 10 ? p.toFixed(1) : Math.round(p)}%`;
}

/** Milliseconds as seconds with one decimal, or "—" when missing. */
export function secondsText(ms: number | null | undefined): string {
  return typeof ms === 'number' && Number.isFinite(ms) ? `${(Math.round(ms / 100) / 10).toFixed(1)}s` : '—';
}

/** The class colour of a roster player by name, for names that are players. */
export function colourByName(roster: readonly RosterEntry[]): (name: string) => string | undefined {
  const bySpec = new Map(roster.map((p) => [p.name, specColor(p.specId)]));
  return (name) => bySpec.get(name);
}

/** Entries of an analytic list whose name is a roster name, valued by one field, above 0, largest first. */
export function rosterBars<E extends { name: string }>(
  list: readonly E[] | null | undefined,
  field: keyof E & string,
  roster: readonly RosterEntry[],
  label: (value: number, entry: E) => string,
): Bar[] {
  if (!Array.isArray(list)) return [];
  const names = new Set(roster.map((p) => p.name));
  const colour = colourByName(roster);
  const out: Bar[] = [];
  for (const e of list) {
    if (!e || !names.has(e.name)) continue;
    const value = finite(e[field]);
    if (value <= 0) continue;
    out.push({ name: e.name, value, label: label(value, e), colour: colour(e.name) });
  }
  return out.sort((a, b) => b.value - a.value);
}

/** A bar's fill in percent: its value over the largest value (at least 1). */
export function barFill(value: number, bars: readonly { value: number }[]): number {
  const max = Math.max(1, ...bars.map((b) => b.value));
  return (Math.max(0, value) / max) * 100;
}
