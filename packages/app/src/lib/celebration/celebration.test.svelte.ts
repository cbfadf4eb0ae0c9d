import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { celebrationStars, celebrationWord, type CelebrationEvent } from './celebration';
import { CelebrationState } from './celebration.svelte';
import { CHIME_CLOSE_MS, playCelebrationChime } from './chime';

describe('overlay words and stars', () => {
  it.each<[CelebrationEvent, string, string]>([
    [{ kind: 'pb', stars: 2, label: 'Skyreach +7' }, 'Personal Best!', '★★'],
    [{ kind: 'timed', stars: 3, label: '' }, 'Timed!', '★★★'],
    [{ kind: 'timed', stars: 0, label: '' }, 'Timed!', ''],
    [{ kind: 'kill', stars: 2, label: 'Fractillus' }, 'Kill!', ''],
  ])('%j', (event, word, stars) => {
    expect(celebrationWord(event.kind)).toBe(word);
    expect(celebrationStars(event)).toBe(stars);
  });
});

describe('CelebrationState', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['pb', 3400],
    ['timed', 1700],
    ['kill', 1700],
  ] as const)('removes a "%s" celebration after %i ms', (kind, ms) => {
    const state = new CelebrationState();
    state.celebrate({ kind, stars: 1, label: '' });
    vi.advanceTimersByTime(ms - 1);
    expect(state.current?.event.kind).toBe(kind);
    vi.advanceTimersByTime(1);
    expect(state.current).toBeNull();
  });

  it('a second celebration replaces the first at once and restarts its time', () => {
    const state = new CelebrationState();
    state.celebrate({ kind: 'timed', stars: 1, label: 'a' });
    const first = state.current!.seq;
    vi.advanceTimersByTime(1500);
    state.celebrate({ kind: 'timed', stars: 2, label: 'b' });
    expect(state.current!.seq).not.toBe(first);
    expect(state.current!.event.label).toBe('b');
    vi.advanceTimersByTime(1699);
    expect(state.current?.event.label).toBe('b');
    vi.advanceTimersByTime(1);
    expect(state.current).toBeNull();
  });
});

describe('playCelebrationChime', () => {
  class FakeParam {
    calls: Array<[string, number, number]> = [];
    setValueAtTime(v: number, t: number) {
      this.calls.push(['set', v, t]);
    }
    exponentialRampToValueAtTime(v: number, t: number) {
      this.calls.push(['exp', v, t]);
    }
  }
  class FakeNode {
    connect = vi.fn();
  }
  class FakeGain extends FakeNode {
    gain = new FakeParam();
  }
  class FakeOsc extends FakeNode {
    type = 'sine';
    frequency = new FakeParam();
    started = -1;
    stopped = -1;
    start(t: number) {
      this.started = t;
    }
    stop(t: number) {
      this.stopped = t;
    }
  }
  function fakeContext() {
    const made = { gains: [] as FakeGain[], oscs: [] as FakeOsc[], closed: false, resumed: false };
    class Ctx {
      currentTime = 10;
      destination = {};
      createGain() {
        const g = new FakeGain();
        made.gains.push(g);
        return g;
      }
      createOscillator() {
        const o = new FakeOsc();
        made.oscs.push(o);
        return o;
      }
      resume() {
        made.resumed = true;
        return Promise.resolve();
      }
      close() {
        made.closed = true;
        return Promise.resolve();
      }
    }
    return { made, Ctx: Ctx as unknown as new () => AudioContext };
  }

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('plays five triangle notes 0.085 s apart under a master swell, and closes at 1,526 ms', () => {
    const { made, Ctx } = fakeContext();
    playCelebrationChime({ AudioContext: Ctx });
    expect(made.resumed).toBe(true);
    expect(made.oscs.map((o) => o.type)).toEqual(Array(5).fill('triangle'));
    expect(made.oscs.map((o) => o.frequency.calls[0][1])).toEqual([523.25, 659.25, 783.99, 1046.5, 1318.51]);
    made.oscs.forEach((o, i) => {
      expect(o.started).toBeCloseTo(10 + i * 0.085, 9);
      expect(o.stopped).toBeCloseTo(o.started + 0.75, 9);
    });
    const master = made.gains[0].gain.calls;
    expect(master[0]).toEqual(['set', 0.0001, 10]);
    expect(master[1][0]).toBe('exp');
    expect(master[1][1]).toBe(0.32);
    expect(master[1][2]).toBeCloseTo(10.04, 9);
    expect(master[2][1]).toBe(0.0001);
    expect(master[2][2]).toBeCloseTo(11.325, 9);
    const note = made.gains[1].gain.calls;
    expect(note.map((c) => c[1])).toEqual([0.0001, 0.6, 0.0001]);
    expect(note[2][2]).toBeCloseTo(10.7, 9);
    expect(CHIME_CLOSE_MS).toBe(1526);
    vi.advanceTimersByTime(1525);
    expect(made.closed).toBe(false);
    vi.advanceTimersByTime(1);
    expect(made.closed).toBe(true);
  });

  it('uses the prefixed context when that is all there is, and does nothing without audio', () => {
    const { made, Ctx } = fakeContext();
    playCelebrationChime({ webkitAudioContext: Ctx });
    expect(made.oscs).toHaveLength(5);
    expect(() => playCelebrationChime({})).not.toThrow();
    const Broken = function () {
      throw new Error('no device');
    } as unknown as new () => AudioContext;
    expect(() => playCelebrationChime({ AudioContext: Broken })).not.toThrow();
  });
});
