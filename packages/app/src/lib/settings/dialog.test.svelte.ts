import { describe, expect, test, vi } from 'vitest';
import { SettingsDialogState, type CreditPort, type DialogDeps } from './dialog.svelte';
import { SettingsStore } from './settings.svelte';

const memory = () => {
  const data = new Map<string, string>();
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
};

function dialog(over: Partial<DialogDeps> = {}) {
  const store = new SettingsStore({ storage: memory() });
  const deps: DialogDeps = {
    copy: async () => {},
    markChoiceMade: () => store.markChoiceMade(),
    creditOn: () => store.verifiedCredit,
    ...over,
  };
  return { store, state: new SettingsDialogState(deps) };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('SettingsDialogState', () => {
  test('opening alone marks the sharing choice made, for good', () => {
    const storage = memory();
    const store = new SettingsStore({ storage });
    new SettingsDialogState({ copy: async () => {}, markChoiceMade: () => store.markChoiceMade(), creditOn: () => false }).opened();
    expect(new SettingsStore({ storage }).madeChoice).toBe(true);
  });

  test('the history folder is asked once in the shell; never without the door', async () => {
    const ask = vi.fn(async () => '/home/u/.local/share/app.quellmir.desktop/history');
    const { state } = dialog({ historyDir: ask });
    state.opened();
    await flush();
    state.opened();
    await flush();
    expect(ask).toHaveBeenCalledTimes(1);
    expect(state.path).toBe('/home/u/.local/share/app.quellmir.desktop/history');
    const web = dialog();
    web.state.opened();
    await flush();
    expect(web.state.path).toBeNull();
  });

  test('Copy shows "Copied" for 1.5 s; a failing copy shows nothing', async () => {
    vi.useFakeTimers();
    try {
      const { state } = dialog({ historyDir: async () => '/h' });
      state.opened();
      await vi.advanceTimersByTimeAsync(0);
      await state.copyPath();
      expect(state.copied).toBe(true);
      vi.advanceTimersByTime(1499);
      expect(state.copied).toBe(true);
      vi.advanceTimersByTime(1);
      expect(state.copied).toBe(false);

      const failing = dialog({ historyDir: async () => '/h', copy: () => Promise.reject(new Error('no')) });
      failing.state.opened();
      await vi.advanceTimersByTimeAsync(0);
      await failing.state.copyPath();
      expect(failing.state.copied).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  test('verified credit: the summary counts all and clean, only when on and signed in', async () => {
    const credit = (signedIn: boolean): CreditPort => ({
      signedIn,
      listVerified: async () => ({ ok: true, items: [{ clean: true }, { clean: false }, {}] }),
    });
    const on = dialog({ credit: credit(true) });
    on.store.setVerifiedCredit(true);
    on.state.opened();
    await flush();
    expect(on.state.credit).toEqual({ total: 3, clean: 1 });

    const off = dialog({ credit: credit(true) });
    off.state.opened();
    await flush();
    expect(off.state.credit).toBeNull();

    const out = dialog({ credit: credit(false) });
    out.store.setVerifiedCredit(true);
    out.state.opened();
    await flush();
    expect(out.state.credit).toBeNull();
  });
});
