// One parse of each real log per test run, shared by the test files that read it: the first file to need
// a log parses it and leaves the result in the run's cache folder; the others read it from there. Keys
// name every input (the log's path, size and mtime, the parser module's hash, and for reports the source
// that computes them), so a changed input is parsed again, never answered from the cache.
import { createHash } from 'node:crypto';
import { closeSync, existsSync, openSync, readFileSync, readdirSync, renameSync, statSync, unlinkSync, writeFileSync, writeSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deserialize, serialize } from 'node:v8';
import { threadId } from 'node:worker_threads';
import { CORE_FUNCTIONS, parseBytes, viewColumns, columnLayout, type CoreExports } from '../parser';
import { CORE_WASM_PATH, loadCore } from '../parser/testing';
import { ColumnarEventStore } from '../analysis/store/columnar-event-store';
import type { RunReport } from '../analysis/report';

/** The run's cache folder, set by the test run's global set-up; without it nothing is shared. */
export const CACHE_ENV = 'QUELLMIR_SHARED_PARSE_DIR';

const APP_DIR = fileURLToPath(new URL('../../../', import.meta.url));
/** Where a test run keeps its cache folder. */
export const CACHE_ROOT = resolve(APP_DIR, '../../build/test-cache');

// A lock older than this is taken to be left by a file that died mid-parse.
const STALE_LOCK_MS = 15 * 60_000;
const POLL_MS = 50;

const memo = new Map<string, string>();

function sha(parts: (string | Uint8Array)[]): string {
  const h = createHash('sha256');
  for (const p of parts) h.update(p).update('\0');
  return h.digest('hex').slice(0, 32);
}

/** The parser module's content hash: a rebuilt module never reads another module's parse. */
export function coreHash(): string {
  let got = memo.get('core');
  if (!got) memo.set('core', (got = sha([readFileSync(CORE_WASM_PATH)])));
  return got;
}

/** Every file under the app's source and the data package (the code and data a report comes from). */
export function sourceHash(): string {
  let got = memo.get('source');
  if (got) return got;
  const parts: (string | Uint8Array)[] = [];
  const walk = (dir: string) => {
    for (const e of readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const p = join(dir, e.name);
      if (e.isDirectory()) {
        if (e.name !== 'node_modules') walk(p);
      } else {
        parts.push(p, readFileSync(p));
      }
    }
  };
  walk(join(APP_DIR, 'src'));
  walk(resolve(APP_DIR, '../data'));
  memo.set('source', (got = sha([coreHash(), ...parts])));
  return got;
}

/** A log file as an input: its real path, size and mtime. */
export function fileKey(path: string): string {
  const s = statSync(path);
  return `${resolve(path)}:${s.size}:${s.mtimeMs}`;
}

// ---------------------------------------------------------------------------------------------
// Column snapshots

const ALIGN = 8;

/**
 * The columns of the core's last parse, packed: a length-prefixed JSON head (the getters' values, each
 * column's old and new offset) and the column bytes, each at an 8-byte boundary.
 */
