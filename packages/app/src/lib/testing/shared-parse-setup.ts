// The test run's global set-up: a fresh cache folder for the real logs' shared parses, removed at the
// end; folders left by runs that died are removed first.
import { mkdirSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { CACHE_ENV, CACHE_ROOT } from './shared-parse';

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch (err) {
    return (err as NodeJS.ErrnoException).code === 'EPERM';
  }
}

export default function setup(): () => void {
  // Each project of the run calls this; they share the one folder.
  const dir = join(CACHE_ROOT, `run-${process.pid}`);
  mkdirSync(CACHE_ROOT, { recursive: true });
  for (const name of readdirSync(CACHE_ROOT)) {
    const pid = Number(/^run-(\d+)$/.exec(name)?.[1]);
    if (pid && pid !== process.pid && !alive(pid)) rmSync(join(CACHE_ROOT, name), { recursive: true, force: true });
  }
  mkdirSync(dir, { recursive: true });
  process.env[CACHE_ENV] = dir;
  return () => rmSync(dir, { recursive: true, force: true });
}
