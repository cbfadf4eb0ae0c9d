// Gives the parse worker's memory back while the window sits in the tray, and rebuilds it on show.
import type { RunAnalyzer } from '../session/analyzer';
import type { TrayPerfProbe } from './tray-perf.svelte';

export const LOWRES_UNLOAD_DELAY_MS = 5_000;

export interface HideShowDeps {
  analyzer: Pick<RunAnalyzer, 'unload' | 'restore' | 'unloaded'>;
  probe: TrayPerfProbe;
  settings: { readonly lowResourceMode: boolean };
  /** The spare parse worker's schedule: ended at once on hide, started again once shown and idle. */
  spare?: { windowHidden(): void; windowShown(): void };
  /**
   * Makes the Files the worker's log waits for before it can be given back (a saved run's, made only when
   * needed); null when none waits.
   */
  savedFiles?(): Promise<void> | null;
}

export class HideShowHandler {
  #timer: ReturnType<typeof setTimeout> | null = null;
  /** Counts hides and shows: an unload waiting for a File is dropped once the window was shown again. */
  #turn = 0;
  readonly #d: HideShowDeps;

  constructor(deps: HideShowDeps) {
    this.#d = deps;
  }

  get workerUnloaded(): boolean {
    return this.#d.analyzer.unloaded;
  }

  handleWindowHidden(): void {
    const { probe, settings } = this.#d;
    probe.markHidden();
    this.cancel();
    this.#d.spare?.windowHidden();
    const delay = settings.lowResourceMode ? LOWRES_UNLOAD_DELAY_MS : Math.max(0, probe.trayUnloadDelayMs);
    probe.trayEvent(`hidden (unload in ${Math.round(delay / 1000)}s)`);
    // Made during the delay, so the unload finds them.
    void this.#d.savedFiles?.();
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
    this.#d.spare?.windowShown();
  }

  /** Cancels a pending unload. */
  cancel(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
    this.#turn += 1;
  }

  unloadParseWorker(): void {
    const made = this.#d.savedFiles?.() ?? null;
    if (made === null) return this.#unload();
    const turn = this.#turn;
    void made.then(() => {
      if (turn === this.#turn) this.#unload();
    });
  }

  #unload(): void {
    const { done, client, file } = this.#d.analyzer.unload();
    this.#d.probe.trayEvent(done ? 'worker terminated (memory freed)' : `unload skipped (client=${client} file=${file})`);
  }

  restoreParseWorker(): void {
    if (!this.#d.analyzer.unloaded) return;
    this.#d.probe.trayEvent('restoring (re-parse)');
    this.#d.analyzer.restore();
  }
}
