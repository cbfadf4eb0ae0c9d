// Starting, stopping and re-pointing log watching from the page.
import type { WatchStatus } from './watch-status.svelte';

export interface WatchBridge {
  startWatching(dir: string): Promise<void>;
  stopWatching(): Promise<void>;
  pickLogFolder(defaultPath?: string | null): Promise<string | null>;
}

const messageOf = (err: unknown): string => (err instanceof Error ? err.message : String(err));

export class WatchActions {
  constructor(
    readonly status: WatchStatus,
    readonly bridge: WatchBridge,
    /** Sets the app's one-line status text. */
    readonly setStatusText: (text: string) => void,
  ) {}

  async watchFolder(dir: string): Promise<void> {
    this.status.setDir(dir);
    this.status.scanning = true;
    this.status.watching = true;
    try {
      await this.bridge.startWatching(dir);
    } catch (err) {
      this.status.watching = false;
      this.status.scanning = false;
      this.setStatusText(`watch failed: ${messageOf(err)}`);
    }
  }

  async stopWatchingFolder(): Promise<void> {
    try {
      await this.bridge.stopWatching();
    } catch {
      // The page stops counting on the watcher even when the native call failed.
    }
    this.status.watching = false;
    this.status.scanning = false;
  }

  async changeWatchFolder(): Promise<void> {
    let chosen: string | null;
    try {
      chosen = await this.bridge.pickLogFolder(this.status.dir);
    } catch (err) {
      this.setStatusText(`watch failed: ${messageOf(err)}`);
      return;
    }
    if (chosen) await this.watchFolder(chosen);
  }
}
