import { describe, expect, it } from 'vitest';
import { ChunkLoader } from './chunk.svelte';

describe('ChunkLoader', () => {
  it('fetches once however often asked', async () => {
    let calls = 0;
    const chunk = new ChunkLoader(async () => ++calls);
    await Promise.all([chunk.load(), chunk.load()]);
    await chunk.load();
    expect([calls, chunk.value, chunk.failed]).toEqual([1, 1, false]);
  });

  it('a failed fetch is shown as failed, and the next call tries again', async () => {
    let fail = true;
    const chunk = new ChunkLoader(async () => {
      if (fail) throw new TypeError('Failed to fetch dynamically imported module');
      return 'views';
    });
    await chunk.load();
    expect([chunk.value, chunk.failed]).toEqual([null, true]);
    fail = false;
    await chunk.load();
    expect([chunk.value, chunk.failed]).toEqual(['views', false]);
  });
});
