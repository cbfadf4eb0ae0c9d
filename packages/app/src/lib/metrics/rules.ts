// Custom-metric rules: the record the view keeps and the worker evaluates, the normalisation of
// every accepted JSON shape into rules, default labels, and the export pack.
// Imported by the page and the parse worker alike, so it depends on nothing.

export type Comparator = '>' | '>=' | '<' | '<=';
export type AuraType = string;

export type MetricTarget = 'self' | 'players' | 'enemies' | 'all' | { guid: string };

export interface ResourceSubject {
  kind: 'resource';
  powerType: number;
  cmp: Comparator;
  value: number;
}
export interface AuraSubject {
  kind: 'aura';
  spellId: number;
  minStacks: number;
  auraType?: AuraType;
}
export interface AuraMissingSubject {
  kind: 'aura-missing';
  spellId: number;
  auraType?: AuraType;
  inCombatOnly: boolean;
}
export interface CooldownSubject {
  kind: 'cooldown';
  spellId: number;
  cooldownSeconds: number;
  minIdleSeconds: number;
}
export interface ChargesSubject {
  kind: 'charges';
  spellId: number;
  maxCharges: number;
  rechargeSeconds: number;
}
export interface TargetsHitSubject {
  kind: 'targets-hit';
  spellId: number;
  minTargets: number;
  windowMs?: number;
}

export type MetricSubject =
  | ResourceSubject
  | AuraSubject
  | AuraMissingSubject
  | CooldownSubject
  | ChargesSubject
  | TargetsHitSubject;

export type SubjectKind = MetricSubject['kind'];

export interface CustomMetricRule {
  id: string;
  label: string;
  target: MetricTarget;
  subject: MetricSubject;
}

export const POWER_TYPES: Readonly<Record<number, string>> = {
  0: 'Mana',
  1: 'Rage',
  2: 'Focus',
  3: 'Energy',
  4: 'Combo Points',
  6: 'Runic Power',
  7: 'Soul Shards',
  8: 'Astral Power',
  11: 'Maelstrom',
  12: 'Chi',
  13: 'Insanity',
  17: 'Fury',
  18: 'Pain',
  19: 'Essence',
};

export const RESOURCE_NAMES: Readonly<Record<string, number>> = {
  mana: 0,
  rage: 1,
  focus: 2,
  energy: 3,
  combo_points: 4,
  runic_power: 6,
  soul_shards: 7,
  astral_power: 8,
  maelstrom: 11,
  chi: 12,
  insanity: 13,
  fury: 17,
  pain: 18,
  essence: 19,
};

export const EXPORT_FORMAT = 'tolvane-custom-metrics';
export const EXPORT_VERSION = 1;

/** The evaluation's targets-hit window when a rule gives none. */
export const DEFAULT_TARGETS_WINDOW_MS = 1000;

type Obj = Record<string, unknown>;

function isObject(x: unknown): x is Obj {
  return typeof x === 'object' && x !== null && !Array.isArray(x);
}

function nonEmptyText(x: unknown): x is string {
  return typeof x === 'string' && x !== '';
}

function num(x: unknown, fallback: number): number {
  return typeof x === 'number' && Number.isFinite(x) ? x : fallback;
}

const COMPARATORS: readonly string[] = ['>', '>=', '<', '<='];

function comparator(x: unknown): Comparator {
  return typeof x === 'string' && COMPARATORS.includes(x) ? (x as Comparator) : '>=';
}

// Object.hasOwn keeps a hostile "__proto__" or "constructor" name from reading inherited members.
function own<T>(table: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.hasOwn(table, key) ? table[key] : undefined;
}

export function normalizeTarget(value: unknown): MetricTarget {
  if (value === 'allies') return 'players';
  if (value === 'self' || value === 'players' || value === 'enemies' || value === 'all') return value;
  if (isObject(value) && typeof value.guid === 'string') return { guid: value.guid };
  return 'self';
}

function auraTypeOf(x: unknown): { auraType?: AuraType } {
  return nonEmptyText(x) ? { auraType: x } : {};
}

