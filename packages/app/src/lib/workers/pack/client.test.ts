import { describe, expect, it } from 'vitest';
import { packOffThread, type PackWorkerLike } from './client';
import type { PackAnswer, PackRequest } from './messages';
import { packCarvedRunLog } from './pack';

const LOG = `COMBAT_LOG_VERSION,22\n${'5/9/2023 17:26:19.123  SPELL_CAST_SUCCESS,Player-1-A,"Ann"\n'.repeat(200)}`;
const bytesOf = () => new TextEncoder().encode(LOG);
const fileOf = () => new File([LOG], 'WoWCombatLog.txt');

type Behaviour = (req: PackRequest, w: FakeWorker) => void;

class FakeWorker implements PackWorkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  sent: { message: PackRequest; transfer: Transferable[] }[] = [];
  constructor(readonly behave: Behaviour) {}
  postMessage(message: PackRequest, transfer: Transferable[]): void {
    this.sent.push({ message, transfer });
    queueMicrotask(() => this.behave(message, this));
  }
  answer(a: PackAnswer | unknown): void {
    this.onmessage?.({ data: a } as MessageEvent);
  }
  fail(): void {
    this.onerror?.({ message: 'load failed', preventDefault() {} } as ErrorEvent);
  }
  terminate(): void {
    this.terminated = true;
  }
}

/** A worker that does the real work on what it was sent, as the module worker does. */
const working = () =>
  new FakeWorker(async (req, self) => {
    const log = req.log instanceof ArrayBuffer ? new Uint8Array(req.log) : new Uint8Array(await req.log.arrayBuffer());
    const { count, gz } = await packCarvedRunLog(log);
    self.answer({ id: req.id, count, gz: gz ? (gz.slice().buffer as ArrayBuffer) : null });
  });

describe('packOffThread', () => {
  it('hands the bytes over, answers the worker\'s count and gzip and ends the worker', async () => {
    const w = working();
    const bytes = bytesOf();
    const packed = await packOffThread(bytes, { create: () => w });
    expect(packed).toEqual(await packCarvedRunLog(bytesOf()));
    expect(packed.count).toBe(201);
    expect(w.sent[0].message.log).toBe(bytes.buffer);
    expect(w.sent[0].transfer).toEqual([bytes.buffer]);
    expect(w.terminated).toBe(true);
  });

  it.each<[string, () => { log: Uint8Array | Blob; whole: Uint8Array | null }]>([
    ['a view of part of a buffer is copied, not handed over', () => {
      const whole = new TextEncoder().encode(`xx${LOG}yy`);
      return { log: whole.subarray(2, 2 + LOG.length), whole };
    }],
    ['a file is sent as it is', () => ({ log: fileOf(), whole: null })],
  ])('%s', async (_, make) => {
    const { log, whole } = make();
    const w = working();
    await expect(packOffThread(log, { create: () => w })).resolves.toEqual(await packCarvedRunLog(bytesOf()));
    const sent = w.sent[0];
    if (whole === null) expect(sent.message.log).toBe(log);
    else {
      expect(sent.message.log).not.toBe(whole!.buffer);
      expect(whole!.byteLength).toBe(LOG.length + 4); // the caller's buffer is left alone
    }
  });

  it.each<[string, Behaviour | null, (() => PackWorkerLike | null) | null, () => Uint8Array | Blob]>([
    ['no worker can be made', null, () => null, bytesOf],
    ['making the worker throws', null, () => {
      throw new Error('blocked');
    }, bytesOf],
    ['the worker fails to start after the file went over', (_, self) => self.fail(), null, fileOf],
    ['the worker cannot take the message', null, () => {
      const w = new FakeWorker(() => {});
      w.postMessage = () => {
        throw new Error('DataCloneError');
      };
      return w;
    }, bytesOf],
  ])('does the same work on the page when %s', async (_, behave, create, log) => {
    const w = behave ? new FakeWorker(behave) : null;
    const packed = await packOffThread(log(), { create: create ?? (() => w) });
    expect(packed).toEqual(await packCarvedRunLog(bytesOf()));
    if (w) expect(w.terminated).toBe(true);
  });

  it.each<[string, () => Uint8Array | Blob, boolean]>([
    ['a file, read again on the page', fileOf, true],
    ['bytes handed over, which the page no longer holds: it rejects', bytesOf, false],
  ])('gives up on a worker that never answers: %s', async (_, log, here) => {
    let fire: (() => void) | null = null;
    const w = new FakeWorker(() => {});
    const packing = packOffThread(log(), { create: () => w, setTimer: (cb) => (fire = cb), clearTimer: () => {} });
    await Promise.resolve();
    expect(fire).not.toBeNull();
    fire!();
    if (here) await expect(packing).resolves.toEqual(await packCarvedRunLog(bytesOf()));
    else await expect(packing).rejects.toThrow('pack: the worker failed after the bytes were handed over');
    expect(w.terminated).toBe(true);
    // A late answer changes nothing.
    w.answer({ id: 1, count: 1, gz: null });
  });

  it('rejects when the worker fails after the bytes were handed over', async () => {
    const w = new FakeWorker((_, self) => self.fail());
    await expect(packOffThread(bytesOf(), { create: () => w })).rejects.toThrow('pack: the worker failed after the bytes were handed over');
    expect(w.terminated).toBe(true);
  });

  it.each<[string, unknown, string]>([
    ['the worker\'s failure text', { id: 1, error: 'pack: the request holds no log' }, 'pack: the request holds no log'],
    ['an answer without a count', { id: 1, gz: null }, 'pack: the worker gave no answer'],
    ['a negative count', { id: 1, count: -1, gz: null }, 'pack: the worker gave no answer'],
    ['a gzip that is no buffer', { id: 1, count: 5, gz: 'x' }, 'pack: the worker gave no answer'],
    ['no object at all', null, 'pack: the worker gave no answer'],
  ])('rejects with %s and ends the worker', async (_, answer, message) => {
    const w = new FakeWorker((__, self) => self.answer(answer));
    await expect(packOffThread(bytesOf(), { create: () => w })).rejects.toThrow(message);
    expect(w.terminated).toBe(true);
  });

  it('rejects clearly when the page has to read a file that cannot be read', async () => {
    const broken = { size: 10, arrayBuffer: () => Promise.reject(new Error('NotReadableError')) } as unknown as Blob;
    await expect(packOffThread(broken, { create: () => null })).rejects.toThrow('NotReadableError');
  });
});
