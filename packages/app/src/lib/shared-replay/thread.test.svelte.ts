// The discussion state against the fake service over loopback, with the page's visibility and the
// poll timer in the test's hands.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFakeService, type FakeService } from '../../../e2e/fake-service';
import { handles, seedComment, seedShare } from '../../../e2e/fake-service/comments';
import { COMMENTS_MAX, CommentsClient } from '../online/comments';
import { manyComments } from '../../../e2e/fake-service/hostile';
import { POLL_MS, ThreadState, type VisibilityPort } from './thread.svelte';

let fake: FakeService;
beforeAll(async () => {
  fake = await startFakeService();
});
afterAll(() => fake.close());

let code: string;
beforeEach(() => {
  fake.state.clear();
  fake.clearOverrides();
  fake.recorded.length = 0;
  code = seedShare(fake, { owner: 'owner', logGz: new Uint8Array([1]) });
  handles(fake).set('owner', 'Owner');
  handles(fake).set('other', 'Other');
});

class Page implements VisibilityPort {
  shown = true;
  listeners = new Set<() => void>();
  visible() {
    return this.shown;
  }
  onChange(l: () => void) {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }
  set(shown: boolean) {
    this.shown = shown;
    for (const l of this.listeners) l();
  }
}

function world(sub: string) {
  const token = fake.tokens.issue({ sub }, fake.clientId, false).access_token as string;
  const client = new CommentsClient({ apiBase: fake.url, session: { configured: true, getAccessToken: async () => token } });
  const page = new Page();
  const ticks: Array<() => void> = [];
  let cleared = 0;
  const thread = new ThreadState({
    client,
    viewerSub: () => sub,
    visibility: page,
    setInterval: (fn, ms) => {
      expect(ms).toBe(POLL_MS);
      ticks.push(fn);
      return ticks.length;
    },
    clearInterval: () => cleared++,
  });
  return { thread, page, tick: () => ticks.forEach((t) => t()), cleared: () => cleared };
}

const gets = () => fake.requests(`/api/shares/${code}/comments`, 'GET');
const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((ok) => setTimeout(ok, 5));
};

describe('loading and polling', () => {
  it('loads list and profile, then a 304 poll keeps the very same list', async () => {
    seedComment(fake, code, { body: 'hi', authorSub: 'other' });
    const { thread } = world('owner');
    await thread.open(code);
    expect(thread.load).toBe('ready');
    expect(thread.ownHandle).toBe('Owner');
    const list = thread.comments;
    await thread.poll();
    expect(gets().at(-1)!.headers['if-none-match']).toBe(thread.tag);
    expect(thread.comments).toBe(list);
    seedComment(fake, code, { body: 'more', authorSub: 'other' });
    await thread.poll();
    expect(thread.comments.map((c) => c.body)).toEqual(['hi', 'more']);
  });

  it('polls nothing while hidden and once at once when shown again; stopping ends both', async () => {
    const { thread, page, tick, cleared } = world('owner');
    await thread.open(code);
    const stop = thread.start();
    page.set(false);
    tick();
    tick();
    await settle();
    expect(gets()).toHaveLength(1);
    page.set(true);
    await settle();
    expect(gets()).toHaveLength(2);
    tick();
    await settle();
    expect(gets()).toHaveLength(3);
    stop();
    expect(cleared()).toBe(1);
    expect(page.listeners.size).toBe(0);
  });

  it.each([
    ['a thread answered 500', { status: 500 }, 'thread 500'],
    ['a thread needing sign-in', { status: 401 }, 'sign in required'],
  ])('shows %s as the error state and never polls it', async (_n, answer, text) => {
    fake.override({ method: 'GET', path: '/api/shares/:code/comments', ...answer, times: 1 });
    const { thread } = world('owner');
    await thread.open(code);
    expect([thread.load, thread.error]).toEqual(['error', text]);
    await thread.poll();
    expect(gets()).toHaveLength(1);
  });

  it('keeps the list when a poll fails', async () => {
    seedComment(fake, code, { body: 'kept', authorSub: 'other' });
    const { thread } = world('owner');
    await thread.open(code);
    fake.override({ method: 'GET', path: '/api/shares/:code/comments', status: 500, times: 1 });
    await thread.poll();
    expect([thread.load, thread.comments.map((c) => c.body)]).toEqual(['ready', ['kept']]);
  });
});