function engineSubject(o: Obj, kind: string): MetricSubject {
  switch (kind) {
    case 'resource':
      return { kind, powerType: num(o.powerType, 0), cmp: comparator(o.cmp), value: num(o.value, 0) };
    case 'aura':
      return { kind, spellId: num(o.spellId, 0), minStacks: num(o.minStacks, 1), ...auraTypeOf(o.auraType) };
    case 'aura-missing':
      return { kind, spellId: num(o.spellId, 0), ...auraTypeOf(o.auraType), inCombatOnly: o.inCombatOnly !== false };
    case 'cooldown':
      return { kind, spellId: num(o.spellId, 0), cooldownSeconds: num(o.cooldownSeconds, 0), minIdleSeconds: num(o.minIdleSeconds, 5) };
    case 'charges':
      return { kind, spellId: num(o.spellId, 0), maxCharges: num(o.maxCharges, 2), rechargeSeconds: num(o.rechargeSeconds, 30) };
    case 'targets-hit': {
      const out: TargetsHitSubject = { kind, spellId: num(o.spellId, 0), minTargets: num(o.minTargets, 2) };
      if (o.windowMs !== undefined) out.windowMs = num(o.windowMs, DEFAULT_TARGETS_WINDOW_MS);
      return out;
    }
    default:
      throw new Error(`unknown subject kind "${kind}"`);
  }
}

function auraKindToType(x: unknown): { auraType?: AuraType } {
  if (x === 'buff' || x === 'BUFF') return { auraType: 'BUFF' };
  if (x === 'debuff' || x === 'DEBUFF') return { auraType: 'DEBUFF' };
  return {};
}

function presetSpellId(o: Obj, type: string): number {
  const id = o.spellId;
  if (id === undefined || id === null || id === 0 || id === '') throw new Error(`${type} metric missing spellId`);
  // Copied as given: a preset may write the id as text.
  return id as number;
}

function presetSubject(o: Obj): MetricSubject {
  const type = o.type;
  switch (type) {
    case 'resource': {
      const name = String(o.resource);
      const powerType = own(RESOURCE_NAMES, name.toLowerCase());
      if (powerType === undefined) throw new Error(`unknown resource "${name}"`);
      return { kind: 'resource', powerType, cmp: comparator(o.comparator), value: num(o.value, 0) };
    }
    case 'aura': {
      const spellId = presetSpellId(o, 'aura');
      if (o.stackComparator === '<' || o.stackComparator === '<=') {
        throw new Error('aura with "<" stack comparator is not supported');
      }
      return { kind: 'aura', spellId, minStacks: num(o.stacks, 1), ...auraKindToType(o.auraKind) };
    }
    case 'buff_missing':
      return {
        kind: 'aura-missing',
        spellId: presetSpellId(o, 'buff_missing'),
        ...auraKindToType(o.auraKind),
        inCombatOnly: o.inCombatOnly !== false,
      };
    case 'cooldown_sitting_on':
      return {
        kind: 'cooldown',
        spellId: presetSpellId(o, 'cooldown'),
        cooldownSeconds: num(o.cooldownSeconds, 0),
        minIdleSeconds: num(o.idleThresholdSeconds, 5),
      };
    case 'charges_capped':
      return {
        kind: 'charges',
        spellId: presetSpellId(o, 'charges'),
        maxCharges: num(o.maxCharges, 2),
        // A preset without a sourced recharge says so rather than counting with a guess.
        rechargeSeconds: num(o.rechargeSeconds, 0),
      };
    case 'targets_hit': {
      const out: TargetsHitSubject = { kind: 'targets-hit', spellId: presetSpellId(o, 'targets_hit'), minTargets: num(o.minTargets, 2) };
      if (o.windowSeconds !== undefined) {
        out.windowMs = typeof o.windowSeconds === 'number' && Number.isFinite(o.windowSeconds)
          ? Math.round(o.windowSeconds * 1000)
          : DEFAULT_TARGETS_WINDOW_MS;
      }
      return out;
    }
    default:
      throw new Error(`unknown metric type "${String(type)}"`);
  }
}

/** An engine subject (with a text `kind`) rebuilt with defaults, or a preset metric converted. */
export function normalizeSubject(value: unknown): MetricSubject {
  if (!isObject(value)) throw new Error('not an object');
  return typeof value.kind === 'string' ? engineSubject(value, value.kind) : presetSubject(value);
}

export function defaultRuleLabel(subject: MetricSubject, target: MetricTarget): string {
  const prefix = typeof target === 'string' && target !== 'self' ? `${target} ` : '';
  return prefix + subjectLabel(subject);
}

