import { describe, expect, it } from 'vitest';
import { makeReport, makeResult } from '../testing/app-fakes';
import { asRunReport } from './report-shape';

const good = () => {
  const result = makeResult({ dungeonName: 'Skyreach', keystoneLevel: 7, completed: true, chests: 2, affixes: [9, 147] }, 5000);
  result.overall = [{ id: 'deaths', title: 'Deaths', role: 'all', value: { count: 1 } }];
  result.roster = [{ guid: 'Player-1', name: 'Ayla', role: 'tank', specId: 73 }];
  return makeReport([result]);
};

type Mutable = Record<string, any>;
const damaged = (change: (r: Mutable) => void) => {
  const r = good() as unknown as Mutable;
  change(r);
  return r;
};

describe('stored report shape', () => {
  it('passes a whole report, extra keys and all', () => {
    const r = { ...good(), later: 1 };
    expect(asRunReport(r)).toBe(r);
    expect(asRunReport(makeReport([]))).not.toBeNull();
  });

  it('passes the report of a log without years once it went through JSON (its NaN times are null)', () => {
    const r = good();
    Object.assign(r.runs[0], { firstMs: Number.NaN, lastMs: Number.NaN });
    Object.assign(r.runs[0].run, { startMs: Number.NaN, endMs: Number.NaN, durationMs: Number.NaN });
    // The history's copy of a run takes its times from the run.
    Object.assign(r, { firstMs: Number.NaN, lastMs: Number.NaN });
    expect(asRunReport(JSON.parse(JSON.stringify(r)))).not.toBeNull();
  });

  it.each([
    ['not an object', () => 'runs'],
    ['a list', () => [good()]],
    ['runs missing', () => damaged((r) => delete r.runs)],
    ['a run result that is not one', () => damaged((r) => (r.runs = [{ x: 1 }]))],
    ['a run without its run', () => damaged((r) => delete r.runs[0].run)],
    ['an unknown content type', () => damaged((r) => (r.runs[0].run.contentType = 'arena'))],
    ['affixes that are no list', () => damaged((r) => (r.runs[0].run.affixes = '9,147'))],
    ['chests out of range', () => damaged((r) => (r.runs[0].run.chests = 4))],
    ['a key level that is text', () => damaged((r) => (r.runs[0].run.keystoneLevel = '7'))],
    ['an analytic entry without id', () => damaged((r) => delete r.runs[0].overall[0].id)],
    ['overall as an object', () => damaged((r) => (r.runs[0].overall = { deaths: 1 }))],
    ['a roster entry without name', () => damaged((r) => delete r.runs[0].roster[0].name)],
    ['combatants missing', () => damaged((r) => delete r.runs[0].combatants)],
    ['a time that is text', () => damaged((r) => (r.runs[0].firstMs = '5000'))],
    ['an owner of the wrong shape', () => damaged((r) => (r.owner = { name: 'x' }))],
    ['phases missing', () => damaged((r) => delete r.phases)],
  ])('refuses %s', (_name, make) => {
    expect(asRunReport(make())).toBeNull();
  });
});
