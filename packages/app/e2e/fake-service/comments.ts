// Fake routes of the discussion under a shared run and of the viewer's profile. Each thread has a
// version that makes its ETag; a post without a saved display name is answered 409 {needsHandle}.
import { randomBytes } from 'node:crypto';
import { FakeService, type FakeAnswer, type FakeRequest } from './server';
import { RUN_SWITCHES, blobs, shares } from './runs';

interface StoredComment {
  id: string;
  body: string;
  authorSub: string;
  authorHandle: string;
  createdAt: number;
  atMs?: number;
  parentId?: string;
  deletedAt?: number;
  reactions: Record<string, string[]>;
}

interface Thread {
  version: number;
  locked: boolean;
  comments: StoredComment[];
  reports: string[];
}

function table<T>(fake: FakeService, key: string): Map<string, T> {
  let m = fake.state.get(key) as Map<string, T> | undefined;
  if (!(m instanceof Map)) fake.state.set(key, (m = new Map<string, T>()));
  return m;
}

/** Display names by user sub. */
export const handles = (fake: FakeService) => table<string>(fake, 'comments.handles');
const threads = (fake: FakeService) => table<Thread>(fake, 'comments.threads');

export function threadOf(fake: FakeService, code: string): Thread {
  let t = threads(fake).get(code);
  if (!t) threads(fake).set(code, (t = { version: 1, locked: false, comments: [], reports: [] }));
  return t;
}

/** Adds a comment as another user would (tests seed threads this way). */
export function seedComment(fake: FakeService, code: string, c: Partial<StoredComment> & { body: string; authorSub: string }): StoredComment {
  const t = threadOf(fake, code);
  const stored: StoredComment = {
    id: c.id ?? randomBytes(6).toString('hex'),
    authorHandle: c.authorHandle ?? handles(fake).get(c.authorSub) ?? c.authorSub,
    createdAt: c.createdAt ?? Date.now(),
    reactions: c.reactions ?? {},
    ...c,
  };
  t.comments.push(stored);
  t.version++;
  return stored;
}

export interface ShareSeed {
  owner: string;
  logGz: Uint8Array;
  meta?: unknown;
  /** Comments are open to the share (default true). */
  discussion?: boolean;
  /** Answered 401 to a viewer without a bearer. */
  signIn?: boolean;
  /** The discussion starts closed. */
  locked?: boolean;
  anonymized?: boolean;
  code?: string;
}

/** Seeds a share of a gzip log owned by `owner`, served back through presigned-style URLs. */
export function seedShare(fake: FakeService, o: ShareSeed): string {
  const code = o.code ?? `${randomBytes(6).toString('base64url')}_-s`;
  const key = randomBytes(9).toString('hex');
  blobs(fake).set(key, { bytes: Buffer.from(o.logGz), owner: o.owner, sig: randomBytes(9).toString('hex') });
  shares(fake).set(code, {
    code,
    hash: randomBytes(8).toString('hex'),
    owner: o.owner,
    meta: o.meta ?? {},
    anonymized: o.anonymized === true,
    discussion: o.discussion !== false,
    createdAt: Date.now(),
    log: key,
  });
  if (o.signIn) fake.state.set(RUN_SWITCHES.needsAuth, [...listed(fake, RUN_SWITCHES.needsAuth), code]);
  if (o.locked) threadOf(fake, code).locked = true;
  return code;
}

function listed(fake: FakeService, key: string): string[] {
  const v = fake.state.get(key);
  return Array.isArray(v) ? (v as string[]) : [];
}

/** Whether the share's discussion is closed (the share answer carries it as `locked`). */
export function discussionLocked(fake: FakeService, code: string): boolean {
  return threads(fake).get(code)?.locked === true;
}

const etag = (t: Thread) => `"v${t.version}"`;

