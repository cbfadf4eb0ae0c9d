// Single components in Chromium: the raid-pull menu, the watching dialog, the "mark abandoned" popover,
// a stored run's affix list and the spec icon's fallback.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { endlessAnimations, usePageInBrowser } from './harness';

const built = usePageInBrowser('components', { appSvelteConfig: true });
let page: Page;
let errors: string[];

beforeEach(async () => {
  page = await built.session.browser.newPage();
  errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${built.server.url}components.html`);
  await page.waitForFunction(() => document.title === 'ready');
});

afterEach(async () => {
  expect(errors).toEqual([]);
  await page?.close();
});

type Components = Record<string, (...args: unknown[]) => void> & { calls: string[] };
const show = (name: string, ...args: unknown[]) =>
  page.evaluate(([n, a]) => (window as unknown as { components: Components }).components[n as string](...(a as unknown[])), [name, args] as const);
const calls = () => page.evaluate(() => [...(window as unknown as { components: Components }).components.calls]);

describe('raid-pull menu', () => {
  test('toggles, marks pulls seen, opens a pull, and closes on Escape and on a click outside', async () => {
    await show('pullMenu', 3);
    const button = page.getByRole('button', { name: 'Raid pulls — 3 new' });
    await expect(button.getAttribute('class')).resolves.toMatch(/\bhas\b/);
    await expect(button.getAttribute('aria-expanded')).resolves.toBe('false');

    await button.click();
    const menu = page.getByRole('menu', { name: 'Raid pulls' });
    await menu.waitFor();
    await expect(calls()).resolves.toEqual(['seen']);
    // Seen now: the button lets go of its mark, the open menu keeps the new ones highlighted.
    const plain = page.getByRole('button', { name: 'Raid pulls', exact: true });
    await expect(plain.getAttribute('class')).resolves.not.toMatch(/\bhas\b/);
    await expect(plain.getAttribute('aria-expanded')).resolves.toBe('true');
    await expect(page.locator('.card.unread').count()).resolves.toBe(3);

    await plain.click();
    await expect(menu.count()).resolves.toBe(0);

    await plain.click();
    await page.keyboard.press('Escape');
    await expect(menu.count()).resolves.toBe(0);

    await plain.click();
    await page.locator('#outside').click();
    await expect(menu.count()).resolves.toBe(0);

    await plain.click();
    await page.getByRole('button', { name: 'Dismiss pull' }).first().click();
    await expect(menu.count()).resolves.toBe(1); // dismissing keeps the menu open
    await page.getByRole('menuitem').first().click();
    await expect(menu.count()).resolves.toBe(0);
    await expect(calls()).resolves.toEqual(['seen', 'seen', 'seen', 'seen', 'dismiss h2', 'open h2']);
  });
});

describe('drop screen', () => {
  test.each([
    [false, 'right here in your browser'],
    [true, 'right here on this computer'],
  ])('desktop=%s says the log is analysed %s', async (desktop, where) => {
    await show('dropScreen', desktop);
    const text = await page.locator('.drop').innerText();
    expect(text).toContain(`Your log is analyzed ${where}.`);
    if (desktop) expect(text).not.toContain('browser');
    if (desktop && process.env.QUELLMIR_SCREENSHOTS) await page.screenshot({ path: join(process.env.QUELLMIR_SCREENSHOTS, 'drop-screen-desktop.png') });
  });
});

describe('watching dialog', () => {
  test('the segment carries "active" while watching and opens the dialog; Escape, outside and ✕ close it', async () => {
    await show('watchControls', true);
    const segment = page.getByTestId('watch-status');
    await expect(segment.getAttribute('class')).resolves.toMatch(/\bactive\b/);
    const dialog = page.getByRole('dialog', { name: 'Live log watching' });

    await segment.click();
    await dialog.waitFor();
    // Watching is a state at rest: the dots pulse a few times, not forever.
    await expect(page.locator('.dot.pulse').count()).resolves.toBeGreaterThan(0);
    await expect(endlessAnimations(page)).resolves.toEqual([]);
    await page.keyboard.press('Escape');
    await expect(dialog.count()).resolves.toBe(0);

    await segment.click();
    await dialog.click({ position: { x: 5, y: 5 } }); // inside: stays
    await expect(dialog.count()).resolves.toBe(1);
    await page.mouse.click(2, 2); // the backdrop
    await expect(dialog.count()).resolves.toBe(0);

    await segment.click();
    await page.getByRole('button', { name: 'Close' }).click();
    await expect(dialog.count()).resolves.toBe(0);

    await segment.click();
    await page.getByRole('button', { name: 'Stop watching' }).click();
    await expect(dialog.count()).resolves.toBe(0);
    await expect(calls()).resolves.toEqual(['stop']);
  });

  test('the dialog names raid pulls, shows the folder with its own separator and offers the Logs folders found', async () => {
    await show('watchControls', true);
    await page.getByTestId('watch-status').click();
    const dialog = page.getByRole('dialog', { name: 'Live log watching' });
    const text = await dialog.innerText();
    expect(text).toContain('completed M+ runs and raid pulls');
    expect(text).toMatch(/Wine, Proton or Lutris/);
    await expect(dialog.locator('.folder').innerText()).resolves.toBe('_retail_/Logs');
    const found = dialog.getByRole('group', { name: 'Logs folders found on this computer' }).getByRole('button');
    await expect(found.count()).resolves.toBe(1);
    if (process.env.QUELLMIR_SCREENSHOTS) await page.screenshot({ path: join(process.env.QUELLMIR_SCREENSHOTS, 'watching-dialog.png') });
    await found.click();
    await expect(dialog.count()).resolves.toBe(0);
    await expect(calls()).resolves.toEqual([
      'watch /home/me/.local/share/Steam/steamapps/compatdata/1001/pfx/drive_c/Program Files (x86)/World of Warcraft/_retail_/Logs',
    ]);
  });

  test('while not watching the segment is not "active" and asks for a folder', async () => {
    await show('watchControls', false);
    const segment = page.getByTestId('watch-status');
    await expect(segment.getAttribute('class')).resolves.not.toMatch(/\bactive\b/);
    await segment.click();
    await expect(page.getByRole('dialog').count()).resolves.toBe(0);
    await expect(calls()).resolves.toEqual(['change']);
  });
});

describe('run summary card', () => {
  test('"mark abandoned": the prompt toggles, and the mark turns the outcome to abandoned', async () => {
    await show('summaryCard', { dungeonName: 'Skyreach', keystoneLevel: 7 });
    await expect(page.locator('.badge').textContent()).resolves.toContain('In progress');
    const ask = page.getByRole('button', { name: 'Is this run complete?' });
    await ask.click();
    const prompt = page.getByRole('dialog');
    await expect(prompt.textContent()).resolves.toContain('Is this run complete? It appears in progress');
    await ask.click();
    await expect(prompt.count()).resolves.toBe(0);
    await ask.click();
    await page.getByRole('button', { name: 'Yes — mark abandoned' }).click();
    await expect(calls()).resolves.toEqual(['mark']);
    await expect(page.locator('.badge').textContent()).resolves.toContain('✗ Abandoned');
    await expect(ask.count()).resolves.toBe(0);
  });

  test('a stored run with duplicate and non-number affixes renders each affix once, as a game-database link', async () => {
    await show('summaryCard', { dungeonName: 'Skyreach', completed: true, affixes: [9, 9, 'x', 1.5, 10] });
    const links = page.locator('.affixes a');
    await expect(links.allTextContents()).resolves.toEqual(['Tyrannical', 'affix 10']);
    await expect(links.first().getAttribute('href')).resolves.toBe('https://www.wowhead.com/affix=9');
  });
});

describe('spec icon', () => {
  test('falls back to the spec\'s initials on its class colour when the icon fails to load, and for an unknown spec', async () => {
    // No outside network here: the icon request fails as an unreachable image host would.
    await page.route('**/*.jpg', (route) => route.abort());
    await show('specIcon', 71);
    const fallback = page.locator('.spec-fallback');
    await fallback.waitFor();
    await expect(fallback.getAttribute('aria-label')).resolves.toBe('Arms Warrior');
    await expect(fallback.innerText()).resolves.toBe('AW');
    await expect(page.locator('img').count()).resolves.toBe(0);

    await show('specIcon', 9999);
    await expect(page.locator('.spec-fallback').getAttribute('title')).resolves.toBe('unknown spec');
    await expect(page.locator('.spec-fallback').innerText()).resolves.toBe('?');
  });
});

describe('guided tour', () => {
  const card = () => page.getByRole('dialog', { name: 'Getting started' });
  const counter = () => card().locator('.count').textContent();
  const box = async (selector: string) => page.locator(selector).evaluate((e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  // The hole and the card glide for 0.25 s; wait for them to come to rest.
  const settle = () => page.waitForTimeout(400);

  test('lights each anchor, places its card, and follows the keys', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await show('tour', false);
    await settle();
    await expect(counter()).resolves.toBe('Step 1 of 4');
    // The stage lit, grown by 8 px, with the card on its left (its placement), 14 px away.
    const hole = await box('[data-testid="tour-hole"]');
    expect(hole).toEqual({ left: 568, top: 72, width: 656, height: 516 });
    const first = await box('[role="dialog"]');
    expect(first.left + first.width).toBeCloseTo(568 - 14, 0);
    expect(first.top).toBeCloseTo(72, 0);
    await expect(card().getByRole('button', { name: 'Back' }).count()).resolves.toBe(0);

    await page.keyboard.press('ArrowRight');
    await settle();
    await expect(counter()).resolves.toBe('Step 2 of 4');
    // A rail item: the card to its right.
    await expect(card().getAttribute('data-side')).resolves.toBe('right');
    expect((await box('[role="dialog"]')).left).toBeCloseTo(10 - 8 + 176 + 14, 0);

    await page.keyboard.press('Enter');
    await expect(counter()).resolves.toBe('Step 3 of 4');
    await page.keyboard.press('ArrowLeft');
    await expect(counter()).resolves.toBe('Step 2 of 4');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await settle();
    // No "settings" anchor on this page: no hole, the card centred.
    await expect(counter()).resolves.toBe('Step 4 of 4');
    await expect(page.getByTestId('tour-hole').count()).resolves.toBe(0);
    await expect(card().getAttribute('data-side')).resolves.toBe('centre');
    const centred = await box('[role="dialog"]');
    expect(centred.left + centred.width / 2).toBeCloseTo(640, 0);
    await expect(card().getByRole('button', { name: 'Got it' }).count()).resolves.toBe(1);
    await expect(calls()).resolves.toEqual([]);

    await page.keyboard.press('Escape');
    await expect(calls()).resolves.toEqual(['end']);
  });

  test('five steps in the shell; the buttons walk it, a resize re-places the card', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await show('tour', true);
    await expect(counter()).resolves.toBe('Step 1 of 5');
    await card().getByRole('button', { name: 'Next' }).click();
    await card().getByRole('button', { name: 'Back' }).click();
    await expect(counter()).resolves.toBe('Step 1 of 5');
    // Narrower: neither side of the stage has room any more, so the card moves below it.
    await page.setViewportSize({ width: 700, height: 800 });
    await settle();
    await expect(card().getAttribute('data-side')).resolves.toBe('bottom');
    for (let i = 0; i < 4; i++) await card().locator('button.primary').click();
    await expect(counter()).resolves.toBe('Step 5 of 5');
    await card().getByRole('button', { name: 'Got it' }).click();
    await expect(calls()).resolves.toEqual(['end']);
  });

  test('Skip ends it on the first step', async () => {
    await show('tour', false);
    await card().getByRole('button', { name: 'Skip' }).click();
    await expect(calls()).resolves.toEqual(['end']);
  });
});

describe('celebration overlay', () => {
  test('covers the window without taking clicks; words, label and stars by kind', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await show('celebration', { kind: 'pb', stars: 2, label: 'Skyreach +7' });
    const overlay = page.getByTestId('celebration');
    await expect(overlay.locator('.word').textContent()).resolves.toBe('Personal Best!');
    await expect(overlay.locator('.label').textContent()).resolves.toBe('Skyreach +7');
    await expect(overlay.locator('.stars').textContent()).resolves.toBe('★★');
    // Mid-way through the burst, when it is fully shown.
    await page.waitForTimeout(1200);
    if (process.env.QUELLMIR_SCREENSHOTS) await page.screenshot({ path: join(process.env.QUELLMIR_SCREENSHOTS, 'celebration-pb.png') });
    const look = await overlay.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return { w: r.width, h: r.height, pointer: getComputedStyle(el).pointerEvents, opacity: getComputedStyle(el.querySelector('.burst')!).opacity };
    });
    expect(look).toMatchObject({ w: 1280, h: 800, pointer: 'none' });
    expect(Number(look.opacity)).toBeGreaterThan(0.9);
    // A click lands on the page below.
    await page.locator('#outside').click();

    await show('celebration', { kind: 'kill', stars: 3, label: '' });
    await expect(overlay.locator('.word').textContent()).resolves.toBe('Kill!');
    await expect(overlay.locator('.stars').count()).resolves.toBe(0);
    await expect(overlay.locator('.label').count()).resolves.toBe(0);
  });
});

describe('deaths view', () => {
  const HOSTILE = '<img src=x onerror="window.__pwned=1">';
  const T = 1_700_000_060_000;
  const death = (fields: Record<string, unknown> = {}) => ({
    actorId: 7,
    name: `Vex${HOSTILE}`,
    tsMs: T,
    classSpec: 'Holy Paladin',
    killingBlowSpellId: 4242,
    killingBlowName: `Doom${HOSTILE}`,
    killingBlowAvoidable: 'avoidable',
    killingBlowAmount: 40_000,
    windowSeconds: 20,
    hpEnteringWindowPct: 100,
    timeFromHealthyMs: 2500,
    deathPace: 'burst',
    healingReceivedInWindow: 3900,
    damageTakenInWindow: 50_000,
    pressed: 1,
    availableUnused: 1,
    verdict: 'pressed 1 of 2 off-cooldown survival cooldown(s) in the last 20s',
    defensives: [
      { spellId: 498, name: 'Divine Protection', type: 'personal', selfSurvival: true, usedInWindow: false, availableAtDeath: true, activeAtDeath: false, lastUsedSecBeforeDeath: null },
      { spellId: 642, name: 'Divine Shield', type: 'personal', selfSurvival: true, usedInWindow: true, availableAtDeath: false, activeAtDeath: false, lastUsedSecBeforeDeath: 12 },
    ],
    autopsy: {
      windowMs: 8000,
      startMs: T - 8000,
      endMs: T,
      maxHp: 100_000,
      hp: [
        { ms: T - 8000, hp: 100_000, maxHp: 100_000 },
        { ms: T - 3000, hp: 60_000, maxHp: 100_000 },
        { ms: T, hp: 0, maxHp: 100_000 },
      ],
      events: [
        { ms: T - 3000, kind: 'damage', spellId: 99, spellName: `Pool${HOSTILE}`, amount: 40_000, absorbed: 1200, sourceName: `Imp${HOSTILE}`, avoidable: true, hpFractionAfter: 0.6 },
        { ms: T - 2000, kind: 'heal', spellId: 19750, spellName: 'Flash of Light', amount: 3900, overheal: 100, sourceName: '', avoidable: false, hpFractionAfter: 0.64 },
        { ms: T, kind: 'damage', spellId: 4242, spellName: 'Doom', amount: 40_000, overkill: 3000, sourceName: 'Boss', avoidable: false, hpFractionAfter: 0 },
      ],
      defensives: [{ spellId: 498, name: 'Divine Protection', type: 'personal', availableIntervals: [{ startMs: T - 8000, endMs: T }], activeIntervals: [] }],
      debuffs: [{ spellId: 5, name: 'Rot', removable: false, intervals: [{ startMs: T - 4000, endMs: T }] }],
      markers: [
        { ms: T - 3000, kind: 'avoidable', spellId: 99, name: 'Pool', amount: 40_000 },
        { ms: T, kind: 'killing-blow', spellId: 4242, name: 'Doom', amount: 0 },
      ],
    },
    ...fields,
  });
  const recap = (deaths: unknown[]) => ({ params: { windowSeconds: 20 }, deaths, coverageNote: '' });
  const view = () => page.getByTestId('deaths-view');
  const deathCard = () => page.getByTestId('death-card');

  test('a death card: its lines, badges, chips and the autopsy; names with markup stay text', async () => {
    await show('deaths', recap([death()]), T - 65_000, true);
    await expect(view().locator('h3').innerText()).resolves.toBe('Deaths · 1');
    const lines = await deathCard().locator('.row').allInnerTexts();
    expect(lines[0].replace(/\s+/g, ' ')).toBe(`1:05 Vex${HOSTILE} Holy Paladin Burst ▶ review`);
    expect(lines[1].replace(/\s+/g, ' ')).toBe(`Killed by Doom${HOSTILE} 40.0K Avoidable · 2.5s from full HP`);
    expect(lines[2].replace(/\s+/g, ' ')).toBe('Healing received 3.9K · covered 39% of 10.0K survivable damage (last 20s)');
    await expect(deathCard().locator('.healing .amount').getAttribute('class')).resolves.toMatch(/\bwarn\b/);
    await expect(deathCard().locator('.chips .badge').evaluateAll((els) => els.map((e) => [e.className.split(' ')[1], e.textContent]))).resolves.toEqual([
      ['warn', 'Divine Protection'],
      ['good', 'Divine Shield'],
    ]);
    // 900 px wide, two rows: 114 + 2 × 18 + 4.
    const svg = page.getByTestId('autopsy-chart');
    await svg.waitFor();
    await expect(svg.getAttribute('height')).resolves.toBe('154');
    await expect(page.getByTestId('autopsy-marker').count()).resolves.toBe(2);
    await expect(page.getByTestId('autopsy-dot').count()).resolves.toBe(3);
    await expect(page.evaluate(() => document.querySelectorAll('img').length)).resolves.toBe(0);
    if (process.env.QUELLMIR_SCREENSHOTS) {
      await page.getByTestId('autopsy-dot').first().hover();
      await page.screenshot({ path: join(process.env.QUELLMIR_SCREENSHOTS, 'deaths-card.png') });
    }

    await deathCard().getByRole('button', { name: '▶ review' }).click();
    await page.getByTestId('autopsy-marker').first().click();
    await page.getByTestId('autopsy-dot').nth(1).click();
    await expect(calls()).resolves.toEqual([`seek ${T} death: Vex${HOSTILE}`, `seek ${T - 3000} avoidable: Pool`, `seek ${T - 2000} Flash of Light`]);
  });

  test('Tab reaches the markers and dots, shows their tips, and Enter or Space seeks', async () => {
    await show('deaths', recap([death()]), T - 65_000, true);
    await page.getByTestId('autopsy-chart').waitFor();
    await deathCard().getByRole('button', { name: '▶ review' }).focus();
    // The two game-database links of the chips come next, then the chart.
    const focusedTestId = () => page.evaluate(() => document.activeElement?.getAttribute('data-testid') ?? null);
    do await page.keyboard.press('Tab');
    while ((await focusedTestId()) !== 'autopsy-marker');
    await expect(page.getByRole('tooltip').innerText()).resolves.toBe('⚠ Avoidable · Pool · 40.0K · -3.0s');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await expect(page.getByRole('tooltip').innerText()).resolves.toBe('☠ Killing blow · Doom · 0.0s');
    await page.keyboard.press(' ');
    await page.keyboard.press('Tab');
    await expect(focusedTestId()).resolves.toBe('autopsy-dot');
    const eventCard = page.getByTestId('autopsy-event-card');
    const cardText = async () => (await eventCard.innerText()).replace(/\s+/g, ' ');
    await expect(cardText()).resolves.toBe(`−40.0K Pool${HOSTILE} from Imp${HOSTILE} · -3.0s ◈ 1.2K absorbed ⚠ avoidable damage → 60% HP`);
    await page.keyboard.press('Tab');
    await expect(cardText()).resolves.toBe('+3.9K Flash of Light by environment · -2.0s 100 overheal → 64% HP');
    await page.keyboard.press('Enter');
    await expect(calls()).resolves.toEqual([`seek ${T - 3000} Pool`, `seek ${T} Doom`, `seek ${T - 2000} Flash of Light`]);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await expect(eventCard.count()).resolves.toBe(0);
    await expect(page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).resolves.toBeUndefined();
  });

  test('without a seek callback nothing jumps; a narrow box gets only the caption', async () => {
    await show('deaths', recap([death()]), T - 65_000, false);
    await expect(deathCard().getByRole('button', { name: '▶ review' }).count()).resolves.toBe(0);
    await page.getByTestId('autopsy-chart').waitFor();
    // The chart follows its box: at 60 px it goes, leaving the caption.
    await deathCard().locator('.chart').evaluate((el) => ((el as HTMLElement).style.width = '60px'));
    await page.getByTestId('autopsy-chart').waitFor({ state: 'detached' });
    await expect(deathCard().locator('.caption').innerText()).resolves.toMatch(/^Autopsy\s+· last 8s · hover a dot for the hit\/heal/);
    await deathCard().locator('.chart').evaluate((el) => ((el as HTMLElement).style.width = '300px'));
    await page.getByTestId('autopsy-marker').first().click();
    await page.getByTestId('autopsy-dot').first().click();
    await expect(calls()).resolves.toEqual([]);
    // Marks that cannot seek are not offered as buttons, nor as Tab stops.
    await expect(page.getByTestId('autopsy-marker').evaluateAll((els) => els.map((e) => [e.getAttribute('role'), e.getAttribute('tabindex')]))).resolves.toEqual([
      ['img', null],
      ['img', null],
    ]);
    await expect(page.getByTestId('autopsy-chart').getByRole('button').count()).resolves.toBe(0);
  });

  test('unknown times read "—" and offer no jump; no deaths shows the all-clear', async () => {
    const untimed = death({
      tsMs: null,
      timeFromHealthyMs: null,
      damageTakenInWindow: null,
      healingReceivedInWindow: null,
      autopsy: { ...death().autopsy, startMs: null, endMs: null, hp: [], events: [], markers: [], defensives: [], debuffs: [] },
    });
    await show('deaths', recap([untimed]), null, true);
    const first = await deathCard().locator('.row').first().innerText();
    expect(first.startsWith('—')).toBe(true);
    await expect(deathCard().getByRole('button', { name: '▶ review' }).count()).resolves.toBe(0);
    await expect(deathCard().getByTestId('healing-line').count()).resolves.toBe(0);
    await expect(view().innerText()).resolves.not.toMatch(/NaN|undefined|null/);

    await show('deaths', recap([]), 0, true);
    await expect(view().innerText()).resolves.toMatch(/^Deaths\s+No player deaths in this run\.\s*$/);
    await show('deaths', null, 0, true);
    await expect(view().locator('p').innerText()).resolves.toMatch(/^No player deaths in this run\.\s*$/);
  });
});

describe('history list', () => {
  const entry = (hash: string, meta: Record<string, unknown>, hasReport = true) => ({
    hash,
    savedAt: 0,
    startedAtMs: Date.UTC(2026, 5, 3, 18, 7),
    gzSize: 1_500_000,
    hasReport,
    meta: { contentType: 'mplus', durationMs: 1_800_000, deaths: 2, affixes: [9], fileName: 'x.txt', ...meta },
  });
  const KEY = entry('aaaa0001', { dungeonName: '<b>Uldaman</b>', keystoneLevel: 10, completed: true, chests: 2 });
  const RAID = entry('aaaa0002', { contentType: 'raid', instanceName: 'Manaforge Omega', bossesKilled: 0, bossesPulled: 1 }, false);

  test('rows, badges and lines; names stay text; open and delete report their hash without asking', async () => {
    await show('historyList', [KEY, RAID], null, false);
    const rows = page.locator('li.row');
    await expect(rows.count()).resolves.toBe(2);
    await expect(rows.nth(0).locator('.title').innerText()).resolves.toBe('<b>Uldaman</b>');
    await expect(rows.nth(0).locator('.badge').innerText()).resolves.toBe('★2');
    await expect(rows.nth(0).locator('.second').innerText()).resolves.toMatch(/ · 30:00 · 2 deaths · 1\.5 MB$/);
    await expect(rows.nth(0).locator('.third').innerText()).resolves.toBe('Tyrannical');
    await expect(rows.nth(1).locator('.badge.warn').innerText()).resolves.toBe('0/1');
    await expect(page.getByRole('button', { name: 'Share replay link' }).count()).resolves.toBe(0);
    await rows.nth(0).locator('button.open').click();
    await rows.nth(1).getByRole('button', { name: 'Remove from history' }).click();
    await expect(calls()).resolves.toEqual(['open aaaa0001', 'delete aaaa0002']);
  });

  test('while one entry opens, every button of every row is disabled and that row is busy', async () => {
    await show('historyList', [KEY, RAID], 'aaaa0002', { answer: { ok: true, url: 'u' } });
    await expect(page.locator('li.row button:not([disabled])').count()).resolves.toBe(0);
    await expect(page.locator('li.row.busy .title').innerText()).resolves.toBe('Manaforge Omega');
  });

  test('a failed save and unreadable entries are said above the list, as text, with Save again and Remove', async () => {
    const error = 'Couldn\'t save run to the history: cannot write /h/<img src=x onerror=alert(1)>/log.gz: No space left on device. It is kept and saved again with the next run, or now with "Save again".';
    const unreadable = [
      { hash: 'bbbb0001', reason: 'its meta.json is not valid JSON' },
      { hash: 'bbbb0002', reason: 'its log.gz cannot be unpacked (<b>truncated</b>)' },
    ];
    await show('historyList', [KEY], null, false, { saveError: error, unreadable });
    await expect(page.getByTestId('history-save-error').locator('p').innerText()).resolves.toBe(error);
    await expect(page.locator('img').count()).resolves.toBe(0);
    const items = page.getByTestId('history-unreadable').locator('li');
    await expect(page.getByTestId('history-unreadable').locator('p').innerText()).resolves.toBe('2 saved runs could not be read:');
    await expect(items.nth(1).locator('span').innerText()).resolves.toBe('Run bbbb0002: its log.gz cannot be unpacked (<b>truncated</b>).');
    if (process.env.QUELLMIR_SCREENSHOTS) await page.screenshot({ path: join(process.env.QUELLMIR_SCREENSHOTS, 'history-troubles.png') });
    await page.getByRole('button', { name: 'Save again' }).click();
    await items.nth(0).getByRole('button', { name: 'Remove' }).click();
    await expect(calls()).resolves.toEqual(['save again', 'delete bbbb0001']);
  });

  test('the empty list names the runs the settings keep', async () => {
    await show('historyList', [], null, false, { cap: 250 });
    await expect(page.locator('.empty').innerText()).resolves.toBe(
      'No saved runs yet — analyze a log and your last 250 runs are kept here for quick replay.',
    );
  });

  test('share: the box only with a report; create, copy and done; an error; a failed copy says so', async () => {
    await show('historyList', [KEY, RAID], null, { answer: { ok: true, url: 'https://example.test/r/abc' } });
    const share = page.getByRole('button', { name: 'Share replay link' });
    await share.nth(1).click();
    await expect(page.locator('.share input[type=checkbox]').count()).resolves.toBe(0);
    await share.nth(0).click();
    await expect(page.locator('.share').count()).resolves.toBe(1);
    await page.locator('.share input[type=checkbox]').check();
    await expect(page.locator('.share .warn').innerText()).resolves.toContain('Player names are hidden');
    await page.getByRole('button', { name: 'Create link' }).click();
    await expect(page.locator('.share .ok').innerText()).resolves.toBe('✓ Link copied to clipboard');
    await expect(page.locator('.share .link').inputValue()).resolves.toBe('https://example.test/r/abc');
    await expect(calls()).resolves.toEqual(['share aaaa0001 {"anonymize":true,"discussion":true}', 'copy https://example.test/r/abc']);
    await page.getByRole('button', { name: 'Done' }).click();
    await expect(page.locator('.share').count()).resolves.toBe(0);

    await show('historyList', [KEY], null, { answer: { ok: false, error: 'Not signed in.' } });
    await page.getByRole('button', { name: 'Share replay link' }).click();
    await page.getByRole('button', { name: 'Create link' }).click();
    await expect(page.locator('.share .bad').innerText()).resolves.toBe('Couldn’t create link: Not signed in.');

    await show('historyList', [KEY], null, { answer: { ok: true, url: 'https://example.test/r/xyz' }, copyFails: true });
    await page.getByRole('button', { name: 'Share replay link' }).click();
    await page.getByRole('button', { name: 'Create link' }).click();
    await expect(page.locator('.share .warn').innerText()).resolves.toBe('Link ready — copy it below');
    await expect(page.locator('.share .ok').count()).resolves.toBe(0);
    const selected = await page.evaluate(() => {
      const el = document.querySelector<HTMLInputElement>('.share .link')!;
      return el.value.slice(el.selectionStart ?? 0, el.selectionEnd ?? 0);
    });
    expect(selected).toBe('https://example.test/r/xyz');
  });
});

describe('settings dialog', () => {
  const record = () => page.evaluate(() => (window as unknown as { settingsRecord: () => Record<string, unknown> }).settingsRecord());
  const isOpen = () => page.getByRole('dialog', { name: 'Account & Settings' }).count();

  test('opening marks the choice made; anonymize follows sharing; the cap holds to 5; the folder copies', async () => {
    await show('settingsDialog', true);
    await expect(record()).resolves.toMatchObject({ madeChoice: true });
    const anonymize = page.getByLabel('Anonymize my contribution');
    await expect(anonymize.isDisabled()).resolves.toBe(true);
    await page.getByLabel('Share anonymized run stats to get comparison feedback').check();
    await expect(anonymize.isDisabled()).resolves.toBe(false);
    await anonymize.uncheck();
    await expect(record()).resolves.toMatchObject({ shareStats: true, anonymizeShared: false });

    const cap = page.locator('input.cap');
    for (const [typed, stored] of [['1', 5], ['', 5], ['250', 250]] as const) {
      await cap.fill(typed);
      await cap.dispatchEvent('change');
      await expect(record()).resolves.toMatchObject({ historyCap: stored });
    }
    await expect(page.locator('.path').innerText()).resolves.toBe('/home/me/.local/share/app.quellmir.desktop/history');
    await page.getByRole('button', { name: 'Copy' }).click();
    await expect(page.getByRole('button', { name: 'Copied' }).count()).resolves.toBe(1);
    await expect(calls()).resolves.toEqual(['copy /home/me/.local/share/app.quellmir.desktop/history']);
    const headings = await page.locator('.dialog h3').allInnerTexts();
    expect(headings.map((h) => h.replace(/\s+BETA$/, ''))).toEqual([
      'About',
      'Shared stats & comparison',
      'Run history',
      'Raid review',
      'Performance',
      'Sound',
      'Help',
      "What's new",
      'Version',
    ]);
  });

  test('with accounts: the signed-in line and Sign out, the credit summary; signed out: Sign in and the hint', async () => {
    await show('settingsDialog', false, { signedIn: true, label: 'me@example.test', verified: true });
    const headings = await page.locator('.dialog h3').allInnerTexts();
    expect(headings.slice(0, 2).map((h) => h.replace(/\s+BETA$/, ''))).toEqual(['Account', 'About']);
    await expect(page.locator('.dialog section').first().innerText()).resolves.toMatch(/me@example\.test\s*Sign out/);
    await expect(page.locator('.dialog .ok').innerText()).resolves.toBe('✓ 3 server-verified runs · 2 clean');
    await page.getByRole('button', { name: 'Sign out' }).click();

    await show('settingsDialog', false, { signedIn: false, label: '', verified: true });
    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    await expect(page.getByText('Sign in to use this.').count()).resolves.toBe(1);
    await expect(page.locator('.dialog .ok').count()).resolves.toBe(0);
    await expect(calls()).resolves.toEqual(['sign in']);
  });

  test('on the web the shell sections are absent', async () => {
    await show('settingsDialog', false);
    const headings = await page.locator('.dialog h3').allInnerTexts();
    expect(headings).not.toContain('Account');
    await expect(page.getByText('Verified credit').count()).resolves.toBe(0);
    expect(headings).not.toContain('Run history');
    expect(headings).not.toContain('Raid review');
    expect(headings).not.toContain('Performance');
    await expect(page.locator('.path').count()).resolves.toBe(0);
  });

  test('a click inside keeps it open; the backdrop, Escape, ✕ and Done close it', async () => {
    const reopen = () => page.evaluate(() => ((window as unknown as { settingsProps: { open: boolean } }).settingsProps.open = true));
    await show('settingsDialog', false);
    await page.locator('.dialog h3').first().click();
    await expect(isOpen()).resolves.toBe(1);
    await page.mouse.click(5, 5);
    await expect(isOpen()).resolves.toBe(0);
    for (const close of [
      () => page.keyboard.press('Escape'),
      () => page.getByRole('button', { name: 'Close' }).click(),
      () => page.getByRole('button', { name: 'Done' }).click(),
    ]) {
      await reopen();
      await expect(isOpen()).resolves.toBe(1);
      await close();
      await expect(isOpen()).resolves.toBe(0);
    }
  });
});

describe('run notices in the bell', () => {
  test('the watcher\'s runs count, are marked seen on opening, open and dismiss through the watcher', async () => {
    await show('runNotices');
    const bell = page.locator('button.bell');
    await expect(bell.getAttribute('title')).resolves.toBe('Notifications — 2 new');
    await bell.click();
    await expect(calls()).resolves.toEqual(['seen']);
    await expect(bell.getAttribute('title')).resolves.toBe('Notifications');
    const notices = page.locator('li.item', { hasText: /New run ·/ });
    // Above the (seen) changelog, newest first; the second run's dungeon holds markup and stays text.
    await expect(notices.allInnerTexts().then((t) => t.map((x) => x.replace(/\s+/g, ' ').trim()))).resolves.toEqual([
      'New run · <img src=x onerror="window.__pwned=1"> Over time Open → ✕',
      'New run · Uldaman: Legacy of Tyr +10 Timed ★ · 29:14 Open → ✕',
    ]);
    await expect(page.locator('li.item .dot').count()).resolves.toBe(2);
    await expect(page.evaluate(() => document.querySelectorAll('img').length)).resolves.toBe(0);

    await notices.first().getByRole('button', { name: 'Dismiss run notification' }).click();
    await expect(notices.count()).resolves.toBe(1);
    await notices.first().locator('button.main').click();
    await expect(calls()).resolves.toEqual(['seen', 'open aa']);
    // Opening closed the list; the notice is gone from the watcher.
    await expect(page.getByRole('dialog', { name: 'Notifications' }).count()).resolves.toBe(0);
    await bell.click();
    await expect(page.locator('li.item').count()).resolves.toBeGreaterThan(0);
    await expect(notices.count()).resolves.toBe(0);
  });
});
