import { describe, expect, test, vi } from 'vitest';
import { SharePanel, type ShareClient, type ShareResult } from './share-panel.svelte';
import type { HistoryListEntry } from './types';

const entry = (hash: string, hasReport = true): HistoryListEntry => ({
  hash,
  savedAt: 0,
  startedAtMs: 1234,
  gzSize: 10,
  hasReport,
  meta: { contentType: 'mplus', durationMs: 1, deaths: 0, affixes: [], fileName: 'x.txt' },
});

function fake(answer: ShareResult | (() => Promise<ShareResult>)) {
  const calls: unknown[][] = [];
  const client: ShareClient = {
    offered: true,
    shareRun: (...args) => {
      calls.push(args);
      return typeof answer === 'function' ? answer() : Promise.resolve(answer);
    },
  };
  return { client, calls };
}

describe('SharePanel', () => {
  test('another entry replaces the panel and unticks the box', () => {
    const panel = new SharePanel(fake({ ok: true, url: 'u' }).client, async () => {});
    panel.open('a');
    panel.anonymize = true;
    panel.open('b');
    expect([panel.hash, panel.phase.kind, panel.anonymize]).toEqual(['b', 'confirm', false]);
  });

  test('with the box on: anonymize and discussion, then done with the link copied', async () => {
    const { client, calls } = fake({ ok: true, url: 'https://x/r/abc' });
    const copy = vi.fn(async () => {});
    const panel = new SharePanel(client, copy);
    panel.open('a');
    panel.anonymize = true;
    await panel.create(entry('a'));
    expect(calls).toEqual([['a', expect.objectContaining({ startedAtMs: 1234, contentType: 'mplus' }), { anonymize: true, discussion: true }]]);
    expect(copy).toHaveBeenCalledWith('https://x/r/abc');
    expect(panel.phase).toEqual({ kind: 'done', url: 'https://x/r/abc', copied: true });
  });

  test('without a report the box does not count: a plain share', async () => {
    const { client, calls } = fake({ ok: true, url: 'u' });
    const panel = new SharePanel(client, async () => {});
    panel.open('a');
    panel.anonymize = true;
    await panel.create(entry('a', false));
    expect(calls[0]).toHaveLength(2);
  });

  test('a failing copy still gives the link, marked as not copied', async () => {
    const panel = new SharePanel(fake({ ok: true, url: 'u' }).client, () => Promise.reject(new Error('denied')));
    panel.open('a');
    await panel.create(entry('a'));
    expect(panel.phase).toEqual({ kind: 'done', url: 'u', copied: false });
  });

  test.each([
    ['the client answers an error', () => Promise.resolve<ShareResult>({ ok: false, error: 'Sign in first.' }), 'Sign in first.'],
    ['the client throws after all', () => Promise.reject(new Error('boom')), 'boom'],
  ])('%s: the error phase with its message', async (_n, answer, message) => {
    const panel = new SharePanel(fake(answer).client, async () => {});
    panel.open('a');
    const done = panel.create(entry('a'));
    expect(panel.phase.kind).toBe('sharing');
    await done;
    expect(panel.phase).toEqual({ kind: 'error', message });
  });

  test('an answer for a panel that moved on is dropped', async () => {
    let resolve!: (r: ShareResult) => void;
    const panel = new SharePanel(fake(() => new Promise((r) => (resolve = r))).client, async () => {});
    panel.open('a');
    const done = panel.create(entry('a'));
    panel.open('b');
    resolve({ ok: true, url: 'u' });
    await done;
    expect([panel.hash, panel.phase.kind]).toEqual(['b', 'confirm']);
  });
});
