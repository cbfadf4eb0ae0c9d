// The developer panel's actions (debug builds only): resets, placeholder Group Finder data and the unload-delay override.
import { DB_NAME } from '../history/idb-store';
import type { DevSeedStore } from './dev-seed.svelte';
import type { TrayPerfProbe } from './tray-perf.svelte';

export const DEV_MESSAGE_MS = 1_800;
export const CLEAR_ALL_QUESTION = 'Clear ALL Quellmir local data (settings, auth, metrics, history) and reload?';

/** Every local-storage key "Clear ALL" removes. */
export const CLEAR_ALL_KEYS = [
  'wow.settings.v1',
  'wow.auth.v1',
  'wow.removalDiscoveries.v1',
  'wow.runStatus.abandoned.v1',
  'customMetricRules',
  'customMetricLibrary',
  'wow.devSeed.v1',
  'rt.showCapacity',
  'rt.showInterrupts',
  'rt.showAvoidable',
] as const;

type KeyRemover = Pick<Storage, 'removeItem'>;

export interface DevPanelEnv {
  local: KeyRemover | null;
  session: KeyRemover | null;
  /** Deletes a browser database; need not wait for it. */
  deleteDatabase(name: string): void;
  reload(): void;
  /** In-page confirmation: the shell's own `confirm` does not answer. */
  confirm(question: string): Promise<boolean>;
  /** The guided tour's stage element is on the page. */
  hasTourStage(): boolean;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface DevSettings {
  resetTour(): void;
  resetCelebrations(): void;
  resetPersonalBests(): void;
}

export class DevPanelState {
  open = $state(false);
  message = $state<string | null>(null);
  #timer: unknown = null;

  constructor(
    readonly seed: DevSeedStore,
    readonly probe: TrayPerfProbe,
    private readonly settings: DevSettings,
    private readonly env: DevPanelEnv,
  ) {}

  get seedLabel(): string {
    const n = this.seed.cards.length;
    return n > 0 ? `Seed Groups placeholders (${n})` : 'Seed Groups placeholders';
  }

  get hasPlaceholders(): boolean {
    return this.seed.cards.length > 0 || this.seed.pool.length > 0;
  }

  /** The unload delay in whole seconds, as the field shows it. */
  get unloadDelaySeconds(): number {
    return Math.round(this.probe.trayUnloadDelayMs / 1000);
  }

  toggle(): void {
    this.open = !this.open;
  }

  #say(text: string): void {
    if (this.#timer !== null) this.env.clearTimeout(this.#timer);
    this.message = text;
    this.#timer = this.env.setTimeout(() => {
      this.#timer = null;
      this.message = null;
    }, DEV_MESSAGE_MS);
  }

  #remove(store: KeyRemover | null, key: string): void {
    try {
      store?.removeItem(key);
    } catch {
      // storage errors are ignored
    }
  }

  #dropDatabase(): void {
    try {
      this.env.deleteDatabase(DB_NAME);
    } catch {
      // a missing or blocked database is left as it is
    }
  }

  replayTour(): void {
    this.settings.resetTour();
    this.#say(this.env.hasTourStage() ? 'tour will replay' : 'load a run to see it');
  }

  resetSettings(): void {
    this.#remove(this.env.local, 'wow.settings.v1');
    this.env.reload();
  }

  resetCelebrations(): void {
    this.settings.resetCelebrations();
    this.settings.resetPersonalBests();
    this.#say('celebrations + PBs reset — re-open a timed run');
  }

  clearCustomMetrics(): void {
    this.#remove(this.env.local, 'customMetricRules');
    this.#remove(this.env.local, 'customMetricLibrary');
    this.env.reload();
  }

  clearHistory(): void {
    this.#dropDatabase();
    this.#say('history cleared');
  }

  seedGroups(): void {
    this.seed.seed();
    this.#say(`seeded ${this.seed.cards.length} runs + ${this.seed.pool.length} pool cards (open Groups)`);
  }

  clearGroups(): void {
    this.seed.clear();
    this.#say('placeholder runs cleared');
  }

  async clearAll(): Promise<void> {
    let yes = false;
    try {
      yes = await this.env.confirm(CLEAR_ALL_QUESTION);
    } catch {
      yes = false;
    }
    if (!yes) return;
    for (const key of CLEAR_ALL_KEYS) this.#remove(this.env.local, key);
    this.#remove(this.env.session, 'wow.auth.pkce');
    this.#dropDatabase();
    this.env.reload();
  }

  /** From the delay field: seconds, never below 0; an entry that is no number changes nothing. */
  setUnloadDelay(seconds: number): void {
    if (!Number.isFinite(seconds)) return;
    this.probe.trayUnloadDelayMs = Math.max(0, seconds) * 1000;
  }

  dispose(): void {
    if (this.#timer !== null) this.env.clearTimeout(this.#timer);
    this.#timer = null;
  }
}

/** The page's own storage, database, reload and timers. */
export function browserDevEnv(confirm: (question: string) => Promise<boolean>): DevPanelEnv {
  const get = (name: 'localStorage' | 'sessionStorage'): KeyRemover | null => {
    try {
      return globalThis[name] ?? null;
    } catch {
      return null;
    }
  };
  return {
    local: get('localStorage'),
    session: get('sessionStorage'),
    deleteDatabase: (name) => void globalThis.indexedDB?.deleteDatabase(name),
    reload: () => location.reload(),
    confirm,
    hasTourStage: () => document.querySelector('[data-tour="stage"]') !== null,
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
  };
}
