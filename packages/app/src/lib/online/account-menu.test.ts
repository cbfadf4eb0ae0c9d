import { describe, expect, it } from 'vitest';
import { menuEntries, type MenuInput } from './account-menu';

const base: MenuInput = { accounts: true, configured: true, signedIn: true, email: 'a@b.test', hasReport: true, aliases: false, desktop: true };
const kinds = (m: Partial<MenuInput>) => menuEntries({ ...base, ...m }).map((e) => e.kind);

describe('account menu entries', () => {
  it.each([
    ['signed in with an e-mail, report, desktop', {}, ['email', 'sign-out', 'separator', 'settings', 'anonymize', 'separator', 'quit']],
    ['signed in without an e-mail', { email: null }, ['sign-out', 'separator', 'settings', 'anonymize', 'separator', 'quit']],
    ['signed out', { signedIn: false }, ['sign-in', 'separator', 'settings', 'anonymize', 'separator', 'quit']],
    ['sign-in not configured', { configured: false }, ['settings', 'anonymize', 'separator', 'quit']],
    ['accounts switched off', { accounts: false }, ['settings', 'anonymize', 'separator', 'quit']],
    ['no report', { hasReport: false }, ['email', 'sign-out', 'separator', 'settings', 'separator', 'quit']],
    ['in a plain browser', { desktop: false }, ['email', 'sign-out', 'separator', 'settings', 'anonymize']],
    ['browser, not configured, no report', { desktop: false, configured: false, hasReport: false }, ['settings']],
  ])('%s', (_name, input, expected) => {
    expect(kinds(input)).toEqual(expected);
  });

  it('carries the e-mail and the alias state', () => {
    const entries = menuEntries({ ...base, aliases: true });
    expect(entries[0]).toEqual({ kind: 'email', text: 'a@b.test' });
    expect(entries.find((e) => e.kind === 'anonymize')).toEqual({ kind: 'anonymize', on: true });
  });
});
