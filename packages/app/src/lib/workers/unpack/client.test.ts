import { describe, expect, it } from 'vitest';
import { gzipMembers } from '../../../../../../tools/loggen/gzip-members.mjs';
import { gunzipOffThread, unpackLog, type UnpackWorkerLike } from './client';
import { gunzipToBlob } from './gunzip';
import { inflateMembers, splitMembers } from './members';
import type { UnpackAnswer, UnpackRequest } from './messages';

async function gzip(text: string): Promise<Uint8Array> {
  const stream = new Blob([text]).stream().pipeThrough(new CompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>);
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

type Behaviour = (req: UnpackRequest, w: FakeWorker) => void;

class FakeWorker implements UnpackWorkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  sent: UnpackRequest[] = [];
  constructor(readonly behave: Behaviour) {}
  postMessage(message: UnpackRequest, transfer: Transferable[] = []): void {
    // As a real worker does, the handed-over buffers leave the sender.
    const taken = structuredClone(message, { transfer });
    this.sent.push(taken);
    queueMicrotask(() => this.behave(taken, this));
  }
  answer(a: UnpackAnswer): void {
    this.onmessage?.({ data: a } as MessageEvent);
  }
  terminate(): void {
    this.terminated = true;
  }
}

/** Answers as the unpack worker does: members as their bytes, their Blob when asked; a plain file as a Blob. */
const realWorker = (made: FakeWorker[]) => () => {
  const kept = new Map<number, Uint8Array>();
  const w = new FakeWorker(async (req, self) => {
    try {
      if ('makeBlob' in req) {
        self.answer({ id: req.id, blob: new Blob([kept.get(req.id) as BlobPart]) });
      } else if (!req.members) {
        self.answer({ id: req.id, blob: await gunzipToBlob(new Uint8Array(req.gz)) });
      } else {
        const out = await inflateMembers(new Uint8Array(req.gz), req.members);
        kept.set(req.id, out.slice());
        self.answer({ id: req.id, bytes: out.buffer as ArrayBuffer });
      }
    } catch (err) {
      self.answer({ id: req.id, error: (err as Error).message });
    }
  });
  made.push(w);
  return w;
};

describe('gunzipOffThread', () => {
  const LOG = 'COMBAT_LOG_VERSION,22\n'.repeat(5000);

  it('answers the Blob the worker made, leaves the caller its bytes and ends the worker', async () => {
    const gz = await gzip(LOG);
    const blob = new Blob(['unpacked']);
    const w = new FakeWorker((req, self) => self.answer({ id: req.id, blob }));
    await expect(gunzipOffThread(gz, () => w)).resolves.toBe(blob);
    expect(gz.byteLength).toBeGreaterThan(0); // a copy went over, not the caller's buffer
    expect(new Uint8Array((w.sent[0] as { gz: ArrayBuffer }).gz)).toEqual(gz);
    expect(w.terminated).toBe(true);
  });

  it('passes on the worker’s failure text and ends the worker', async () => {
    const w = new FakeWorker((req, self) => self.answer({ id: req.id, error: 'log could not be unpacked: bad header' }));
    await expect(gunzipOffThread(new Uint8Array([1, 2, 3]), () => w)).rejects.toThrow('log could not be unpacked: bad header');
    expect(w.terminated).toBe(true);
  });

  it.each<[string, () => UnpackWorkerLike | null]>([
    ['no worker can be made', () => null],
    ['making the worker throws', () => {
      throw new Error('blocked');
    }],
    ['the worker fails to start', () => new FakeWorker((_, self) => self.onerror?.({ message: 'load failed', preventDefault() {} } as ErrorEvent))],
    ['the worker cannot take the message', () => {
      const w = new FakeWorker(() => {});
      w.postMessage = () => {
        throw new Error('DataCloneError');
      };
      return w;
    }],
  ])('unpacks on this thread when %s', async (_, create) => {
    const blob = await gunzipOffThread(await gzip(LOG), create);
    expect(await blob.text()).toBe(LOG);
  });

  it('still rejects broken bytes clearly when it unpacks on this thread', async () => {
    await expect(gunzipOffThread(new TextEncoder().encode('not gzip'), () => null)).rejects.toThrow(/^log could not be unpacked: /);
  });
});

