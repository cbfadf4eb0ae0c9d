import { describe, expect, it } from 'vitest';
import type { CustomMetricRule, MetricSubject, MetricTarget, MetricWindow, PresetApplies } from '../../metrics';
import {
  appliesSummary,
  describeRule,
  editorDefaultLabel,
  previewText,
  ruleColor,
  ruleLetter,
  ruleSignature,
  ruleStats,
  timelineWindows,
  windowChips,
} from './rule-text';

describe('rule letters and colours', () => {
  it.each([
    [0, 'A', '#e8a000'],
    [7, 'H', '#9c8b3a'],
    [8, 'I', '#e8a000'],
    [25, 'Z', '#3a8fd0'],
    [26, 'AA', '#5bb85b'],
    [27, 'AB', '#c0504d'],
    [52, 'BA', '#8064a2'],
    [701, 'ZZ', '#16a3a3'],
    [702, 'AAA', '#d06fb0'],
  ])('rule %i is %s in %s', (i, letter, color) => {
    expect(ruleLetter(i)).toBe(letter);
    expect(ruleColor(i)).toBe(color);
  });
});

const S = {
  resource: { kind: 'resource', powerType: 6, cmp: '>=', value: 90 },
  unknownPower: { kind: 'resource', powerType: 5, cmp: '<', value: 2 },
  aura: { kind: 'aura', spellId: 344179, minStacks: 8 },
  auraBuff: { kind: 'aura', spellId: 1, minStacks: 1, auraType: 'BUFF' },
  missing: { kind: 'aura-missing', spellId: 195181, inCombatOnly: true },
  missingAlways: { kind: 'aura-missing', spellId: 195181, inCombatOnly: false },
  cooldown: { kind: 'cooldown', spellId: 49028, cooldownSeconds: 120, minIdleSeconds: 5 },
  charges: { kind: 'charges', spellId: 108853, maxCharges: 2, rechargeSeconds: 14 },
  targets: { kind: 'targets-hit', spellId: 101546, minTargets: 3, windowMs: 1500 },
} satisfies Record<string, MetricSubject>;

describe('description, editor default label and preview', () => {
  it.each<[MetricSubject, MetricTarget, string, string, string]>([
    [S.resource, 'self', 'Runic Power >= 90', 'Runic Power >= 90', "Finds every window where you (Ann)'s Runic Power is >= 90."],
    [S.unknownPower, 'players', 'players power 5 < 2', 'players power 5 < 2', "Finds every window where any player's power 5 is < 2."],
    [S.aura, 'self', 'up ≥8', 'aura 344179 ≥8', 'Finds every window the aura was active on you (Ann) at ≥8 stacks.'],
    [S.auraBuff, 'enemies', 'enemies up (buff)', 'enemies aura 1', 'Finds every window the aura was active on any enemy.'],
    [S.missing, 'players', 'players missing (in combat)', 'players 195181 MISSING (in combat)', 'Finds the gaps where the buff was NOT up on any player (only while in combat).'],
    [S.missingAlways, 'self', 'missing', '195181 MISSING', 'Finds the gaps where the buff was NOT up on you (Ann).'],
    [S.cooldown, { guid: 'Player-1' }, 'unused (120s CD)', 'sitting on 49028 (120s CD)', 'Finds the time you (Ann) spent sitting on the ability while off cooldown (≥5s idle, 120s CD).'],
    [S.charges, 'self', 'charges capped (2×14s)', '108853 charges capped (2×14s)', 'Finds the time you (Ann) sat at max charges (2), wasting recharge.'],
    [S.targets, 'self', 'hit <3 targets', '101546 hit <3 targets', 'Finds casts by you (Ann) that hit fewer than 3 enemies within 1.5s.'],
  ])('%j for %j', (subject, target, description, label, preview) => {
    expect(describeRule({ subject, target })).toBe(description);
    expect(editorDefaultLabel(subject, target)).toBe(label);
    expect(previewText(subject, target, 'Ann')).toBe(preview);
  });

  it('says "you" for the log owner when there is none', () => {
    expect(previewText(S.charges, 'self', null)).toBe('Finds the time you sat at max charges (2), wasting recharge.');
  });
});

describe('applies summary', () => {
  const a = (cls: string, spec: string, role: PresetApplies['role'] = 'dps'): PresetApplies => ({ class: cls, spec, role });
  it.each<[PresetApplies[], string]>([
    [[a('Mage', 'Fire')], 'Mage · Fire'],
    [[a('Death Knight', 'Blood', 'tank'), a('Death Knight', 'Frost'), a('Death Knight', 'Unholy')], 'Death Knight · 3 specs'],
    [[a('Rogue', 'Outlaw'), a('Rogue', 'Subtlety'), a('Druid', 'Feral'), a('Monk', 'Windwalker')], '3 classes · 4 specs'],
  ])('%j → %s', (applies, text) => expect(appliesSummary(applies)).toBe(text));
});

