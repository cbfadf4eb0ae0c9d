// The shared-replay page in headless Chromium against the fake service on loopback, with the test build:
// - a share link of the Uldaman +10 key opened → the summary card shown, beside fetching the share,
//   downloading its log and unpacking it in the same page (the page's own first steps, alone);
// - a poll answered 304 → DOM mutations in the thread, beside a poll that brings one new comment;
// - a poll that brings 200 comments → the first 40 rows in the DOM (the rest are drawn as they scroll into
//   view) and the next frame, beside 40 rows of the same shape built by hand with the DOM in the same page.
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { chromium, type Page } from 'playwright-core';
import { startFakeService } from '../packages/app/e2e/fake-service';
import { seedComment, seedShare, threadOf } from '../packages/app/e2e/fake-service/comments';

const DIST = resolve('packages/app/dist-test');
const ULDAMAN = resolve('../shared/testdata/real/mplus-df-10.1-dated/WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz');
const ROUNDS = Number(process.env.SHARED_REPLAY_ROUNDS ?? 5);
const TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.svg': 'image/svg+xml' };

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2]! : (s[s.length / 2 - 1]! + s[s.length / 2]!) / 2;
};
const fmt = (xs: number[]) => `min ${Math.min(...xs).toFixed(1).padStart(7)} ms  median ${median(xs).toFixed(1).padStart(7)} ms`;