describe('unpackLog', () => {
  const TEXT = Array.from({ length: 20_000 }, (_, i) => `6/13/2026 21:30:36.406-5  SPELL_HEAL,Player-${i * 31},"Mender-${i % 13}",${i}\n`).join('');
  const LOG = new TextEncoder().encode(TEXT);
  const sample = (members = 12) => new Uint8Array(gzipMembers(Buffer.from(LOG), members));
  const textOf = async (parts: Promise<Blob[]>) => new Blob(await parts).text();
  const piecesText = (pieces: ArrayBuffer[] | null) => new Blob(pieces ?? []).text();

  const asked = (w: FakeWorker) => w.sent.map((m) => ('makeBlob' in m ? 'blob' : m.members!.length));

  it('shares the members out among the workers in turn and answers their bytes in order; the Blobs only when asked, then the workers end', async () => {
    const made: FakeWorker[] = [];
    const log = await unpackLog(Promise.resolve(sample()), realWorker(made), 3);
    expect(made.map(asked)).toEqual([[1, 1, 1, 1], [1, 1, 1, 1], [1, 1, 1, 1]]);
    expect(log.pieces).toHaveLength(12);
    expect(await piecesText(log.pieces)).toBe(TEXT);
    expect(made.some((w) => w.terminated)).toBe(false);
    expect(await textOf(log.parts())).toBe(TEXT);
    expect(log.parts()).toBe(log.parts());
    expect(made.map(asked)).toEqual(Array(3).fill([1, 1, 1, 1, 'blob', 'blob', 'blob', 'blob']));
    expect(made.every((w) => w.terminated)).toBe(true);
  });

  it('released before the Blobs are asked for, ends every worker; the Blobs are then made here from the same bytes', async () => {
    const made: FakeWorker[] = [];
    const log = await unpackLog(Promise.resolve(sample()), realWorker(made), 3);
    // The pieces go on to the parse worker.
    structuredClone(log.pieces, { transfer: log.pieces! });
    log.release();
    expect(made.map((w) => w.terminated)).toEqual([true, true, true]);
    expect(await textOf(log.parts())).toBe(TEXT);
    expect(made.map(asked)).toEqual(Array(3).fill([1, 1, 1, 1]));
  });

  describe('fed the download in chunks', () => {
    /** The file in chunks of `size`, handed over one task apart; `bytes` settles after the last. */
    const feed = (gz: Uint8Array, size: number, fail = false, announced = 0) => {
      let take = null as ((c: Uint8Array, total?: number) => void) | null;
      const bytes = (async () => {
        for (let at = 0; at < gz.byteLength; at += size) {
          await new Promise((r) => setTimeout(r, 0));
          take?.(gz.slice(at, at + size), announced);
          if (fail && at + size >= gz.byteLength / 2) throw new TypeError('network error');
        }
        return gz;
      })();
      return { bytes, chunks: (t: (c: Uint8Array, total?: number) => void) => void (take = t) };
    };

    it.each([1000, 7, 1 << 20])('sends each member on as soon as all its bytes are here (chunks of %i bytes), with the same result', async (size) => {
      const made: FakeWorker[] = [];
      const gz = sample();
      const sentEarly: number[] = [];
      const f = feed(gz, size);
      void f.bytes.then(() => sentEarly.push(made.reduce((n, w) => n + w.sent.length, 0)));
      const log = await unpackLog(f.bytes, realWorker(made), 3, f.chunks);
      // All but what the last chunk completed went out before the download ended.
      if (size < gz.byteLength) expect(sentEarly[0]).toBeGreaterThanOrEqual(11);
      expect(log.pieces).toHaveLength(12);
      expect(await piecesText(log.pieces)).toBe(TEXT);
      expect(await textOf(log.parts())).toBe(TEXT);
      expect(made.every((w) => w.terminated)).toBe(true);
    });

    it.each<[string, (gz: Uint8Array) => number, boolean]>([
      ['the announced length', (gz) => gz.byteLength, true],
      ['no announced length', () => 0, false],
      ['a length past what is ever laid out ahead', () => 2 ** 40, false],
    ])('guesses the unpacked size from the first member and %s, once, before the download ends', async (_, announced, guessed) => {
      const gz = sample();
      const f = feed(gz, 5000, false, announced(gz));
      const heard: Array<[number, boolean]> = [];
      let ended = false;
      void f.bytes.then(() => (ended = true));
      const log = await unpackLog(f.bytes, realWorker([]), 3, f.chunks, (n) => heard.push([n, ended]));
      if (guessed) {
        expect(heard).toHaveLength(1);
        const [n, late] = heard[0];
        expect(late).toBe(false);
        // The members are cut from one text alike, so the first one's ratio is close to the whole file's.
        expect(Math.abs(n / LOG.byteLength - 1)).toBeLessThan(0.1);
      } else {
        expect(heard).toEqual([]);
      }
      expect(await piecesText(log.pieces)).toBe(TEXT);
    });

    describe('from a file whose first header announces its unpacked size', () => {
      /** The writer's file announcing `size` in place of the true one (0 writes a zero). */
      const announcing = (size?: number) => {
        const gz = new Uint8Array(gzipMembers(Buffer.from(LOG), 12, { announceSize: true }));
        if (size !== undefined) new DataView(gz.buffer).setUint32(24, size, true);
        return gz;
      };
      /** What `onGuess` heard, and how many members the workers had been sent by then. */
      const listen = async (gz: Uint8Array, announced: number, size = 1000) => {
        const made: FakeWorker[] = [];
        const f = feed(gz, size, false, announced);
        const heard: Array<{ n: number; first: Uint8Array | undefined; sentBefore: number }> = [];
        const log = await unpackLog(f.bytes, realWorker(made), 3, f.chunks, (n, first) =>
          heard.push({ n, first, sentBefore: made.reduce((k, w) => k + w.sent.length, 0) }),
        );
        expect(await piecesText(log.pieces)).toBe(TEXT);
        return heard;
      };

      it('hears it exactly, once, from the header, before the first member is here and without its bytes', async () => {
        const gz = announcing();
        const heard = await listen(gz, gz.byteLength);
        expect(heard).toEqual([{ n: LOG.byteLength, first: undefined, sentBefore: 0 }]);
        // Without a length announced by the download as well.
        expect((await listen(gz, 0)).map((h) => h.n)).toEqual([LOG.byteLength]);
      });

      it.each<[string, (gzBytes: number) => number]>([
        ['zero', () => 0],
        ['past what is ever laid out ahead', () => 2 ** 32 - 1],
        ['more than deflate could unpack the file to', (n) => n * 1032 + 1],
      ])('an announced size %s is not trusted: the first member’s guess is heard instead, with its bytes', async (_, sizeFor) => {
        const size = sizeFor(announcing().byteLength);
        const gz = announcing(size);
        const heard = await listen(gz, gz.byteLength);
        expect(heard).toHaveLength(1);
        expect(heard[0].n).not.toBe(size);
        expect(Math.abs(heard[0].n / LOG.byteLength - 1)).toBeLessThan(0.1);
        expect(TEXT.startsWith(new TextDecoder().decode(await inflateMembers(heard[0].first!, [{ start: 0, length: heard[0].first!.byteLength, size: splitMembers(gz, 2 ** 31 - 1)![0].size }])))).toBe(true);
      });
    });

    it('a guess whose listener throws changes nothing', async () => {
      const gz = sample();
      const f = feed(gz, 5000, false, gz.byteLength);
      const log = await unpackLog(f.bytes, realWorker([]), 3, f.chunks, () => {
        throw new Error('no worker');
      });
      expect(await piecesText(log.pieces)).toBe(TEXT);
    });

    it('a download that fails mid-way rejects with its error and ends the workers, with members already sent', async () => {
      const made: FakeWorker[] = [];
      const f = feed(sample(), 20_000, true);
      await expect(unpackLog(f.bytes, realWorker(made), 2, f.chunks)).rejects.toThrow('network error');
      expect(made.some((w) => w.sent.length > 0)).toBe(true);
      expect(made.every((w) => w.terminated)).toBe(true);
    });

    it('a later member whose header lies drops the members sent early and gives what the one-stream unpack gives', async () => {
      const gz = sample(6);
      const fourth = splitMembers(gz, 2 ** 31 - 1)![3];
      gz[fourth.start] = 0; // no longer a member header
      const oneStream = await gunzipToBlob(gz).then((b) => b.text(), (e: Error) => e.message);
      const made: FakeWorker[] = [];
      const f = feed(gz, 5000);
      const got = await unpackLog(f.bytes, realWorker(made), 2, f.chunks).then(
        async (l) => (l.pieces === null ? textOf(l.parts()) : 'pieces'),
        (e: Error) => e.message,
      );
      expect(got).toBe(oneStream);
      expect(made.reduce((n, w) => n + w.sent.filter((m) => 'members' in m).length, 0)).toBe(3);
      expect(made.every((w) => w.terminated)).toBe(true);
    });
  });

  it.each<[string, (made: FakeWorker[]) => () => UnpackWorkerLike | null]>([
    ['no worker can be made', () => () => null],
    ['the workers fail to start', (made) => () => {
      const w = new FakeWorker((_, self) => self.onerror?.({ message: 'load failed', preventDefault() {} } as ErrorEvent));
      made.push(w);
      return w;
    }],
    ['a worker is lost after its bytes, before its Blob', (made) => () => {
      const w = realWorker(made)() as FakeWorker;
      const answer = w.answer.bind(w);
      w.answer = (a) => ('blob' in a ? w.onerror?.({ message: 'crashed', preventDefault() {} } as ErrorEvent) : answer(a));
      return w;
    }],
    ['a worker cannot take the request for its Blob', (made) => () => {
      const w = realWorker(made)() as FakeWorker;
      const post = w.postMessage.bind(w);
      w.postMessage = (m, t) => {
        if ('makeBlob' in m) throw new Error('DataCloneError');
        post(m, t);
      };
      return w;
    }],
  ])('unpacks on this thread what a worker cannot give, with the same result, when %s', async (_, create) => {
    const made: FakeWorker[] = [];
    const log = await unpackLog(sample(), create(made), 2);
    expect(await piecesText(log.pieces)).toBe(TEXT);
    expect(await textOf(log.parts())).toBe(TEXT);
    expect(made.every((w) => w.terminated)).toBe(true);
  });

  it('takes a plain one-member gzip as one stream and answers no pieces', async () => {
    const made: FakeWorker[] = [];
    const log = await unpackLog(await gzip(TEXT), realWorker(made), 2);
    expect(log.pieces).toBeNull();
    expect(await textOf(log.parts())).toBe(TEXT);
    expect(made.every((w) => w.terminated)).toBe(true);
  });

  it('a download that fails rejects with its error and ends the workers started for it', async () => {
    const made: FakeWorker[] = [];
    await expect(unpackLog(Promise.reject(new Error('download failed (500)')), realWorker(made), 2)).rejects.toThrow('download failed (500)');
    expect(made).toHaveLength(2);
    expect(made.every((w) => w.terminated)).toBe(true);
  });

  // The whole-file unpack's message for the same bytes is the text a broken sample always gave.
  const oldMessage = (bytes: Uint8Array) => gunzipToBlob(bytes).then(() => 'unpacked', (e: Error) => e.message);
  it.each<[string, () => Uint8Array]>([
    ['cut off by a short download', () => sample().subarray(0, 100_000)],
    ['not gzip at all', () => new TextEncoder().encode('<html>503 Service Unavailable</html>')],
  ])('a sample %s fails with the message the whole-file unpack gives', async (_, make) => {
    const bytes = make();
    const expected = await oldMessage(bytes);
    expect(expected).toMatch(/^log could not be unpacked: /);
    await expect(unpackLog(bytes, realWorker([]), 3)).rejects.toThrow(expected);
  });

  it('a sample with a broken member fails with the whole-file unpack’s message for that member', async () => {
    const gz = sample(4);
    const bad = splitMembers(gz, 2 ** 31 - 1)![2];
    gz.fill(0, bad.start + 30, bad.start + 300);
    const expected = await oldMessage(gz.subarray(bad.start, bad.start + bad.length));
    expect(expected).toMatch(/^log could not be unpacked: /);
    await expect(unpackLog(gz, realWorker([]), 2)).rejects.toThrow(expected);
  });
});

