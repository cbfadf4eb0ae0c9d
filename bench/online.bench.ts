// Times the sign-in session's start from a stored session, a loopback redirect to "signed-in", the
// anonymized log (streamed and as one buffer) and a plain share of the Uldaman +10 key, each beside a
// reference measured in the same run.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import { startFakeService } from '../packages/app/e2e/fake-service';
import { gunzipBytes, gzipBytes, gzipPieces } from '../packages/app/src/lib/history/gzip';
import { AUTH_KEY, AuthSession, type KeyValueStorage } from '../packages/app/src/lib/online/auth.svelte';
import { ShareClient, anonymizeLog, anonymizeLogPieces, type ShareMeta } from '../packages/app/src/lib/online/share';

const ULDAMAN = '../shared/testdata/real/mplus-df-10.1/WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz';

class Mem implements KeyValueStorage {
  map = new Map<string, string>();
  getItem = (k: string) => this.map.get(k) ?? null;
  setItem = (k: string, v: string) => void this.map.set(k, v);
  removeItem = (k: string) => void this.map.delete(k);
}

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return `min ${s[0]!.toFixed(3)} ms, median ${s[Math.floor(s.length / 2)]!.toFixed(3)} ms`;
};
const sha256 = async (b: Uint8Array) => new Uint8Array(createHash('sha256').update(b).digest());
const mb = (n: number) => `${(n / 1048576).toFixed(1)} MiB`;

