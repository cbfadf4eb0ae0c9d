// The account menu's entries, worked out from the session, the switches and the page, so the order and
// the conditions are tested without a DOM.

export type MenuEntry =
  | { kind: 'email'; text: string }
  | { kind: 'sign-out' }
  | { kind: 'sign-in' }
  | { kind: 'separator' }
  | { kind: 'settings' }
  | { kind: 'anonymize'; on: boolean }
  | { kind: 'quit' };

export interface MenuInput {
  /** The `accounts` switch. */
  accounts: boolean;
  /** Sign-in is configured (an identity provider is set). */
  configured: boolean;
  signedIn: boolean;
  email?: string | null;
  hasReport: boolean;
  /** The name-alias switch. */
  aliases: boolean;
  desktop: boolean;
}

export const MENU_TEXT = {
  button: 'Account & Settings',
  signIn: 'Sign in',
  signOut: 'Sign out',
  settings: 'Settings',
  anonymize: 'Anonymize names',
  anonymizeTip: 'Replace player names with role aliases (for streaming)',
  quit: 'Quit Quellmir',
} as const;

export function menuEntries(m: MenuInput): MenuEntry[] {
  const out: MenuEntry[] = [];
  if (m.accounts && m.configured) {
    if (m.signedIn) {
      if (m.email) out.push({ kind: 'email', text: m.email });
      out.push({ kind: 'sign-out' });
    } else {
      out.push({ kind: 'sign-in' });
    }
    out.push({ kind: 'separator' });
  }
  out.push({ kind: 'settings' });
  if (m.hasReport) out.push({ kind: 'anonymize', on: m.aliases });
  if (m.desktop) out.push({ kind: 'separator' }, { kind: 'quit' });
  return out;
}