describe('ruleSignature', () => {
  const rule = (over: Partial<CustomMetricRule>): CustomMetricRule => ({ id: 'a', label: 'x', target: 'self', subject: S.cooldown, ...over });
  it('is one whatever the label, id or key order', () => {
    const reordered = { minIdleSeconds: 5, cooldownSeconds: 120, spellId: 49028, kind: 'cooldown' } as MetricSubject;
    expect(ruleSignature(rule({ id: 'b', label: 'other', subject: reordered }))).toBe(ruleSignature(rule({})));
    expect(ruleSignature(rule({}))).toBe('self|{"cooldownSeconds":120,"kind":"cooldown","minIdleSeconds":5,"spellId":49028}');
  });
  it('tells targets and subjects apart, a GUID target by its JSON', () => {
    expect(ruleSignature(rule({ target: { guid: 'Player-1' } }))).toMatch(/^\{"guid":"Player-1"\}\|/);
    expect(ruleSignature(rule({ target: 'players' }))).not.toBe(ruleSignature(rule({})));
    expect(ruleSignature(rule({ subject: { ...S.cooldown, minIdleSeconds: 6 } }))).not.toBe(ruleSignature(rule({})));
  });
});

describe('window chips and statistics', () => {
  const w = (k: number, unitId = 7, unitName = 'Ann'): MetricWindow => ({
    unitId,
    unitName,
    startMs: 10_000 + k * 1000,
    endMs: 10_400 + k * 1000,
    durationMs: 400,
    detail: 'peak 100',
  });

  it('shows 40 chips and "+5 more" for 45 windows', () => {
    const { chips, more } = windowChips(Array.from({ length: 45 }, (_, k) => w(k)), 10_000, 7);
    expect(chips).toHaveLength(40);
    expect(more).toBe(5);
  });

  it('leaves the owner’s name out, names every other unit, times from the run start and never below 0', () => {
    const { chips } = windowChips([w(0), w(61, 9, 'Bob-Realm'), { ...w(0), startMs: 9_000 }], 10_000, 7);
    expect(chips.map((c) => c.text)).toEqual(['0:00→0:00 (0.4s)', 'Bob-Realm 1:01→1:01 (0.4s)', '0:00→0:00 (0.4s)']);
    expect(chips[1]!.title).toBe('Bob-Realm · peak 100');
  });

  it('statistics read dashes before a result, then one decimal', () => {
    expect(ruleStats(null)).toEqual({ count: '—', total: '—', pct: '—', longest: '—' });
    // A metric that could not be judged shows its note, not a share of 0 %.
    expect(ruleStats({ ruleId: 'x', label: 'x', windows: [], windowCount: 0, totalDurationMs: 0, longestMs: 0, pctOfRange: 0, note: 'no cooldown known' }))
      .toEqual({ count: '—', total: '—', pct: 'not judged', longest: '—' });
    const r = { ruleId: 'a', label: 'x', windows: [], windowCount: 3, totalDurationMs: 12_345, longestMs: 6_000, pctOfRange: 12.345 };
    expect(ruleStats(r)).toEqual({ count: '3 windows', total: '12.3s total', pct: '12.3% of run', longest: '6.0s longest' });
  });

  it('hands the timeline every window with its rule’s letter, colour, description and spell', () => {
    const rules: CustomMetricRule[] = [
      { id: 'a', label: 'RP', target: 'self', subject: S.resource },
      { id: 'b', label: 'CD', target: 'players', subject: S.cooldown },
    ];
    const results = [
      { ruleId: 'a', label: 'RP', windows: [w(0)], windowCount: 1, totalDurationMs: 400, longestMs: 400, pctOfRange: 1 },
      { ruleId: 'b', label: 'CD', windows: [{ ...w(1), detail: undefined }], windowCount: 1, totalDurationMs: 400, longestMs: 400, pctOfRange: 1 },
    ];
    expect(timelineWindows(rules, results)).toEqual([
      { label: 'Runic Power >= 90', id: 'A', startMs: 10_000, endMs: 10_400, unitName: 'Ann', color: '#e8a000', detail: 'peak 100' },
      { label: 'players unused (120s CD)', id: 'B', startMs: 11_000, endMs: 11_400, unitName: 'Ann', color: '#3a8fd0', spellId: 49028 },
    ]);
  });
});