async function main() {
  const fake = await startFakeService();
  try {
    // 1. init with a stored session: no network, before the first render.
    const record = fake.tokens.issue({ sub: 'b', email: 'b@example.test' }, fake.clientId, true);
    const stored = JSON.stringify({ accessToken: record.access_token, idToken: record.id_token, refreshToken: record.refresh_token, expiresAt: Date.now() + 3_600_000 });
    const init: number[] = [];
    const parse: number[] = [];
    for (let i = 0; i < 300; i++) {
      const local = new Mem();
      local.setItem(AUTH_KEY, stored);
      const s = new AuthSession({ identityProviderBase: fake.url, clientId: fake.clientId, local, session: new Mem(), location: null, fetch: () => Promise.reject(new Error('no network')) });
      let t = performance.now();
      await s.init();
      init.push(performance.now() - t);
      if (s.status !== 'signed-in') throw new Error('init did not restore the session');
      t = performance.now();
      JSON.parse(local.getItem(AUTH_KEY)!);
      parse.push(performance.now() - t);
    }
    console.log(`init from a stored session: ${stats(init)} (reference, reading the record: ${stats(parse)}); requests sent: ${fake.recorded.length}`);

    // 2. Browser redirect → "signed-in": the capture's answer through the code exchange, on loopback.
    const redirect: number[] = [];
    const roundTrip: number[] = [];
    for (let i = 0; i < 20; i++) {
      let answered = 0;
      const s = new AuthSession({
        identityProviderBase: fake.url,
        clientId: fake.clientId,
        local: new Mem(),
        session: new Mem(),
        location: null,
        sha256,
        bridge: {
          isDesktop: () => true,
          openExternal: async () => {},
          oauthCapture: async (url) => {
            const res = await fetch(url, { redirect: 'manual' });
            const q = new URL(res.headers.get('location')!).searchParams;
            answered = performance.now();
            return { code: q.get('code'), state: q.get('state'), error: null };
          },
        },
      });
      await s.login();
      redirect.push(performance.now() - answered);
      if (s.status !== 'signed-in') throw new Error('sign-in failed');
      const t = performance.now();
      await (await fetch(`${fake.url}/api/verify/me`)).text();
      roundTrip.push(performance.now() - t);
    }
    console.log(`redirect → signed-in: ${stats(redirect)} (reference, one loopback request: ${stats(roundTrip)})`);

    if (!existsSync(ULDAMAN)) {
      console.log(`sharing figures skipped: ${ULDAMAN} is absent`);
      return;
    }
    const log = new Uint8Array(gunzipSync(readFileSync(ULDAMAN)));
    const text = Buffer.from(log).toString('latin1');
    const guids = [...new Set([...text.matchAll(/COMBATANT_INFO,(Player-[0-9A-Fa-f-]+)/g)].map((m) => m[1]!))];
    const aliases = new Map(guids.map((g, i) => [g, `DPS ${i + 1}`]));

    // 3. The anonymized log gzipped, as a share does it (pieces streamed into gzip) and as one buffer
    // (anonymizeLog, then gzip), beside gzip alone. Peak extra memory: V8's heap plus memory outside it
    // (array buffers), after a full collection, sampled at every piece and every 2 ms; and the process's
    // resident growth, which also sees what neither counts (a Blob's copy, zlib's own state) but keeps
    // pages the allocator holds on to.
    const gc = (globalThis as { gc?: () => void }).gc;
    if (!gc) throw new Error('run with --expose-gc');
    const used = () => {
      const m = process.memoryUsage();
      return m.heapUsed + m.external;
    };
    const measure = async (work: (sample: () => void) => Promise<Uint8Array>) => {
      gc();
      const base = used();
      const baseRss = process.memoryUsage.rss();
      let peak = 0;
      let rss = 0;
      const sample = () => {
        peak = Math.max(peak, used() - base);
        rss = Math.max(rss, process.memoryUsage.rss() - baseRss);
      };
      const timer = setInterval(sample, 2);
      const t = performance.now();
      const gz = await work(sample);
      const ms = performance.now() - t;
      sample();
      clearInterval(timer);
      if (gz.length === 0) throw new Error('empty gzip');
      return { ms, peak, rss, gz };
    };
    const sampled = function* (pieces: Iterable<Uint8Array>, sample: () => void) {
      for (const p of pieces) {
        sample();
        yield p;
      }
    };
    const streamed: number[] = [];
    const whole: number[] = [];
    const gzipOnly: number[] = [];
    const peaks = { streamed: [0, 0], whole: [0, 0], gzip: [0, 0] };
    const keep = (p: number[], r: { peak: number; rss: number }) => {
      p[0] = Math.max(p[0]!, r.peak);
      p[1] = Math.max(p[1]!, r.rss);
    };
    for (let round = 0; round < 5; round++) {
      const a = await measure((sample) => gzipPieces(sampled(anonymizeLogPieces(log, aliases), sample)));
      const b = await measure(async (sample) => {
        const out = anonymizeLog(log, aliases);
        sample();
        return gzipBytes(out);
      });
      const c = await measure(() => gzipBytes(log));
      if (round === 0 && !Buffer.from(await gunzipBytes(a.gz)).equals(Buffer.from(anonymizeLog(log, aliases)))) throw new Error('the streamed gzip differs');
      streamed.push(a.ms);
      whole.push(b.ms);
      gzipOnly.push(c.ms);
      keep(peaks.streamed, a);
      keep(peaks.whole, b);
      keep(peaks.gzip, c);
    }
    const extra = ([heap, rss]: number[]) =>
      `peak extra memory ${mb(heap!)} = ${(heap! / log.length).toFixed(2)}× the log (resident growth ${mb(rss!)} = ${(rss! / log.length).toFixed(2)}×)`;
    console.log(`anonymized log + gzip of ${mb(log.length)}, streamed as a share does: ${stats(streamed)}; ${extra(peaks.streamed)}`);
    console.log(`  as one buffer (anonymizeLog, then gzip): ${stats(whole)}; ${extra(peaks.whole)}`);
    console.log(`  reference, gzip of the log alone: ${stats(gzipOnly)}; ${extra(peaks.gzip)}`);

    // 4. A plain share of that run to the fake: backup (report + log) and the share request.
    const logGz = await gzipBytes(log);
    const token = fake.tokens.issue({ sub: 'sharer' }, fake.clientId, false).access_token as string;
    const client = new ShareClient({
      apiBase: fake.url,
      session: { configured: true, getAccessToken: async () => token },
      publicSiteBase: 'https://example.test',
      history: {
        store: { loadRunLog: async () => logGz, loadRunReportGz: async () => null, loadRunReport: async () => null },
        gzipBytes,
        gzipPieces,
        gunzipBytes,
      },
    });
    const meta = { contentType: 'mplus', durationMs: 0, deaths: 0, affixes: [], fileName: 'uldaman.txt', startedAtMs: 0 } as unknown as ShareMeta;
    const share: number[] = [];
    const put: number[] = [];
    for (let i = 0; i < 5; i++) {
      let t = performance.now();
      const r = await client.shareRun(`bench${i}`, meta);
      share.push(performance.now() - t);
      if (!r.ok) throw new Error(r.error);
      t = performance.now();
      await (await fetch(`${fake.url}/signed/none`, { method: 'PUT', body: logGz })).text();
      put.push(performance.now() - t);
    }
    console.log(`plain share of ${mb(logGz.length)} gzip on loopback: ${stats(share)} (reference, one PUT of the same bytes: ${stats(put)})`);
  } finally {
    await fake.close();
  }
}

await main();
