// Fake routes of run statistics, bug reports, verified credit, cloud backup and sharing. Uploaded blobs
// are kept and served back in both descriptor styles: "direct" paths under /api/ that need the bearer,
// and absolute presigned-style URLs that must come without an Authorization header.
import { randomBytes } from 'node:crypto';
import { FakeService, type FakeAnswer, type FakeRequest } from './server';
import { discussionLocked } from './comments';

/** Switches a test sets with `fake.state.set(key, value)` or the side door's `seed`. */
export const RUN_SWITCHES = {
  /** Transfer style of new descriptors: "direct" (default) or "presigned". */
  uploadMode: 'runs.uploadMode',
  /** The comparison answered to run statistics. */
  comparison: 'runs.comparison',
  /** Share codes answered 401 without a valid bearer. */
  needsAuth: 'runs.needsAuth',
  /** Share codes answered 404. */
  revoked: 'runs.revoked',
  /** Share codes whose report download fails. */
  reportFails: 'runs.reportFails',
} as const;

/** A comparison in the shape the Overview reads. */
export const CANNED_COMPARISON = {
  sampleSize: 12,
  dungeon: 'Compared Dungeon',
  keyLevel: 10,
  duration: { you: 1_500_000, median: 1_620_000, betterThanPct: 62 },
  raidDps: { you: 1_250_000, median: 1_100_000, betterThanPct: 71 },
  deaths: { you: 3, median: 4 },
};

interface StoredRun {
  owner: string;
  meta: unknown;
  blobs: Partial<Record<'report' | 'log', string>>;
}

interface StoredShare {
  code: string;
  hash: string;
  owner: string;
  meta: unknown;
  anonymized: boolean;
  discussion: boolean;
  createdAt: number;
  log: string;
  report?: string;
}

interface Blob {
  bytes: Buffer | null;
  owner: string;
  /** Signature of the presigned URL. */
  sig: string;
}

function listOf(fake: FakeService, key: string): string[] {
  const v = fake.state.get(key);
  return Array.isArray(v) ? (v as string[]) : [];
}

function table<T>(fake: FakeService, key: string): Map<string, T> {
  let m = fake.state.get(key) as Map<string, T> | undefined;
  if (!(m instanceof Map)) fake.state.set(key, (m = new Map<string, T>()));
  return m;
}

export const blobs = (fake: FakeService) => table<Blob>(fake, 'runs.blobs');
export const storedRuns = (fake: FakeService) => table<StoredRun>(fake, 'runs.runs');
export const shares = (fake: FakeService) => table<StoredShare>(fake, 'runs.shares');
/** Bodies of every run-statistics post and bug report, parsed. */
export const runStatsBodies = (fake: FakeService) => listOfBodies(fake, 'runs.statsBodies');
export const bugReportBodies = (fake: FakeService) => listOfBodies(fake, 'runs.bugBodies');

function listOfBodies(fake: FakeService, key: string): unknown[] {
  let v = fake.state.get(key) as unknown[] | undefined;
  if (!Array.isArray(v)) fake.state.set(key, (v = []));
  return v;
}

/** A new blob slot and its URL in the current style. */
function newBlob(fake: FakeService, owner: string): { key: string; url: string; mode: string } {
  const key = randomBytes(9).toString('hex');
  const sig = randomBytes(9).toString('hex');
  blobs(fake).set(key, { bytes: null, owner, sig });
  const mode = fake.state.get(RUN_SWITCHES.uploadMode) === 'presigned' ? 'presigned' : 'direct';
  const url = mode === 'direct' ? `/api/blobs/${key}` : `${fake.url}/signed/${key}?sig=${sig}`;
  return { key, url, mode };
}

function blobRoutes(fake: FakeService): void {
  const direct = (req: FakeRequest, put: boolean): FakeAnswer => {
    const user = fake.userOf(req);
    const blob = blobs(fake).get(req.params.key);
    if (!user) return FakeService.unauthorized;
    if (!blob || blob.owner !== user.sub) return { status: 404 };
    if (put) {
      blob.bytes = req.body;
      return { status: 200 };
    }
    return blob.bytes ? { body: blob.bytes, headers: { 'Content-Type': 'application/gzip' } } : { status: 404 };
  };
  fake.route('PUT', '/api/blobs/:key', (req) => direct(req, true));
  fake.route('GET', '/api/blobs/:key', (req) => direct(req, false));

  const signed = (req: FakeRequest, put: boolean): FakeAnswer => {
    // A presigned URL carries its own authority: a bearer sent here is a leak.
    if (req.headers['authorization']) return { status: 400, body: 'Authorization header sent to a presigned URL' };
    const blob = blobs(fake).get(req.params.key);
    if (!blob || req.query.get('sig') !== blob.sig) return { status: 403 };
    if (put) {
      blob.bytes = req.body;
      return { status: 200 };
    }
    return blob.bytes ? { body: blob.bytes, headers: { 'Content-Type': 'application/gzip' } } : { status: 404 };
  };
  fake.route('PUT', '/signed/:key', (req) => signed(req, true));
  fake.route('GET', '/signed/:key', (req) => signed(req, false));
}

