import { describe, expect, it, vi } from 'vitest';
import type { AccountClient } from './account-client';
import type { AccountLinkFlow } from './account-link.svelte';
import type { GroupFinderApi } from './api';
import { CharacterManagerState, MANAGER_TEXTS } from './character-manager.svelte';
import type { Character } from './records';
import type { ApiResult } from './request';

const THESSA: Character = { id: 'c1', region: 'eu', realm: 'Argent Dawn', realmSlug: 'argent-dawn', name: 'Thessa', class: 'Priest', spec: 'Holy', verified: false };

function manager(api: Partial<Record<keyof GroupFinderApi, (...a: never[]) => Promise<ApiResult<unknown>>>>, answer = true) {
  let selected: string | null = 'c1';
  const changed = vi.fn();
  const confirm = vi.fn(async () => answer);
  const m = new CharacterManagerState({
    api: api as unknown as GroupFinderApi,
    account: {} as AccountClient,
    flow: {} as AccountLinkFlow,
    ready: () => true,
    changed,
    selectedId: () => selected,
    setSelectedId: (id) => (selected = id),
    confirm,
  });
  return { m, changed, confirm, selected: () => selected };
}

describe('the add form', () => {
  it('an armory that is not configured, or a failed realm list, switches to manual entry', async () => {
    for (const answer of [{ ok: true, value: { configured: false, realms: [] } }, { ok: false, error: 'down' }] as const) {
      const { m } = manager({ listRealms: async () => answer });
      m.toggleForm();
      await vi.waitFor(() => expect(m.manual).toBe(true));
      expect(m.armoryAvailable).toBe(false);
    }
  });

  it('find: blank fields are refused without a request; a failed lookup offers manual entry', async () => {
    const lookupCharacter = vi.fn(async () => ({ ok: false as const, error: 'Character not found on the Armory.' }));
    const { m } = manager({ lookupCharacter, listRealms: async () => ({ ok: true, value: { configured: true, realms: [] } }) });
    m.name = '  ';
    m.realm = 'Draenor';
    await m.find();
    expect([m.error, lookupCharacter.mock.calls.length]).toEqual([MANAGER_TEXTS.blank, 0]);
    m.name = ' Thessa ';
    m.realm = ' Argent Dawn ';
    await m.find();
    expect(lookupCharacter).toHaveBeenCalledWith('us', 'Argent Dawn', 'Thessa');
    expect([m.error, m.manual, m.busy]).toEqual(['Character not found on the Armory. You can add it manually instead.', true, false]);
  });

  it('manual add: requires name, realm and spec; sends ilvl only when typed; selects the new character', async () => {
    const addCharacter = vi.fn(async () => ({ ok: true as const, value: { ...THESSA, id: 'new' } }));
    const { m, changed, selected } = manager({ addCharacter });
    m.name = 'Thessa';
    m.realm = 'Argent Dawn';
    await m.addManual();
    expect([m.error, addCharacter.mock.calls.length]).toEqual([MANAGER_TEXTS.manualRequired, 0]);
    m.spec = ' Holy ';
    m.cls = 'Priest';
    await m.addManual();
    m.name = 'Other';
    m.realm = 'Draenor';
    m.spec = 'Fire';
    m.ilvl = '612';
    await m.addManual();
    expect(addCharacter.mock.calls).toEqual([
      [{ region: 'us', name: 'Thessa', realm: 'Argent Dawn', class: 'Priest', spec: 'Holy' }],
      [{ region: 'us', name: 'Other', realm: 'Draenor', class: 'Priest', spec: 'Fire', ilvl: 612 }],
    ]);
    expect([selected(), changed.mock.calls.length, m.formOpen]).toEqual(['new', 2, false]);
  });
});

describe('remove', () => {
  it('asks first; no → nothing; yes → removes, clears the selection and reports the change', async () => {
    const removeCharacter = vi.fn(async () => ({ ok: true as const }));
    const no = manager({ removeCharacter }, false);
    await no.m.remove(THESSA);
    expect([no.confirm.mock.calls[0], removeCharacter.mock.calls.length]).toEqual([['Remove Thessa-Argent Dawn?'], 0]);
    const yes = manager({ removeCharacter }, true);
    await yes.m.remove(THESSA);
    expect([removeCharacter.mock.calls, yes.selected(), yes.changed.mock.calls.length]).toEqual([[['c1']], null, 1]);
  });

  it('shows a failed removal and keeps the selection', async () => {
    const { m, selected, changed } = manager({ removeCharacter: async () => ({ ok: false, error: 'DELETE /api/characters/c1 → 500' }) });
    await m.remove(THESSA);
    expect([m.error, selected(), changed.mock.calls.length, m.busy]).toEqual(['DELETE /api/characters/c1 → 500', 'c1', 0, false]);
  });
});