function subjectLabel(s: MetricSubject): string {
  switch (s.kind) {
    case 'resource':
      return `${own(POWER_TYPES, String(s.powerType)) ?? `power ${s.powerType}`} ${s.cmp} ${s.value}`;
    case 'aura':
      return `aura ${s.spellId}${s.minStacks > 1 ? ` ≥${s.minStacks}` : ''}`;
    case 'aura-missing':
      return `${s.spellId} missing${s.inCombatOnly ? ' (in combat)' : ''}`;
    case 'cooldown':
      return `sitting on ${s.spellId} (${s.cooldownSeconds}s CD)`;
    case 'charges':
      return `${s.spellId} charges capped (${s.maxCharges}×${s.rechargeSeconds}s)`;
    case 'targets-hit':
      return `${s.spellId} hit <${s.minTargets} targets`;
  }
}

export function newRuleId(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (typeof c?.randomUUID === 'function') return c.randomUUID();
  let tail = '';
  for (let k = 0; k < 6; k++) tail += Math.floor(Math.random() * 36).toString(36);
  return `m${Date.now().toString(36)}${tail}`;
}

export function ruleFromPreset(preset: unknown): CustomMetricRule {
  if (!isObject(preset)) throw new Error('not an object');
  const metric = isObject(preset.metric) ? preset.metric : undefined;
  const subject = normalizeSubject(metric);
  const target = normalizeTarget(metric?.target);
  const label = nonEmptyText(preset.name) ? preset.name : defaultRuleLabel(subject, target);
  return { id: newRuleId(), label, target, subject };
}

export function ruleFromObject(value: unknown): CustomMetricRule {
  if (!isObject(value)) throw new Error('not an object');
  if (isObject(value.subject)) {
    const subject = normalizeSubject(value.subject);
    const target = normalizeTarget(value.target);
    const label = nonEmptyText(value.label) ? value.label : defaultRuleLabel(subject, target);
    return { id: newRuleId(), label, target, subject };
  }
  if (isObject(value.metric)) return ruleFromPreset(value);
  if (typeof value.type === 'string' || typeof value.kind === 'string') {
    const subject = normalizeSubject(value);
    const target = normalizeTarget(value.target);
    const label = nonEmptyText(value.name)
      ? value.name
      : nonEmptyText(value.label)
        ? value.label
        : defaultRuleLabel(subject, target);
    return { id: newRuleId(), label, target, subject };
  }
  throw new Error('unrecognized metric object');
}

/** A rule as the page sent it: normalised, keeping its own id when it has one. */
export function normalizeRule(value: unknown): CustomMetricRule {
  const rule = ruleFromObject(value);
  const id = (value as Obj).id;
  return nonEmptyText(id) ? { ...rule, id } : rule;
}

export interface ImportResult {
  rules: CustomMetricRule[];
  errors: string[];
}

function itemsOf(data: unknown): unknown[] | null {
  if (Array.isArray(data)) return data;
  if (!isObject(data)) return null;
  if (Array.isArray(data.rules)) return data.rules;
  if (Array.isArray(data.presets)) return data.presets;
  if (Array.isArray(data.templates)) return data.templates;
  if (isObject(data.metricExamples)) return Object.values(data.metricExamples);
  return [data];
}

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export function importRules(input: unknown): ImportResult {
  let data = input;
  if (typeof input === 'string') {
    try {
      data = JSON.parse(input);
    } catch (err) {
      return { rules: [], errors: [`invalid JSON: ${messageOf(err)}`] };
    }
  }
  const items = itemsOf(data);
  if (items === null) return { rules: [], errors: ['expected a JSON object or array'] };
  const rules: CustomMetricRule[] = [];
  const errors: string[] = [];
  items.forEach((item, k) => {
    try {
      rules.push(ruleFromObject(item));
    } catch (err) {
      errors.push(`item ${k + 1}: ${messageOf(err)}`);
    }
  });
  if (rules.length === 0 && errors.length === 0) errors.push('no metrics found in the pasted JSON');
  return { rules, errors };
}

export function exportRules(rules: readonly CustomMetricRule[]): string {
  return JSON.stringify(
    {
      format: EXPORT_FORMAT,
      version: EXPORT_VERSION,
      rules: rules.map((r) => ({ label: r.label, target: r.target, subject: r.subject })),
    },
    null,
    2,
  );
}