export function commentRoutes(fake: FakeService): void {
  // POST /__test/share {owner, logGzBase64, discussion?, signIn?, locked?, anonymized?, meta?} → {code}
  fake.sideDoorOp('POST share', (input) => {
    const { owner, logGzBase64 } = input;
    if (typeof owner !== 'string' || !owner || typeof logGzBase64 !== 'string') {
      return { status: 400, body: { error: 'owner and logGzBase64 are needed' } };
    }
    const flag = (k: string) => (input[k] === undefined ? undefined : input[k] === true);
    const code = seedShare(fake, {
      owner,
      logGz: Buffer.from(logGzBase64, 'base64'),
      meta: input.meta,
      discussion: flag('discussion'),
      signIn: flag('signIn'),
      locked: flag('locked'),
      anonymized: flag('anonymized'),
    });
    return { body: { code } };
  });

  /** The user and thread of a request, or the answer that refuses it. */
  const open = (req: FakeRequest): { sub: string; t: Thread; owner: boolean } | FakeAnswer => {
    const user = fake.userOf(req);
    if (!user) return FakeService.unauthorized;
    const share = shares(fake).get(req.params.code);
    if (!share || !share.discussion) return { status: 404, body: { error: 'no such discussion' } };
    return { sub: user.sub, t: threadOf(fake, req.params.code), owner: share.owner === user.sub };
  };
  const refused = (v: ReturnType<typeof open>): v is FakeAnswer => !('t' in v);

  fake.route('GET', '/api/shares/:code/comments', (req) => {
    const o = open(req);
    if (refused(o)) return o;
    if (req.headers['if-none-match'] === etag(o.t)) return { status: 304, headers: { ETag: etag(o.t) } };
    return { body: { comments: o.t.comments }, headers: { ETag: etag(o.t) } };
  });

  fake.route('POST', '/api/shares/:code/comments', (req) => {
    const o = open(req);
    if (refused(o)) return o;
    if (o.t.locked) return { status: 403, body: { error: 'discussion is closed' } };
    const handle = handles(fake).get(o.sub);
    if (!handle) return { status: 409, body: { error: 'pick a display name first', needsHandle: true } };
    const b = req.json() as { body?: unknown; atMs?: unknown; parentId?: unknown } | undefined;
    const text = typeof b?.body === 'string' ? b.body.trim() : '';
    if (!text) return { status: 400, body: { error: 'empty comment' } };
    if (b?.parentId !== undefined) {
      const parent = o.t.comments.find((c) => c.id === b.parentId);
      if (!parent || parent.parentId) return { status: 400, body: { error: 'replies attach to a top-level comment' } };
    }
    return {
      status: 201,
      body: seedComment(fake, req.params.code, {
        body: text,
        authorSub: o.sub,
        authorHandle: handle,
        ...(typeof b?.atMs === 'number' ? { atMs: b.atMs } : {}),
        ...(typeof b?.parentId === 'string' ? { parentId: b.parentId } : {}),
      }),
    };
  });

  const comment = (o: { t: Thread }, id: string) => o.t.comments.find((c) => c.id === id && !c.deletedAt);

  fake.route('POST', '/api/shares/:code/comments/:id/react', (req) => {
    const o = open(req);
    if (refused(o)) return o;
    const c = comment(o, req.params.id);
    if (!c) return { status: 404 };
    const emoji = (req.json() as { emoji?: unknown } | undefined)?.emoji;
    if (typeof emoji !== 'string' || !emoji) return { status: 400, body: { error: 'emoji missing' } };
    const subs = c.reactions[emoji] ?? [];
    c.reactions[emoji] = subs.includes(o.sub) ? subs.filter((s) => s !== o.sub) : [...subs, o.sub];
    if (c.reactions[emoji].length === 0) delete c.reactions[emoji];
    o.t.version++;
    return { body: c };
  });

  fake.route('DELETE', '/api/shares/:code/comments/:id', (req) => {
    const o = open(req);
    if (refused(o)) return o;
    const c = comment(o, req.params.id);
    if (!c) return { status: 404 };
    if (c.authorSub !== o.sub && !o.owner) return { status: 403, body: { error: 'not yours to delete' } };
    c.deletedAt = Date.now();
    c.body = '';
    o.t.version++;
    return { status: 204 };
  });

  fake.route('POST', '/api/shares/:code/comments/:id/report', (req) => {
    const o = open(req);
    if (refused(o)) return o;
    if (!comment(o, req.params.id)) return { status: 404 };
    o.t.reports.push(req.params.id);
    return { status: 204 };
  });

  fake.route('PUT', '/api/shares/:code/discussion', (req) => {
    const o = open(req);
    if (refused(o)) return o;
    if (!o.owner) return { status: 403, body: { error: 'only the owner can close the discussion' } };
    o.t.locked = (req.json() as { locked?: unknown } | undefined)?.locked === true;
    o.t.version++;
    return { body: { locked: o.t.locked } };
  });

  fake.route('GET', '/api/me/profile', (req) => {
    const user = fake.userOf(req);
    if (!user) return FakeService.unauthorized;
    return { body: { handle: handles(fake).get(user.sub) ?? '' } };
  });

  fake.route('PUT', '/api/me/profile', (req) => {
    const user = fake.userOf(req);
    if (!user) return FakeService.unauthorized;
    const h = (req.json() as { handle?: unknown } | undefined)?.handle;
    const handle = typeof h === 'string' ? h.trim() : '';
    if (!handle || handle.length > 24) return { status: 400, body: { error: 'a display name has 1 to 24 characters' } };
    handles(fake).set(user.sub, handle);
    return { body: { handle } };
  });
}
