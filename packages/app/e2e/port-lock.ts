// The desktop program's sign-in capture listens on one fixed loopback port, and every test run on this
// machine (other checkouts included) shares it: two programs signing in at once take each other's
// browser redirects, or one cannot listen at all and its sign-in never finishes. A desktop test that
// may sign in holds this machine-wide lock for as long as its program lives.
import { spawn, type ChildProcess } from 'node:child_process';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const SIGN_IN_PORT = 8765;

export interface PortLockOptions {
  port?: number;
  /** The lock file; by default one per port in the system's temporary folder. */
  lockPath?: string;
  /** How long to wait for another run to let go of the lock. */
  waitMs?: number;
  /** How long to wait, once the lock is held, for a program that does not take it to free the port. */
  freeMs?: number;
}

/** True when nothing listens on 127.0.0.1:`port` (this process could listen there itself). */
export function portIsFree(port: number): Promise<boolean> {
  return new Promise((ok) => {
    const probe = createServer();
    probe.once('error', () => ok(false));
    probe.listen({ port, host: '127.0.0.1', exclusive: true }, () => probe.close(() => ok(true)));
  });
}

/** flock(1) waits for the lock, says "held" and keeps it until its input ends. */
export function holderArgs(lockPath: string, waitMs: number): string[] {
  return ['--exclusive', '--wait', String(waitMs / 1000), lockPath, 'sh', '-c', 'echo held; exec cat'];
}

/**
 * Takes the lock through flock(1), so the kernel lets go of it when this process dies in any way.
 * Answers the release function.
 */
export async function lockPort(options: PortLockOptions = {}): Promise<() => Promise<void>> {
  const port = options.port ?? SIGN_IN_PORT;
  const lockPath = options.lockPath ?? join(tmpdir(), `quellmir-loopback-${port}.lock`);
  const waitMs = options.waitMs ?? 600_000;
  const freeMs = options.freeMs ?? 60_000;
  const holder = spawn('/usr/bin/flock', holderArgs(lockPath, waitMs), { stdio: ['pipe', 'pipe', 'ignore'] });
  const release = () => stopHolder(holder);
  const notice = setTimeout(() => console.warn(`waiting for ${lockPath}: another test run may be signing in`), 2000);
  const held = await new Promise<boolean>((ok) => {
    holder.stdout!.once('data', () => ok(true));
    holder.once('exit', () => ok(false));
    holder.once('error', () => ok(false));
  });
  clearTimeout(notice);
  if (!held) {
    await release();
    throw new Error(`another test run kept the lock ${lockPath} on port ${port} for more than ${waitMs / 1000} s`);
  }
  const deadline = Date.now() + freeMs;
  while (!(await portIsFree(port))) {
    if (Date.now() >= deadline) {
      await release();
      throw new Error(`127.0.0.1:${port} is held by a program outside the lock (an older checkout's test run?)`);
    }
    await new Promise((r) => setTimeout(r, 250));
  }
  return release;
}

function stopHolder(holder: ChildProcess): Promise<void> {
  if (holder.pid === undefined || holder.exitCode !== null || holder.signalCode !== null) return Promise.resolve();
  return new Promise((ok) => {
    holder.once('exit', () => ok());
    // The holder's `cat` ends on end of input, and flock lets go when it does.
    holder.stdin!.end();
  });
}

let shared: { count: number; ready: Promise<() => Promise<void>> } | null = null;

/**
 * Holds the sign-in port's lock for this process; nested holds share it and the last release lets go.
 * Answers this hold's release.
 */
export async function holdSignInPort(options: PortLockOptions = {}): Promise<() => Promise<void>> {
  if (!shared) {
    const ready = lockPort(options);
    shared = { count: 0, ready };
    ready.catch(() => {
      if (shared?.ready === ready) shared = null;
    });
  }
  const mine = shared;
  mine.count++;
  let releaseLock: () => Promise<void>;
  try {
    releaseLock = await mine.ready;
  } catch (e) {
    mine.count--;
    throw e;
  }
  let released = false;
  return async () => {
    if (released) return;
    released = true;
    if (--mine.count === 0) {
      if (shared === mine) shared = null;
      await releaseLock();
    }
  };
}
