// The Groups section of the desktop page (fake shell) against the local fake service, as a new user meets
// it: link the game account through the browser stand-in's visit, see the imported characters, look one
// up on the armory and add it, and remove one through the in-page confirmation.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { seedGroups } from './fake-service/groups';
import { SHOTS, useGroupsDesktop } from './groups-harness';

const desk = useGroupsDesktop('quellmir-groups-');

/** A desktop page signed in as `sub`, through the fake shell and a stored session of the fake provider. */
const openAs = (sub: string) => desk.open({ sub, height: 860 });

const chips = (page: Page) => page.locator('.chip .pick').allTextContents();

describe('the Groups section', () => {
  test('a new user links the game account, imports, looks up and adds a character, and removes one', async () => {
    seedGroups(desk.fake, {
      armory: { configured: true, realms: [{ slug: 'argent-dawn', name: 'Argent Dawn' }], characters: [{ name: 'Thessa', realm: 'Argent Dawn', region: 'eu', class: 'Priest', spec: 'Holy', ilvl: 612 }] },
      users: {
        'new-user': {
          link: {
            candidates: [
              { name: 'Aela', realm: 'Draenor', realmSlug: 'draenor', class: 'Hunter', spec: 'Marksmanship', ilvl: 620 },
              { name: 'Borin', realm: 'Draenor', realmSlug: 'draenor', class: 'Warrior', spec: 'Protection', ilvl: 615 },
            ],
            slotsLeft: 5,
          },
        },
      },
    });
    const { page, errors } = await openAs('new-user');
    const region = page.getByRole('region', { name: 'Group Finder' });
    await expect(region.getByText('No characters yet. Add one to join a pool', { exact: false }).count()).resolves.toBe(1);
    await region.getByRole('button', { name: '+ Add character' }).click();
    await expect(region.getByText('Add a character to attach to your Looking Cards', { exact: false }).count()).resolves.toBe(1);

    await region.getByRole('button', { name: 'Link Battle.net — import all my characters' }).click();
    // The shell hands the link page to the system browser; the stand-in visits it.
    const url = await page.waitForFunction(() => {
      const calls = (window as unknown as { fakeShell: { calls: { cmd: string; args?: { url?: string } }[] } }).fakeShell.calls;
      return calls.find((c) => c.cmd === 'plugin:opener|open_url')?.args?.url ?? null;
    });
    const visit = await fetch((await url.jsonValue()) as string);
    expect(visit.status).toBe(200);
    await region.getByText('Synced 2 characters from Battle.net.').waitFor({ timeout: 20_000 });
    // The list is fetched again after the notice, so the chips may come a moment later.
    await page.waitForFunction(() => document.querySelectorAll('.chip').length === 2);
    await expect(chips(page)).resolves.toEqual([expect.stringContaining('Aela-Draenor'), expect.stringContaining('Borin-Draenor')]);
    await expect(region.getByRole('button', { name: '↻ Re-sync Battle.net' }).count()).resolves.toBe(1);

    await region.getByRole('button', { name: '+ Add character' }).click();
    await region.getByLabel('Region').selectOption('eu');
    await region.getByLabel('character name').fill('thessa');
    await region.getByLabel('realm').fill('Argent Dawn');
    await region.getByRole('button', { name: 'Find character' }).click();
    await region.getByText('Thessa-Argent Dawn').waitFor();
    await region.getByRole('button', { name: 'Add this character' }).click();
    await page.waitForFunction(() => document.querySelectorAll('.chip').length === 3);
    // A looked-up character carries the unverified mark; imported ones do not.
    await expect(page.locator('.chip .unverified').count()).resolves.toBe(1);
    await expect(page.locator('.chip.selected').innerText()).resolves.toContain('Thessa');
    await page.screenshot({ path: join(SHOTS, 'groups-characters.png') });

    await page.locator('.chip', { hasText: 'Borin' }).getByRole('button', { name: 'Remove character' }).click();
    const dialog = page.locator('dialog#page-confirm');
    await expect(dialog.locator('p').innerText()).resolves.toBe('Remove Borin-Draenor?');
    await page.screenshot({ path: join(SHOTS, 'groups-confirm.png') });
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(page.locator('.chip').count()).resolves.toBe(3);
    await page.locator('.chip', { hasText: 'Borin' }).getByRole('button', { name: 'Remove character' }).click();
    // The same page-wide dialog asks again.
    await expect(page.locator('dialog').count()).resolves.toBe(1);
    await dialog.getByRole('button', { name: 'OK' }).click();
    await page.waitForFunction(() => document.querySelectorAll('.chip').length === 2);
    await expect(chips(page)).resolves.toEqual([expect.stringContaining('Aela'), expect.stringContaining('Thessa')]);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a character name holding markup shows as text', async () => {
    seedGroups(desk.fake, {
      users: {
        'markup-user': {
          characters: [{ id: 'x1', region: 'eu', realm: '<i>Realm</i>', realmSlug: 'realm', name: '<b>Bold</b>', class: 'Mage', spec: 'Fire', verified: false }],
        },
      },
    });
    const { page, errors } = await openAs('markup-user');
    await page.getByRole('button', { name: '+ Add character' }).click();
    await page.locator('.chip').waitFor();
    await expect(page.locator('.chip .pick').textContent()).resolves.toContain('<b>Bold</b>-<i>Realm</i>');
    await expect(page.locator('.chip b, .chip i').count()).resolves.toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });
});
