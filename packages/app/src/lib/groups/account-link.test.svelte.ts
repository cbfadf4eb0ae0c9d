import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccountClient } from './account-client';
import { AccountLinkFlow, LINK_TEXTS } from './account-link.svelte';
import { candidateKey, readLinkReturn, takeLinkReturn, toggleChoice } from './link-return';
import type { Account, Candidate } from './records';
import type { ApiResult } from './request';

const cand = (name: string, alreadyImported: boolean): Candidate => ({
  name,
  realm: 'Argent Dawn',
  realmSlug: 'argent-dawn',
  class: 'Mage',
  alreadyImported,
});
const many = (n: number, imported: boolean, prefix: string) => Array.from({ length: n }, (_, i) => cand(`${prefix}${i}`, imported));

/** A link client answering from programmable fields and recording the imports. */
function fakeClient(account: ApiResult<Account>, imported?: (n: number) => ApiResult<{ imported: number }>) {
  const imports: string[][] = [];
  const client = {
    linkedAfterPolls: Infinity,
    polls: 0,
    startLink: vi.fn(async (): Promise<ApiResult<'poll' | 'redirect'>> => ({ ok: true, value: 'poll' })),
    status: vi.fn(async () => {
      client.polls += 1;
      return { ok: true as const, value: { linked: client.polls >= client.linkedAfterPolls } };
    }),
    account: vi.fn(async () => account),
    import: vi.fn(async (list: readonly Pick<Candidate, 'name'>[]) => {
      imports.push(list.map((c) => c.name));
      return imported ? imported(list.length) : { ok: true as const, value: { imported: list.length } };
    }),
  };
  return { client, imports };
}

function flowOf(client: unknown) {
  return new AccountLinkFlow(() => client as AccountClient, {
    now: () => Date.now(),
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  });
}

describe('loading the account', () => {
  it('imports every candidate when the new ones fit the slots (2 new + 5 imported, 2 slots)', async () => {
    const { client, imports } = fakeClient({ ok: true, value: { linked: true, slotsLeft: 2, candidates: [...many(5, true, 'old'), ...many(2, false, 'new')] } });
    const flow = flowOf(client);
    const changed = vi.fn();
    await flow.resync(changed);
    expect(imports).toEqual([['old0', 'old1', 'old2', 'old3', 'old4', 'new0', 'new1']]);
    expect([flow.phase, flow.notice, flow.roster, changed.mock.calls.length]).toEqual(['idle', 'Synced 7 characters from Battle.net.', null, 1]);
  });

  it('re-imports the imported ones, reports the change, then waits for a choice (3 new, 2 slots)', async () => {
    const account = { linked: true, slotsLeft: 2, candidates: [...many(5, true, 'old'), ...many(3, false, 'new')] };
    const { client, imports } = fakeClient({ ok: true, value: account });
    const flow = flowOf(client);
    const changed = vi.fn(() => expect(flow.phase).toBe('loading'));
    await flow.resync(changed);
    expect(imports).toEqual([['old0', 'old1', 'old2', 'old3', 'old4']]);
    expect(changed).toHaveBeenCalledTimes(1);
    expect([flow.phase, flow.roster]).toEqual(['choosing', account]);
  });

  it('goes to choosing without slotsLeft, with nothing selectable', async () => {
    const { client, imports } = fakeClient({ ok: true, value: { linked: true, candidates: [cand('solo', false)] } });
    const flow = flowOf(client);
    await flow.resync(vi.fn());
    expect([flow.phase, imports]).toEqual(['choosing', []]);
    expect(toggleChoice(new Set(), candidateKey(cand('solo', false)), flow.roster?.slotsLeft ?? 0).size).toBe(0);
  });

  it.each([
    [1, 'Synced 1 character from Battle.net.'],
    [0, 'Synced 0 characters from Battle.net.'],
  ])('the sync notice for %d', async (n, notice) => {
    const { client } = fakeClient({ ok: true, value: { linked: true, slotsLeft: 5, candidates: [cand('a', false)] } }, () => ({ ok: true, value: { imported: n } }));
    const flow = flowOf(client);
    await flow.resync(vi.fn());
    expect(flow.notice).toBe(notice);
  });

  const stops: Array<[string, ApiResult<Account>, { error?: string; notice?: string; changed: number }]> = [
    ['a failed answer', { ok: false, error: 'GET /api/blizzard/account → 502' }, { error: 'GET /api/blizzard/account → 502', changed: 0 }],
    ['not linked', { ok: true, value: { linked: false, needsRelink: true } }, { error: LINK_TEXTS.notLinked, changed: 0 }],
    ['needs relink', { ok: true, value: { linked: true, needsRelink: true, candidates: [cand('a', false)] } }, { error: LINK_TEXTS.relink, changed: 0 }],
    ['no candidates', { ok: true, value: { linked: true, slotsLeft: 3 } }, { notice: LINK_TEXTS.noCandidates, changed: 1 }],
  ];
  it.each(stops)('%s ends idle', async (_name, answer, want) => {
    const { client, imports } = fakeClient(answer);
    const flow = flowOf(client);
    const changed = vi.fn();
    await flow.resync(changed);
    expect({ phase: flow.phase, error: flow.error, notice: flow.notice, roster: flow.roster, changed: changed.mock.calls.length, imports }).toEqual({
      phase: 'idle',
      error: want.error ?? null,
      notice: want.notice ?? null,
      roster: null,
      changed: want.changed,
      imports: [],
    });
  });

  it('a failed automatic import leaves the flow choosing with the error', async () => {
    const { client } = fakeClient({ ok: true, value: { linked: true, slotsLeft: 5, candidates: [cand('a', false)] } }, () => ({ ok: false, error: 'import refused' }));
    const flow = flowOf(client);
    await flow.resync(vi.fn());
    expect([flow.phase, flow.error]).toEqual(['choosing', 'import refused']);
  });
});

