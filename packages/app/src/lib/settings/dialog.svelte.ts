// The settings dialog's own state: the history folder (asked once, in the shell), the "Copied" flash and
// the verified-credit summary.

/** Sign-in as the dialog shows it; absent until accounts are switched on and sign-in is configured. */
export interface AccountPort {
  readonly signedIn: boolean;
  /** The user's e-mail, else user name, else "". */
  readonly label: string;
  signIn(): void;
  signOut(): void;
}

export type CreditList = { ok: true; items: readonly { clean?: boolean }[] } | { ok: false; error: string };

/** Verified credit; absent until it is switched on and configured. */
export interface CreditPort {
  readonly signedIn: boolean;
  listVerified(): Promise<CreditList>;
}

export interface DialogDeps {
  /** Inside the desktop shell: the history folder, or null. */
  historyDir?: (() => Promise<string | null>) | null;
  copy(text: string): Promise<void>;
  markChoiceMade(): void;
  credit?: CreditPort | null;
  /** Whether verified credit is on in the settings. */
  creditOn(): boolean;
  setTimeout?: (fn: () => void, ms: number) => unknown;
}

export const COPIED_MS = 1500;

export class SettingsDialogState {
  path = $state<string | null>(null);
  copied = $state(false);
  credit = $state.raw<{ total: number; clean: number } | null>(null);
  readonly #d: DialogDeps;
  #asking = false;

  constructor(deps: DialogDeps) {
    this.#d = deps;
  }

  /** Opening counts as having seen the sharing choice; it fetches what the dialog shows. */
  opened(): void {
    this.#d.markChoiceMade();
    void this.#fetchCredit();
    void this.#askPath();
  }

  async copyPath(): Promise<void> {
    const path = this.path;
    if (path === null) return;
    try {
      await this.#d.copy(path);
    } catch {
      return;
    }
    this.copied = true;
    const later = this.#d.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
    later(() => (this.copied = false), COPIED_MS);
  }

  async #askPath(): Promise<void> {
    const ask = this.#d.historyDir;
    if (!ask || this.path !== null || this.#asking) return;
    this.#asking = true;
    try {
      this.path = await ask();
    } catch {
      // No folder to show.
    } finally {
      this.#asking = false;
    }
  }

  async #fetchCredit(): Promise<void> {
    const credit = this.#d.credit;
    if (!credit || !this.#d.creditOn() || !credit.signedIn) return;
    const list = await credit.listVerified();
    if (!list.ok) return;
    this.credit = { total: list.items.length, clean: list.items.filter((i) => i.clean === true).length };
  }
}
