// Puts the browser history store and the gzip helpers on the page for the browser test to drive.
import { IdbHistoryStore } from '../../src/lib/history/idb-store';
import { gunzipBytes, gzipBytes, gzipJson } from '../../src/lib/history/gzip';

/** The smallest report that passes the stored-report check, told apart by `n`. */
const report = (n: number) => ({ phases: [], totalEvents: n, durationSeconds: 0, firstMs: 0, lastMs: 0, runs: [], owner: null, roster: [] });

Object.assign(window, { historyTest: { IdbHistoryStore, gzipBytes, gunzipBytes, gzipJson, report } });
document.title = 'ready';
