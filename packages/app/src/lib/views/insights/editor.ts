// The metric editor's fields: defaults, loading a rule, validity and the rule they build.
import type { Comparator, CustomMetricRule, MetricSubject, MetricTarget, SubjectKind } from '../../metrics';
import { editorDefaultLabel } from './rule-text';

export type ForOption = 'self' | 'players' | 'enemies';
export type AuraChoice = '' | 'BUFF' | 'DEBUFF';

export interface EditorFields {
  kind: SubjectKind;
  /** The For select; '' when the loaded target has no option there. */
  target: ForOption | '';
  /** A loaded target the For select cannot show (a GUID, or "all"); kept until the user picks a For option. */
  keptTarget: MetricTarget | null;
  powerType: number;
  cmp: Comparator;
  /** Text, as the number field gives it; empty counts as 0. */
  value: string;
  spellId: number;
  minStacks: number;
  auraType: AuraChoice;
  inCombatOnly: boolean;
  cooldownSeconds: number;
  minIdleSeconds: number;
  maxCharges: number;
  rechargeSeconds: number;
  minTargets: number;
  withinSeconds: number;
  name: string;
}

export function defaultFields(): EditorFields {
  return {
    kind: 'resource',
    target: 'self',
    keptTarget: null,
    powerType: 11,
    cmp: '>',
    value: '',
    spellId: 0,
    minStacks: 1,
    auraType: '',
    inCombatOnly: true,
    cooldownSeconds: 120,
    minIdleSeconds: 5,
    maxCharges: 2,
    rechargeSeconds: 30,
    minTargets: 3,
    withinSeconds: 1,
    name: '',
  };
}

const num = (v: unknown, fallback: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const auraChoice = (v: unknown): AuraChoice => (v === 'BUFF' || v === 'DEBUFF' ? v : '');

/** The fields of a rule; what the rule lacks takes the editor's defaults. */
export function fieldsFromRule(rule: CustomMetricRule): EditorFields {
  const f = defaultFields();
  const t = rule.target;
  if (t === 'self' || t === 'players' || t === 'enemies') f.target = t;
  else {
    // A GUID shows as "myself" but stays the rule's target; "all" has no option at all.
    f.target = t === 'all' ? '' : 'self';
    f.keptTarget = t;
  }
  f.name = rule.label;
  const s = rule.subject as unknown as Partial<Record<string, unknown>> & { kind: SubjectKind };
  f.kind = s.kind;
  f.spellId = num(s.spellId, f.spellId);
  switch (s.kind) {
    case 'resource':
      f.powerType = num(s.powerType, f.powerType);
      f.cmp = (['>', '>=', '<', '<='] as const).includes(s.cmp as Comparator) ? (s.cmp as Comparator) : f.cmp;
      f.value = typeof s.value === 'number' && Number.isFinite(s.value) ? String(s.value) : '';
      break;
    case 'aura':
      f.minStacks = num(s.minStacks, f.minStacks);
      f.auraType = auraChoice(s.auraType);
      break;
    case 'aura-missing':
      f.auraType = auraChoice(s.auraType);
      f.inCombatOnly = s.inCombatOnly !== false;
      break;
    case 'cooldown':
      f.cooldownSeconds = num(s.cooldownSeconds, f.cooldownSeconds);
      f.minIdleSeconds = num(s.minIdleSeconds, f.minIdleSeconds);
      break;
    case 'charges':
      f.maxCharges = num(s.maxCharges, f.maxCharges);
      f.rechargeSeconds = num(s.rechargeSeconds, f.rechargeSeconds);
      break;
    case 'targets-hit':
      f.minTargets = num(s.minTargets, f.minTargets);
      f.withinSeconds = typeof s.windowMs === 'number' && Number.isFinite(s.windowMs) ? s.windowMs / 1000 : f.withinSeconds;
      break;
  }
  return f;
}

/** The target the saved rule gets: the kept one unless the user picked a For option. */
export function editorTarget(f: EditorFields): MetricTarget {
  return f.keptTarget ?? (f.target === '' ? 'self' : f.target);
}

const valueOf = (text: string): number => (text.trim() === '' ? 0 : Number(text));

export function fieldsValid(f: EditorFields): boolean {
  const n = (x: number) => Number.isFinite(x);
  switch (f.kind) {
    case 'resource':
      return n(valueOf(f.value));
    case 'aura':
    case 'aura-missing':
      return n(f.spellId) && f.spellId > 0;
    case 'cooldown':
      return n(f.spellId) && f.spellId > 0 && n(f.cooldownSeconds) && f.cooldownSeconds > 0;
    case 'charges':
      return f.spellId > 0 && n(f.maxCharges) && f.maxCharges > 0 && n(f.rechargeSeconds) && f.rechargeSeconds > 0;
    case 'targets-hit':
      return f.spellId > 0 && n(f.minTargets) && f.minTargets > 0;
  }
}

export function subjectFromFields(f: EditorFields): MetricSubject {
  const aura = f.auraType ? { auraType: f.auraType } : {};
  switch (f.kind) {
    case 'resource':
      return { kind: 'resource', powerType: f.powerType, cmp: f.cmp, value: valueOf(f.value) };
    case 'aura':
      return { kind: 'aura', spellId: f.spellId, minStacks: f.minStacks, ...aura };
    case 'aura-missing':
      return { kind: 'aura-missing', spellId: f.spellId, ...aura, inCombatOnly: f.inCombatOnly };
    case 'cooldown':
      return { kind: 'cooldown', spellId: f.spellId, cooldownSeconds: f.cooldownSeconds, minIdleSeconds: f.minIdleSeconds };
    case 'charges':
      return { kind: 'charges', spellId: f.spellId, maxCharges: f.maxCharges, rechargeSeconds: f.rechargeSeconds };
    case 'targets-hit':
      return { kind: 'targets-hit', spellId: f.spellId, minTargets: f.minTargets, windowMs: Math.round(f.withinSeconds * 1000) };
  }
}

/** The label, target and subject the fields stand for; null while invalid. */
export function ruleFromFields(f: EditorFields): Omit<CustomMetricRule, 'id'> | null {
  if (!fieldsValid(f)) return null;
  const subject = subjectFromFields(f);
  const target = editorTarget(f);
  const label = f.name.trim() || editorDefaultLabel(subject, target);
  return { label, target, subject };
}
