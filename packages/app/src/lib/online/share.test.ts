import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { RUN_SWITCHES, blobs, shares, startFakeService, type FakeService } from '../../../e2e/fake-service';
import { gunzipBytes, gzipBytes, gzipPieces } from '../history/gzip';
import { realBytes, realLogs } from '../analysis/testing/real-text';
import type { HistoryMeta } from '../history/types';
import { GATE_TEXT, SIGNED_OUT, type TokenSource } from './conventions';
import { NEEDS_AUTH, NOT_IN_HISTORY, NO_ROSTER, REVOKED, ShareClient, anonymizeLog, anonymizeLogPieces, type ShareHistory, type ShareMeta } from './share';
import { VerifiedCreditClient } from './verified-credit';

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
    // Unquoted name stays; a player without an alias keeps the name.
    expect(lines[2]).toContain('Player-1-0A,Alpha-Realm,');
    expect(lines[2]).toContain('Player-1-0C,"Charlie-Realm"');
  });

  it('gives the same bytes back for an empty alias map', () => {
    const bytes = enc(LOG);
    expect(anonymizeLog(bytes, new Map())).toBe(bytes);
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

  it('a refused credit read names the request', async () => {
    fake.override({ method: 'GET', path: '/api/verify/me', status: 500 });
    expect(await credit().fetchCredit()).toEqual({ ok: false, error: 'GET /api/verify/me → 500' });
  });
});

describe('anonymizeLog on a whole real run', () => {
  const file = realLogs('mplus-df-10.1').find((f) => f.includes('uldaman'));
  it.skipIf(!file)('keeps lines and GUIDs, leaves no roster name after its GUID, and agrees with the pattern', () => {
    const bytes = realBytes(file!);
    const text = new TextDecoder().decode(bytes);
    const guids = [...new Set([...text.matchAll(/COMBATANT_INFO,(Player-[0-9A-Fa-f-]+)/g)].map((m) => m[1]!))];
    const names = new Map<string, string>();
    for (const m of text.matchAll(/(Player-[0-9A-Fa-f-]+),"([^"]*)"/g)) if (guids.includes(m[1]!)) names.set(m[1]!, m[2]!);
    const aliases = new Map(guids.map((g, i) => [g, `DPS ${i + 1}`]));
    const whole = anonymizeLog(bytes, aliases);
    const out = new TextDecoder().decode(whole);
    expect(Buffer.compare(Buffer.concat([...anonymizeLogPieces(bytes, aliases)]), whole)).toBe(0);
    expect(out.split('\n').length).toBe(text.split('\n').length);
    for (const g of guids) expect(out.split(g).length).toBe(text.split(g).length);
    for (const [g, name] of names) expect(out).not.toContain(`${g},"${name}"`);
    const byPattern = text.replace(/(Player-[0-9A-Fa-f-]+),"[^"]*"/g, (whole, g: string) => (aliases.has(g) ? `${g},"${aliases.get(g)}"` : whole));
    expect(out === byPattern).toBe(true);
  });
});
