// The page's one history store, chosen once: the folder store inside the desktop shell, IndexedDB elsewhere.
import { isDesktop } from '../native/bridge';
import { settings } from '../settings';
import { FolderHistoryStore } from './folder-store';
import { IdbHistoryStore } from './idb-store';
import type { RunHistoryStore } from './types';

export const runHistory: RunHistoryStore = isDesktop()
  ? new FolderHistoryStore({ defaultCap: () => settings.historyCap })
  : new IdbHistoryStore();
