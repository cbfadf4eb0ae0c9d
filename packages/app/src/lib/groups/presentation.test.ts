import { describe, expect, it } from 'vitest';
import { dungeonText, keyRangeText, poolStateText, roleLabel, runTypeDetails, runTypeLook, specIdOf } from './presentation';
import { DUNGEONS } from './vocabulary';

describe('Looking Card texts', () => {
  it.each([
    { dungeons: undefined, text: 'all dungeons', title: 'Open to any dungeon' },
    { dungeons: [], text: 'all dungeons', title: 'Open to any dungeon' },
    { dungeons: [...DUNGEONS].reverse(), text: 'all dungeons', title: 'Open to any dungeon' },
    { dungeons: ['Pit of Saron'], text: 'Pit of Saron', title: 'Pit of Saron' },
    { dungeons: ['Skyreach', 'Pit of Saron'], text: '2 dungeons', title: 'Skyreach, Pit of Saron' },
  ])('dungeons $dungeons → "$text"', ({ dungeons, text, title }) => {
    expect(dungeonText({ dungeons })).toEqual({ text, title });
  });

  it('key range shows "?" for a missing bound; pool state names one type or counts several', () => {
    expect([keyRangeText({ keyMin: 4, keyMax: 12 }), keyRangeText({ keyMin: 4 }), keyRangeText({})]).toEqual(['+4 – +12', '+4 – +?', '+? – +?']);
    expect([poolStateText([]), poolStateText(['route-lab']), poolStateText(['route-lab', 'mystery'])]).toEqual(['Not looking', 'Tech Lab', '2 pools']);
  });
});

describe('run types, roles and specs', () => {
  it('an unknown run type shows its id with no expectations', () => {
    expect(runTypeLook('growth-vault').color).toBe('#8fd6a6');
    expect([runTypeLook('mystery'), runTypeDetails('mystery')]).toEqual([{ name: 'mystery', color: 'var(--muted)', icon: null }, { tagline: '', expectations: [] }]);
  });

  it('labels roles and finds spec ids by class and spec name', () => {
    expect(['dps', 'tank', 'coach'].map(roleLabel)).toEqual(['DPS', 'Tank', 'Coach']);
    expect([specIdOf({ class: 'Priest', spec: 'Holy' }), specIdOf({ class: 'Paladin', spec: 'Shadow' })]).toEqual([257, undefined]);
  });
});
