// Texts and chart geometry of the Deaths view: badges, the healing line, defensive chips and the autopsy
// chart (SVG units are pixels).
import type { Autopsy, AutopsyEvent, AutopsyMarker, DeathRecord, RecapDefensive } from '../../analysis/analytics/death-recap';
import { clockSince, compactNumber, formatClock } from '../../format/run';

export type Tone = 'bad' | 'warn' | 'info' | 'unknown' | 'good';
export interface Badge {
  tone: Tone;
  text: string;
}

const AVOIDABILITY: Record<string, Badge> = {
  avoidable: { tone: 'bad', text: 'Avoidable' },
  interruptible: { tone: 'warn', text: 'Interruptible' },
  unavoidable: { tone: 'unknown', text: 'Unavoidable' },
  unknown: { tone: 'unknown', text: 'Unknown mechanic' },
};

const PACE: Record<string, Badge> = {
  'one-shot': { tone: 'bad', text: 'One-shot' },
  burst: { tone: 'warn', text: 'Burst' },
  gradual: { tone: 'info', text: 'Gradual' },
  unknown: { tone: 'unknown', text: 'Pace unknown' },
};

export function avoidabilityBadge(value: unknown): Badge | null {
  return typeof value === 'string' && Object.hasOwn(AVOIDABILITY, value) ? AVOIDABILITY[value] : null;
}

export function paceBadge(value: unknown): Badge | null {
  return typeof value === 'string' && Object.hasOwn(PACE, value) ? PACE[value] : null;
}

const finite = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n);

/** m:ss since the log's start; "—" when either time is unknown (a log without years has none). */
export const deathClock = clockSince;

/** The moment a death can be jumped to, or null when its time is unknown. */
export function seekableTime(ms: number | null | undefined): number | null {
  return finite(ms) ? ms : null;
}

export function fromFullHpText(timeFromHealthyMs: number | null | undefined): string | null {
  return finite(timeFromHealthyMs) ? `· ${(timeFromHealthyMs / 1000).toFixed(1)}s from full HP` : null;
}

export interface HealingLine {
  amount: string;
  rest: string;
  /** Coverage below 40 %. */
  warn: boolean;
  title: string;
}

type HealingFields = Pick<DeathRecord, 'damageTakenInWindow' | 'healingReceivedInWindow' | 'killingBlowAmount' | 'windowSeconds'> &
  Partial<Pick<DeathRecord, 'hpEnteringWindowPct'>> & { autopsy?: Partial<Pick<Autopsy, 'maxHp'>> };

/**
 * Healing received against what needed healing. A player who entered the window hurt was also healed
 * for HP lost before it, so that HP counts beside the survivable damage; healing beyond both is said
 * as such, never as a share above 100 %.
 */
export function healingLine(d: HealingFields): HealingLine | null {
  const damage = finite(d.damageTakenInWindow) ? d.damageTakenInWindow : 0;
  const healing = finite(d.healingReceivedInWindow) ? d.healingReceivedInWindow : 0;
  if (!(damage > 0 || healing > 0)) return null;
  const w = d.windowSeconds;
  const survivable = Math.max(0, damage - (finite(d.killingBlowAmount) ? d.killingBlowAmount : 0));
  const pct = d.hpEnteringWindowPct;
  const maxHp = d.autopsy?.maxHp;
  const missing = finite(pct) && finite(maxHp) && maxHp > 0 ? Math.max(0, Math.round(maxHp * (1 - Math.min(100, pct) / 100))) : 0;
  const need = survivable + missing;
  let rest: string;
  let warn = false;
  if (survivable > 0 && healing > need) {
    rest = `· covered all ${compactNumber(survivable)} survivable damage and ${compactNumber(healing - survivable)} more, for HP lost before the last ${w}s`;
  } else if (survivable > 0) {
    const coverage = Math.round((healing / need) * 100);
    const of = missing > 0 ? `${compactNumber(survivable)} survivable damage and ${compactNumber(missing)} HP missing at its start` : `${compactNumber(survivable)} survivable damage`;
    rest = `· covered ${coverage}% of ${of} (last ${w}s)`;
    warn = coverage < 40;
  } else {
    rest = `· the killing blow was nearly all the damage (last ${w}s)`;
  }
  return {
    amount: compactNumber(healing),
    rest,
    warn,
    title: `Effective healing received vs. the survivable damage taken in the last ${w}s (the killing blow is excluded), plus the HP already missing when that window began. A rough read of whether the healer was keeping up (low coverage), they were out-damaged, or it was a triage call.`,
  };
}

