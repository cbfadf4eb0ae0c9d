import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { RUN_SWITCHES, blobs, shares, startFakeService, type FakeService } from '../../../e2e/fake-service';
import { gunzipBytes, gzipBytes, gzipPieces } from '../history/gzip';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { REAL_DIR, REAL_LOG_TIMEOUT_MS, realBytes, realLogs } from '../analysis/testing/real-text';
import type { HistoryMeta } from '../history/types';
import { GATE_TEXT, SIGNED_OUT, type TokenSource } from './conventions';
import { NEEDS_AUTH, NOT_IN_HISTORY, NO_ROSTER, REVOKED, SHARED_DOWNLOAD_MAX_BYTES, SHARED_TOO_LARGE, ShareClient, anonymizeLog, anonymizeLogPieces, type ShareHistory, type ShareMeta } from './share';
import { CREDIT_MAX, VerifiedCreditClient } from './verified-credit';

const enc = (s: string) => new TextEncoder().encode(s);
const dec = (b: Uint8Array) => new TextDecoder().decode(b);

const meta: ShareMeta = { contentType: 'mplus', durationMs: 1, deaths: 0, affixes: [], fileName: 'x.txt', startedAtMs: 5 } as unknown as HistoryMeta & { startedAtMs: number };

const LOG = [
  '5/1/2025 20:00:00.000-4  SPELL_DAMAGE,Player-1-0A,"Alpha-Realm",0x511,0x0,Creature-0-1-2-3-4-5,"Boss",0xa48,0x0,1,"Strike"',
  '5/1/2025 20:00:01.000-4  SPELL_HEAL,Player-1-0B,"Bravo-Realm",0x511,0x0,Pet-0-1-2-3-4-6,"Wolf",0x1111,0x0,2,"Mend"',
  '5/1/2025 20:00:02.000-4  SPELL_AURA_APPLIED,Player-1-0A,Alpha-Realm,0x511,0x0,Player-1-0C,"Charlie-Realm",0x511,0x0,3',
].join('\n');

