// The real modules behind the load flow.
import { gunzipBytes, gzipBytes, historyMeta, reportForRun, runHash, runHistory } from '../history';
import { LogLineIndex, extractRunLog } from '../logindex';
import { isDesktop } from '../native/bridge';
import { settings } from '../settings';
import { ParseWorkerClient } from '../workers/ParseWorkerClient';
import type { AppDeps } from './app.svelte';

export function realDeps(): AppDeps {
  const desktop = isDesktop();
  return {
    createClient: () => new ParseWorkerClient(),
    history: desktop ? runHistory : null,
    settings,
    runHash,
    historyMeta,
    reportForRun,
    lineIndex: async (file) => {
      const index = await LogLineIndex.build(file);
      return { subLog: (run) => extractRunLog(index, run) };
    },
    gzip: gzipBytes,
    gunzip: gunzipBytes,
    randomUUID: () => crypto.randomUUID(),
    now: () => Date.now(),
    desktop,
  };
}
