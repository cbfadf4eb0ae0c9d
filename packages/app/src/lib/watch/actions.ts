// Starting, stopping and re-pointing log watching from the page.
import type { WatchStatus } from './watch-status.svelte';

export interface WatchBridge {
  startWatching(dir: string): Promise<void>;
  stopWatching(): Promise<void>;
  pickLogFolder(defaultPath?: string | null): Promise<string | null>;
  /** The game's Logs folders found on this computer; never rejects. */
  logDirCandidates?(): Promise<string[]>;
}

const messageOf = (err: unknown): string => (err instanceof Error ? err.message : String(err));

export class WatchActions {
  /** Counts starts and stops: the answer of one overtaken by a later one no longer speaks for the page. */
  #calls = 0;

  constructor(
    readonly status: WatchStatus,
    readonly bridge: WatchBridge,
    /** Sets the app's one-line status text. */
    readonly setStatusText: (text: string) => void,
  ) {}

  async watchFolder(dir: string): Promise<void> {
    const call = ++this.#calls;
    this.status.setDir(dir);
    this.status.scanning = true;
    this.status.watching = true;
    this.status.missing = false;
    try {
      await this.bridge.startWatching(dir);
    } catch (err) {
      if (call !== this.#calls) return;
      this.status.watching = false;
      this.status.scanning = false;
      this.status.missing = messageOf(err).startsWith('not a directory: ');
      this.setStatusText(`watch failed: ${messageOf(err)}`);
    }
  }

  async stopWatchingFolder(): Promise<void> {
    ++this.#calls;
    this.status.missing = false;
    try {
      await this.bridge.stopWatching();
    } catch {
      // The page stops counting on the watcher even when the native call failed.
    }
    this.status.watching = false;
    this.status.scanning = false;
  }

  /** The Logs folders found under the usual Wine, Lutris and Proton prefixes, to offer in the dialog. */
  async findLogFolders(): Promise<string[]> {
    try {
      return (await this.bridge.logDirCandidates?.()) ?? [];
    } catch {
      return [];
    }
  }

  async changeWatchFolder(): Promise<void> {
    let chosen: string | null;
    try {
      // Without a folder of its own the picker opens on the first Logs folder found.
      const start = this.status.dir ?? (await this.findLogFolders())[0] ?? null;
      chosen = await this.bridge.pickLogFolder(start);
    } catch (err) {
      this.setStatusText(`watch failed: ${messageOf(err)}`);
      return;
    }
    if (chosen) await this.watchFolder(chosen);
  }
}
