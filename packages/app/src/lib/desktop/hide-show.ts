// Gives the parse worker's memory back while the window sits in the tray, and rebuilds it on show.
import type { OpenLogOptions, ParseClientPort } from '../app/app.svelte';
import type { RunResult } from '../analysis/report';
import type { TrayPerfProbe } from './tray-perf.svelte';

export const LOWRES_UNLOAD_DELAY_MS = 5_000;

/** The parts of the App this handler reads and changes. */
export interface HideShowApp {
  parseClient: ParseClientPort | null;
  readonly currentFile: File | null;
  readonly selectedRun: RunResult | null;
  readonly report: unknown;
  openLog(file: File, options?: OpenLogOptions): Promise<void>;
}

export interface HideShowDeps {
  app: HideShowApp;
  probe: TrayPerfProbe;
  settings: { readonly lowResourceMode: boolean };
  runHash(result: RunResult): string;
}

export class HideShowHandler {
  workerUnloaded = false;
  #timer: ReturnType<typeof setTimeout> | null = null;
  readonly #d: HideShowDeps;

  constructor(deps: HideShowDeps) {
    this.#d = deps;
  }

  handleWindowHidden(): void {
    const { probe, settings } = this.#d;
    probe.markHidden();
    this.cancel();
    const delay = settings.lowResourceMode ? LOWRES_UNLOAD_DELAY_MS : Math.max(0, probe.trayUnloadDelayMs);
    probe.trayEvent(`hidden (unload in ${Math.round(delay / 1000)}s)`);
    this.#timer = setTimeout(() => {
      this.#timer = null;
      this.unloadParseWorker();
    }, delay);
  }

  handleWindowShown(): void {
    this.#d.probe.markShown();
    this.#d.probe.trayEvent('shown');
    this.cancel();
    this.restoreParseWorker();
  }

  /** Cancels a pending unload. */
  cancel(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }

  unloadParseWorker(): void {
    const { app, probe } = this.#d;
    const client = app.parseClient;
    const file = app.currentFile;
    if (this.workerUnloaded || !client || !file) {
      probe.trayEvent(`unload skipped (client=${client !== null} file=${file !== null})`);
      return;
    }
    this.workerUnloaded = true;
    // Drop the client first so a queued load starts a fresh worker instead of the dead one.
    app.parseClient = null;
    try {
      // Ending the worker also releases a load still waiting on it.
      client.terminate();
    } catch {
      // Already ended.
    }
    probe.trayEvent('worker terminated (memory freed)');
  }

  restoreParseWorker(): void {
    if (!this.workerUnloaded) return;
    this.workerUnloaded = false;
    const { app, probe } = this.#d;
    probe.trayEvent('restoring (re-parse)');
    const file = app.currentFile;
    if (!file) return;
    if (app.report === null || app.report === undefined) {
      // The unload cut the load short before its report: load the file again in full view.
      void app.openLog(file);
      return;
    }
    const options: OpenLogOptions = { skipHistory: true, background: true };
    const selected = app.selectedRun;
    if (selected) {
      try {
        options.preferredHash = this.#d.runHash(selected);
      } catch {
        // Without a hash the current selection index is kept.
      }
    }
    void app.openLog(file, options);
  }
}