describe('anonymizeLog', () => {
  it('replaces a quoted name after a player GUID with its alias, and nothing else', () => {
    const out = dec(anonymizeLog(enc(LOG), new Map([['Player-1-0A', 'Tank'], ['Player-1-0B', 'Healer']])));
    const lines = out.split('\n');
    expect(lines[0]).toContain('Player-1-0A,"Tank"');
    expect(lines[0]).toContain('Creature-0-1-2-3-4-5,"Boss"');
    expect(lines[1]).toContain('Player-1-0B,"Healer"');
    expect(lines[1]).toContain('Pet-0-1-2-3-4-6,"Wolf"');
    // An unquoted name is not a name field; a player outside the map still gets an alias.
    expect(lines[2]).toContain('Player-1-0A,Alpha-Realm,');
    expect(lines[2]).toContain('Player-1-0C,"Player 1"');
  });

  it('gives players outside the roster a stable "Player N", after any the roster numbered', () => {
    const log = [
      'X,Player-1-0D,"Delta-Realm",0x511,0x0,Player-1-0A,"Alpha-Realm"',
      'X,Player-1-0E,"Echo-Realm",0x511,0x0,Player-1-0D,"Delta-Realm"',
    ].join('\n');
    const out = dec(anonymizeLog(enc(log), new Map([['Player-1-0A', 'Player 1']])));
    expect(out).toBe(['X,Player-1-0D,"Player 2",0x511,0x0,Player-1-0A,"Player 1"', 'X,Player-1-0E,"Player 3",0x511,0x0,Player-1-0D,"Player 2"'].join('\n'));
    // Without a roster every player still gets one; a log without players comes back as it was.
    expect(dec(anonymizeLog(enc(log), new Map()))).toContain('Player-1-0A,"Player 2"');
    const none = enc('X,Creature-0-1,"Boss",1,"Strike"');
    expect(anonymizeLog(none, new Map())).toBe(none);
  });

  it('aliases a player\'s "Name-Realm" inside other quoted fields, and no other text', () => {
    const log = [
      'X,Player-1-0A,"Alpha-Realm",0x511,0x0,Pet-0-1,"Alpha-Realm\'s Wolf",0x1111,0x0,1,"Alpha"',
      'EMOTE,Creature-0-1,"Boss",0000000000000000,nil,"Alpha-Realm and Bravo-Realm, run!"',
      'X,Player-1-0B,"Bravo-Realm",0x511,0x0,Creature-0-1,"Alpha-Realm-Statue"',
    ].join('\n');
    const out = dec(anonymizeLog(enc(log), new Map([['Player-1-0A', 'Tank']])));
    expect(out.split('\n')).toEqual([
      'X,Player-1-0A,"Tank",0x511,0x0,Pet-0-1,"Tank\'s Wolf",0x1111,0x0,1,"Alpha"',
      'EMOTE,Creature-0-1,"Boss",0000000000000000,nil,"Tank and Player 1, run!"',
      'X,Player-1-0B,"Player 1",0x511,0x0,Creature-0-1,"Tank-Statue"',
    ]);
    expect(dec(Buffer.concat([...anonymizeLogPieces(enc(log), new Map([['Player-1-0A', 'Tank']]), 5)]))).toBe(out);
  });

  it('never pairs a quote across a cut line, so no line is swallowed', () => {
    const log = 'X,Player-1-0A,"Alpha-Re\nY,Player-1-0B,"Bravo-Realm",1,"x"\n';
    const out = dec(anonymizeLog(enc(log), new Map()));
    expect(out).toBe('X,Player-1-0A,"Alpha-Re\nY,Player-1-0B,"Player 1",1,"x"\n');
  });

  it.each([
    ['one byte', 1],
    ['cutting inside a name and an alias', 7],
    ['the log in two', Math.ceil(LOG.length / 2)],
    ['larger than the log', 1 << 20],
  ])('in pieces of %s gives the same bytes', (_, size) => {
    const aliases = new Map([['Player-1-0A', 'Tank'], ['Player-1-0B', 'A longer healer alias']]);
    const pieces = [...anonymizeLogPieces(enc(LOG), aliases, size)];
    expect(pieces.slice(0, -1).every((p) => p.length === size)).toBe(true);
    expect(dec(Buffer.concat(pieces))).toBe(dec(anonymizeLog(enc(LOG), aliases)));
  });

  it('in pieces, streamed through gzip, gives the same bytes back; an empty log gives an empty gzip', async () => {
    const aliases = new Map([['Player-1-0A', 'Tank']]);
    expect(dec(await gunzipBytes(await gzipPieces(anonymizeLogPieces(enc(LOG), aliases, 16))))).toBe(dec(anonymizeLog(enc(LOG), aliases)));
    expect((await gunzipBytes(await gzipPieces(anonymizeLogPieces(new Uint8Array(0), aliases)))).length).toBe(0);
  });
});

let fake: FakeService;
let token: string;
beforeAll(async () => {
  fake = await startFakeService();
});
afterAll(() => fake.close());
beforeEach(() => {
  fake.state.clear();
  fake.clearOverrides();
  fake.recorded.length = 0;
  token = fake.tokens.issue({ sub: 'owner-1' }, fake.clientId, false).access_token as string;
});

const signedIn = (t: () => string | null = () => token): TokenSource => ({ configured: true, getAccessToken: async () => t() });

function memoryHistory(runs: Record<string, { log: string; reportGz?: Uint8Array | null; roster?: unknown[] }>): ShareHistory {
  return {
    store: {
      loadRunLog: async (h) => (runs[h] ? gzipBytes(enc(runs[h].log)) : null),
      loadRunReportGz: async (h) => runs[h]?.reportGz ?? null,
      loadRunReport: async (h) => (runs[h]?.roster ? ({ roster: runs[h].roster } as never) : null),
    },
    gzipBytes,
    gzipPieces,
    gunzipBytes,
  };
}

