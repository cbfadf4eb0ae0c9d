// The real modules behind the load flow.
import { API_BASE } from '../config/deployment';
import { browserStorage, discoveryHook } from '../discoveries';
import { gunzipBytes, gzipBytes, gzipPieces, historyMeta, reportForRun, runHash, runHistory } from '../history';
import { OnlineServices } from '../online/services.svelte';
import { LogLineIndex, extractRunLog } from '../logindex';
import { isDesktop } from '../native/bridge';
import { settings } from '../settings';
import { ParseWorkerClient } from '../workers/ParseWorkerClient';
import { SpareParseWorker } from '../workers/spare';
import { pageIdleHost } from '../session/spare-schedule';
import { lastLogSize, pageStorage } from '../session/last-log-size';
import type { AppDeps } from './root';
import { APP_VERSION } from '../config/build';
import { SAMPLE_SIZE } from './constants';
import { downloadSample, gunzipOffThread, unpackLog } from '../workers/unpack/client';
import { packOffThread } from '../workers/pack/client';

export function realDeps(): AppDeps {
  const desktop = isDesktop();
  const online = new OnlineServices({
    appVersion: APP_VERSION,
    history: desktop ? { store: runHistory, gzipBytes, gzipPieces, gunzipBytes } : null,
  });
  const spare = new SpareParseWorker();
  return {
    online,
    verifiedCredit: online.verifiedCreditSlot(),
    createClient: () => new ParseWorkerClient(),
    createMainClient: () => new ParseWorkerClient(spare.take() ?? undefined),
    spare,
    // A first-ever session lays out for the sample the start page offers.
    lastLogSize: lastLogSize(pageStorage(), SAMPLE_SIZE),
    idleHost: pageIdleHost(),
    history: desktop ? runHistory : null,
    settings,
    runHash,
    historyMeta,
    reportForRun,
    lineIndex: async (file) => {
      const index = await LogLineIndex.build(file);
      return { subLog: (run) => extractRunLog(index, run), count: index.count };
    },
    gzip: gzipBytes,
    packCarvedRunLog: desktop ? (log) => packOffThread(log) : undefined,
    gunzip: gunzipOffThread,
    unpackSample: (bytes, chunks, onGuess) => unpackLog(bytes, undefined, undefined, chunks, onGuess),
    downloadSample: (url, onProgress, onGuess) => downloadSample(url, onProgress, onGuess),
    randomUUID: () => crypto.randomUUID(),
    now: () => Date.now(),
    desktop,
    discoveries: discoveryHook({
      storage: browserStorage(),
      apiBase: API_BASE,
      fetch: (...args) => fetch(...args),
      appVersion: APP_VERSION,
      now: () => Date.now(),
      sharing: () => ({ allowed: settings.shareStats, anonymize: settings.anonymizeShared }),
    }),
  };
}