async function serve(root: string) {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    if (path === '/blank') return res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>blank</title>');
    // A share link answers the app page, as a web host does.
    const name = /\/r\/[A-Za-z0-9_-]+\/*$/.test(path) || path.endsWith('/') ? '/index.html' : path;
    const file = normalize(join(root, name));
    if (!file.startsWith(root + sep)) return res.writeHead(403).end();
    const info = await stat(file).catch(() => null);
    if (!info?.isFile()) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(await readFile(file));
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const addr = server.address();
  return { server, origin: `http://127.0.0.1:${typeof addr === 'object' && addr ? addr.port : 0}` };
}

async function main() {
  if (!existsSync(join(DIST, 'index.html')) || !existsSync(ULDAMAN)) {
    console.log('shared-replay bench skipped: needs packages/app/dist-test and the dated Uldaman log');
    return;
  }
  const { server, origin } = await serve(DIST);
  const fake = await startFakeService({ origins: [origin] });
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
  const logGz = readFileSync(ULDAMAN);
  const code = seedShare(fake, { owner: 'owner', logGz });
  const token = fake.tokens.issue({ sub: 'bench' }, fake.clientId, false);
  const session = JSON.stringify({ accessToken: token.access_token, idToken: token.id_token, expiresAt: Date.now() + 3_600_000 });
  const deployment = { API_BASE: fake.url, IDENTITY_PROVIDER_BASE: fake.url, OAUTH_CLIENT_ID: fake.clientId, PUBLIC_SITE_BASE: origin };

  async function newPage(): Promise<Page> {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.addInitScript(
      ([d, s]) => {
        (window as unknown as Record<string, unknown>).__QUELLMIR_TEST_DEPLOYMENT__ = d;
        localStorage.setItem('wow.auth.v1', s);
      },
      [deployment, session] as const,
    );
    return page;
  }

  try {
    console.log(`shared-replay: Uldaman +10 key, ${(logGz.length / 1048576).toFixed(1)} MiB gzip, served by the fake on loopback; ${ROUNDS} rounds`);
    const opened: number[] = [];
    const alone: number[] = [];
    let last: Page | null = null;
    for (let i = 0; i < ROUNDS; i++) {
      // The reference first, in a fresh page of the same origin: the share fetched, its log downloaded and
      // unpacked, nothing else (the page's own first steps, alone).
      const bare = await newPage();
      await bare.goto(`${origin}/blank`);
      alone.push(
        await bare.evaluate(
          async ([api, c, bearer]) => {
            const t = performance.now();
            const share = await (await fetch(`${api}/api/shares/${c}`, { headers: { Authorization: `Bearer ${bearer}` } })).json();
            const gz = await (await fetch(share.download.log)).blob();
            await new Response(gz.stream().pipeThrough(new DecompressionStream('gzip'))).arrayBuffer();
            return performance.now() - t;
          },
          [fake.url, code, token.access_token as string] as const,
        ),
      );
      await bare.close();
      const page = await newPage();
      const t0 = performance.now();
      await page.goto(`${origin}/r/${code}`);
      await page.locator('.run-summary').waitFor({ timeout: 120_000 });
      opened.push(performance.now() - t0);
      if (last) await last.close();
      last = page;
    }
    console.log(`  link opened → summary card shown      ${fmt(opened)}`);
    console.log(`  reference: share + download + unpack  ${fmt(alone)}`);

    const page = last!;
    await page.getByTestId('discussion').waitFor();
    await page.evaluate(() => {
      const w = window as unknown as { mutations: number; rowsAt: (n: number) => Promise<number>; answered: number };
      w.mutations = 0;
      new MutationObserver((list) => (w.mutations += list.length)).observe(document.querySelector('[data-testid="discussion"]')!, {
        subtree: true,
        childList: true,
        characterData: true,
        attributes: true,
      });
      // When the comments answer is wholly in (its body read), for the render time of what it brings.
      const plain = window.fetch.bind(window);
      window.fetch = async (...args) => {
        const res = await plain(...args);
        if (String(args[0]).endsWith('/comments')) {
          await res.clone().arrayBuffer();
          w.answered = performance.now();
        }
        return res;
      };
      w.rowsAt = (n) =>
        new Promise((ok) => {
          const done = () => document.querySelectorAll('li.comment').length === n;
          if (done()) return ok(performance.now());
          const o = new MutationObserver(() => {
            if (done()) {
              o.disconnect();
              ok(performance.now());
            }
          });
          o.observe(document.querySelector('[data-testid="discussion"]')!, { subtree: true, childList: true });
        });
    });
    const gets = () => fake.requests(`/api/shares/${code}/comments`, 'GET').length;
    // A poll at once, as the page does when it is shown again.
    const poll = async () => {
      const before = gets();
      await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
      while (gets() === before) await new Promise((ok) => setTimeout(ok, 5));
      await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    };
    const mutationsOf = async (step: () => void) => {
      step();
      await page.evaluate(() => ((window as unknown as { mutations: number }).mutations = 0));
      await poll();
      return page.evaluate(() => (window as unknown as { mutations: number }).mutations);
    };
    const same: number[] = [];
    const changed: number[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      same.push(await mutationsOf(() => {}));
      changed.push(await mutationsOf(() => void seedComment(fake, code, { body: `note ${i} @1:0${i % 10}`, authorSub: 'other' })));
    }
    console.log(`  poll answered 304: DOM mutations in the thread  ${same.join(', ')}`);
    console.log(`  reference, a poll with one new comment          ${changed.join(', ')}`);

    const toDom: number[] = [];
    const toFrame: number[] = [];
    const byHand: number[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      threadOf(fake, code).comments.length = 0;
      threadOf(fake, code).version++;
      await poll();
      for (let k = 0; k < 200; k++) {
        seedComment(fake, code, { body: `comment ${k} of round ${i}, see @${k % 30}:${String(k % 60).padStart(2, '0')}`, authorSub: `user-${k % 17}`, ...(k % 4 ? {} : { reactions: { '👍': ['a', 'b'] } }) });
      }
      const rows = page.evaluate(async () => {
        const w = window as unknown as { rowsAt: (n: number) => Promise<number>; answered: number };
        const at = await w.rowsAt(40);
        const frame = await new Promise<number>((ok) => requestAnimationFrame(() => ok(performance.now())));
        return [at - w.answered, frame - w.answered];
      });
      await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
      const [dom, frame] = await rows;
      toDom.push(dom!);
      toFrame.push(frame!);
      // The same number of rows of the same shape, built by hand with the DOM in the same page.
      byHand.push(
        await page.evaluate(
          () =>
            new Promise<number>((ok) => {
              const t = performance.now();
              const list = document.createElement('ul');
              for (let k = 0; k < 40; k++) {
                const li = document.createElement('li');
                const meta = li.appendChild(document.createElement('div'));
                for (const text of [`user-${k % 17}`, 'just now']) meta.appendChild(document.createElement('span')).textContent = text;
                for (const text of ['reply', 'report']) meta.appendChild(document.createElement('button')).textContent = text;
                const body = li.appendChild(document.createElement('p'));
                body.append(`comment ${k}, see `);
                body.appendChild(document.createElement('button')).textContent = '@1:05';
                li.appendChild(document.createElement('div')).appendChild(document.createElement('button')).textContent = '☺﹢';
                list.appendChild(li);
              }
              document.querySelector('[data-testid="discussion"]')!.appendChild(list);
              requestAnimationFrame(() => {
                const took = performance.now() - t;
                list.remove();
                ok(took);
              });
            }),
        ),
      );
    }
    console.log(`  200 comments: answer → first 40 rows in the DOM  ${fmt(toDom)}`);
    console.log(`  200 comments: answer → next frame                ${fmt(toFrame)}`);
    console.log(`  reference, 40 such rows by hand → frame          ${fmt(byHand)}`);
  } finally {
    await browser.close();
    await fake.close();
    server.close();
  }
}

await main();
