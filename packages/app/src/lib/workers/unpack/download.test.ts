import { afterEach, describe, expect, it } from 'vitest';
import { gzipMembers } from '../../../../../../tools/loggen/gzip-members.mjs';
import { downloadSample, type UnpackWorkerLike } from './client';
import { gunzipToBlob } from './gunzip';
import { serveUnpack, type WorkerScope } from './lead';
import { splitMembers } from './members';

const TEXT = Array.from({ length: 20_000 }, (_, i) => `6/13/2026 21:30:36.406-5  SPELL_HEAL,Player-${i * 31},"Mender-${i % 13}",${i}\n`).join('');
const LOG = new TextEncoder().encode(TEXT);
const GZ = new Uint8Array(gzipMembers(Buffer.from(LOG), 12, { announceSize: true }));

/** The unpack worker's own code, run in this thread behind a worker's message passing (buffers and ports move). */
class ScopeWorker implements UnpackWorkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  /** What the page sent it, by kind. */
  sent: string[] = [];
  readonly scope: WorkerScope = {
    postMessage: (m, transfer = []) => {
      const data = structuredClone(m, { transfer });
      queueMicrotask(() => !this.terminated && this.onmessage?.({ data } as MessageEvent));
    },
    onmessage: null,
  };
  constructor() {
    serveUnpack(this.scope);
  }
  postMessage(m: object, transfer: Transferable[] = []): void {
    const data = structuredClone(m, { transfer });
    this.sent.push(Object.keys(m).find((k) => k !== 'id') ?? '?');
    queueMicrotask(() => !this.terminated && this.scope.onmessage?.({ data } as MessageEvent));
  }
  terminate(): void {
    this.terminated = true;
  }
}

const ports: MessagePort[] = [];
afterEach(() => ports.splice(0).forEach((p) => p.close()));

/** A reply whose body comes in chunks of `size` one task apart, under the file's Content-Length. */
function served(gz: Uint8Array, opts: { size?: number; status?: number; breakAt?: number } = {}) {
  const size = opts.size ?? 20_000;
  return async () => {
    if (opts.status) return new Response('gone', { status: opts.status });
    let at = 0;
    return new Response(
      new ReadableStream<Uint8Array>({
        async pull(c) {
          await new Promise((r) => setTimeout(r, 0));
          if (opts.breakAt !== undefined && at >= opts.breakAt) return c.error(new TypeError('network error'));
          if (at >= gz.byteLength) return c.close();
          c.enqueue(gz.slice(at, at + size));
          at += size;
        },
      }),
      { headers: { 'content-length': String(gz.byteLength) } },
    );
  };
}

function load(gz: Uint8Array, opts: Parameters<typeof served>[1] = {}, create?: () => UnpackWorkerLike | null, count = 4) {
  const made: ScopeWorker[] = [];
  const progress: number[] = [];
  const guesses: Array<[number, boolean]> = [];
  const make =
    create ??
    (() => {
      const w = new ScopeWorker();
      made.push(w);
      return w;
    });
  const d = downloadSample('/sample.bin', (f) => progress.push(f), (n, first) => guesses.push([n, first !== undefined]), make, count, served(gz, opts));
  d.downloaded.catch(() => {});
  d.unpacked.catch(() => {});
  return { ...d, made, progress, guesses };
}

const textOf = async (parts: Promise<Blob[]>) => new Blob(await parts).text();
// The whole-file unpack's message for the same bytes is the text a broken sample always gave.
const oldMessage = (bytes: Uint8Array) => gunzipToBlob(bytes).then(() => 'unpacked', (e: Error) => e.message);

