// A menu button's state and keys: it opens onto its first entry (ArrowUp: its last), Escape closes it
// with the focus back on the button, and Tab or a click elsewhere closes it.
import { tick } from 'svelte';
import { focusMenuItem, menuOpenKey, moveInMenu } from './focus';

export class MenuButton {
  open = $state(false);
  button = $state<HTMLButtonElement>();
  menu = $state<HTMLElement>();
  readonly #onOpen: () => void;

  /** `onOpen` runs each time the menu opens. */
  constructor(onOpen: () => void = () => {}) {
    this.#onOpen = onOpen;
  }

  async show(which: 'first' | 'last'): Promise<void> {
    if (!this.open) {
      this.#onOpen();
      this.open = true;
    }
    await tick();
    if (this.open && this.menu) focusMenuItem(this.menu, which);
  }

  toggle(): void {
    if (this.open) this.open = false;
    else void this.show('first');
  }

  /** Closes it with the focus back on the button: before an entry acts, so what it opens hands the focus back there. */
  close(): void {
    this.open = false;
    this.button?.focus();
  }

  readonly onButtonKey = (e: KeyboardEvent): void => {
    const which = menuOpenKey(e.key);
    if (which === null) return;
    e.preventDefault();
    void this.show(which);
  };

  readonly onMenuKey = (e: KeyboardEvent): void => {
    if (this.menu) moveInMenu(e, this.menu);
  };

  readonly onWindowKey = (e: KeyboardEvent): void => {
    if (this.open && e.key === 'Escape') this.close();
  };

  /** On the element holding the button and the menu. */
  readonly onFocusOut = (e: FocusEvent): void => {
    const to = e.relatedTarget as Node | null;
    if (this.open && to !== null && !(e.currentTarget as HTMLElement).contains(to)) this.open = false;
  };
}
