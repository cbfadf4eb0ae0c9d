// The comments client against the fake service over loopback.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFakeService, type FakeService } from '../../../e2e/fake-service';
import { handles, seedComment, seedShare } from '../../../e2e/fake-service/comments';
import { GATE_TEXT, SIGNED_OUT, type TokenSource } from './conventions';
import { hostileComments, manyComments } from '../../../e2e/fake-service/hostile';
import { COMMENTS_MAX, CommentsClient, toComment } from './comments';

let fake: FakeService;
beforeAll(async () => {
  fake = await startFakeService();
});
afterAll(() => fake.close());

let code: string;
const tokenOf = (sub: string) => fake.tokens.issue({ sub }, fake.clientId, false).access_token as string;
const as = (sub: string | null, apiBase?: string) => {
  const token = sub ? tokenOf(sub) : null;
  const session: TokenSource = { configured: true, getAccessToken: async () => token };
  return new CommentsClient({ apiBase: apiBase ?? fake.url + '/', session });
};

beforeEach(() => {
  fake.state.clear();
  fake.clearOverrides();
  fake.recorded.length = 0;
  code = seedShare(fake, { owner: 'owner', logGz: new Uint8Array([1]) });
  handles(fake).set('owner', 'Owner');
});

describe('fetchComments', () => {
  it('answers the list with its tag, then 304 as "same" until the thread changes', async () => {
    seedComment(fake, code, { body: 'first', authorSub: 'owner' });
    const c = as('viewer');
    const first = await c.fetchComments(code);
    expect(first.status).toBe('ok');
    if (first.status !== 'ok') return;
    expect(first.comments.map((x) => x.body)).toEqual(['first']);
    expect(first.tag).toBeTruthy();
    expect(await c.fetchComments(code, first.tag)).toEqual({ status: 'same' });
    expect(fake.requests(`/api/shares/${code}/comments`, 'GET')[1].headers['if-none-match']).toBe(first.tag);
    seedComment(fake, code, { body: 'second', authorSub: 'owner' });
    const again = await c.fetchComments(code, first.tag);
    expect(again.status === 'ok' && again.comments.length).toBe(2);
  });

  it.each([
    ['no bearer from the fake', () => new CommentsClient({ apiBase: fake.url, session: { configured: true, getAccessToken: async () => 'bogus' } }), { status: 'error', error: 'sign in required', needsAuth: true }],
    ['no share', null, { status: 'error', error: 'thread 404' }],
    ['no backend', () => as('viewer', ''), { status: 'error', error: GATE_TEXT.noBackend }],
    ['signed out', () => as(null), { status: 'error', error: SIGNED_OUT }],
  ] as const)('fails with a clear text: %s', async (_name, make, want) => {
    const c = make ? make() : as('viewer');
    expect(await c.fetchComments(make ? code : 'missing')).toEqual(want);
  });

  it('turns a dropped connection into an error, never a throw', async () => {
    fake.override({ method: 'GET', path: '/api/shares/:code/comments', drop: true, times: 1 });
    const r = await as('viewer').fetchComments(code);
    expect(r.status).toBe('error');
  });
});

describe('a hostile thread', () => {
  it('leaves out each comment of the wrong shape, a body nested past any stack among them, and keeps the good one', async () => {
    fake.override({ method: 'GET', path: '/api/shares/:code/comments', body: hostileComments(), times: 1 });
    const r = await as('viewer').fetchComments(code);
    expect(r.status === 'ok' && r.comments.map((c) => [c.id, c.body])).toEqual([
      ['c1', 'comment 1'],
      ['c7', 'comment 7'],
    ]);
    // The one with wrong optional fields stays, without them.
    const c7 = r.status === 'ok' ? r.comments[1]! : null;
    expect(c7).toEqual({ id: 'c7', body: 'comment 7', authorSub: 'u0', authorHandle: '', createdAt: Date.UTC(2026, 0, 1) + 7000, reactions: { '👍': ['u1'] } });
  });

  it.each([
    ['a number id becomes its text', { id: 42 }, { id: '42' }, null],
    ['a long body is cut', { body: 'x'.repeat(20_000) }, { body: 'x'.repeat(9_999) + '…' }, null],
    ['a long handle is cut', { authorHandle: 'h'.repeat(100) }, { authorHandle: 'h'.repeat(63) + '…' }, null],
    ['a moment past a day is dropped', { atMs: 1e12 }, {}, 'atMs'],
    ['a deleted comment without a body reads empty', { body: null, deletedAt: Date.UTC(2026, 0, 2) }, { body: '', deletedAt: Date.UTC(2026, 0, 2) }, null],
    ['a deletion time of the wrong type is dropped', { deletedAt: true }, {}, 'deletedAt'],
  ])('%s', (_n, change, want, absent) => {
    const base = { id: 'c1', body: 'b', authorSub: 's', authorHandle: 'H', createdAt: Date.UTC(2026, 0, 1), reactions: {} };
    const c = toComment({ ...base, ...change });
    expect(c).toMatchObject(want);
    if (absent) expect(c).not.toHaveProperty(absent);
  });

  it('keeps the newest 2,000 of 20,000 comments and says how many came before', async () => {
    fake.override({ method: 'GET', path: '/api/shares/:code/comments', body: manyComments(20_000), headers: { ETag: 'x'.repeat(5000) }, times: 1 });
    const r = await as('viewer').fetchComments(code);
    if (r.status !== 'ok') throw new Error(r.status);
    expect([r.comments.length, r.comments[0]!.id, r.comments.at(-1)!.id, r.earlier]).toEqual([COMMENTS_MAX, 'c18000', 'c19999', 18_000]);
    // A tag too long to send back with every poll is not kept.
    expect(r.tag).toBeNull();
  });

  it('a comment or share id that would name another path is refused before any request', async () => {
    const c = as('owner');
    for (const r of [
      await c.deleteComment(code, '..'),
      await c.reactToComment(code, '.', '🔥'),
      await c.reportComment(code, 'a/b'),
      await c.deleteComment('..', 'c1'),
      await c.setDiscussionLocked('', true),
    ])
      expect(r).toMatchObject({ ok: false, error: expect.stringMatching(/^invalid (comment id|share code)$/) });
    expect(await c.fetchComments('..')).toEqual({ status: 'error', error: 'invalid share code' });
    expect(fake.recorded).toEqual([]);
  });

  it('a thread answer that stalls is a failure a retry may mend', async () => {
    fake.override({ method: 'GET', path: '/api/shares/:code/comments', stallAfter: 3, body: manyComments(50), times: 1 });
    const token = fake.tokens.issue({ sub: 'viewer' }, fake.clientId, false).access_token as string;
    const c = new CommentsClient({ apiBase: fake.url, session: { configured: true, getAccessToken: async () => token }, timing: { stallMs: 400 } });
    expect(await c.fetchComments(code)).toMatchObject({ status: 'error', error: expect.stringMatching(/stalled/), retry: true });
    expect(await c.fetchComments(code)).toMatchObject({ status: 'ok' });
  });
});

