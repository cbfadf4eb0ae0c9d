import { describe, expect, it } from 'vitest';
import {
  defaultRuleLabel,
  exportRules,
  importRules,
  newRuleId,
  normalizeSubject,
  normalizeTarget,
  ruleFromObject,
  type CustomMetricRule,
} from './rules';

/** Rules without their random ids, for comparing. */
const bare = (rules: CustomMetricRule[]) => rules.map(({ label, target, subject }) => ({ label, target, subject }));

describe('importRules', () => {
  it.each([
    {
      name: 'a lone engine subject gets every default and a default label',
      input: '{"kind":"charges"}',
      rules: [{ label: '0 charges capped (2×30s)', target: 'self', subject: { kind: 'charges', spellId: 0, maxCharges: 2, rechargeSeconds: 30 } }],
      errors: [],
    },
    {
      name: 'resource names compare in lower case',
      input: { metric: { type: 'resource', resource: 'Runic_Power', comparator: '>', value: 90 } },
      rules: [{ label: 'Runic Power > 90', target: 'self', subject: { kind: 'resource', powerType: 6, cmp: '>', value: 90 } }],
      errors: [],
    },
    {
      name: 'an unknown resource name fails',
      input: { metric: { type: 'resource', resource: 'Holy Power', value: 3 } },
      rules: [],
      errors: ['item 1: unknown resource "Holy Power"'],
    },
    {
      name: 'a "<=" stack comparator is refused',
      input: { metric: { type: 'aura', spellId: 344179, stacks: 2, stackComparator: '<=' } },
      rules: [],
      errors: ['item 1: aura with "<" stack comparator is not supported'],
    },
    {
      name: 'an unnamed ">=" 8-stack aura takes the stack count into its label',
      input: { metric: { type: 'aura', spellId: 344179, stacks: 8, stackComparator: '>=', auraKind: 'any' } },
      rules: [{ label: 'aura 344179 ≥8', target: 'self', subject: { kind: 'aura', spellId: 344179, minStacks: 8 } }],
      errors: [],
    },
    {
      name: 'allies become players, unknown targets self',
      input: [
        { type: 'buff_missing', spellId: 33763, target: 'allies', auraKind: 'BUFF' },
        { type: 'buff_missing', spellId: 33763, target: 'party', inCombatOnly: false, name: 'Keep it' },
      ],
      rules: [
        { label: 'players 33763 missing (in combat)', target: 'players', subject: { kind: 'aura-missing', spellId: 33763, auraType: 'BUFF', inCombatOnly: true } },
        { label: 'Keep it', target: 'self', subject: { kind: 'aura-missing', spellId: 33763, inCombatOnly: false } },
      ],
      errors: [],
    },
    {
      name: 'a failing item is counted by position and the others still import',
      input: '[{"kind":"cooldown","spellId":1,"cooldownSeconds":60}, 7, {"metric":{"type":"cooldown_sitting_on","spellId":871}}]',
      rules: [
        { label: 'sitting on 1 (60s CD)', target: 'self', subject: { kind: 'cooldown', spellId: 1, cooldownSeconds: 60, minIdleSeconds: 5 } },
        { label: 'sitting on 871 (0s CD)', target: 'self', subject: { kind: 'cooldown', spellId: 871, cooldownSeconds: 0, minIdleSeconds: 5 } },
      ],
      errors: ['item 2: not an object'],
    },
    { name: 'valid JSON that is no object', input: '42', rules: [], errors: ['expected a JSON object or array'] },
    { name: 'null', input: 'null', rules: [], errors: ['expected a JSON object or array'] },
    { name: 'an empty list', input: '[]', rules: [], errors: ['no metrics found in the pasted JSON'] },
    { name: 'an empty rules list', input: '{"rules":[]}', rules: [], errors: ['no metrics found in the pasted JSON'] },
    {
      name: 'targets_hit with 1.5 s gives 1500 ms; without a window there is none',
      input: {
        templates: [
          { metric: { type: 'targets_hit', spellId: 5, minTargets: 3, windowSeconds: 1.5 } },
          { metric: { type: 'targets_hit', spellId: 5 } },
          { metric: { type: 'targets_hit', spellId: 5, windowSeconds: 'soon' } },
        ],
      },
      rules: [
        { label: '5 hit <3 targets', target: 'self', subject: { kind: 'targets-hit', spellId: 5, minTargets: 3, windowMs: 1500 } },
        { label: '5 hit <2 targets', target: 'self', subject: { kind: 'targets-hit', spellId: 5, minTargets: 2 } },
        { label: '5 hit <2 targets', target: 'self', subject: { kind: 'targets-hit', spellId: 5, minTargets: 2, windowMs: 1000 } },
      ],
      errors: [],
    },
    {
      name: 'missing spell ids fail per preset type',
      input: {
        presets: [
          { metric: { type: 'aura' } },
          { metric: { type: 'buff_missing', spellId: 0 } },
          { metric: { type: 'cooldown_sitting_on', spellId: '' } },
          { metric: { type: 'charges_capped' } },
          { metric: { type: 'targets_hit' } },
          { metric: { type: 'dps_check', spellId: 1 } },
        ],
      },
      rules: [],
      errors: [
        'item 1: aura metric missing spellId',
        'item 2: buff_missing metric missing spellId',
        'item 3: cooldown metric missing spellId',
        'item 4: charges metric missing spellId',
        'item 5: targets_hit metric missing spellId',
        'item 6: unknown metric type "dps_check"',
      ],
    },
    {
      name: 'a metricExamples object gives its values; engine subjects drop unknown fields and bad numbers',
      input: {
        metricExamples: {
          a: { subject: { kind: 'resource', powerType: 'x', cmp: '==', value: Infinity, extra: 1 }, target: { guid: 'Player-1-2' }, label: '' },
          b: { subject: { kind: 'wobble' } },
          c: { note: 'nothing here' },
        },
      },
      rules: [{ label: 'Mana >= 0', target: { guid: 'Player-1-2' }, subject: { kind: 'resource', powerType: 0, cmp: '>=', value: 0 } }],
      errors: ['item 2: unknown subject kind "wobble"', 'item 3: unrecognized metric object'],
    },
    {
      name: 'hostile names are plain text: an inherited member is no resource',
      input: { metric: { type: 'resource', resource: '__proto__' } },
      rules: [],
      errors: ['item 1: unknown resource "__proto__"'],
    },
  ])('$name', ({ input, rules, errors }) => {
    const out = importRules(input);
    expect(bare(out.rules)).toEqual(rules);
    expect(out.errors).toEqual(errors);
  });

  it('reports the parser message for text that is not JSON', () => {
    const out = importRules('{"rules": [');
    expect(out.rules).toEqual([]);
    expect(out.errors).toHaveLength(1);
    expect(out.errors[0]).toMatch(/^invalid JSON: \S/);
  });

  it('a single object whose only field is a preset metric is one rule, labelled by its name', () => {
    const out = importRules({ name: 'Use Shield Wall', metric: { type: 'cooldown_sitting_on', spellId: 871, cooldownSeconds: 180, target: 'enemies' } });
    expect(bare(out.rules)).toEqual([
      { label: 'Use Shield Wall', target: 'enemies', subject: { kind: 'cooldown', spellId: 871, cooldownSeconds: 180, minIdleSeconds: 5 } },
    ]);
  });
});

