import { describe, expect, it } from 'vitest';
import type { CustomMetricRule, MetricSubject } from '../../metrics';
import { defaultFields, fieldsFromRule, fieldsValid, ruleFromFields, type EditorFields } from './editor';
import { filterItems, filterLists, presetItem, savedItem, specAfterClassChange, NO_FILTER } from './library-items';
import { loadPresetLibrary } from '../../metrics';

const fields = (over: Partial<EditorFields>): EditorFields => ({ ...defaultFields(), ...over });

describe('editor validity per kind', () => {
  it.each<[string, Partial<EditorFields>, boolean]>([
    ['resource with an empty value (counts as 0)', { kind: 'resource', value: '' }, true],
    ['resource with a number', { kind: 'resource', value: '90' }, true],
    ['aura without a spell', { kind: 'aura', spellId: 0 }, false],
    ['aura with a cleared spell field', { kind: 'aura', spellId: null as never }, false],
    ['aura missing with a spell', { kind: 'aura-missing', spellId: 12 }, true],
    ['cooldown without a cooldown', { kind: 'cooldown', spellId: 12, cooldownSeconds: 0 }, false],
    ['cooldown with both', { kind: 'cooldown', spellId: 12, cooldownSeconds: 60 }, true],
    ['charges without recharge', { kind: 'charges', spellId: 12, rechargeSeconds: 0 }, false],
    ['charges without charges', { kind: 'charges', spellId: 12, maxCharges: 0 }, false],
    ['charges with all three', { kind: 'charges', spellId: 12 }, true],
    ['targets hit at 0 targets', { kind: 'targets-hit', spellId: 12, minTargets: 0 }, false],
    ['targets hit', { kind: 'targets-hit', spellId: 12 }, true],
  ])('%s → %s', (_, over, valid) => {
    expect(fieldsValid(fields(over))).toBe(valid);
    expect(ruleFromFields(fields(over)) !== null).toBe(valid);
  });
});

describe('the rule the fields build', () => {
  it.each<[Partial<EditorFields>, MetricSubject]>([
    [{}, { kind: 'resource', powerType: 11, cmp: '>', value: 0 }],
    [{ kind: 'aura', spellId: 5, auraType: 'DEBUFF' }, { kind: 'aura', spellId: 5, minStacks: 1, auraType: 'DEBUFF' }],
    [{ kind: 'aura-missing', spellId: 5 }, { kind: 'aura-missing', spellId: 5, inCombatOnly: true }],
    [{ kind: 'targets-hit', spellId: 5, withinSeconds: 1.25 }, { kind: 'targets-hit', spellId: 5, minTargets: 3, windowMs: 1250 }],
  ])('%j', (over, subject) => expect(ruleFromFields(fields(over))?.subject).toEqual(subject));

  it('labels with the trimmed name, else the editor default', () => {
    expect(ruleFromFields(fields({ name: '  Keep it up  ' }))?.label).toBe('Keep it up');
    expect(ruleFromFields(fields({ kind: 'aura-missing', spellId: 7, target: 'players' }))?.label).toBe('players 7 MISSING (in combat)');
  });

  it('keeps a loaded GUID or "all" target until the user picks a For option', () => {
    const rule: CustomMetricRule = { id: 'r', label: 'L', target: { guid: 'Creature-9' }, subject: { kind: 'charges', spellId: 3, maxCharges: 2, rechargeSeconds: 9 } };
    const f = fieldsFromRule(rule);
    expect(f.target).toBe('self');
    expect(ruleFromFields(f)).toEqual({ label: 'L', target: { guid: 'Creature-9' }, subject: rule.subject });
    expect(fieldsFromRule({ ...rule, target: 'all' }).target).toBe('');
    expect(ruleFromFields(fieldsFromRule({ ...rule, target: 'all' }))?.target).toBe('all');
    expect(ruleFromFields({ ...f, target: 'players', keptTarget: null })?.target).toBe('players');
  });

  it('fills what a loaded rule lacks with the editor defaults', () => {
    const f = fieldsFromRule({ id: 'r', label: 'L', target: 'self', subject: { kind: 'targets-hit', spellId: 3, minTargets: 2 } });
    expect(f.withinSeconds).toBe(1);
    expect(f.minIdleSeconds).toBe(5);
    expect(fieldsFromRule({ id: 'r', label: 'L', target: 'self', subject: { kind: 'aura-missing', spellId: 3 } as never }).inCombatOnly).toBe(true);
  });
});

describe('library filters', () => {
  const presets = loadPresetLibrary();
  const lists = filterLists(presets);
  const items = [savedItem({ id: 's1', label: 'My Frost thing', target: 'self', subject: { kind: 'aura', spellId: 9, minStacks: 1 } }), ...presets.map(presetItem)];

  it('a class change drops a spec that class does not list', () => {
    expect(specAfterClassChange(lists, 'Mage', 'Frost')).toBe('Frost');
    expect(specAfterClassChange(lists, 'Warrior', 'Frost')).toBe('');
    expect(lists.specsOf('Mage')).toEqual(['Arcane', 'Fire', 'Frost']);
  });

  it('saved items ignore the selects but not the search; presets pass all of them', () => {
    const mageFrost = filterItems(items, { ...NO_FILTER, cls: 'Mage', spec: 'Frost' });
    expect(mageFrost[0]!.key).toBe('s:s1');
    expect(mageFrost.slice(1).every((i) => !i.saved && i.applies.some((a) => a.class === 'Mage' && a.spec === 'Frost'))).toBe(true);
    expect(mageFrost.length).toBeGreaterThan(1);
    expect(filterItems(items, { ...NO_FILTER, search: 'rupture' }).map((i) => i.key)).toEqual(['p:rogue.assassination.buff_missing.1943']);
    expect(filterItems(items, { ...NO_FILTER, search: 'nothing like this' })).toEqual([]);
    expect(filterItems(items, NO_FILTER)).toHaveLength(129);
  });

  it('a shared preset passes for every spec it applies to, and marks review presets', () => {
    const rp = items.find((i) => i.key === 'p:death-knight.blood.resource.runic_power-gteq-90')!;
    expect(filterItems([rp], { ...NO_FILTER, cls: 'Death Knight', spec: 'Unholy', role: 'dps' })).toHaveLength(1);
    expect(rp.description.startsWith('Death Knight · 3 specs')).toBe(true);
    const fire = items.find((i) => i.key === 'p:mage.fire.charges.108853')!;
    expect(!fire.saved && fire.warning).toBe('Charge count and recharge can be altered by Fire Mage build interactions and haste.');
  });
});