describe('the request routine of the other operations', () => {
  it('asks for a display name with 409 needsHandle until one is saved, then posts', async () => {
    const c = as('newcomer');
    expect(await c.fetchProfile()).toEqual({ ok: true, value: { handle: '' } });
    const refused = await c.postComment(code, 'hello @1:05', 65_000);
    expect(refused).toMatchObject({ ok: false, needsHandle: true });
    expect(await c.saveProfileHandle('Newbie')).toEqual({ ok: true, value: { handle: 'Newbie' } });
    const posted = await c.postComment(code, 'hello @1:05', 65_000);
    expect(posted).toMatchObject({ ok: true, value: { body: 'hello @1:05', atMs: 65_000, authorSub: 'newcomer', authorHandle: 'Newbie' } });
    expect(JSON.parse(fake.requests(`/api/shares/${code}/comments`, 'POST')[1].body)).toEqual({ body: 'hello @1:05', atMs: 65_000 });
  });

  it('sends a reply with its parent and toggles a reaction', async () => {
    const top = seedComment(fake, code, { body: 'top', authorSub: 'owner' });
    const c = as('owner');
    const reply = await c.postComment(code, 'answer', null, top.id);
    expect(reply).toMatchObject({ ok: true, value: { parentId: top.id } });
    expect((await c.reactToComment(code, top.id, '🔥')).ok && top.reactions['🔥']).toEqual(['owner']);
    const off = await c.reactToComment(code, top.id, '🔥');
    expect(off.ok && off.value.reactions).toEqual({});
  });

  it('deletes (owner or author only), reports and locks', async () => {
    const mine = seedComment(fake, code, { body: 'mine', authorSub: 'viewer' });
    const theirs = seedComment(fake, code, { body: 'theirs', authorSub: 'other' });
    const viewer = as('viewer');
    expect(await viewer.deleteComment(code, mine.id)).toEqual({ ok: true, value: null });
    expect(await viewer.deleteComment(code, theirs.id)).toEqual({ ok: false, error: 'not yours to delete' });
    expect(await viewer.reportComment(code, theirs.id)).toEqual({ ok: true, value: null });
    expect((await viewer.setDiscussionLocked(code, true)).ok).toBe(false);
    const owner = as('owner');
    expect(await owner.deleteComment(code, theirs.id)).toEqual({ ok: true, value: null });
    expect(await owner.setDiscussionLocked(code, true)).toEqual({ ok: true, value: { locked: true } });
    expect((await owner.postComment(code, 'late')).ok).toBe(false);
    expect(await owner.setDiscussionLocked(code, false)).toEqual({ ok: true, value: { locked: false } });
  });

  it.each([
    ['the body\'s error', { status: 403, body: { error: 'banned' } }, { ok: false, error: 'banned' }],
    ['method, path and status', { status: 500, body: 'oops' }, { ok: false, error: 'PUT /api/me/profile → 500' }],
    ['409 without a text', { status: 409, body: {} }, { ok: false, error: 'conflict', needsHandle: false }],
    ['an answer that is not JSON', { status: 200, body: '<html>' }, { ok: false, error: 'PUT /api/me/profile: the answer is not JSON' }],
  ] as const)('a failure carries %s', async (_name, answer, want) => {
    fake.override({ method: 'PUT', path: '/api/me/profile', ...answer, times: 1 });
    expect(await as('viewer').saveProfileHandle('x')).toEqual(want);
  });

  it('sends nothing without a backend and fails signed out', async () => {
    expect(await as('viewer', '').postComment(code, 'x')).toEqual({ ok: false, error: GATE_TEXT.noBackend });
    expect(await as(null).fetchProfile()).toEqual({ ok: false, error: SIGNED_OUT });
    expect(fake.recorded).toEqual([]);
  });
});
