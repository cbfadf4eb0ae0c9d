// What one history row says: title, tag, badge, the muted second line and the affix line.
import { affixName } from '../affixes';
import { durationText, raidTitleFallback, runOutcome, OUTCOME_TONE, type OutcomeKind } from '../format/run';
import type { HistoryListEntry } from './types';

export type Tone = 'good' | 'bad' | 'warn' | 'info';

export interface HistoryRow {
  title: string;
  tag: string | null;
  badge: { text: string; tone: Tone };
  details: string;
  affixes: string[];
}

const OUTCOME_MARK: Record<OutcomeKind, (stars: number) => string> = {
  timed: (stars) => `★${stars}`,
  'over-time': () => '◷',
  completed: () => '✓',
  abandoned: () => '✗',
  'in-progress': () => '…',
};

/** The compressed log's size: MB with one decimal from 1,000,000 bytes, else whole KB (at least 1). */
export function formatSize(bytes: number): string {
  if (bytes >= 1_000_000) return `${(bytes / 1_000_000).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1000))} KB`;
}

// One formatter per locale and form, made once: a formatter made per call cost milliseconds each in the desktop
// web view, and a list of a hundred rows made two per row whenever it changed.
const formatters = new Map<string, Intl.DateTimeFormat>();
function formatter(locale: string | undefined, form: 'day' | 'dayAndYear' | 'time'): Intl.DateTimeFormat {
  const key = `${locale ?? ''}|${form}`;
  let f = formatters.get(key);
  if (!f) {
    const options: Intl.DateTimeFormatOptions =
      form === 'time' ? { hour: 'numeric', minute: '2-digit' } : { month: 'short', day: 'numeric', ...(form === 'dayAndYear' ? { year: 'numeric' } : {}) };
    f = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, f);
  }
  return f;
}

/** Month, day and time; the year too when it is not this one, so runs a year apart never read alike. */
export function formatStart(ms: number, locale?: string, now: number = Date.now()): string {
  const d = new Date(ms);
  const otherYear = d.getFullYear() !== new Date(now).getFullYear();
  const day = formatter(locale, otherYear ? 'dayAndYear' : 'day').format(d);
  const time = formatter(locale, 'time').format(d);
  return `${day} ${time}`;
}

/** When the run began; a run without a time (a log without years) is named by when it was saved instead. */
function startLabel(entry: HistoryListEntry, locale: string | undefined, now: number): string {
  if (typeof entry.startedAtMs === 'number' && entry.startedAtMs > 0) return formatStart(entry.startedAtMs, locale, now);
  if (typeof entry.savedAt === 'number' && entry.savedAt > 0) return `saved ${formatStart(entry.savedAt, locale, now)}`;
  return 'no date';
}

const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function historyRow(entry: HistoryListEntry, markedAbandoned: boolean, locale?: string, now: number = Date.now()): HistoryRow {
  const meta = entry.meta;
  let title: string;
  let tag: string | null;
  let badge: HistoryRow['badge'];
  if (meta.contentType === 'raid') {
    const killed = count(meta.bossesKilled);
    title = meta.instanceName || raidTitleFallback([meta.encounterName]);
    tag = meta.difficultyName || null;
    badge = { text: `${killed}/${count(meta.bossesPulled)}`, tone: killed > 0 ? 'good' : 'warn' };
  } else {
    const { outcome, stars } = runOutcome(meta, markedAbandoned);
    title = meta.dungeonName || 'Unknown dungeon';
    tag = meta.keystoneLevel !== undefined ? `+${meta.keystoneLevel}` : null;
    badge = { text: OUTCOME_MARK[outcome](stars), tone: OUTCOME_TONE[outcome] };
  }
  const time = meta.completed === true && meta.completionTimeMs !== undefined ? meta.completionTimeMs : meta.durationMs;
  const deaths = count(meta.deaths);
  const details = [
    startLabel(entry, locale, now),
    durationText(time),
    `${deaths} death${deaths === 1 ? '' : 's'}`,
    formatSize(count(entry.gzSize)),
  ].join(' · ');
  const affixes = (Array.isArray(meta.affixes) ? meta.affixes : []).map((id) => affixName(id) ?? `affix ${id}`);
  return { title, tag, badge, details, affixes };
}
