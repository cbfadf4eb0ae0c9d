import { describe, expect, it } from 'vitest';
import { activePlayerNames, analyticValue, resultOf, type RunResult } from './report';

const withOverall = (overall: unknown): Pick<RunResult, 'overall'> => ({ overall }) as Pick<RunResult, 'overall'>;
const entry = (id: string, value: unknown) => ({ id, title: id, role: 'all', value });

describe('analytic lookup in a run result', () => {
  const result = withOverall([entry('deaths', { count: 2 }), entry('dps.overall', { bySource: [] })]);

  it('answers the entry and value of a listed analytic', () => {
    expect(resultOf(result, 'deaths')?.title).toBe('deaths');
    expect(analyticValue(result, 'deaths')?.count).toBe(2);
  });

  it.each([
    ['an analytic the run lacks', result],
    ['no result', null],
    ['an overall list that is not a list', withOverall({ deaths: 1 })],
    ['holes in the list', withOverall([null, 7])],
  ])('is null for %s', (_name, r) => {
    expect(analyticValue(r, 'interrupts')).toBeNull();
    expect(resultOf(r, 'interrupts')).toBeNull();
  });
});

describe('active player names', () => {
  it('takes damage dealers and healers with a rate above zero, each once', () => {
    const result = withOverall([
      entry('dps.overall', {
        bySource: [
          { id: 1, name: 'Ayla', value: 10, dps: 5 },
          { id: 2, name: 'Bren', value: 0, dps: 0 },
          { id: 3, name: 'Cato', value: 4, dps: 1 },
        ],
      }),
      entry('hps.overall', {
        bySource: [
          { id: 4, name: 'Dara', value: 9, hps: 3 },
          { id: 3, name: 'Cato', value: 1, hps: 0.5 },
          { id: 5, name: 'Edda', value: 0, hps: 0 },
        ],
      }),
    ]);
    expect([...activePlayerNames(result)].sort()).toEqual(['Ayla', 'Cato', 'Dara']);
  });

  it('skips malformed values instead of throwing', () => {
    const result = withOverall([
      entry('dps.overall', { bySource: [null, { name: 7, dps: 9 }, { name: 'Ok', dps: '9' }, { name: 'Fine', dps: 1 }] }),
      entry('hps.overall', { bySource: 'none' }),
    ]);
    expect([...activePlayerNames(result)]).toEqual(['Fine']);
    expect(activePlayerNames(withOverall(undefined)).size).toBe(0);
  });
});
