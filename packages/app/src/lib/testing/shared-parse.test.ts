// The shared parse must answer exactly what a fresh parse answers, and never an answer made from other inputs.
import { mkdtempSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createRegistry } from '../analysis/analytics/list';
import { ColumnarEventStore } from '../analysis/store/columnar-event-store';
import { coreAvailable, loadCore, log, units } from '../analysis/testing';
import { REAL_LOG_TIMEOUT_MS, realBytes, realLogs } from '../analysis/testing/real-text';
import { columnLayout, parseBytes, viewColumns, type CoreExports } from '../parser';
import { CACHE_ENV, coreFromSnapshot, shared, sharedReport, sharedStore, snapshotColumns } from './shared-parse';

const hero = units.player('Hero', 1);
const healer = units.player('Mender', 2);
const boss = units.npc(2001, 'Boss "The" Big');
const add = units.npc(2002, 'Add', 3);

const SMALL = log()
  .header()
  .challengeStart(1, 'Test Keep', 9001, 401, 12, [9, 10])
  .encounterStart(1_000, 77, 'Boss, of "Tests"', 8)
  .damage(1_100, hero, boss, { spellId: 133, spellName: 'Fireball', amount: 12345, ownerGuid: '0000000000000000' })
  .damage(1_200, boss, healer, { spellId: 9, spellName: 'Slam', amount: 999, blockOf: 'target' })
  .damage(1_300, add, hero, { event: 'SWING_DAMAGE_LANDED', amount: 77 })
  .unitDied(1_400, add)
  .raw('garbage line that is no event')
  .unitDied(1_500, healer)
  .encounterEnd(2_000, 77, 'Boss, of "Tests"', 8, true, 1_000)
  .challengeEnd(3_000, 9001, true, 12, 2_999)
  .text();

/** Each column's bytes, and the counts. */
function columnsOf(core: CoreExports): Record<string, Buffer | number> {
  const out: Record<string, Buffer | number> = {};
  for (const [name, v] of Object.entries(viewColumns(core.memory.buffer, columnLayout(core)))) {
    out[name] = ArrayBuffer.isView(v) ? Buffer.from(v.buffer, v.byteOffset, v.byteLength) : v;
  }
  return out;
}

const results = (store: ColumnarEventStore) => JSON.parse(JSON.stringify([...createRegistry().run({ store, segments: [] })]));

describe.skipIf(!coreAvailable())('column snapshot', () => {
  const fixtures: [string, () => Uint8Array][] = [
    ['a small log of every column kind', () => new TextEncoder().encode(SMALL)],
    ['an empty log', () => new Uint8Array()],
  ];
  const freehold = realLogs('mplus-df-10.1').find((f) => f.includes('freehold'));
  if (freehold) fixtures.push(['a whole real log', () => realBytes(freehold)]);
  else console.warn('real logs not found: the snapshot is checked on the small logs only');

  it.each(fixtures)('%s reads back byte for byte, column for column', (_name, bytes) => {
    const fresh = loadCore();
    parseBytes(fresh, bytes());
    const restored = coreFromSnapshot(snapshotColumns(fresh));
    const [want, got] = [columnsOf(fresh), columnsOf(restored)];
    expect(Object.keys(got)).toEqual(Object.keys(want));
    for (const [name, v] of Object.entries(want)) expect(typeof v === 'number' ? got[name] === v : v.equals(got[name] as Buffer), name).toBe(true);
  }, REAL_LOG_TIMEOUT_MS);

  it('a store over the snapshot gives the same analytics as one over the parse', () => {
    const fresh = loadCore();
    parseBytes(fresh, new TextEncoder().encode(SMALL));
    const restored = coreFromSnapshot(snapshotColumns(fresh));
    expect(results(new ColumnarEventStore(restored))).toEqual(results(new ColumnarEventStore(fresh)));
  });

  it('the stand-in core refuses to parse or allocate', () => {
    const fresh = loadCore();
    parseBytes(fresh, new TextEncoder().encode(SMALL));
    const restored = coreFromSnapshot(snapshotColumns(fresh));
    for (const call of [() => restored.parse(0, 0), () => restored.alloc(8), () => restored.reset()]) expect(call).toThrow('read-only');
  });
});

