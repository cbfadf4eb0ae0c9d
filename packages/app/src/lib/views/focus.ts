// Keyboard focus for what opens over the page: dialogs and pop-overs hold the focus while open and hand it
// back on close, menus move among their items with the arrow keys, and Escape puts hover tips away.

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]',
  '[contenteditable="true"]',
].join(',');

/** What Tab can reach inside `root`, in document order: shown, enabled and not taken out of the order. */
export function tabbables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && !el.closest('[inert]') && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden',
  );
}

export interface HoldFocusOptions {
  /** What takes the focus on open: a selector inside, or 'box' for the box itself; by default the first control, else the box. */
  initial?: string;
}

/**
 * For a dialog or pop-over: takes the focus when it opens, keeps Tab and Shift+Tab inside it, and gives
 * the focus back to where it was when it closes, unless the user has put it somewhere else meanwhile.
 */
export function holdFocus(node: HTMLElement, options: HoldFocusOptions = {}) {
  const doc = node.ownerDocument;
  const opener = doc.activeElement instanceof HTMLElement && doc.activeElement !== doc.body ? doc.activeElement : null;

  const asked = options.initial === 'box' ? node : options.initial ? node.querySelector<HTMLElement>(options.initial) : null;
  const first = asked ?? tabbables(node)[0] ?? node;
  if (first === node && !node.hasAttribute('tabindex')) node.tabIndex = -1;
  first.focus({ preventScroll: true });

  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Tab' || e.defaultPrevented) return;
    const list = tabbables(node);
    if (list.length === 0) {
      e.preventDefault();
      return;
    }
    const at = doc.activeElement;
    const i = list.indexOf(at as HTMLElement);
    if (e.shiftKey && (i <= 0 || at === node)) {
      e.preventDefault();
      list[list.length - 1]!.focus();
    } else if (!e.shiftKey && (i === list.length - 1 || i < 0)) {
      e.preventDefault();
      list[0]!.focus();
    }
  };
  node.addEventListener('keydown', onKey);

  return {
    destroy() {
      node.removeEventListener('keydown', onKey);
      // Closed by a key or a button inside: the focus goes back. A click elsewhere keeps its own focus.
      const at = doc.activeElement;
      const lost = at === null || at === doc.body || node.contains(at) || !at.isConnected;
      if (lost && opener?.isConnected) opener.focus({ preventScroll: true });
    },
  };
}

/** The items of a menu that take the focus: enabled menu items, in document order. */
export function menuItems(menu: HTMLElement): HTMLElement[] {
  return [...menu.querySelectorAll<HTMLElement>('[role^="menuitem"]')].filter((el) => !el.hasAttribute('disabled') && el.getAttribute('aria-disabled') !== 'true');
}

/** Focuses the first or last item of a menu. */
export function focusMenuItem(menu: HTMLElement, which: 'first' | 'last'): void {
  const items = menuItems(menu);
  (which === 'first' ? items[0] : items[items.length - 1])?.focus();
}

/** The key on a menu's button that opens it and where the focus goes: the first item, or the last for ArrowUp. */
export function menuOpenKey(key: string): 'first' | 'last' | null {
  if (key === 'Enter' || key === ' ' || key === 'ArrowDown') return 'first';
  if (key === 'ArrowUp') return 'last';
  return null;
}

/** Arrow keys, Home and End move among the items of an open menu, round at the ends; true when taken. */
export function moveInMenu(e: KeyboardEvent, menu: HTMLElement): boolean {
  const items = menuItems(menu);
  if (items.length === 0) return false;
  const i = items.indexOf((e.target as HTMLElement).closest<HTMLElement>('[role^="menuitem"]')!);
  let to: number;
  switch (e.key) {
    case 'ArrowDown':
      to = i < 0 ? 0 : (i + 1) % items.length;
      break;
    case 'ArrowUp':
      to = i < 0 ? items.length - 1 : (i - 1 + items.length) % items.length;
      break;
    case 'Home':
      to = 0;
      break;
    case 'End':
      to = items.length - 1;
      break;
    default:
      return false;
  }
  e.preventDefault();
  items[to]!.focus();
  return true;
}

/**
 * Escape puts every hover tip of the page away (the root gets `data-tips-off`, which the tips' styles
 * read) until the pointer enters something else or the focus moves.
 */
export function dismissTipsOnEscape(doc: Document): () => void {
  const root = doc.documentElement;
  const off = (e: KeyboardEvent) => {
    if (e.key === 'Escape') root.setAttribute('data-tips-off', '');
  };
  const on = () => {
    if (root.hasAttribute('data-tips-off')) root.removeAttribute('data-tips-off');
  };
  doc.addEventListener('keydown', off, true);
  doc.addEventListener('pointerover', on, true);
  doc.addEventListener('focusin', on, true);
  return () => {
    doc.removeEventListener('keydown', off, true);
    doc.removeEventListener('pointerover', on, true);
    doc.removeEventListener('focusin', on, true);
  };
}
