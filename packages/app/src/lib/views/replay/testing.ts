// Small replay models, a client whose answers the test releases, and a frame clock stepped by hand.
import type { ModelCast, ReplayModel } from '../../analysis/replay';
import type { FrameClock, ReplayClient } from './player.svelte';

export function modelOf(part: Partial<ReplayModel> = {}): ReplayModel {
  return {
    firstMs: 0, lastMs: 100_000, units: [], aurasByUnit: new Map(), castsByUnit: new Map(), hpByUnit: new Map(), powerByUnit: new Map(),
    deaths: [], spellNames: new Map(), importantBuffIds: [], bookmarks: [], targetNames: new Map(),
    timeline: { bucketMs: 1000, startMs: 0, dmgDone: [], dmgTaken: [], healDone: [], healTaken: [] },
    avoidableHits: [], encounters: [], dmgByUnit: new Map(), healByUnit: new Map(), incomingByUnit: new Map(),
    cooldownsByUnit: new Map(), dispellableBySpell: new Map(), dangerousDebuffs: new Set(), dmgDoneByUnit: new Map(),
    healDoneByUnit: new Map(), capacityByUnit: new Map(),
    ...part,
  };
}

export const castOf = (c: Partial<ModelCast>): ModelCast => {
  const startMs = c.startMs ?? 0;
  return { spellId: 1, targetUnit: 0, result: 'success', instant: c.endMs === undefined, ...c, startMs, endMs: c.endMs ?? startMs };
};

interface Held {
  runIndex: number;
  resolve(m: ReplayModel): void;
  reject(e: unknown): void;
}

/** Every request waits until the test answers it. */
export class HeldClient implements ReplayClient {
  readonly asked: Held[] = [];

  getReplayModel(runIndex: number): Promise<ReplayModel> {
    return new Promise((resolve, reject) => this.asked.push({ runIndex, resolve, reject }));
  }

  get last(): Held {
    const h = this.asked.at(-1);
    if (!h) throw new Error('nothing was asked');
    return h;
  }
}

export class SteppedClock implements FrameClock {
  now = 0;
  #next = 1;
  readonly #waiting = new Map<number, (now: number) => void>();

  request(cb: (now: number) => void): number {
    const id = this.#next++;
    this.#waiting.set(id, cb);
    return id;
  }

  cancel(id: number): void {
    this.#waiting.delete(id);
  }

  get pending(): number {
    return this.#waiting.size;
  }

  /** Runs the frames waiting now, `ms` after the last step. */
  step(ms: number): void {
    this.now += ms;
    const due = [...this.#waiting.values()];
    this.#waiting.clear();
    for (const cb of due) cb(this.now);
  }
}

/** Lets awaited promises settle. */
export const settle = () => new Promise<void>((ok) => setTimeout(ok, 0));