const client = (history: ShareHistory | null, session: TokenSource | null = signedIn(), apiBase?: string) =>
  new ShareClient({ apiBase: apiBase ?? fake.url, session, history, publicSiteBase: 'https://site.example.test/' });

describe('sharing against the fake', () => {
  it.each(['direct', 'presigned'])('a plain share round-trips the log (%s transfers), with no bearer on presigned URLs', async (mode) => {
    fake.state.set(RUN_SWITCHES.uploadMode, mode);
    const c = client(memoryHistory({ h1: { log: LOG } }));
    const r = await c.shareRun('h1', meta);
    if (!r.ok) throw new Error(r.error);
    expect(r.value.url).toBe(`https://site.example.test/r/${r.value.code}`);
    // The report that was not in the history went up as gzip("{}").
    const share = shares(fake).get(r.value.code)!;
    expect(dec(await gunzipBytes(new Uint8Array(blobs(fake).get(share.report!)!.bytes!)))).toBe('{}');

    const back = await c.fetchSharedRun(r.value.code, mode === 'direct' ? token : null);
    if (!back.ok) throw new Error(back.error);
    expect(dec(await gunzipBytes(back.value.logGz))).toBe(LOG);
    expect(back.value.reportGz).not.toBeNull();
    expect(back.value).toMatchObject({ anonymized: false, locked: false, meta });

    const signed = fake.recorded.filter((q) => q.path.startsWith('/signed/'));
    expect(signed.length).toBe(mode === 'presigned' ? 4 : 0);
    expect(signed.filter((q) => 'authorization' in q.headers)).toEqual([]);
    const backup = fake.requests('/api/runs/h1', 'POST')[0];
    expect(JSON.parse(backup.body).meta).toMatchObject({ startedAtMs: 5, reportGzSize: expect.any(Number), logGzSize: expect.any(Number) });
  });

  it('an anonymized share uploads only the aliased log', async () => {
    const roster = [
      { guid: 'Player-1-0A', name: 'Alpha-Realm', role: 'tank' },
      { guid: 'Player-1-0B', name: 'Bravo-Realm', role: 'healer' },
      { guid: 'Player-1-0C', name: 'Charlie-Realm', role: 'dps' },
    ];
    const c = client(memoryHistory({ h2: { log: LOG, roster } }));
    const r = await c.shareRun('h2', meta, { anonymize: true });
    if (!r.ok) throw new Error(r.error);
    expect(fake.requests('/api/runs/h2', 'POST')).toEqual([]);
    expect(JSON.parse(fake.requests('/api/runs/h2/share', 'POST')[0].body)).toEqual({ meta, anonymize: true, discussion: true });
    const back = await c.fetchSharedRun(r.value.code, token);
    if (!back.ok) throw new Error(back.error);
    const text = dec(await gunzipBytes(back.value.logGz));
    for (const name of ['"Alpha-Realm"', '"Bravo-Realm"', '"Charlie-Realm"']) expect(text).not.toContain(name);
    expect(text.split('\n')).toHaveLength(3);
    expect(back.value.anonymized).toBe(true);
  });

  it.each([
    ['a share answered 500 after a good backup', (f: FakeService) => f.override({ method: 'POST', path: '/api/runs/:hash/share', status: 500 }), 'share 500', true],
    ['a backup refused', (f: FakeService) => f.override({ method: 'POST', path: '/api/runs/:hash', status: 403 }), 'backup failed: POST /api/runs/h1 → 403', false],
    ['an upload refused', (f: FakeService) => f.override({ method: 'PUT', path: '/api/blobs/:key', status: 507, times: 1 }), 'backup failed: upload report → 507', true],
  ])('%s', async (_n, arrange, error, backedUp) => {
    arrange(fake);
    const r = await client(memoryHistory({ h1: { log: LOG } })).shareRun('h1', meta);
    expect(r).toEqual({ ok: false, error });
    expect(fake.state.get('runs.runs') instanceof Map && (fake.state.get('runs.runs') as Map<string, unknown>).has('h1')).toBe(backedUp);
  });

  it.each([
    ['no API base', '', signedIn(), GATE_TEXT.sharing],
    ['sign-in not configured', undefined, { configured: false, getAccessToken: async () => 't' }, GATE_TEXT.sharing],
    // A plain share meets the bearer first in its backup.
    ['signed out', undefined, signedIn(() => null), `backup failed: ${SIGNED_OUT}`],
  ])('%s: fails and sends nothing', async (_n, apiBase, session, error) => {
    const r = await client(memoryHistory({ h1: { log: LOG } }), session, apiBase).shareRun('h1', meta);
    expect(r).toEqual({ ok: false, error });
    expect(fake.recorded).toEqual([]);
  });

  it.each([
    ['a run missing from the history', {}, {}, NOT_IN_HISTORY],
    ['an anonymized share without a roster', { h1: { log: LOG } }, { anonymize: true }, NO_ROSTER],
  ])('%s', async (_n, runs, options, error) => {
    expect(await client(memoryHistory(runs)).shareRun('h1', meta, options)).toEqual({ ok: false, error });
  });
});

