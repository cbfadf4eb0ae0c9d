export * from './types';
export * from './run-hash';
export * from './gzip';
export { historyMeta, historyStart, reportForRun } from './meta';
export { FolderHistoryStore, type FolderStoreOptions, type HistoryFs } from './folder-store';
export { IdbHistoryStore, DB_NAME, DB_VERSION, RUNS_STORE } from './idb-store';
export { runHistory } from './run-history';
export { HeldLog } from './held-log';
