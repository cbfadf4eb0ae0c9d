import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CLEAR_ALL_KEYS, CLEAR_ALL_QUESTION, DEV_MESSAGE_MS, DevPanelState, type DevPanelEnv } from './dev-panel.svelte';
import { DEV_SEED_KEY, DevSeedStore } from './dev-seed.svelte';
import { TrayPerfProbe } from './tray-perf.svelte';

function memoryStorage(keys: string[]) {
  const map = new Map(keys.map((k) => [k, 'x']));
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

function setup(answer: boolean | Error = true, tourStage = false) {
  const local = memoryStorage([...CLEAR_ALL_KEYS, 'quellmir.watch.dir', 'quellmir.sound.v1']);
  const session = memoryStorage(['wow.auth.pkce', 'wow.auth.returnTo']);
  const log: string[] = [];
  const env: DevPanelEnv = {
    local,
    session,
    deleteDatabase: (name) => void log.push(`delete ${name}`),
    reload: () => void log.push('reload'),
    confirm: vi.fn(async (q: string) => {
      log.push(`ask ${q}`);
      if (answer instanceof Error) throw answer;
      return answer;
    }),
    hasTourStage: () => tourStage,
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
  const settings = {
    resetTour: () => void log.push('tour'),
    resetCelebrations: () => void log.push('celebrations'),
    resetPersonalBests: () => void log.push('bests'),
  };
  let r = 0;
  const seed = new DevSeedStore({ storage: local, random: () => ((r = (r * 9301 + 49297) % 233280) / 233280), now: () => 0 });
  const probe = new TrayPerfProbe({ pageNow: () => 0, now: () => 0, nextFrame: (cb) => cb(), localTime: () => '12:00' });
  const panel = new DevPanelState(seed, probe, settings, env);
  return { panel, local, session, log, seed, probe, env };
}

const stubSettings = { resetTour() {}, resetCelebrations() {}, resetPersonalBests() {} };

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe('DevPanel actions', () => {
  // action, whether a tour stage is on the page, the message, what was done, keys gone from local storage
  const cases: Array<[string, (p: DevPanelState) => void, boolean, string | null, string[], string[]]> = [
    ['Replay walkthrough, no run loaded', (p) => p.replayTour(), false, 'load a run to see it', ['tour'], []],
    ['Replay walkthrough, run loaded', (p) => p.replayTour(), true, 'tour will replay', ['tour'], []],
    ['Reset settings & changelog', (p) => p.resetSettings(), false, null, ['reload'], ['wow.settings.v1']],
    ['Reset celebrations + PBs', (p) => p.resetCelebrations(), false, 'celebrations + PBs reset — re-open a timed run', ['celebrations', 'bests'], []],
    ['Clear custom metrics', (p) => p.clearCustomMetrics(), false, null, ['reload'], ['customMetricRules', 'customMetricLibrary']],
    ['Clear run history', (p) => p.clearHistory(), false, 'history cleared', ['delete quellmir'], []],
  ];
  it.each(cases)('%s', (_, act, stage, message, done, gone) => {
    const { panel, local, log } = setup(true, stage);
    const before = [...local.map.keys()];
    act(panel);
    expect(panel.message).toBe(message);
    expect(log).toEqual(done);
    expect(before.filter((k) => !local.map.has(k))).toEqual(gone);
    vi.advanceTimersByTime(DEV_MESSAGE_MS - 1);
    expect(panel.message).toBe(message);
    vi.advanceTimersByTime(1);
    expect(panel.message).toBe(null);
  });

  it('a second message gets its own 1,800 ms', () => {
    const { panel } = setup();
    panel.clearHistory();
    vi.advanceTimersByTime(1000);
    panel.replayTour();
    vi.advanceTimersByTime(1000);
    expect(panel.message).toBe('load a run to see it');
    vi.advanceTimersByTime(800);
    expect(panel.message).toBe(null);
  });

  it('offers "Clear Groups placeholders" only while the store holds something', () => {
    const { panel, local } = setup();
    expect([panel.hasPlaceholders, panel.seedLabel]).toEqual([false, 'Seed Groups placeholders']);
    panel.seedGroups();
    expect([panel.hasPlaceholders, panel.seedLabel]).toEqual([true, 'Seed Groups placeholders (11)']);
    expect(panel.message).toBe(`seeded 11 runs + ${panel.seed.pool.length} pool cards (open Groups)`);
    const onePoolCard = panel.seed.pool[0];
    panel.clearGroups();
    expect([panel.hasPlaceholders, panel.message, local.map.has(DEV_SEED_KEY)]).toEqual([false, 'placeholder runs cleared', false]);

    // A pool without run cards still counts as something to clear.
    local.setItem(DEV_SEED_KEY, JSON.stringify({ pool: [onePoolCard] }));
    const poolOnly = new DevPanelState(new DevSeedStore({ storage: local, random: Math.random, now: () => 0 }), panel.probe, stubSettings, setup().env);
    expect([poolOnly.seed.cards.length, poolOnly.hasPlaceholders, poolOnly.seedLabel]).toEqual([0, true, 'Seed Groups placeholders']);
  });
});

describe('DevPanel "Clear ALL local data + reload"', () => {
  it.each([
    ['answered no', false],
    ['refused by the shell', new Error('confirm is not granted')],
  ])('%s removes nothing and does not reload', async (_, answer) => {
    const { panel, local, session, log } = setup(answer);
    const before = [[...local.map.keys()], [...session.map.keys()]];
    await panel.clearAll();
    expect(log).toEqual([`ask ${CLEAR_ALL_QUESTION}`]);
    expect([[...local.map.keys()], [...session.map.keys()]]).toEqual(before);
  });

  it('answered yes removes its keys, the sign-in verifier and the history database, then reloads', async () => {
    const { panel, local, session, log } = setup(true);
    await panel.clearAll();
    expect(log).toEqual([`ask ${CLEAR_ALL_QUESTION}`, 'delete quellmir', 'reload']);
    expect([...local.map.keys()]).toEqual(['quellmir.watch.dir', 'quellmir.sound.v1']);
    expect([...session.map.keys()]).toEqual(['wow.auth.returnTo']);
  });
});

describe('DevPanel unload delay', () => {
  it.each([
    [0, 0],
    [-3, 0],
    [5, 5_000],
    [2.5, 2_500],
    [Number.NaN, 60_000],
  ])('an entry of %d seconds stores %d ms', (seconds, ms) => {
    const { panel, probe } = setup();
    expect(panel.unloadDelaySeconds).toBe(60);
    panel.setUnloadDelay(seconds);
    expect(probe.trayUnloadDelayMs).toBe(ms);
  });
});