export function snapshotColumns(core: CoreExports): Uint8Array {
  const layout = columnLayout(core);
  const views = viewColumns(core.memory.buffer, layout);
  const columns: [oldAt: number, newAt: number, length: number][] = [];
  const pieces: Uint8Array[] = [];
  let size = 0;
  for (const v of Object.values(views)) {
    if (!ArrayBuffer.isView(v)) continue;
    size = Math.ceil(size / ALIGN) * ALIGN;
    columns.push([v.byteOffset, size, v.byteLength]);
    pieces.push(new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
    size += v.byteLength;
  }
  const getters: Record<string, number> = {};
  for (const name of CORE_FUNCTIONS) {
    if (/_(ptr|count|len)$/.test(name)) getters[name] = (core as unknown as Record<string, () => number>)[name]!();
  }
  const head = new TextEncoder().encode(JSON.stringify({ getters, columns, size }));
  const bodyAt = Math.ceil((4 + head.byteLength) / ALIGN) * ALIGN;
  const out = new Uint8Array(bodyAt + size);
  new DataView(out.buffer).setUint32(0, head.byteLength, true);
  out.set(head, 4);
  pieces.forEach((p, k) => out.set(p, bodyAt + columns[k]![1]));
  return out;
}

const READ_ONLY = 'a shared parse is read-only';

/** A stand-in core that answers the getters over a memory holding only the snapshot's columns. */
export function coreFromSnapshot(bytes: Uint8Array): CoreExports {
  const headLength = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(0, true);
  const head = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + headLength))) as {
    getters: Record<string, number>;
    columns: [number, number, number][];
    size: number;
  };
  const bodyAt = Math.ceil((4 + headLength) / ALIGN) * ALIGN;
  const memory = new WebAssembly.Memory({ initial: Math.max(1, Math.ceil(head.size / 65536)) });
  new Uint8Array(memory.buffer).set(bytes.subarray(bodyAt, bodyAt + head.size));
  // Columns that shared an address (empty ones) read from the longest of them.
  const moved = new Map<number, [number, number]>();
  for (const [oldAt, newAt, length] of head.columns) {
    const seen = moved.get(oldAt);
    if (!seen || length > seen[1]) moved.set(oldAt, [newAt, length]);
  }
  const core: Record<string, unknown> = { memory };
  for (const [name, value] of Object.entries(head.getters)) {
    const answer = name.endsWith('_ptr') ? (moved.get(value >>> 0)?.[0] ?? 0) : value;
    core[name] = () => answer;
  }
  for (const name of ['reset', 'alloc', 'dealloc', 'parse']) {
    core[name] = () => {
      throw new Error(READ_ONLY);
    };
  }
  return core as unknown as CoreExports;
}

// ---------------------------------------------------------------------------------------------
// The run's cache

function pidAlive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch (err) {
    return (err as NodeJS.ErrnoException).code === 'EPERM';
  }
}

/** The lock's holder is gone (another process that died, or a lock older than any parse). */
function lockAbandoned(lock: string): boolean {
  try {
    const [pid] = readFileSync(lock, 'utf8').split(':').map(Number);
    if (Date.now() - statSync(lock).mtimeMs > STALE_LOCK_MS) return true;
    return pid !== undefined && pid > 0 && pid !== process.pid && !pidAlive(pid);
  } catch {
    return false;
  }
}

const wait = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

/**
 * The bytes cached under `key`, made by `make` (and `write`n to the cache) by the first caller of the
 * run; later callers, in this file or another, read them. `make`'s own result goes back to its caller.
 */
export async function shared<T>(
  key: string,
  make: () => Promise<T> | T,
  write: (made: T) => Uint8Array,
  read: (bytes: Uint8Array) => T,
): Promise<T> {
  const dir = process.env[CACHE_ENV];
  if (!dir || !existsSync(dir)) return make();
  const file = join(dir, `${sha([key])}.bin`);
  const lock = `${file}.lock`;
  for (;;) {
    if (existsSync(file)) return read(readFileSync(file));
    let fd: number;
    try {
      fd = openSync(lock, 'wx');
    } catch {
      if (lockAbandoned(lock)) return make();
      await wait(POLL_MS);
      continue;
    }
    try {
      writeSync(fd, `${process.pid}:${threadId}`);
      closeSync(fd);
      const made = await make();
      const part = `${file}.${process.pid}-${threadId}.part`;
      writeFileSync(part, write(made));
      renameSync(part, file);
      return made;
    } finally {
      try {
        unlinkSync(lock);
      } catch {
        // Already gone with the folder.
      }
    }
  }
}

/** The store over one parse of a real log, shared across the run; `bytes` are the log's text. */
export async function sharedStore(path: string, bytes: () => Uint8Array): Promise<ColumnarEventStore> {
  const core = await shared(
    `store\0${fileKey(path)}\0${coreHash()}`,
    () => {
      const fresh = loadCore();
      parseBytes(fresh, bytes());
      return fresh;
    },
    snapshotColumns,
    coreFromSnapshot,
  );
  return new ColumnarEventStore(core);
}

/**
 * A report of the parse worker, shared across the run: `inputs` are the log files it was made from and
 * `variant` names how (registry, extensions); the app's source and data are part of the key.
 */
export async function sharedReport(variant: string, inputs: readonly string[], make: () => Promise<RunReport>): Promise<RunReport> {
  return shared(
    `report\0${variant}\0${inputs.map(fileKey).join('\0')}\0${sourceHash()}`,
    make,
    (report) => serialize(report),
    (cached) => deserialize(cached) as RunReport,
  );
}