describe('the run cache', () => {
  let dir: string;
  const before = process.env[CACHE_ENV];
  beforeEach(() => {
    dir = mkdtempSync(join(tmpdir(), 'quellmir-shared-parse-'));
    process.env[CACHE_ENV] = dir;
  });
  afterEach(() => {
    if (before === undefined) delete process.env[CACHE_ENV];
    else process.env[CACHE_ENV] = before;
    rmSync(dir, { recursive: true, force: true });
  });

  const text = { write: (s: string) => new TextEncoder().encode(s), read: (b: Uint8Array) => new TextDecoder().decode(b) };

  it('makes once per key: a repeat reads the cache, another key makes again', async () => {
    const made: string[] = [];
    const make = (v: string) => () => (made.push(v), v);
    expect(await shared('k1', make('a'), text.write, text.read)).toBe('a');
    expect(await shared('k1', make('b'), text.write, text.read)).toBe('a');
    expect(await shared('k2', make('c'), text.write, text.read)).toBe('c');
    expect(made).toEqual(['a', 'c']);
  });

  it('callers at once wait for the first one to finish instead of making it again', async () => {
    let makes = 0;
    const slow = async () => {
      makes++;
      await new Promise((ok) => setTimeout(ok, 200));
      return 'once';
    };
    expect(await Promise.all([1, 2, 3].map(() => shared('k', slow, text.write, text.read)))).toEqual(['once', 'once', 'once']);
    expect(makes).toBe(1);
  });

  it('a lock left by a process that is gone does not hold the caller up', async () => {
    const { createHash } = await import('node:crypto');
    const name = createHash('sha256').update('k').update('\0').digest('hex').slice(0, 32);
    writeFileSync(join(dir, `${name}.bin.lock`), '2147483646:0');
    expect(await shared('k', () => 'mine', text.write, text.read)).toBe('mine');
  });

  it('a failed make leaves nothing behind, so the next caller makes it', async () => {
    await expect(shared('k', () => Promise.reject(new Error('boom')), text.write, text.read)).rejects.toThrow('boom');
    expect(await shared('k', () => 'second', text.write, text.read)).toBe('second');
  });

  it('without the run folder nothing is cached', async () => {
    delete process.env[CACHE_ENV];
    let makes = 0;
    for (let k = 0; k < 2; k++) await shared('k', () => String(++makes), text.write, text.read);
    expect(makes).toBe(2);
  });

  it.skipIf(!coreAvailable())('a log rewritten in place is parsed again, never read from the cache', async () => {
    const file = join(dir, 'log.txt');
    const small = log().header().unitDied(10, hero).text();
    const bigger = log().header().unitDied(10, hero).unitDied(20, healer).unitDied(30, add).text();
    writeFileSync(file, small);
    const first = await sharedStore(file, () => new TextEncoder().encode(small));
    expect((await sharedStore(file, () => { throw new Error('parsed again'); })).count).toBe(first.count);
    writeFileSync(file, bigger);
    // Same size and mtime as before would be the same key: move the mtime as an editor would.
    utimesSync(file, new Date(), new Date(Date.now() + 5_000));
    const second = await sharedStore(file, () => new TextEncoder().encode(bigger));
    expect(second.count).toBe(first.count + 2);
  });

  it('a report is keyed on its variant and inputs and comes back whole', async () => {
    const file = join(dir, 'log.txt');
    writeFileSync(file, 'x');
    const report = { runs: [{ n: 1, big: 2n, at: new Map([[1, 'a']]) }] } as never;
    expect(await sharedReport('full', [file], async () => report)).toBe(report);
    expect(await sharedReport('full', [file], async () => { throw new Error('made again'); })).toEqual(report);
    expect(await sharedReport('bare', [file], async () => ({ runs: [] }) as never)).toEqual({ runs: [] });
  });
});