export function runRoutes(fake: FakeService): void {
  blobRoutes(fake);

  fake.route('POST', '/api/run-stats', (req) => {
    runStatsBodies(fake).push(req.json());
    return { body: { ok: true, comparison: fake.state.get(RUN_SWITCHES.comparison) ?? CANNED_COMPARISON } };
  });

  fake.route('POST', '/api/bug-reports', (req) => {
    const body = req.json() as { attachments?: unknown[] } | undefined;
    bugReportBodies(fake).push(body);
    const n = Array.isArray(body?.attachments) ? body.attachments.length : 0;
    return { body: { id: `bug-${bugReportBodies(fake).length}`, attachments: n, rejected: 0 } };
  });

  fake.route('POST', '/api/verify/runs/:hash', (req) => {
    const user = fake.userOf(req);
    if (!user) return FakeService.unauthorized;
    const blob = newBlob(fake, user.sub);
    const credit = table<Array<{ hash: string; clean: boolean; blob: string }>>(fake, 'runs.credit');
    const list = credit.get(user.sub) ?? [];
    list.push({ hash: req.params.hash, clean: true, blob: blob.key });
    credit.set(user.sub, list);
    return { body: { upload: { mode: blob.mode, log: blob.url } } };
  });

  fake.route('GET', '/api/verify/me', (req) => {
    const user = fake.userOf(req);
    if (!user) return FakeService.unauthorized;
    const list = table<Array<{ hash: string; clean: boolean }>>(fake, 'runs.credit').get(user.sub) ?? [];
    return { body: { credit: list.map(({ hash, clean }) => ({ runHash: hash, clean })) } };
  });

  fake.route('POST', '/api/runs/:hash', (req) => {
    const user = fake.userOf(req);
    if (!user) return FakeService.unauthorized;
    const body = req.json() as { meta?: unknown } | undefined;
    if (!body || typeof body !== 'object' || !body.meta) return { status: 400, body: { error: 'meta missing' } };
    const report = newBlob(fake, user.sub);
    const log = newBlob(fake, user.sub);
    storedRuns(fake).set(req.params.hash, { owner: user.sub, meta: body.meta, blobs: { report: report.key, log: log.key } });
    return { body: { upload: { mode: report.mode, report: report.url, log: log.url }, pruned: [] } };
  });

  fake.route('POST', '/api/runs/:hash/share', (req) => {
    const user = fake.userOf(req);
    if (!user) return FakeService.unauthorized;
    const body = req.json() as { meta?: unknown; anonymize?: boolean; discussion?: boolean } | undefined;
    if (!body || typeof body !== 'object') return { status: 400 };
    const code = `${randomBytes(6).toString('base64url')}_-x`;
    const base = { code, hash: req.params.hash, owner: user.sub, meta: body.meta, createdAt: Date.now() };
    if (body.anonymize) {
      const log = newBlob(fake, user.sub);
      shares(fake).set(code, { ...base, anonymized: true, discussion: body.discussion !== false, log: log.key });
      return { body: { code, upload: { mode: log.mode, log: log.url } } };
    }
    const run = storedRuns(fake).get(req.params.hash);
    if (!run || run.owner !== user.sub || !run.blobs.log) return { status: 409, body: { error: 'back the run up first' } };
    shares(fake).set(code, { ...base, anonymized: false, discussion: false, log: run.blobs.log, report: run.blobs.report });
    return { body: { code } };
  });

  fake.route('GET', '/api/shares/:code', (req) => {
    const code = req.params.code;
    const share = shares(fake).get(code);
    if (!share || listOf(fake, RUN_SWITCHES.revoked).includes(code)) return { status: 404 };
    const user = fake.userOf(req);
    if (listOf(fake, RUN_SWITCHES.needsAuth).includes(code) && !user) return FakeService.unauthorized;
    // Downloads are handed out as the viewer may fetch them: presigned URLs for anyone, direct only to the owner.
    const url = (key: string) => {
      const blob = blobs(fake).get(key)!;
      const presigned = fake.state.get(RUN_SWITCHES.uploadMode) === 'presigned' || user?.sub !== share.owner;
      return presigned ? `${fake.url}/signed/${key}?sig=${blob.sig}` : `/api/blobs/${key}`;
    };
    const presigned = fake.state.get(RUN_SWITCHES.uploadMode) === 'presigned' || user?.sub !== share.owner;
    const download: Record<string, string> = { mode: presigned ? 'presigned' : 'direct', log: url(share.log) };
    if (share.report) {
      download.report = listOf(fake, RUN_SWITCHES.reportFails).includes(code) ? `${fake.url}/signed/missing?sig=none` : url(share.report);
    }
    return {
      body: {
        meta: share.meta,
        createdAt: share.createdAt,
        visibility: 'link',
        discussion: share.discussion,
        anonymized: share.anonymized,
        locked: discussionLocked(fake, code),
        viewerIsOwner: user?.sub === share.owner,
        download,
      },
    };
  });
}