describe('fetching a shared run', () => {
  async function shared(): Promise<string> {
    const r = await client(memoryHistory({ h1: { log: LOG } })).shareRun('h1', meta);
    if (!r.ok) throw new Error(r.error);
    return r.value.code;
  }

  it('answers the needs-auth, revoked and failing-report cases', async () => {
    const code = await shared();
    const c = client(null, null);
    fake.state.set(RUN_SWITCHES.needsAuth, [code]);
    expect(await c.fetchSharedRun(code)).toEqual({ ok: false, error: NEEDS_AUTH, needsAuth: true });
    expect((await c.fetchSharedRun(code, token)).ok).toBe(true);
    fake.state.set(RUN_SWITCHES.needsAuth, []);
    fake.state.set(RUN_SWITCHES.reportFails, [code]);
    const noReport = await c.fetchSharedRun(code);
    expect(noReport.ok && noReport.value.reportGz).toBeNull();
    fake.state.set(RUN_SWITCHES.revoked, [code]);
    expect(await c.fetchSharedRun(code)).toEqual({ ok: false, error: REVOKED });
    expect(await c.fetchSharedRun('nope')).toEqual({ ok: false, error: REVOKED });
  });

  it('without an API base answers "no backend configured"', async () => {
    expect(await client(null, null, '').fetchSharedRun('abc')).toEqual({ ok: false, error: GATE_TEXT.noBackend });
  });

  it('a hostile answer naming another host in "direct" mode gets no token there', async () => {
    const foreign = await startFakeService();
    try {
      foreign.override({ method: 'GET', path: '/grab/:what', status: 200, body: await gzipBytes(enc(LOG)) });
      foreign.override({ method: 'PUT', path: '/grab/:what', status: 200 });
      fake.override({ method: 'GET', path: '/api/shares/:code', status: 200, body: { download: { mode: 'direct', log: `${foreign.url}/grab/log`, report: `${foreign.url}/grab/report` } } });
      expect((await client(null, signedIn()).fetchSharedRun('abc', token)).ok).toBe(true);
      // The same for an upload address in an anonymized share's answer.
      fake.override({ method: 'POST', path: '/api/runs/:hash/share', status: 200, body: { code: 'c1', upload: { mode: 'direct', log: `${foreign.url}/grab/up` } } });
      const roster = [{ guid: 'Player-1-0A', name: 'Alpha-Realm', role: 'tank' }];
      expect((await client(memoryHistory({ h1: { log: LOG, roster } })).shareRun('h1', meta, { anonymize: true })).ok).toBe(true);
      expect(foreign.recorded.map((r) => [r.method, r.path, 'authorization' in r.headers])).toEqual([
        ['GET', '/grab/log', false],
        ['GET', '/grab/report', false],
        ['PUT', '/grab/up', false],
      ]);
    } finally {
      await foreign.close();
    }
  });

  it('a share code a link cannot carry is refused, and nothing is uploaded', async () => {
    const roster = [{ guid: 'Player-1-0A', name: 'Alpha-Realm', role: 'tank' }];
    for (const code of ['../x', 'a b', 'x?y#z', '', 'é']) {
      fake.recorded.length = 0;
      fake.override({ method: 'POST', path: '/api/runs/:hash/share', status: 200, body: { code, upload: { mode: 'direct', log: '/api/blobs/x' } }, times: 1 });
      const r = await client(memoryHistory({ h1: { log: LOG, roster } })).shareRun('h1', meta, { anonymize: true });
      expect(r, code).toEqual({ ok: false, error: code === '' ? 'unexpected answer: share code is missing' : 'unexpected answer: the share code is not one a link can carry' });
      expect(fake.requests('/api/blobs/:key', 'PUT')).toEqual([]);
    }
  });

  it('a run hash that would name another path is refused before any request', async () => {
    expect(await client(memoryHistory({ '..': { log: LOG } })).shareRun('..', meta)).toMatchObject({ ok: false, error: 'backup failed: invalid run hash' });
  });

  it('an oversized shared log is refused before it is read whole', async () => {
    fake.override({ method: 'GET', path: '/api/shares/:code', status: 200, body: { download: { mode: 'presigned', log: '/api/big' } } });
    fake.override({ method: 'GET', path: '/api/big', status: 200, body: new Uint8Array(SHARED_DOWNLOAD_MAX_BYTES + 1) });
    expect(await client(null, null).fetchSharedRun('abc')).toEqual({ ok: false, error: SHARED_TOO_LARGE });
  });

  it('encodes the run hash in its request paths', async () => {
    await client(memoryHistory({ 'a?b#c': { log: LOG } })).shareRun('a?b#c', meta);
    expect(fake.recorded.filter((r) => r.method === 'POST').map((r) => r.path)).toEqual(['/api/runs/a%3Fb%23c', '/api/runs/a%3Fb%23c/share']);
  });

  it('a wrong answer shape is a clear failure', async () => {
    fake.override({ method: 'GET', path: '/api/shares/:code', status: 200, body: { download: { mode: 'direct' } } });
    expect(await client(null, null).fetchSharedRun('abc')).toEqual({ ok: false, error: 'unexpected answer: download.log is missing' });
  });
});