/** Self-survival defensives left unused while off cooldown, then those pressed in the window. */
export function defensiveChips(defensives: readonly RecapDefensive[]): { unused: RecapDefensive[]; pressed: RecapDefensive[] } {
  const self = defensives.filter((d) => d.selfSurvival);
  return {
    unused: self.filter((d) => d.availableAtDeath === true && d.usedInWindow !== true),
    pressed: self.filter((d) => d.usedInWindow === true),
  };
}

export function autopsySeconds(a: Pick<Autopsy, 'windowMs'>): number {
  return Math.round(a.windowMs / 1000);
}

// Chart layout.
export const PAD = 8;
export const PLOT_TOP = 8;
export const PLOT_HEIGHT = 92;
export const PLOT_BOTTOM = PLOT_TOP + PLOT_HEIGHT;
export const ROWS_TOP = PLOT_BOTTOM + 14;
export const ROW_HEIGHT = 14;
export const ROW_GAP = 4;
export const AXIS_Y = 111;
/** A container this wide or narrower gets no chart. */
export const MIN_CHART_WIDTH = 60;

type Sample = Autopsy['hp'][number];

const fractionOf = (s: Sample) => (s.maxHp > 0 ? s.hp / s.maxHp : 0);

/** Health at t: the first sample's fraction, then each later one's while its time is at or before t. */
export function healthAt(samples: readonly Sample[], t: number): number {
  if (samples.length === 0) return 0;
  let f = fractionOf(samples[0]);
  for (let i = 1; i < samples.length && samples[i].ms <= t; i++) f = fractionOf(samples[i]);
  return f;
}

export function dotRadius(amount: number, maxHp: number): number {
  if (!(maxHp > 0)) return 2.5;
  return Math.min(7, Math.max(2.5, 2.5 + (Math.abs(amount) / maxHp) * 9));
}

export function relativeTime(t: number, endMs: number): string {
  return `${((t - endMs) / 1000).toFixed(1)}s`;
}

export function markerTip(m: AutopsyMarker, endMs: number): string {
  const head = m.kind === 'avoidable' ? '⚠ Avoidable' : '☠ Killing blow';
  const amount = finite(m.amount) && m.amount !== 0 ? ` · ${compactNumber(m.amount)}` : '';
  return `${head} · ${m.name}${amount} · ${relativeTime(m.ms, endMs)}`;
}

export function markerSeekLabel(m: AutopsyMarker): string {
  return `${m.kind === 'avoidable' ? 'avoidable' : 'killing blow'}: ${m.name}`;
}

export interface EventCard {
  tag: string;
  spell: string;
  line: string;
  /** "◈ x absorbed", "·", "y overkill" or "z overheal", as present. */
  extras: string[];
  avoidable: boolean;
  hpAfter: string | null;
}

export function eventCard(e: AutopsyEvent, endMs: number, displayName: (n: string) => string): EventCard {
  const heal = e.kind === 'heal';
  const source = e.sourceName ? displayName(e.sourceName) : 'environment';
  const extras: string[] = [];
  if (heal) {
    if (finite(e.overheal) && e.overheal > 0) extras.push(`${compactNumber(e.overheal)} overheal`);
  } else {
    const absorbed = finite(e.absorbed) && e.absorbed > 0;
    const overkill = finite(e.overkill) && e.overkill > 0;
    if (absorbed) extras.push(`◈ ${compactNumber(e.absorbed!)} absorbed`);
    if (absorbed && overkill) extras.push('·');
    if (overkill) extras.push(`${compactNumber(e.overkill!)} overkill`);
  }
  return {
    tag: `${heal ? '+' : '−'}${compactNumber(e.amount)}`,
    spell: e.spellName,
    line: `${heal ? 'by' : 'from'} ${source} · ${relativeTime(e.ms, endMs)}`,
    extras,
    avoidable: !heal && e.avoidable,
    hpAfter: finite(e.hpFractionAfter) ? `→ ${Math.round(e.hpFractionAfter * 100)}% HP` : null,
  };
}

export interface ChartMarker {
  x: number;
  marker: AutopsyMarker;
  glyph: string;
  tip: string;
}

export interface ChartDot {
  cx: number;
  cy: number;
  r: number;
  hitR: number;
  event: AutopsyEvent;
}

export interface ChartBar {
  x: number;
  y: number;
  width: number;
  height: number;
  kind: 'available' | 'active' | 'debuff';
  removable: boolean;
  tip: string;
}

