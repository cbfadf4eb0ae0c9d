import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AddonPanels } from './addon-panel.svelte';

const member = (sub: string, name: string, role: string) => ({
  sub,
  handle: sub,
  role,
  character: { id: `${sub}c`, region: 'eu', realm: 'Argent Dawn', realmSlug: 'argent-dawn', name, class: 'Priest', spec: 'Holy', verified: true },
});
const card = (id: string) => ({ id, roster: [member('host', 'Owner', 'tank'), member('me', 'Thessa', 'healer')] });

describe('AddonPanels', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function panels(write: (t: string) => Promise<void> = async () => {}) {
    return new AddonPanels({ writeClipboard: write, setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as number) });
  }

  it('keeps one panel open, builds the code on open, and closes on a second press', () => {
    const p = panels();
    p.toggle(card('abc'), 'apply', 'me');
    expect(p.open).toEqual({ cardId: 'abc', kind: 'apply', code: 'ZVK1|MODE=APPLY|CODE=7AIGAZ|NAME=Quellmir%207AIGAZ|ROLE=HEALER', listingName: 'Quellmir 7AIGAZ' });
    p.toggle(card('other'), 'leader', 'host');
    expect([p.isOpen('abc'), p.open?.code.endsWith('|P1=Thessa-Argent%20Dawn')]).toEqual([false, true]);
    p.toggle(card('other'), 'leader', 'host');
    expect(p.open).toBeNull();
  });

  it('marks a copy for 1,500 ms; a refused write changes nothing; opening clears the mark', async () => {
    const written: string[] = [];
    const p = panels(async (t) => void written.push(t));
    p.toggle(card('abc'), 'leader', 'host');
    await p.copy();
    expect([p.copied, written.length]).toEqual([true, 1]);
    vi.advanceTimersByTime(1_499);
    expect(p.copied).toBe(true);
    vi.advanceTimersByTime(1);
    expect(p.copied).toBe(false);
    await p.copy();
    p.toggle(card('x'), 'apply', 'me');
    expect(p.copied).toBe(false);

    const refused = panels(async () => Promise.reject(new Error('denied')));
    refused.toggle(card('abc'), 'apply', 'me');
    await refused.copy();
    expect(refused.copied).toBe(false);
  });
});
