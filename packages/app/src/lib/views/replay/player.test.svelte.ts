import { describe, expect, it } from 'vitest';
import { ReplayDockState } from './replay-dock.svelte';
import { bookmarkTarget, NO_TIMES_MESSAGE, ReplayPlayer } from './player.svelte';
import { HeldClient, modelOf, settle, SteppedClock } from './testing';

const START = 1_000_000;
const model = (part = {}) => modelOf({ firstMs: START, lastMs: START + 120_000, ...part });

async function loaded(part = {}) {
  const clock = new SteppedClock();
  const client = new HeldClient();
  const p = new ReplayPlayer(clock);
  p.configure(client, 0, true);
  client.last.resolve(model(part));
  await settle();
  return { p, clock, client };
}

describe('bookmark jumps', () => {
  const marks = [{ ms: 60_000 }, { ms: 90_000 }, { ms: 30_000 }];
  it.each([
    ['next skips a mark within 1 ms of the reference', 60_000, 1, 90_000],
    ['next from before all', 0, 1, 30_000],
    ['next after the last', 95_000, 1, null],
    ['previous skips a mark within 1 ms', 60_001, -1, 30_000],
    ['previous of the first', 30_000, -1, null],
    ['previous from far on', 200_000, -1, 90_000],
  ] as const)('%s', (_n, ref, dir, expected) => {
    expect(bookmarkTarget(marks, ref, dir)).toBe(expected);
  });

  it('⏭ with a 10 s lead-in at 0:50 passes the death at 1:00 (the reference is 1:00)', async () => {
    const { p } = await loaded({ bookmarks: [{ ms: START + 60_000, kind: 'death', label: 'x' }, { ms: START + 80_000, kind: 'boss-end', label: 'y' }] });
    p.scrub(START + 50_000);
    p.jump(1, 10_000);
    expect(p.t).toBe(START + 70_000);
    p.jump(-1, 10_000);
    expect(p.t).toBe(START + 50_000);
  });
});

describe('loading', () => {
  it('starts at firstMs once the model arrives, and only one load runs', async () => {
    const client = new HeldClient();
    const p = new ReplayPlayer(new SteppedClock());
    p.configure(client, 2, true);
    p.configure(client, 2, true);
    expect(client.asked.map((a) => a.runIndex)).toEqual([2]);
    expect(p.loading).toBe(true);
    client.last.resolve(model());
    await settle();
    expect([p.loading, p.t, p.view?.lastMs]).toEqual([false, START, START + 120_000]);
  });

  it('switching runs mid-load shows the new run, never the old one', async () => {
    const client = new HeldClient();
    const p = new ReplayPlayer(new SteppedClock());
    p.configure(client, 0, true);
    p.configure(client, 1, true);
    const [old, fresh] = client.asked;
    fresh!.resolve(model({ firstMs: 5 }));
    old!.resolve(model({ firstMs: 7 }));
    await settle();
    expect(p.view?.firstMs).toBe(5);
  });

  it.each([
    ['a rejection', (c: HeldClient) => c.last.reject(new Error('worker gone')), 'worker gone'],
    ['a model without times', (c: HeldClient) => c.last.resolve(modelOf({ firstMs: null, lastMs: null })), NO_TIMES_MESSAGE],
  ])('%s leaves the error, and retry loads again', async (_n, answer, message) => {
    const client = new HeldClient();
    const p = new ReplayPlayer(new SteppedClock());
    p.configure(client, 0, true);
    answer(client);
    await settle();
    expect([p.error, p.loading, p.view]).toEqual([message, false, null]);
    p.configure(client, 0, true);
    expect(client.asked.length).toBe(1);
    p.retry();
    expect([client.asked.length, p.error]).toEqual([2, null]);
  });

  it('disabling mid-load clears loading and drops the late answer; enabling loads afresh', async () => {
    const client = new HeldClient();
    const p = new ReplayPlayer(new SteppedClock());
    p.configure(client, 0, true);
    p.configure(client, 0, false);
    expect(p.loading).toBe(false);
    client.asked[0]!.reject(new Error('cut off'));
    await settle();
    expect([p.error, p.view]).toEqual([null, null]);
    p.configure(client, 0, true);
    client.asked[1]!.resolve(model());
    await settle();
    expect(p.view).not.toBeNull();
    p.configure(client, 0, false);
    expect(p.view).toBeNull();
  });

  it('an error left by a cut-off load goes when the view is enabled again', async () => {
    const client = new HeldClient();
    const p = new ReplayPlayer(new SteppedClock());
    p.configure(client, 0, true);
    client.last.reject(new Error('cut off'));
    await settle();
    p.configure(client, 0, false);
    p.configure(client, 0, true);
    expect([p.error, p.loading, client.asked.length]).toEqual([null, true, 2]);
  });

  it('a client change mid-load drops the old answer and asks the new client', async () => {
    const a = new HeldClient();
    const b = new HeldClient();
    const p = new ReplayPlayer(new SteppedClock());
    p.configure(a, 0, true);
    p.configure(b, 0, true);
    a.last.resolve(model({ firstMs: 1 }));
    await settle();
    expect(p.view).toBeNull();
    expect(p.loading).toBe(true);
    b.last.resolve(model({ firstMs: 2 }));
    await settle();
    expect(p.view?.firstMs).toBe(2);
  });
});