describe('export and import', () => {
  const rules = importRules([
    { kind: 'resource', powerType: 6, cmp: '>=', value: 90 },
    { kind: 'aura', spellId: 344179, minStacks: 8, auraType: 'BUFF', target: 'players', label: 'Spend it' },
    { kind: 'aura-missing', spellId: 1943, inCombatOnly: false, target: 'enemies' },
    { kind: 'cooldown', spellId: 49028, cooldownSeconds: 120, minIdleSeconds: 5, target: { guid: 'Player-1-00000001' } },
    { kind: 'charges', spellId: 108853, maxCharges: 2, rechargeSeconds: 14, target: 'all' },
    { kind: 'targets-hit', spellId: 1, minTargets: 3, windowMs: 1500 },
  ]).rules;

  it('round-trips labels, targets and subjects, giving new ids', () => {
    expect(rules).toHaveLength(6);
    const text = exportRules(rules);
    const back = importRules(text);
    expect(back.errors).toEqual([]);
    expect(bare(back.rules)).toEqual(bare(rules));
    for (let k = 0; k < rules.length; k++) expect(back.rules[k]!.id).not.toBe(rules[k]!.id);
  });

  it('writes the pack format, two-space indented, without ids', () => {
    const text = exportRules(rules.slice(0, 1));
    expect(text).toBe(
      JSON.stringify(
        { format: 'tolvane-custom-metrics', version: 1, rules: [{ label: 'Runic Power >= 90', target: 'self', subject: { kind: 'resource', powerType: 6, cmp: '>=', value: 90 } }] },
        null,
        2,
      ),
    );
    expect(text).not.toContain('"id"');
  });
});

describe('labels, targets and ids', () => {
  it.each([
    [{ kind: 'resource', powerType: 5, cmp: '<', value: 3 }, 'enemies', 'enemies power 5 < 3'],
    [{ kind: 'aura', spellId: 7, minStacks: 1 }, { guid: 'Creature-1' }, 'aura 7'],
    [{ kind: 'aura-missing', spellId: 7, inCombatOnly: false }, 'all', 'all 7 missing'],
    [{ kind: 'charges', spellId: 7, maxCharges: 3, rechargeSeconds: 45 }, 'players', 'players 7 charges capped (3×45s)'],
  ] as const)('%j for %j reads %s', (subject, target, label) => {
    expect(defaultRuleLabel(normalizeSubject(subject), target)).toBe(label);
  });

  it.each([
    ['allies', 'players'],
    ['enemies', 'enemies'],
    ['party', 'self'],
    [null, 'self'],
    [{ guid: 42 }, 'self'],
    [{ guid: 'Player-1-2', extra: '<b>' }, { guid: 'Player-1-2' }],
  ])('target %j becomes %j', (input, out) => {
    expect(normalizeTarget(input)).toEqual(out);
  });

  it('keeps a non-empty aura type of an engine subject as it is', () => {
    expect(ruleFromObject({ subject: { kind: 'aura', spellId: 1, auraType: 'DEBUFF' } }).subject).toEqual({ kind: 'aura', spellId: 1, minStacks: 1, auraType: 'DEBUFF' });
  });

  it('makes distinct ids, also without the platform UUID', () => {
    const saved = globalThis.crypto;
    expect(newRuleId()).not.toBe(newRuleId());
    Object.defineProperty(globalThis, 'crypto', { value: undefined, configurable: true });
    try {
      const id = newRuleId();
      expect(id).toMatch(/^m[0-9a-z]+$/);
      expect(id.slice(-6)).toMatch(/^[0-9a-z]{6}$/);
      expect(newRuleId()).not.toBe(id);
    } finally {
      Object.defineProperty(globalThis, 'crypto', { value: saved, configurable: true });
    }
  });
});