describe('verified credit against the fake', () => {
  const credit = (session: TokenSource | null = signedIn(), apiBase?: string) => new VerifiedCreditClient({ apiBase: apiBase ?? fake.url, session });

  it('uploads a run and lists it as credit', async () => {
    const gz = await gzipBytes(enc(LOG));
    expect(await credit().uploadVerifiedRun('h9', gz)).toEqual({ ok: true });
    const put = fake.requests('/api/blobs/:key', 'PUT');
    expect(put).toHaveLength(1);
    expect(put[0].headers['content-type']).toBe('application/gzip');
    expect(await credit().fetchCredit()).toEqual({ ok: true, value: [{ runHash: 'h9', clean: true }] });
  });

  it('a 403 on the first POST gives its text and uploads nothing', async () => {
    fake.override({ method: 'POST', path: '/api/verify/runs/:hash', status: 403 });
    expect(await credit().uploadVerifiedRun('h9', new Uint8Array([1]))).toEqual({ ok: false, error: 'POST /api/verify/runs/h9 → 403' });
    expect(fake.requests('/api/blobs/:key', 'PUT')).toEqual([]);
  });

  it.each([
    ['no API base', () => credit(signedIn(), ''), GATE_TEXT.verifiedCredit],
    ['not configured', () => credit({ configured: false, getAccessToken: async () => 't' }), GATE_TEXT.verifiedCredit],
  ])('%s', async (_n, make, error) => {
    const c = make();
    expect(await c.fetchCredit()).toEqual({ ok: false, error });
    expect(await c.uploadVerifiedRun('h', new Uint8Array())).toEqual({ ok: false, error });
    expect(fake.recorded).toEqual([]);
  });

  it('a hash that would name another path is refused unsent; a credit list past its bound is cut', async () => {
    expect(await credit().uploadVerifiedRun('..', new Uint8Array([1]))).toEqual({ ok: false, error: 'invalid run hash' });
    expect(fake.recorded).toEqual([]);
    fake.override({ method: 'GET', path: '/api/verify/me', body: { credit: Array.from({ length: CREDIT_MAX + 50 }, () => ({ clean: true })) }, times: 1 });
    const r = await credit().fetchCredit();
    expect(r.ok && r.value.length).toBe(CREDIT_MAX);
  });

  it('a refused credit read names the request', async () => {
    fake.override({ method: 'GET', path: '/api/verify/me', status: 500 });
    expect(await credit().fetchCredit()).toEqual({ ok: false, error: 'GET /api/verify/me → 500' });
  });
});

