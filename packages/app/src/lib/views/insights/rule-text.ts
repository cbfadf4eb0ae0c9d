// The custom-metrics view's texts and marks: rule letters and colours, signatures, descriptions, the
// editor's default label and preview, the preset applies summary, window chips and statistics.
import {
  POWER_TYPES,
  defaultRuleLabel,
  type CustomMetricRule,
  type MetricResult,
  type MetricSubject,
  type MetricTarget,
  type MetricTimelineWindow,
  type MetricWindow,
  type PresetApplies,
} from '../../metrics';
import { clockSince } from '../../format/run';

export const RULE_PALETTE = ['#e8a000', '#3a8fd0', '#5bb85b', '#c0504d', '#8064a2', '#16a3a3', '#d06fb0', '#9c8b3a'] as const;

const LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';

/** A … Z, then AA, AB, … (the letter of ⌊i / 26⌋ − 1 before the letter of i mod 26). */
export function ruleLetter(i: number): string {
  if (i < 26) return LETTERS[i]!;
  return ruleLetter(Math.floor(i / 26) - 1) + LETTERS[i % 26]!;
}

export function ruleColor(i: number): string {
  return RULE_PALETTE[i % RULE_PALETTE.length]!;
}

function sortedJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(sortedJson).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const o = value as Record<string, unknown>;
    const keys = Object.keys(o)
      .filter((k) => o[k] !== undefined)
      .sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${sortedJson(o[k])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

/** Two rules with one signature are the same metric, whatever their labels and ids. */
export function ruleSignature(rule: Pick<CustomMetricRule, 'target' | 'subject'>): string {
  const target = typeof rule.target === 'string' ? rule.target : JSON.stringify(rule.target);
  return `${target}|${sortedJson(rule.subject)}`;
}

/** What makes a saved library entry new. */
export function libraryIdentity(rule: Pick<CustomMetricRule, 'target' | 'subject' | 'label'>): string {
  return JSON.stringify([rule.target, rule.subject, rule.label]);
}

export const powerName = (id: number): string =>
  Object.prototype.hasOwnProperty.call(POWER_TYPES, id) ? POWER_TYPES[id]! : `power ${id}`;

const targetPrefix = (target: MetricTarget): string => (typeof target === 'string' && target !== 'self' ? `${target} ` : '');

/** The rule's description: the library line, the search text and the timeline label. */
export function describeRule(rule: Pick<CustomMetricRule, 'target' | 'subject'>): string {
  const s = rule.subject;
  let text: string;
  switch (s.kind) {
    case 'resource':
      text = `${powerName(s.powerType)} ${s.cmp} ${s.value}`;
      break;
    case 'aura':
      text = `up${s.minStacks > 1 ? ` ≥${s.minStacks}` : ''}${s.auraType ? ` (${s.auraType.toLowerCase()})` : ''}`;
      break;
    case 'aura-missing':
      text = `missing${s.inCombatOnly ? ' (in combat)' : ''}`;
      break;
    case 'cooldown':
      text = `unused (${s.cooldownSeconds}s CD)`;
      break;
    case 'charges':
      text = `charges capped (${s.maxCharges}×${s.rechargeSeconds}s)`;
      break;
    case 'targets-hit':
      text = `hit <${s.minTargets} targets`;
      break;
  }
  return targetPrefix(rule.target) + text;
}

/** The editor's default label: the rules' own, but a missing aura reads MISSING. */
export function editorDefaultLabel(subject: MetricSubject, target: MetricTarget): string {
  if (subject.kind === 'aura-missing') {
    return `${targetPrefix(target)}${subject.spellId} MISSING${subject.inCombatOnly ? ' (in combat)' : ''}`;
  }
  return defaultRuleLabel(subject, target);
}

export const INVALID_PREVIEW = 'Fill in the fields above to preview what this finds.';

function who(target: MetricTarget, ownerName: string | null): string {
  if (target === 'players') return 'any player';
  if (target === 'enemies') return 'any enemy';
  if (target === 'all') return 'any unit';
  // A GUID target shows as the editor's "myself".
  return ownerName ? `you (${ownerName})` : 'you';
}

/** What a valid editor's rule finds, in words. */
export function previewText(subject: MetricSubject, target: MetricTarget, ownerName: string | null): string {
  const w = who(target, ownerName);
  switch (subject.kind) {
    case 'resource':
      return `Finds every window where ${w}'s ${powerName(subject.powerType)} is ${subject.cmp} ${subject.value}.`;
    case 'aura':
      return `Finds every window the aura was active on ${w}${subject.minStacks > 1 ? ` at ≥${subject.minStacks} stacks` : ''}.`;
    case 'aura-missing':
      return `Finds the gaps where the buff was NOT up on ${w}${subject.inCombatOnly ? ' (only while in combat)' : ''}.`;
    case 'cooldown':
      return `Finds the time ${w} spent sitting on the ability while off cooldown (≥${subject.minIdleSeconds}s idle, ${subject.cooldownSeconds}s CD).`;
    case 'charges':
      return `Finds the time ${w} sat at max charges (${subject.maxCharges}), wasting recharge.`;
    case 'targets-hit':
      return `Finds casts by ${w} that hit fewer than ${subject.minTargets} enemies within ${(subject.windowMs ?? 1000) / 1000}s.`;
  }
}

export const KIND_OPTIONS: ReadonlyArray<{ kind: MetricSubject['kind']; text: string; help: string }> = [
  {
    kind: 'resource',
    text: 'a resource is above/below a value',
    help: 'Finds every window where a resource (Maelstrom, Insanity, Runic Power…) stayed above or below a threshold — e.g. capped resources you were wasting.',
  },
  {
    kind: 'aura',
    text: 'an aura (buff/debuff) is up',
    help: 'Finds every window a buff or debuff was active, optionally at a minimum stack count.',
  },
  {
    kind: 'aura-missing',
    text: 'a buff is missing',
    help: 'Finds the gaps where a buff you normally keep up had dropped — e.g. a missing Bone Shield. Only counts units that used the buff at least once.',
  },
  { kind: 'cooldown', text: 'sitting on a cooldown', help: 'Finds the time spent sitting on a cooldown while it was available and unused.' },
  { kind: 'charges', text: 'charges are capped', help: 'Finds the time an ability sat at max charges, wasting recharge.' },
  {
    kind: 'targets-hit',
    text: 'a cast hit too few targets',
    help: 'Finds casts that hit fewer than N enemies — suboptimal AoE (e.g. Spinning Crane Kick or Chain Lightning on too few targets).',
  },
];

/** Where a preset is offered, in a few words. */
export function appliesSummary(applies: readonly PresetApplies[]): string {
  if (applies.length === 0) return '';
  if (applies.length === 1) return `${applies[0]!.class} · ${applies[0]!.spec}`;
  const classes = new Set(applies.map((a) => a.class));
  if (classes.size === 1) return `${applies[0]!.class} · ${new Set(applies.map((a) => a.spec)).size} specs`;
  return `${classes.size} classes · ${applies.length} specs`;
}

export const plural = (n: number, word: string): string => `${n} ${word}${n === 1 ? '' : 's'}`;

export const MAX_CHIPS = 40;

export interface WindowChip {
  key: string;
  text: string;
  title: string;
}

const seconds = (ms: number): string => `${(ms / 1000).toFixed(1)}s`;

/**
 * At most 40 chips; the owner's own windows leave the name out; times run from the run's first event.
 * `display` shows a unit's name (the name aliases, when they are on).
 */
export function windowChips(
  windows: readonly MetricWindow[],
  firstMs: number | null,
  ownerUnitId: number | null,
  display: (name: string) => string = (n) => n,
): { chips: WindowChip[]; more: number } {
  const chips = windows.slice(0, MAX_CHIPS).map((w, k) => {
    const unit = display(w.unitName);
    const name = ownerUnitId !== null && w.unitId === ownerUnitId ? '' : `${unit} `;
    return {
      key: `${k}:${w.unitId}:${w.startMs}`,
      text: `${name}${clockSince(w.startMs, firstMs)}→${clockSince(w.endMs, firstMs)} (${seconds(w.durationMs)})`,
      title: w.detail ? `${unit} · ${w.detail}` : unit,
    };
  });
  return { chips, more: Math.max(0, windows.length - MAX_CHIPS) };
}

/** The rule block's statistics; dashes before the first result. */
export function ruleStats(result: MetricResult | null | undefined): { count: string; total: string; pct: string; longest: string } {
  if (!result) return { count: '—', total: '—', pct: '—', longest: '—' };
  // A metric that could not be judged (its note says why) has no share to show.
  if (result.note !== undefined && result.windowCount === 0) return { count: '—', total: '—', pct: 'not judged', longest: '—' };
  return {
    count: `${result.windowCount} windows`,
    total: `${seconds(result.totalDurationMs)} total`,
    pct: `${result.pctOfRange.toFixed(1)}% of run`,
    longest: `${seconds(result.longestMs)} longest`,
  };
}

export function spellIdOf(subject: MetricSubject): number | null {
  return subject.kind === 'resource' ? null : subject.spellId > 0 ? subject.spellId : null;
}

/** The windows of every result, for the replay timeline (rule i ↔ result i). */
export function timelineWindows(rules: readonly CustomMetricRule[], results: readonly MetricResult[]): MetricTimelineWindow[] {
  const out: MetricTimelineWindow[] = [];
  rules.forEach((rule, i) => {
    const result = results[i];
    if (!result) return;
    const label = describeRule(rule);
    const id = ruleLetter(i);
    const color = ruleColor(i);
    const spellId = spellIdOf(rule.subject);
    for (const w of result.windows) {
      const entry: MetricTimelineWindow = { label, id, startMs: w.startMs, endMs: w.endMs, unitName: w.unitName, color };
      if (spellId !== null) entry.spellId = spellId;
      if (w.detail !== undefined) entry.detail = w.detail;
      out.push(entry);
    }
  });
  return out;
}
