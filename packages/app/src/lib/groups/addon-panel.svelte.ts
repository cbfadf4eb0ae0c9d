// The addon panels of the run board: at most one open on the page, its code built when it opens.
import { addonApplyCode, addonLeaderCode, addonListingName, rosterRole } from './addon';
import type { RunCard } from './records';

export const COPIED_MS = 1_500;

export type AddonKind = 'leader' | 'apply';

export interface OpenAddonPanel {
  cardId: string;
  kind: AddonKind;
  code: string;
  listingName: string;
}

export interface AddonPanelDeps {
  writeClipboard(text: string): Promise<void>;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const browserDeps: AddonPanelDeps = {
  writeClipboard: (text) => navigator.clipboard.writeText(text),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export class AddonPanels {
  open = $state.raw<OpenAddonPanel | null>(null);
  copied = $state(false);
  #timer: unknown = null;
  readonly #d: AddonPanelDeps;

  constructor(deps: AddonPanelDeps = browserDeps) {
    this.#d = deps;
  }

  isOpen(cardId: string): boolean {
    return this.open?.cardId === cardId;
  }

  /** Opens the card's panel (replacing any other) or closes it when it is the open one. */
  toggle(card: Pick<RunCard, 'id' | 'roster'>, kind: AddonKind, mySub: string): void {
    if (this.isOpen(card.id)) {
      this.close();
      return;
    }
    const code = kind === 'leader' ? addonLeaderCode(card, mySub) : addonApplyCode(card, rosterRole(card, mySub));
    this.open = { cardId: card.id, kind, code, listingName: addonListingName(card) };
    this.#clearCopied();
  }

  close(): void {
    this.open = null;
    this.#clearCopied();
  }

  async copy(): Promise<void> {
    const panel = this.open;
    if (!panel) return;
    try {
      await this.#d.writeClipboard(panel.code);
    } catch {
      return; // A refused clipboard write changes nothing.
    }
    if (this.open !== panel) return;
    this.#clearCopied();
    this.copied = true;
    this.#timer = this.#d.setTimeout(() => {
      this.copied = false;
      this.#timer = null;
    }, COPIED_MS);
  }

  #clearCopied(): void {
    if (this.#timer !== null) this.#d.clearTimeout(this.#timer);
    this.#timer = null;
    this.copied = false;
  }
}