describe('start and the poll', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('times out after 180 s of polling every 2 s', async () => {
    const { client } = fakeClient({ ok: true, value: { linked: true } });
    const flow = flowOf(client);
    const done = flow.start('eu', vi.fn());
    await vi.advanceTimersByTimeAsync(1_999);
    expect([flow.phase, client.polls]).toEqual(['loading', 0]);
    await vi.advanceTimersByTimeAsync(178_001);
    await done;
    expect([flow.phase, flow.error, client.polls]).toEqual(['idle', LINK_TEXTS.timedOut, 90]);
    expect(client.account).not.toHaveBeenCalled();
  });

  it('loads the account once the status says linked', async () => {
    const { client, imports } = fakeClient({ ok: true, value: { linked: true, slotsLeft: 1, candidates: [cand('a', false)] } });
    client.linkedAfterPolls = 3;
    const flow = flowOf(client);
    const done = flow.start('eu', vi.fn());
    await vi.advanceTimersByTimeAsync(6_000);
    await done;
    expect([flow.phase, flow.notice, imports]).toEqual(['idle', 'Synced 1 character from Battle.net.', [['a']]]);
  });

  it('a redirect ends the step; a failed start is shown', async () => {
    const { client } = fakeClient({ ok: true, value: { linked: true } });
    client.startLink.mockResolvedValueOnce({ ok: true, value: 'redirect' });
    const flow = flowOf(client);
    await flow.start('us', vi.fn());
    expect([flow.phase, client.polls]).toEqual(['starting', 0]);
    client.startLink.mockResolvedValueOnce({ ok: false, error: 'link not configured' });
    await flow.start('us', vi.fn());
    expect([flow.phase, flow.error]).toEqual(['idle', 'link not configured']);
  });
});

describe('the return from a web link', () => {
  it('shows the failure once and takes bnet out of the address', async () => {
    const back = readLinkReturn('https://app.example/groups?x=1&bnet=error#top');
    expect(back).toEqual({ marker: 'error', address: '/groups?x=1#top' });
    const flow = flowOf(fakeClient({ ok: true, value: { linked: true } }).client);
    flow.markReturn(back!.marker);
    await flow.consumeReturnIfAny(vi.fn());
    expect(flow.error).toBe(LINK_TEXTS.returnFailed);
    flow.dismiss();
    await flow.consumeReturnIfAny(vi.fn());
    expect(flow.error).toBeNull();
  });

  it('at start marks the flow and opens Groups only with the switch on, and always cleans the address', () => {
    for (const on of [true, false]) {
      const marks: string[] = [];
      const opened: boolean[] = [];
      const addresses: string[] = [];
      takeLinkReturn('https://app.example/?bnet=linked', on, { markReturn: (m) => marks.push(m) }, () => opened.push(true), (a) => addresses.push(a));
      expect({ marks, opened: opened.length, addresses }).toEqual({ marks: on ? ['linked'] : [], opened: on ? 1 : 0, addresses: ['/'] });
    }
    const untouched: string[] = [];
    takeLinkReturn('https://app.example/?bnet=other', true, { markReturn: () => {} }, () => {}, (a) => untouched.push(a));
    expect(untouched).toEqual([]);
  });

  it.each(['https://app.example/?bnet=maybe', 'https://app.example/', 'not a url'])('ignores %s', (href) => {
    expect(readLinkReturn(href)).toBeNull();
  });

  it('"linked" loads the account', async () => {
    const { client } = fakeClient({ ok: true, value: { linked: true, slotsLeft: 2, candidates: [cand('a', false)] } });
    const flow = flowOf(client);
    flow.markReturn('linked');
    await flow.consumeReturnIfAny(vi.fn());
    expect(client.account).toHaveBeenCalledTimes(1);
  });
});

describe('toggleChoice', () => {
  it('takes new choices only below the limit and always unchooses', () => {
    let chosen = toggleChoice(new Set(), 'a', 2);
    chosen = toggleChoice(chosen, 'b', 2);
    expect([...toggleChoice(chosen, 'c', 2)]).toEqual(['a', 'b']);
    expect([...toggleChoice(chosen, 'a', 2)]).toEqual(['b']);
  });
});