describe('a service that never answers 304', () => {
  it('polls less and less often while its full answers change nothing, and starts over once one does', async () => {
    fake.override({ method: 'GET', path: '/api/shares/:code/comments', body: manyComments(3) });
    const { thread, tick } = world('owner');
    await thread.open(code);
    const first = thread.comments;
    thread.start();
    const polledAt: number[] = [];
    for (let t = 1; t <= 40; t++) {
      const before = gets().length;
      tick();
      await settle();
      if (gets().length > before) polledAt.push(t);
      if (t === 30) {
        fake.clearOverrides();
        fake.override({ method: 'GET', path: '/api/shares/:code/comments', body: manyComments(4) });
      }
    }
    // Waits of 1, 2, 4, 8, then at most 10 ticks (a minute); the change found at 35 starts the waits over.
    expect(polledAt).toEqual([1, 3, 7, 15, 25, 35, 36, 38]);
    // An unchanged answer kept the very list on screen.
    expect(thread.comments.length).toBe(4);
    expect(first.length).toBe(3);
  });

  it('keeps the same list object through unchanged full answers', async () => {
    fake.override({ method: 'GET', path: '/api/shares/:code/comments', body: manyComments(3) });
    const { thread } = world('owner');
    await thread.open(code);
    const list = thread.comments;
    await thread.poll();
    expect(thread.comments).toBe(list);
  });

  it('offers Try again after a load lost to a stall, and loads on it', async () => {
    const token = fake.tokens.issue({ sub: 'owner' }, fake.clientId, false).access_token as string;
    const client = new CommentsClient({ apiBase: fake.url, session: { configured: true, getAccessToken: async () => token }, timing: { stallMs: 400 } });
    fake.override({ method: 'GET', path: '/api/shares/:code/comments', stallAfter: 2, body: manyComments(2), times: 1 });
    const thread = new ThreadState({ client, viewerSub: () => 'owner' });
    await thread.open(code);
    expect([thread.load, thread.canRetry]).toEqual(['error', true]);
    expect(thread.error).toMatch(/stalled/);
    await thread.open(code);
    expect([thread.load, thread.canRetry]).toEqual(['ready', false]);
  });

  it('says how many older comments a thread past the bound left out', async () => {
    fake.override({ method: 'GET', path: '/api/shares/:code/comments', body: manyComments(COMMENTS_MAX + 5) });
    const { thread } = world('owner');
    await thread.open(code);
    expect([thread.comments.length, thread.earlier, thread.rows.length]).toEqual([COMMENTS_MAX, 5, COMMENTS_MAX]);
  });
});

