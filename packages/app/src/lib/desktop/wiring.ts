// What the app does once when it mounts inside the desktop shell, and undoes when it unmounts.
import type { RunCarvedPayload, Unsubscribe } from '../native/types';
import type { WatchActions } from '../watch/actions';
import type { WatchStatus } from '../watch/watch-status.svelte';
import type { HideShowHandler } from './hide-show';
import { HISTORY_FIRST_WAIT_MS, settledWithin, type CarvedRunIntake } from './intake';

export interface WiringBridge {
  isDesktop(): boolean;
  isDebugBuild(): Promise<boolean>;
  defaultLogDir(): Promise<string | null>;
  setLowResourceMode(enabled: boolean): Promise<void>;
  onWindowHidden(cb: () => void): Promise<Unsubscribe>;
  onWindowShown(cb: () => void): Promise<Unsubscribe>;
  onRunCarved(cb: (payload: RunCarvedPayload) => void): Promise<Unsubscribe>;
  onBackfillComplete(cb: (count: number) => void): Promise<Unsubscribe>;
  onWatchFolder(cb: (missing: boolean) => void): Promise<Unsubscribe>;
}

export interface WiringDeps {
  bridge: WiringBridge;
  status: WatchStatus;
  actions: WatchActions;
  intake: CarvedRunIntake;
  hideShow: HideShowHandler;
  devPanel: { on: boolean };
  /** Settles once the history has been listed for the first time; the backfill scan starts after it. */
  historyListed?: Promise<void>;
}

export class DesktopWiring {
  #subs: Unsubscribe[] = [];
  #mounted = false;
  readonly #d: WiringDeps;

  constructor(deps: WiringDeps) {
    this.#d = deps;
  }

  /** Resolves once the subscriptions are in place and watching was started (when there is a folder). */
  async mount(): Promise<void> {
    const { bridge, status, actions, intake, hideShow, devPanel } = this.#d;
    if (!bridge.isDesktop() || this.#mounted) return;
    this.#mounted = true;
    if (!devPanel.on) {
      void bridge.isDebugBuild().then((debug) => {
        if (debug && this.#mounted) devPanel.on = true;
      });
    }
    // In this order: the hide and show handlers, then the intake.
    await this.#add(() => bridge.onWindowHidden(() => hideShow.handleWindowHidden()));
    await this.#add(() => bridge.onWindowShown(() => hideShow.handleWindowShown()));
    await this.#add(() => bridge.onRunCarved((p) => intake.arrive(p)));
    await this.#add(() => bridge.onBackfillComplete((count) => void intake.backfillComplete(count)));
    await this.#add(() => bridge.onWatchFolder((missing) => (status.missing = missing)));
    if (!this.#mounted) return;
    let dir = status.dir;
    if (dir === null) {
      try {
        dir = await bridge.defaultLogDir();
      } catch {
        dir = null;
      }
    }
    if (!dir || !this.#mounted) return;
    // The history is read first: the scan and the runs it finds never hold up the list at start.
    if (this.#d.historyListed) await settledWithin(this.#d.historyListed, HISTORY_FIRST_WAIT_MS);
    if (this.#mounted) await actions.watchFolder(dir);
  }

  async #add(subscribe: () => Promise<Unsubscribe>): Promise<void> {
    let off: Unsubscribe;
    try {
      off = await subscribe();
    } catch {
      return;
    }
    // Unmounted while subscribing: end it at once.
    if (this.#mounted) this.#subs.push(off);
    else off();
  }

  unmount(): void {
    if (!this.#mounted) return;
    this.#mounted = false;
    for (const off of this.#subs.splice(0)) off();
    this.#d.hideShow.cancel();
    void this.#d.actions.stopWatchingFolder();
  }

  /** Tells the native side the low-resource setting; called at mount and on every change. */
  syncLowResourceMode(enabled: boolean): void {
    if (!this.#d.bridge.isDesktop()) return;
    void this.#d.bridge.setLowResourceMode(enabled).catch(() => {});
  }
}
