// Links to the game-database site, and the rescan its tooltip script needs after links are added.
import { GAME_DB_BASE } from './spec-icons';

export type GameDbKind = 'spell' | 'affix' | (string & {});

/** The page for an id, or null when there is no id to link (0, missing, not a number). */
export function gameDbUrl(kind: GameDbKind, id: unknown): string | null {
  if (typeof id !== 'number' || !Number.isFinite(id) || id <= 0) return null;
  return `${GAME_DB_BASE}/${encodeURIComponent(kind)}=${id}`;
}

export function gameDbText(kind: GameDbKind, id: unknown, name?: string | null): string {
  if (name) return name;
  return gameDbUrl(kind, id) === null ? '—' : `${kind} ${id}`;
}

export interface RefreshEnv {
  /** The tooltip script's refresh, once it has loaded. */
  refreshLinks(): (() => void) | null;
  /** True while the pointer rests on a game-database link. */
  pointerOnLink(): boolean;
  nextFrame(cb: () => void): void;
  later(cb: () => void, ms: number): void;
}

const RETRY_MS = 150;
const HOVER_RETRY_MS = 250;
const MAX_RETRIES = 40;

/** Merges refresh requests into one per frame and waits for the script and for the pointer to leave. */
export class TooltipRefresher {
  #pending = false;
  #attempts = 0;

  constructor(private readonly env: RefreshEnv) {}

  request(): void {
    if (this.#pending) return;
    this.#pending = true;
    this.env.nextFrame(() => this.#attempt());
  }

  #attempt(): void {
    const refresh = this.env.refreshLinks();
    if (refresh === null) {
      this.#attempts++;
      if (this.#attempts <= MAX_RETRIES) this.env.later(() => this.#attempt(), RETRY_MS);
      else this.#pending = false; // give up until the next request
      return;
    }
    if (this.env.pointerOnLink()) {
      // A rescan would close the tooltip being read.
      this.env.later(() => this.#attempt(), HOVER_RETRY_MS);
      return;
    }
    this.#attempts = 0;
    this.#pending = false;
    try {
      refresh();
    } catch {
      // a broken outside script must not break the page
    }
  }
}

function browserEnv(): RefreshEnv {
  const host = GAME_DB_BASE.replace(/^https?:\/\//, '');
  return {
    refreshLinks() {
      const power = (globalThis as { $WowheadPower?: { refreshLinks?: unknown } }).$WowheadPower;
      const fn = power?.refreshLinks;
      return typeof fn === 'function' ? () => (fn as () => void).call(power) : null;
    },
    pointerOnLink() {
      if (typeof document === 'undefined') return false;
      const hovered = document.querySelectorAll(':hover');
      const last = hovered[hovered.length - 1];
      const link = last?.closest?.('a[href]') as HTMLAnchorElement | null | undefined;
      return !!link && link.href.includes(host);
    },
    nextFrame: (cb) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => cb()) : setTimeout(cb, 16)),
    later: (cb, ms) => setTimeout(cb, ms),
  };
}

let shared: TooltipRefresher | null = null;

export function requestTooltipRefresh(): void {
  shared ??= new TooltipRefresher(browserEnv());
  shared.request();
}