describe('posting', () => {
  it('asks a newcomer for a display name and re-posts after Save without a second click', async () => {
    const { thread } = world('newcomer');
    await thread.open(code);
    thread.draft = 'first! ';
    thread.addMoment(65_400.6);
    expect([thread.draft, thread.pinnedMs]).toEqual(['first! @1:05 ', 65_401]);
    await thread.post();
    expect(thread.handleNeeded).toBe(true);
    expect(thread.draft).toBe('first! @1:05 ');
    thread.handleInput = '  Newbie ';
    await thread.saveHandle();
    expect(thread.handleNeeded).toBe(false);
    expect(thread.ownHandle).toBe('Newbie');
    expect(thread.comments).toMatchObject([{ body: 'first! @1:05', atMs: 65_401, authorHandle: 'Newbie' }]);
    expect([thread.draft, thread.pinnedMs, thread.tag]).toEqual(['', null, null]);
    expect(fake.requests(`/api/shares/${code}/comments`, 'POST')).toHaveLength(2);
  });

  it('sends a reply to a reply under the top-level comment', async () => {
    const top = seedComment(fake, code, { body: 'top', authorSub: 'other' });
    const reply = seedComment(fake, code, { body: 'r', authorSub: 'other', parentId: top.id });
    const { thread } = world('owner');
    await thread.open(code);
    thread.replyTo = thread.comments.find((c) => c.id === reply.id)!;
    thread.draft = 'me too';
    await thread.post();
    expect(thread.comments.at(-1)).toMatchObject({ body: 'me too', parentId: top.id });
    expect(thread.rows.map((r) => [r.comment.body, r.reply])).toEqual([['top', false], ['r', true], ['me too', true]]);
    expect(thread.replyTo).toBeNull();
  });

  it.each([
    ['a failed post', 'POST', '/api/shares/:code/comments', () => (t: ThreadState) => t.post()],
    ['a failed name save', 'PUT', '/api/me/profile', () => async (t: ThreadState) => {
      t.handleInput = 'Name';
      await t.saveHandle();
    }],
  ])('shows the text of %s under the compose area and keeps the draft until the next attempt', async (_n, method, path, act) => {
    const { thread } = world('owner');
    await thread.open(code);
    thread.draft = 'keep me';
    fake.override({ method, path, status: 500, body: { error: 'service busy' }, times: 1 });
    await act()(thread);
    expect([thread.composeError, thread.draft, thread.load]).toEqual(['service busy', 'keep me', 'ready']);
    await thread.post();
    expect([thread.composeError, thread.draft]).toEqual(['', '']);
  });

  it('ignores a blank draft and a second post while one runs', async () => {
    const { thread } = world('owner');
    await thread.open(code);
    thread.draft = '   ';
    await thread.post();
    thread.draft = 'once';
    await Promise.all([thread.post(), thread.post()]);
    expect(fake.requests(`/api/shares/${code}/comments`, 'POST')).toHaveLength(1);
  });
});

describe('actions on comments', () => {
  it('offers delete to the owner on every comment and to others only on their own', async () => {
    seedComment(fake, code, { body: 'o', authorSub: 'owner' });
    seedComment(fake, code, { body: 'x', authorSub: 'other' });
    for (const [sub, isOwner, want] of [
      ['owner', true, [true, true]],
      ['other', false, [false, true]],
      ['third', false, [false, false]],
    ] as const) {
      const { thread } = world(sub);
      thread.isOwner = isOwner;
      await thread.open(code);
      expect(thread.comments.map((c) => thread.canDelete(c))).toEqual(want);
    }
  });

  it('deletes, toggles reactions and locks, clearing the tag after each change', async () => {
    const a = seedComment(fake, code, { body: 'a', authorSub: 'other' });
    const { thread } = world('owner');
    thread.isOwner = true;
    await thread.open(code);
    thread.togglePalette(thread.comments[0]);
    await thread.react(thread.comments[0], '🔥');
    expect([thread.paletteFor, thread.comments[0].reactions, thread.tag]).toEqual([null, { '🔥': ['owner'] }, null]);
    expect(thread.count).toBe(1);
    await thread.remove(thread.comments[0]);
    expect(thread.comments[0]).toMatchObject({ id: a.id, body: '' });
    expect(thread.comments[0].deletedAt).toBeTypeOf('number');
    expect(thread.count).toBe(0);
    await thread.toggleLock();
    expect(thread.locked).toBe(true);
    fake.override({ method: 'PUT', path: '/api/shares/:code/discussion', status: 500, times: 1 });
    await thread.toggleLock();
    expect(thread.locked).toBe(true);
  });

  it('drops the answer of a code that was replaced meanwhile', async () => {
    const other = seedShare(fake, { owner: 'owner', logGz: new Uint8Array([1]) });
    seedComment(fake, other, { body: 'newer', authorSub: 'owner' });
    fake.override({ method: 'GET', path: `/api/shares/${code}/comments`, delayMs: 100, times: 1 });
    const { thread } = world('owner');
    const slow = thread.open(code);
    await thread.open(other);
    await slow;
    expect([thread.code, thread.comments.map((c) => c.body)]).toEqual([other, ['newer']]);
  });
});