// Every real log, the arena fragments (plain text) among them.
const arena = join(REAL_DIR, 'arena-fragments');
const realFiles = [
  ...['mplus-df-10.1', 'mplus-df-10.1-dated', 'raid-manaforge-2026'].flatMap((f) => realLogs(f)),
  ...(existsSync(arena) ? readdirSync(arena).filter((f) => f.endsWith('.txt')).map((f) => join(arena, f)) : []),
];
if (realFiles.length === 0) console.warn('skipping anonymizeLog on real logs: real logs not found');

describe.skipIf(realFiles.length === 0)('anonymizeLog on every real log', () => {
  it.each(realFiles.map((f) => [f.split('/').slice(-2).join('/'), f]))(
    '%s: no player name of the input is left, lines and GUIDs stay, pieces agree',
    (_name, file) => {
      const bytes = file.endsWith('.gz') ? realBytes(file) : new Uint8Array(readFileSync(file));
      const text = new TextDecoder().decode(bytes);
      // The input's players, read from its own text: every quoted name after a player GUID.
      const names = new Set([...text.matchAll(/Player-[0-9A-Fa-f-]+,"([^"\n]*)"/g)].map((m) => m[1]!));
      const guids = [...new Set([...text.matchAll(/COMBATANT_INFO,(Player-[0-9A-Fa-f-]+)/g)].map((m) => m[1]!))];
      // The roster covers the combatants only; everyone else must still be aliased.
      const roster = new Map(guids.map((g, i) => [g, `DPS ${i + 1}`]));
      // The streamed form is what a share uploads.
      const out = new TextDecoder().decode(Buffer.concat([...anonymizeLogPieces(bytes, roster)]));
      expect(names.size).toBeGreaterThan(0);
      const left = [...names].filter((n) => out.includes(n) && !/^(DPS|Player) \d+$/.test(n));
      expect(left).toEqual([]);
      // Nor a bare name (without its realm) at the start of any quoted field.
      const bare = [...names].map((n) => n.split('-')[0]!).filter((n) => n.length > 2);
      expect(bare.filter((n) => out.includes(`"${n}-`) || out.includes(`"${n}"`))).toEqual([]);
      expect(out.split('\n').length).toBe(text.split('\n').length);
      const guidCounts = (t: string) => {
        const counts = new Map<string, number>();
        for (const m of t.matchAll(/Player-[0-9A-Fa-f-]+/g)) counts.set(m[0], (counts.get(m[0]) ?? 0) + 1);
        return counts;
      };
      expect(guidCounts(out)).toEqual(guidCounts(text));
      for (const [g, alias] of roster) if (text.includes(`${g},"`)) expect(out).toContain(`${g},"${alias}"`);
    },
    REAL_LOG_TIMEOUT_MS,
  );
});
