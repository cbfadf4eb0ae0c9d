// Puts the browser history store and the gzip helpers on the page for the browser test to drive.
import { IdbHistoryStore } from '../../src/lib/history/idb-store';
import { gunzipBytes, gzipBytes, gzipJson } from '../../src/lib/history/gzip';

Object.assign(window, { historyTest: { IdbHistoryStore, gzipBytes, gunzipBytes, gzipJson } });
document.title = 'ready';