describe('controller requests', () => {
  it('a seek before the start clamps to firstMs and stops playback; a seek after the end clamps to lastMs', async () => {
    const { p } = await loaded();
    p.play();
    p.request(1, { startMs: 0, endMs: 1 }, START - 50_000);
    expect([p.t, p.playing]).toEqual([START, false]);
    p.request(2, null, START + 999_999);
    expect(p.t).toBe(START + 120_000);
  });

  it('a seek during "building replay…" lands once the model arrives', async () => {
    const dock = new ReplayDockState();
    const client = new HeldClient();
    const p = new ReplayPlayer(new SteppedClock(), dock.seq);
    p.configure(client, 0, true);
    dock.seekTo(START + 60_000, { label: 'death' });
    p.request(dock.seq, dock.highlight, dock.seekMs);
    expect(p.highlight?.label).toBe('death');
    client.last.resolve(model());
    await settle();
    expect(p.t).toBe(START + 50_000);
  });

  it('a request while disabled starts no load and applies after the next load', async () => {
    const client = new HeldClient();
    const p = new ReplayPlayer(new SteppedClock());
    p.configure(client, 0, false);
    p.request(1, null, START + 30_000);
    expect(client.asked.length).toBe(0);
    p.configure(client, 0, true);
    client.last.resolve(model());
    await settle();
    expect(p.t).toBe(START + 30_000);
  });

  it('a failed load keeps only the highlight', async () => {
    const client = new HeldClient();
    const p = new ReplayPlayer(new SteppedClock());
    p.configure(client, 0, true);
    p.request(1, { startMs: 1, endMs: 2, label: 'pull' }, START + 30_000);
    client.last.reject(new Error('no'));
    await settle();
    p.retry();
    client.last.resolve(model());
    await settle();
    expect([p.t, p.highlight?.label]).toEqual([START, 'pull']);
  });

  it('a seq already set when the view is made is no request; the same seq again is ignored', async () => {
    const client = new HeldClient();
    const p = new ReplayPlayer(new SteppedClock(), 4);
    p.configure(client, 0, true);
    p.request(4, { startMs: 1, endMs: 2 }, START + 30_000);
    client.last.resolve(model());
    await settle();
    expect([p.t, p.highlight]).toEqual([START, null]);
    p.request(5, null, START + 40_000);
    p.scrub(START);
    p.request(5, null, START + 40_000);
    expect(p.t).toBe(START);
  });

  it('a run change clears the highlight and a request waiting for the old run', async () => {
    const client = new HeldClient();
    const p = new ReplayPlayer(new SteppedClock());
    p.configure(client, 0, true);
    p.request(1, { startMs: 1, endMs: 2 }, START + 30_000);
    p.configure(client, 1, true);
    client.last.resolve(model());
    await settle();
    expect([p.t, p.highlight]).toEqual([START, null]);
  });
});

describe('playback', () => {
  it('advances by elapsed time × speed per frame', async () => {
    const { p, clock } = await loaded();
    p.setSpeed(2);
    p.play();
    clock.step(16); // the first frame only sets the reference
    clock.step(100);
    clock.step(50);
    expect(p.t).toBe(START + 300);
  });

  it('8× to the end stops exactly at lastMs with playback off and no frame waiting', async () => {
    const { p, clock } = await loaded();
    p.setSpeed(8);
    p.play();
    for (let k = 0; k < 2000 && p.playing; k++) clock.step(16);
    expect([p.t, p.playing, clock.pending]).toEqual([START + 120_000, false, 0]);
  });

  it('pausing cancels the frame; a run change stops playback', async () => {
    const { p, clock, client } = await loaded();
    p.play();
    p.toggle();
    expect([p.playing, clock.pending]).toEqual([false, 0]);
    p.play();
    p.configure(client, 1, true);
    expect([p.playing, clock.pending, p.view]).toEqual([false, 0, null]);
  });
});
