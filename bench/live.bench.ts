// A frame pushed by the fake service to the notice painted in the open bell, through the program's live
// channel and handler in headless Chromium on loopback. Reference: the same frame reaching a bare WebSocket
// of the same user in the same page. Both are timed in this process, from the push to the page's report.
import { performance } from 'node:perf_hooks';
// @ts-expect-error a plain module of the benches
import { fmt, openBenchPage } from './page-bench.mjs';
import { startFakeService } from '../packages/app/e2e/fake-service';
import { liveBook, liveUrl } from '../packages/app/e2e/fake-service/live';

const rounds = Number(process.argv[2] ?? 40);
const bench = await openBenchPage('live');
const fake = await startFakeService({ origins: [new URL(bench.url).origin] });
const ME = 'bench-me';
const token = fake.tokens.issue({ sub: ME }, fake.clientId, false).access_token as string;
const card = (id: string) => ({
  id, ownerSub: 'host', ownerHandle: 'Host', runType: 'timed-completion', dungeon: `#${id}`, keyLevel: 10,
  neededRoles: { tank: 1, healer: 1, dps: 3 }, status: 'open', roster: [], reviewOffered: false, lowerGearedWelcome: false, createdAt: 1, updatedAt: 1,
});

try {
  const page = await bench.browser.newPage({ viewport: { width: 1280, height: 800 } });
  const waiting = new Map<string, (t: number) => void>();
  const arrival = (kind: string, id: string) => new Promise<number>((ok) => waiting.set(`${kind}:${id}`, ok));
  const report = (kind: string) => (_src: unknown, id: string) => waiting.get(`${kind}:${id}`)?.(performance.now());
  await page.exposeBinding('noticePainted', report('notice'));
  await page.exposeBinding('rawArrived', report('raw'));
  await page.goto(`${bench.url}?url=${encodeURIComponent(liveUrl(fake))}&token=${encodeURIComponent(token)}`);
  await page.waitForFunction(() => (window as unknown as { live?: { connected(): boolean } }).live?.connected() === true, null, { timeout: 30_000 });

  const notice: number[] = [];
  const raw: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const id = `b${i}`;
    const painted = arrival('notice', id);
    const bare = arrival('raw', id);
    const t0 = performance.now();
    const sent = liveBook(fake).push(ME, { json: { type: 'lfg-board', runCardId: id, event: 'application', card: card(id) } });
    if (sent !== 2) throw new Error(`the push reached ${sent} sockets, not 2`);
    const [tn, tr] = await Promise.all([painted, bare]);
    notice.push(tn - t0);
    raw.push(tr - t0);
    await new Promise((r) => setTimeout(r, 20));
  }
  const held = await page.evaluate(() => (window as unknown as { live: { held(): number } }).live.held());
  if (held !== 12) throw new Error(`the bell holds ${held} events, not 12`);
  const line = (label: string, xs: number[]) => console.log(`${label.padEnd(40)} ${fmt(xs)}  (${xs.length} rounds)`);
  console.log('live channel on loopback, headless Chromium');
  line('frame → notice painted in the bell', notice);
  line('reference: frame → bare socket in page', raw);
  line('notice beyond the bare socket (per round)', notice.map((t, i) => t - raw[i]));
  console.log('target: frame → notice ≤ 50 ms');
} finally {
  await bench.close();
  await fake.close();
}