describe('downloadSample', () => {
  it('the page passes the chunks to the first worker, which shares the members out; the page hears each fraction, the announced size once, and gets the pieces in order, then the Blobs, and the workers end', async () => {
    const l = load(GZ);
    const log = await l.unpacked;
    await l.downloaded;
    const chunks = Math.ceil(GZ.byteLength / 20_000);
    expect(l.progress).toEqual(Array.from({ length: chunks }, (_, i) => Math.min(1, ((i + 1) * 20_000) / GZ.byteLength)));
    expect(l.guesses).toEqual([[LOG.byteLength, false]]);
    expect(log.pieces).toHaveLength(12);
    expect(await new Blob(log.pieces!).text()).toBe(TEXT);
    // The others hear only their port from the page; every member reaches them from the first worker.
    expect(l.made.map((w) => w.sent.filter((k) => k !== 'chunk'))).toEqual([['feed', 'end'], ['peer'], ['peer'], ['peer']]);
    expect(l.made[0].sent.filter((k) => k === 'chunk')).toHaveLength(chunks);
    expect(l.made.some((w) => w.terminated)).toBe(false);
    expect(await textOf(log.parts())).toBe(TEXT);
    expect(log.parts()).toBe(log.parts());
    expect(l.made.every((w) => w.terminated)).toBe(true);
  });

  it('released before the Blobs are asked for, ends every worker; the Blobs then come from the same bytes, though the pieces were handed on', async () => {
    const l = load(GZ);
    const log = await l.unpacked;
    structuredClone(log.pieces, { transfer: log.pieces! });
    log.release();
    expect(l.made.map((w) => w.terminated)).toEqual([true, true, true, true]);
    expect(await textOf(log.parts())).toBe(TEXT);
    // Unpacked anew by one more worker, ended in its turn; the released ones were asked nothing more.
    expect(l.made.map((w) => w.sent.includes('parts'))).toEqual([false, false, false, false, false]);
    expect(l.made.every((w) => w.terminated)).toBe(true);
  });

  it('released once the Blobs are asked for, leaves the workers to end when they are here', async () => {
    const l = load(GZ);
    const log = await l.unpacked;
    const parts = log.parts();
    log.release();
    expect(await textOf(parts)).toBe(TEXT);
    expect(l.made.every((w) => w.terminated)).toBe(true);
  });

  it('a first worker lost while making the Blobs, after the pieces were handed on, still gives the whole text', async () => {
    const l = load(GZ);
    const log = await l.unpacked;
    structuredClone(log.pieces, { transfer: log.pieces! });
    l.made[0].scope.onmessage = null;
    const parts = log.parts();
    l.made[0].onerror?.({ message: 'crashed', preventDefault() {} } as ErrorEvent);
    expect(await textOf(parts)).toBe(TEXT);
    expect(l.made.every((w) => w.terminated)).toBe(true);
  });

  describe('asked for a File', () => {
    const NAME = 'sample.txt';
    /** Workers whose Files reach the page as Files, as in a browser (this runtime clones one as a plain Blob). */
    const keepingFiles = (posted: File[]) => {
      const made: ScopeWorker[] = [];
      const create = () => {
        const w = new ScopeWorker();
        const post = w.scope.postMessage;
        w.scope.postMessage = (m, t) => {
          if (!('parts' in m)) return post(m, t);
          posted.push(...m.parts.filter((p): p is File => p instanceof File));
          queueMicrotask(() => !w.terminated && w.onmessage?.({ data: m } as MessageEvent));
        };
        made.push(w);
        return w;
      };
      return { made, create };
    };

    it('the first worker makes one File of that name and type over the whole text, which the page takes as it comes, and the workers end', async () => {
      const posted: File[] = [];
      const { made, create } = keepingFiles(posted);
      const l = load(GZ, {}, create);
      const log = await l.unpacked;
      structuredClone(log.pieces, { transfer: log.pieces! });
      const file = await log.file!(NAME, 'text/plain');
      expect(posted).toHaveLength(1);
      expect(file).toBe(posted[0]);
      expect([file.name, file.type, await file.text()]).toEqual([NAME, 'text/plain', TEXT]);
      expect(made.every((w) => w.terminated)).toBe(true);
    });

    it.each([
      ['the first worker is lost meanwhile', (l: ReturnType<typeof load>) => l.made[0].onerror?.({ message: 'crashed', preventDefault() {} } as ErrorEvent)],
      ['it comes back as Blobs', () => {}],
    ])('where %s, the page makes the same File of the same bytes', async (_, after) => {
      const l = load(GZ);
      const log = await l.unpacked;
      structuredClone(log.pieces, { transfer: log.pieces! });
      const asked = log.file!(NAME, 'text/plain');
      after(l);
      const file = await asked;
      expect(file).toBeInstanceOf(File);
      expect([file.name, file.type, await file.text()]).toEqual([NAME, 'text/plain', TEXT]);
      expect(l.made.every((w) => w.terminated)).toBe(true);
    });
  });

  it('a failed download ends the workers even when the first worker no longer answers', async () => {
    const made: ScopeWorker[] = [];
    const silent = () => {
      const w = new ScopeWorker();
      if (made.push(w) === 1) w.scope.onmessage = null;
      return w;
    };
    const l = load(GZ, { size: 2000, breakAt: 20_000 }, silent);
    await expect(l.downloaded).rejects.toThrow('network error');
    await new Promise((r) => setTimeout(r, 0));
    expect(made.map((w) => w.terminated)).toEqual([true, true, true, true]);
    await expect(l.unpacked).rejects.toThrow('network error');
  });

  it('hears the size the first header announces from the first chunk, before the worker has started', async () => {
    let first = true;
    // A first worker that never starts: only the page can have read the header.
    const silent = () => {
      const w = new ScopeWorker();
      if (first) (first = false), (w.scope.onmessage = null);
      return w;
    };
    const l = load(GZ, { size: 100 }, silent);
    await l.downloaded;
    expect(l.guesses).toEqual([[LOG.byteLength, false]]);
  });

  it('without an announced size, the worker guesses it once from the first member and sends that member', async () => {
    const l = load(new Uint8Array(gzipMembers(Buffer.from(LOG), 12)));
    const log = await l.unpacked;
    expect(l.guesses).toHaveLength(1);
    expect(Math.abs(l.guesses[0][0] / LOG.byteLength - 1)).toBeLessThan(0.1);
    expect(l.guesses[0][1]).toBe(true);
    expect(await new Blob(log.pieces!).text()).toBe(TEXT);
  });

  it('a file that is not cut into members comes back as one Blob, unpacked by the first worker', async () => {
    const plain = new Uint8Array(await new Response(new Blob([TEXT]).stream().pipeThrough(new CompressionStream('gzip'))).arrayBuffer());
    const l = load(plain, { size: 3000 });
    const log = await l.unpacked;
    expect(log.pieces).toBeNull();
    expect(await textOf(log.parts())).toBe(TEXT);
  });

  it.each<[string, Parameters<typeof served>[1], string]>([
    ['an answer that is not OK', { status: 404 }, 'download failed (404)'],
    ['a body that breaks off half-way', { size: 2000, breakAt: GZ.byteLength / 2 }, 'network error'],
  ])('%s fails the download and the unpack with the download’s own message and ends the workers', async (_, opts, message) => {
    const l = load(GZ, opts);
    await expect(l.downloaded).rejects.toThrow(message);
    await expect(l.unpacked).rejects.toThrow(message);
    expect(l.made.every((w) => w.terminated)).toBe(true);
  });

  it('a broken member fails with the whole-file unpack’s message for that member', async () => {
    const gz = GZ.slice();
    const bad = splitMembers(gz, 2 ** 31 - 1)![5];
    gz.fill(0, bad.start + 40, bad.start + 400);
    const expected = await oldMessage(gz.subarray(bad.start, bad.start + bad.length));
    expect(expected).toMatch(/^log could not be unpacked: /);
    const l = load(gz);
    await l.downloaded;
    await expect(l.unpacked).rejects.toThrow(expected);
    expect(l.made.every((w) => w.terminated)).toBe(true);
  });

  it.each<[string, () => () => UnpackWorkerLike | null]>([
    ['no worker can be made', () => () => null],
    [
      'the first worker fails to start',
      () => {
        let first = true;
        return () => {
          const w = new ScopeWorker();
          if (first) {
            first = false;
            queueMicrotask(() => w.onerror?.({ message: 'load failed', preventDefault() {} } as ErrorEvent));
            w.scope.onmessage = null;
          }
          return w;
        };
      },
    ],
  ])('where %s, the page unpacks the same file itself', async (_, create) => {
    const l = load(GZ, {}, create());
    const log = await l.unpacked;
    expect(await new Blob(log.pieces!).text()).toBe(TEXT);
    expect(await textOf(log.parts())).toBe(TEXT);
    expect(l.progress.at(-1)).toBe(1);
  });
});
