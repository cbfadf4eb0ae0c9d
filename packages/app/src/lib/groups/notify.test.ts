import { describe, expect, it } from 'vitest';
import { makeNotifier, type NotifyEnv } from './notify';
import { segmentView } from './segment';

function browser(permission: string, answer: string | Error = 'granted') {
  const shown: Array<[string, string]> = [];
  let asked = 0;
  class N {
    static permission = permission;
    static async requestPermission() {
      asked += 1;
      if (answer instanceof Error) throw answer;
      N.permission = answer;
      return answer;
    }
    constructor(title: string, o: { body: string }) {
      shown.push([title, o.body]);
    }
  }
  return { N, shown, asked: () => asked };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('notifyUser', () => {
  it('inside the shell uses only the desktop notice, and a failing one stays silent', async () => {
    const desk: Array<[string, string]> = [];
    const b = browser('granted');
    const env: NotifyEnv = { desktop: true, notifyDesktop: async (t, body) => void desk.push([t, body]), browser: () => b.N };
    const n = makeNotifier(env);
    n.notifyUser('Quellmir — x', '<b>x</b> & y');
    n.askEarly();
    expect(desk).toEqual([['Quellmir — x', '<b>x</b> & y']]);
    expect([b.shown, b.asked()]).toEqual([[], 0]);
    makeNotifier({ ...env, notifyDesktop: () => Promise.reject(new Error('no service')) }).notifyUser('a', 'b');
    await flush();
  });

  it.each([
    ['granted', 'granted', [['T', 'B']], 0],
    ['default, answered granted', 'default', [['T', 'B']], 1],
    ['default, answered denied', 'default', [], 1],
    ['denied', 'denied', [], 0],
  ])('outside the shell, permission %s', async (_name, permission, shown, asked) => {
    const b = browser(permission, _name.endsWith('denied') ? 'denied' : 'granted');
    const n = makeNotifier({ desktop: false, notifyDesktop: async () => {}, browser: () => b.N });
    n.notifyUser('T', 'B');
    await flush();
    expect(b.shown).toEqual(shown);
    expect(b.asked()).toBe(asked);
  });

  it('asks once however many notices wait, swallows a failing request, and does nothing without the facility', async () => {
    const b = browser('default');
    const n = makeNotifier({ desktop: false, notifyDesktop: async () => {}, browser: () => b.N });
    n.askEarly();
    n.notifyUser('1', 'a');
    n.notifyUser('2', 'b');
    await flush();
    expect([b.asked(), b.shown.length]).toEqual([1, 2]);
    const broken = browser('default', new Error('blocked'));
    makeNotifier({ desktop: false, notifyDesktop: async () => {}, browser: () => broken.N }).notifyUser('x', 'y');
    await flush();
    expect(broken.shown).toEqual([]);
    expect(() => makeNotifier({ desktop: false, notifyDesktop: async () => {}, browser: () => null }).notifyUser('x', 'y')).not.toThrow();
  });
});

describe('the Group Finder segment', () => {
  it.each([
    [{ looking: false, connected: true, activeCards: 0, ownsOpenRun: false }, 'Group Finder — idle (no character in a pool)', 'Group Finder: idle', 'off'],
    [{ looking: true, connected: true, activeCards: 1, ownsOpenRun: false }, 'Group Finder — looking · 1 card · live', 'Group Finder: looking, connected', 'pulse'],
    [{ looking: true, connected: false, activeCards: 2, ownsOpenRun: true }, 'Group Finder — looking · 2 cards · hosting a run · not connected', 'Group Finder: looking, disconnected', 'warn'],
    [{ looking: true, connected: true, activeCards: 0, ownsOpenRun: true }, 'Group Finder — looking · hosting a run · live', 'Group Finder: looking, connected', 'pulse'],
  ])('%o', (inputs, title, label, dot) => {
    expect(segmentView(inputs)).toMatchObject({ title, label, dot });
  });
});
