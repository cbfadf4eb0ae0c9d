import { flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import { makeChime, type ChimeEnv } from './chime';
import { GroupActivity, LiveStatus } from './stores.svelte';

describe('GroupActivity and LiveStatus', () => {
  it('derive active and looking, and wake readers only on a change', () => {
    const a = new GroupActivity();
    const seen: string[] = [];
    const stop = $effect.root(() => {
      $effect(() => void seen.push(`${a.activeCards}/${a.active}/${a.looking}`));
    });
    flushSync();
    a.setActiveCards(0);
    flushSync();
    a.setInGroups(1);
    flushSync();
    a.setActiveCards(2);
    a.setActiveCards(2);
    flushSync();
    expect(seen).toEqual(['0/false/false', '0/true/false', '2/true/true']);
    a.reset();
    expect([a.active, a.soonestCardExpiry]).toEqual([false, null]);
    stop();
  });

  it('counts board bumps and sets connected only on a change', () => {
    const s = new LiveStatus();
    let runs = 0;
    const stop = $effect.root(() => {
      $effect(() => void (s.connected, runs++));
    });
    flushSync();
    s.setConnected(false);
    flushSync();
    s.setConnected(true);
    flushSync();
    s.bumpBoard();
    s.bumpBoard();
    expect([runs, s.boardRev]).toEqual([2, 2]);
    stop();
  });
});

describe('makeChime', () => {
  function fakeAudio() {
    const tones: Array<{ hz: number; start: number; stop: number; ramps: number[][] }> = [];
    const ctx = {
      currentTime: 10,
      state: 'suspended',
      destination: {} as AudioNode,
      resume: vi.fn(async () => {}),
      createOscillator: () => {
        const tone = { hz: 0, start: 0, stop: 0, ramps: [] as number[][] };
        tones.push(tone);
        return {
          type: 'sine',
          frequency: { set value(v: number) { tone.hz = v; } },
          connect: (g: { ramps: number[][] }) => { tone.ramps = g.ramps; return g; },
          start: (t: number) => void (tone.start = t),
          stop: (t: number) => void (tone.stop = t),
        } as unknown as OscillatorNode;
      },
      createGain: () => {
        const ramps: number[][] = [];
        return {
          ramps,
          gain: {
            setValueAtTime: (v: number, t: number) => ramps.push([v, t]),
            exponentialRampToValueAtTime: (v: number, t: number) => ramps.push([v, t]),
          },
          connect: () => ({}),
        } as unknown as GainNode;
      },
    };
    return { ctx, tones };
  }

  it('plays two tones on one context made on first use, resuming it', () => {
    const { ctx, tones } = fakeAudio();
    const makeContext = vi.fn(() => ctx);
    const chime = makeChime({ readSetting: () => null, makeContext } as ChimeEnv);
    chime();
    chime();
    expect(makeContext).toHaveBeenCalledTimes(1);
    expect(ctx.resume).toHaveBeenCalled();
    expect(tones.slice(0, 2).map((t) => [t.hz, t.start, +(t.stop - t.start).toFixed(2)])).toEqual([
      [880, 10, 0.34],
      [1318.5, 10.13, 0.34],
    ]);
    expect(tones[0].ramps).toEqual([[0.0001, 10], [0.22, 10.02], [0.0001, 10.32]]);
  });

  it.each([
    ['the setting "off"', { readSetting: () => 'off', makeContext: vi.fn(() => null) }],
    ['no audio facility', { readSetting: () => 'on', makeContext: vi.fn(() => null) }],
    ['a failing constructor', { readSetting: () => null, makeContext: vi.fn(() => { throw new Error('no audio'); }) }],
  ])('is silent with %s', (_name, env) => {
    const chime = makeChime(env as unknown as ChimeEnv);
    expect(() => { chime(); chime(); }).not.toThrow();
    if (env.readSetting() === 'off') expect(env.makeContext).not.toHaveBeenCalled();
    else expect(env.makeContext).toHaveBeenCalledTimes(1);
  });
});
