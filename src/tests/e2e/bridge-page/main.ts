// The app's own bridge and desktop history store, exposed to the end-to-end driver.
import { NativeBridge, isDesktop } from '../../../../packages/app/src/lib/native';
import * as shellFs from '../../../../packages/app/src/lib/native/shell/fs';
import { FolderHistoryStore } from '../../../../packages/app/src/lib/history/folder-store';
import { gunzipBytes, gzipBytes, gzipJson } from '../../../../packages/app/src/lib/history/gzip';

const enc = new TextEncoder();

// The store reads back only what has a report's shape; the extra keys carry what the test compares.
function smallReport(hash: string, text: string) {
  return { phases: [], totalEvents: 0, durationSeconds: 0, firstMs: null, lastMs: null, runs: [], owner: null, roster: [], hash, text };
}
const dec = new TextDecoder();

/** Rejection text of a call that must fail; null when it answered instead. */
async function refusal(p: Promise<unknown>): Promise<string | null> {
  try {
    await p;
    return null;
  } catch (e) {
    return typeof e === 'string' ? e : String((e as Error)?.message ?? e);
  }
}

let store = new FolderHistoryStore();

const bridgeTest = {
  /** A fresh store: it asks the native side for the history folder again. */
  resetStore(): true {
    store = new FolderHistoryStore();
    return true;
  },

  async bridge() {
    return {
      desktop: isDesktop(),
      viaObject: NativeBridge.isDesktop(),
      debug: await NativeBridge.isDebugBuild(),
      historyDir: await NativeBridge.defaultHistoryDir(),
    };
  },

  /** Saves run `hash` whose sub-log is `text`, started at `startedAtMs`, with a small report of a report's shape. */
  async save(hash: string, text: string, startedAtMs: number, cap?: number) {
    const gz = await gzipBytes(enc.encode(text));
    const report = await gzipJson(smallReport(hash, text));
    const meta = { contentType: 'mplus', dungeonName: 'Test', durationMs: 1, deaths: 0, affixes: [], fileName: 'WoWCombatLog.txt' };
    await store.saveRun({ hash, savedAt: Date.now(), startedAtMs, gzSize: gz.length, meta: meta as never, gz, report }, cap);
    return true;
  },

  async list() {
    return (await store.listRuns()).map((e) => ({ hash: e.hash, startedAtMs: e.startedAtMs, hasReport: e.hasReport, gzSize: e.gzSize }));
  },

  /** The reopened run: its log text and report, or nulls. */
  async open(hash: string) {
    const gz = await store.loadRunLog(hash);
    return {
      log: gz === null ? null : dec.decode(await gunzipBytes(gz)),
      gzSize: gz === null ? null : gz.length,
      report: await store.loadRunReport(hash),
    };
  },

  async remove(hash: string) {
    await store.deleteRun(hash);
    return true;
  },

  /** Raw file-system calls, answering `{ ok, value }` or `{ ok: false, error }`. */
  async fs(op: 'readTextFile' | 'writeTextFile' | 'readDir' | 'exists' | 'mkdir' | 'remove', path: string, contents?: string) {
    let call: Promise<unknown>;
    switch (op) {
      case 'writeTextFile':
        call = shellFs.writeTextFile(path, contents ?? '');
        break;
      case 'readDir':
        call = shellFs.readDir(path).then((es) => es.map((e) => e.name).sort());
        break;
      default:
        call = shellFs[op](path);
    }
    let value: unknown = null;
    const error = await refusal(call.then((v) => (value = v ?? null)));
    return error === null ? { ok: true, value } : { ok: false, error };
  },
};

(window as unknown as { bridgeTest: typeof bridgeTest }).bridgeTest = bridgeTest;
document.title = 'ready';