export interface ChartRow {
  top: number;
  labelY: number;
  name: string;
  kind: 'defensive' | 'debuff';
  bars: ChartBar[];
}

export interface AutopsyChart {
  width: number;
  height: number;
  plotWidth: number;
  grid: { y: number; label: string }[];
  markers: ChartMarker[];
  /** Where the marker lines end: the bottom of the last row, or the plot's without rows. */
  markerBottom: number;
  area: string | null;
  line: string | null;
  dots: ChartDot[];
  rows: ChartRow[];
  axisLeft: string;
}

const one = (v: number) => v.toFixed(1);

/** The chart for a container `width` px wide; null when it is too narrow or the autopsy has no times. */
/** The chart's height for this autopsy, known before its width: 0 when it draws none (no times). */
export function autopsyChartHeight(a: Autopsy): number {
  if (!finite(a.startMs) || !finite(a.endMs)) return 0;
  return ROWS_TOP + (a.defensives.length + a.debuffs.length) * (ROW_HEIGHT + ROW_GAP) + ROW_GAP;
}

export function autopsyChart(a: Autopsy, width: number): AutopsyChart | null {
  if (!(width > MIN_CHART_WIDTH) || !finite(a.startMs) || !finite(a.endMs)) return null;
  const start = a.startMs;
  const end = a.endMs;
  const plotWidth = Math.max(0, width - 2 * PAD);
  const span = Math.max(1, end - start);
  const x = (t: number) => PAD + (plotWidth * (t - start)) / span;
  const y = (f: number) => PLOT_BOTTOM - Math.min(1, Math.max(0, f)) * PLOT_HEIGHT;

  const rowCount = a.defensives.length + a.debuffs.length;
  const height = autopsyChartHeight(a);
  const markerBottom = rowCount > 0 ? ROWS_TOP + rowCount * (ROW_HEIGHT + ROW_GAP) - ROW_GAP : PLOT_BOTTOM;

  const grid = [100, 75, 50, 25].map((p) => ({ y: y(p / 100), label: `${p}%` }));
  const markers = a.markers.map((m) => ({ x: x(m.ms), marker: m, glyph: m.kind === 'avoidable' ? '⚠' : '☠', tip: markerTip(m, end) }));

  let area: string | null = null;
  let line: string | null = null;
  if (a.hp.length > 0) {
    const pts = a.hp.map((s) => `${one(x(s.ms))},${one(y(fractionOf(s)))}`);
    area = [`${one(PAD)},${one(PLOT_BOTTOM)}`, ...pts, `${one(x(end))},${one(PLOT_BOTTOM)}`].join(' ');
    line = pts.join(' ');
  }

  const dots = a.events.map((e) => {
    const r = dotRadius(e.amount, a.maxHp);
    const f = finite(e.hpFractionAfter) ? e.hpFractionAfter : healthAt(a.hp, e.ms);
    return { cx: x(e.ms), cy: y(f), r, hitR: Math.max(7, r + 3), event: e };
  });

  const bar = (iv: { startMs: number; endMs: number }, top: number, kind: ChartBar['kind'], removable: boolean, tip: string): ChartBar => {
    const low = kind === 'available';
    return {
      x: x(iv.startMs),
      y: top + (low ? 3 : 1),
      width: Math.max(1, x(iv.endMs) - x(iv.startMs)),
      height: low ? 8 : 12,
      kind,
      removable,
      tip,
    };
  };
  const rows: ChartRow[] = [];
  const topOf = (i: number) => ROWS_TOP + i * (ROW_HEIGHT + ROW_GAP);
  for (const d of a.defensives) {
    const top = topOf(rows.length);
    rows.push({
      top,
      labelY: top + 11,
      name: d.name,
      kind: 'defensive',
      bars: [
        ...d.availableIntervals.map((iv) => bar(iv, top, 'available', false, `${d.name} · available (off cooldown)`)),
        ...d.activeIntervals.map((iv) => bar(iv, top, 'active', false, `${d.name} · ACTIVE`)),
      ],
    });
  }
  for (const d of a.debuffs) {
    const top = topOf(rows.length);
    const tip = `${d.name} · dangerous debuff (${d.removable ? 'removable' : 'heal through'})`;
    rows.push({ top, labelY: top + 11, name: d.name, kind: 'debuff', bars: d.intervals.map((iv) => bar(iv, top, 'debuff', d.removable, tip)) });
  }

  return { width, height, plotWidth, grid, markers, markerBottom, area, line, dots, rows, axisLeft: `−${autopsySeconds(a)}s` };
}
