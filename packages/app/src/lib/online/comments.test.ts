// The comments client against the fake service over loopback.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFakeService, type FakeService } from '../../../e2e/fake-service';
import { handles, seedComment, seedShare } from '../../../e2e/fake-service/comments';
import { GATE_TEXT, SIGNED_OUT, type TokenSource } from './conventions';
import { CommentsClient } from './comments';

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
