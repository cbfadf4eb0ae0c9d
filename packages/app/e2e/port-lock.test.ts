import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { holderArgs, holdSignInPort, lockPort, portIsFree } from './port-lock';

const listen = (port = 0) =>
  new Promise<Server>((ok, fail) => {
    const s = createServer();
    s.once('error', fail);
    s.listen({ port, host: '127.0.0.1' }, () => ok(s));
  });
const close = (s: Server) => new Promise<void>((ok) => s.close(() => ok()));
const freePort = async () => {
  const s = await listen();
  const port = (s.address() as { port: number }).port;
  await close(s);
  return port;
};
const settled = (p: Promise<unknown>) => {
  const state = { done: false };
  p.then(
    () => (state.done = true),
    () => (state.done = true),
  );
  return state;
};
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// Another test run: a separate Node process holding the same lock file the same way.
const otherRun = (lockPath: string) =>
  new Promise<{ kill(signal?: NodeJS.Signals): Promise<void> }>((ok) => {
    const script = `const c = require('node:child_process').spawn('/usr/bin/flock', ${JSON.stringify(holderArgs(lockPath, 60_000))},
      { stdio: ['pipe', 'pipe', 'ignore'] }); c.stdout.once('data', () => console.log('held'));`;
    const p = spawn(process.execPath, ['-e', script], { stdio: ['ignore', 'pipe', 'ignore'] });
    p.stdout.once('data', () =>
      ok({ kill: (signal = 'SIGTERM') => new Promise<void>((done) => (p.once('exit', () => done()), p.kill(signal))) }),
    );
  });

describe.skipIf(process.platform !== 'linux')('the sign-in port lock', () => {
  let dir: string;
  let lockPath: string;
  let port: number;
  beforeEach(async () => {
    dir = mkdtempSync(join(tmpdir(), 'quellmir-port-lock-'));
    lockPath = join(dir, 'port.lock');
    port = await freePort();
  });
  afterEach(() => rmSync(dir, { recursive: true, force: true }));

  test('a second run waits until the first one ends, however it ends', async () => {
    for (const signal of ['SIGTERM', 'SIGKILL'] as const) {
      const other = await otherRun(lockPath);
      const taking = lockPort({ port, lockPath, waitMs: 20_000 });
      const state = settled(taking);
      await sleep(700);
      expect(state.done).toBe(false);
      // A run killed outright lets go too: its end of the holder's input closes with it.
      await other.kill(signal);
      const release = await taking;
      await release();
    }
  });

  test('gives up with a clear error when the lock is kept too long, and when a program outside it keeps the port', async () => {
    const other = await otherRun(lockPath);
    await expect(lockPort({ port, lockPath, waitMs: 500 })).rejects.toThrow(/another test run kept the lock .* for more than 0.5 s/);
    await other.kill();

    const outsider = await listen(port);
    expect(await portIsFree(port)).toBe(false);
    await expect(lockPort({ port, lockPath, freeMs: 500 })).rejects.toThrow(`127.0.0.1:${port} is held by a program outside the lock`);
    // Waiting is enough when the outsider lets go in time; the failed try above left the lock free.
    const taking = lockPort({ port, lockPath, freeMs: 20_000 });
    await sleep(500);
    await close(outsider);
    await (await taking)();
  });

  test('holds in one process share the lock; it is let go after the last release', async () => {
    const first = await holdSignInPort({ port, lockPath });
    const second = await holdSignInPort({ port, lockPath });
    await first();
    await first(); // a second call of one release does not count twice
    await expect(lockPort({ port, lockPath, waitMs: 300 })).rejects.toThrow(/another test run kept the lock/);
    await second();
    await (await lockPort({ port, lockPath, waitMs: 5_000 }))();
  });
});
