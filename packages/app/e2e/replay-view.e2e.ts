// The replay view and the run timeline in Chromium over a small made-up model: loading, seeks, playback,
// feeds, cards, the journal filter and the timeline's lanes and keys.
import type { Page } from 'playwright-core';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { endlessAnimations, focusedName, focusOutside, usePageInBrowser } from './harness';

const built = usePageInBrowser('replay', { appSvelteConfig: true });
let page: Page;
let errors: string[];

async function open() {
  page = await built.session.browser.newPage({ viewport: { width: 1400, height: 900 } });
  errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${built.server.url}replay.html`);
  await page.waitForFunction(() => document.title === 'ready');
}

beforeEach(open);

afterEach(async () => {
  expect(errors).toEqual([]);
  await page?.close();
});

type Api = Record<string, (...args: unknown[]) => unknown>;
const call = (name: string, ...args: unknown[]) =>
  page.evaluate(([n, a]) => (window as unknown as { replay: Api }).replay[n as string]!(...(a as unknown[])), [name, args] as const);
const text = (sel: string) => page.locator(sel).innerText();
const clock = () => text('[data-testid=replay-clock]');
const settleFrames = () => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => ok(null))));
/** Each element's opacity and its background's alpha (1 when opaque). */
const fades = async (sel: string) =>
  (await page.locator(sel).evaluateAll((els) => els.map((e) => [getComputedStyle(e).opacity, getComputedStyle(e).backgroundColor]))).map(
    ([opacity, bg]) => [opacity, Number((/\/\s*([\d.]+)\)$/.exec(bg!) ?? /^rgba\(.*,\s*([\d.]+)\)$/.exec(bg!))?.[1] ?? 1)],
  );

describe('replay view', () => {
  test('loads, orders the cards, and shows names from the log as text', async () => {
    await call('view');
    await expect(text('[data-testid=replay]')).resolves.toContain('building replay…');
    await call('answer');
    await expect(clock()).resolves.toBe('0:00 / 2:00');
    const names = await page.locator('[data-testid=player-card]').evaluateAll((els) => els.map((e) => e.getAttribute('data-name')));
    expect(names).toEqual(['Tank-Realm', 'Healer-Realm', 'Monk-Realm', 'Rogue-Realm']);
    const card = (name: string) => page.locator(`[data-testid=player-card][data-name="${name}"]`);
    // At the start the Rogue's newest power update is energy; Monk: Chi 3 of 5; Tank: three minor buffs.
    await expect(card('Rogue-Realm').innerText()).resolves.toContain('Energy · 100%');
    await expect(card('Monk-Realm').innerText()).resolves.toContain('Chi · 3/5');
    await expect(card('Tank-Realm').innerText()).resolves.toContain('3 hidden');
    await expect(card('Tank-Realm').innerText()).resolves.toContain('100%');
    // The feed at 0:00 lists nobody: the death at the very first moment is not shown.
    await expect(text('[data-testid=kill-feed]')).resolves.toBe('');
    await call('seek', 80_000);
    await settleFrames();
    const feed = await text('[data-testid=kill-feed]');
    expect(feed).toContain('☠ Big <b>Boss</b>');
    expect(feed).toContain('☠ Rogue-Realm');
    await expect(page.locator('[data-testid=replay] b').count()).resolves.toBe(0);
    // From 0:05 the Rogue's newest update is combo points, which have no bar.
    await expect(card('Rogue-Realm').locator('.power:not(.placeholder)').count()).resolves.toBe(0);
  });

  test('a card or the feeds far out of view keep their moment while the rest move on, and show the current one once scrolled to', async () => {
    // One card per row: the Rogue's card (the fourth) sits well below the fold.
    await page.setViewportSize({ width: 600, height: 400 });
    await call('view');
    await call('answer');
    const rogue = page.locator('[data-testid=player-card][data-name="Rogue-Realm"]');
    await expect(rogue.innerText()).resolves.toContain('Energy · 100%');
    await settleFrames();
    await settleFrames();
    // From 0:05 the Rogue's newest power update is combo points, which have no bar.
    await call('seek', 80_000);
    await settleFrames();
    await expect(clock()).resolves.toBe('1:10 / 2:00');
    await expect(rogue.innerText()).resolves.toContain('Energy · 100%');
    // The feeds stand under every card here; at 0:00 they list nobody.
    await expect(text('[data-testid=kill-feed]')).resolves.toBe('');
    await rogue.scrollIntoViewIfNeeded();
    await settleFrames();
    await settleFrames();
    await expect(rogue.innerText()).resolves.not.toContain('Energy');
    await expect(rogue.locator('.power:not(.placeholder)').count()).resolves.toBe(0);
    await page.locator('[data-testid=kill-feed]').scrollIntoViewIfNeeded();
    await settleFrames();
    await settleFrames();
    await expect(text('[data-testid=kill-feed]')).resolves.toContain('☠ Rogue-Realm');
  });

  test('a seek during "building replay…" lands once the model arrives; the next-moment jump passes the death under the lead-in', async () => {
    await call('view');
    await call('seek', 60_000);
    await call('answer');
    await expect(clock()).resolves.toBe('0:50 / 2:00');
    await page.getByTitle('jump to next moment (death / boss start-end), with lead-in').click();
    await expect(clock()).resolves.toBe('1:20 / 2:00');
    await page.getByTitle('jump to previous moment (death / boss start-end), with lead-in').click();
    await expect(clock()).resolves.toBe('0:50 / 2:00');
    await call('seek', -30_000);
    await settleFrames();
    await expect(clock()).resolves.toBe('0:00 / 2:00');
  });

  test('the play head stands at the moment’s share of the chart, on a whole pixel, and follows the moment while playing', async () => {
    await call('view');
    await call('answer');
    const at = () =>
      page.evaluate(() => {
        const chart = document.querySelector('.chart')!.getBoundingClientRect();
        const head = document.querySelector('[data-testid=play-head]')!.getBoundingClientRect();
        // The chart's 1 px border: the head is placed inside it.
        return { x: head.left - chart.left - 1, width: chart.width - 2 };
      });
    for (const [seekMs, share] of [[10_000, 0], [70_000, 0.5], [100_000, 0.75], [200_000, 1]] as const) {
      await call('seek', seekMs);
      await settleFrames();
      const { x, width } = await at();
      expect(Math.abs(x - share * width), `head at ${share} of ${width} px, found ${x}`).toBeLessThanOrEqual(1);
      expect(Math.abs(x - Math.round(x)), `whole pixel at ${share}`).toBeLessThan(0.01);
    }
    await call('seek', 10_000);
    await page.getByRole('button', { name: 'play', exact: true }).click();
    // The first frame only starts the clock: 30 frames later the head is a quarter in.
    for (let k = 0; k <= 30; k++) await call('step', 1000);
    await settleFrames();
    await expect(clock()).resolves.toBe('0:30 / 2:00');
    const { x, width } = await at();
    expect(Math.abs(x - width / 4)).toBeLessThanOrEqual(1);
  });

  test('the meters keep to their column: a name longer than it is cut, and each row holds its line', async () => {
    await call('view');
    await call('answerWithMeters');
    await call('seek', 60_000);
    await settleFrames();
    const dps = page.getByTestId('meter-DPS');
    await expect(dps.locator('.nm').allInnerTexts()).resolves.toEqual(['Rogueveryveryverylongname-Argent Dawn (Português)-EU', 'Monk-Realm', 'Tank-Realm']);
    const fit = await page.evaluate(() => {
      const box = (e: Element) => e.getBoundingClientRect();
      const column = box(document.querySelector('.cardsrow > .left')!);
      const panels = [...document.querySelectorAll('[data-testid^=meter-], [data-testid=enemy-casts]')].map((p) => box(p).right - column.right);
      const rows = [...document.querySelectorAll('[data-testid^=meter-] .row')].map((r) => {
        const [row, nm, val] = [box(r), box(r.querySelector('.nm')!), box(r.querySelector('.val')!)];
        return { height: row.height, inside: nm.top >= row.top && nm.bottom <= row.bottom && val.top >= row.top && val.bottom <= row.bottom && val.right <= row.right };
      });
      const long = document.querySelector('[data-testid=meter-DPS] .nm')!;
      return { panels, rows, cut: long.scrollWidth > long.clientWidth };
    });
    for (const over of fit.panels) expect(over, 'a side panel past its column').toBeLessThanOrEqual(0.5);
    expect(fit.cut).toBe(true);
    expect(fit.rows).toHaveLength(5);
    for (const r of fit.rows) {
      expect(r.inside, 'the text inside its row').toBe(true);
      expect(r.height).toBeGreaterThan(10);
    }
    // A row's bar is faded by its colour, not made a layer of its own by opacity.
    const bars = await fades('[data-testid^=meter-] .bar');
    expect(bars.length).toBeGreaterThan(0);
    expect(bars).toEqual(bars.map(() => ['1', 0.22]));
  });

  test('8× plays to the end and stops there with "play"; the kick chip glows only during the cast', async () => {
    await call('view');
    await call('answer');
    const kick = page.locator('[data-testid=player-card][data-name="Rogue-Realm"] .cd');
    await call('seek', 21_000); // 11 s after the lead-in: the boss's cast runs from 10 s to 13 s
    await settleFrames();
    await expect(kick.getAttribute('class')).resolves.toMatch(/cd-kick/);
    await call('seek', 24_000);
    await settleFrames();
    await expect(kick.getAttribute('class')).resolves.not.toMatch(/cd-kick/);
    await page.getByRole('button', { name: '8×' }).click();
    await page.getByRole('button', { name: 'play', exact: true }).click();
    await expect(page.getByRole('button', { name: 'pause', exact: true }).count()).resolves.toBe(1);
    for (let k = 0; k < 20; k++) await call('step', 1000);
    await expect(clock()).resolves.toBe('2:00 / 2:00');
    await expect(page.getByRole('button', { name: 'play', exact: true }).count()).resolves.toBe(1);
  });

  test('the kick chip pulses while playing and rests once paused', async () => {
    await call('view');
    await call('answer');
    await call('seek', 21_000);
    await page.getByRole('button', { name: 'play', exact: true }).click();
    await settleFrames();
    await expect(endlessAnimations(page)).resolves.toContainEqual(expect.stringMatching(/pulse-good on \.cd\..*\bcd-kick\b/));
    await page.getByRole('button', { name: 'pause', exact: true }).click();
    await settleFrames();
    await expect(page.locator('[data-testid=player-card][data-name="Rogue-Realm"] .cd').getAttribute('class')).resolves.toMatch(/cd-kick/);
    await expect(endlessAnimations(page)).resolves.toEqual([]);
  });

  test('switching runs mid-load shows the new run; disabling mid-load drops the answer', async () => {
    await call('view');
    await call('setRun', 1);
    await call('answer', 0);
    await settleFrames();
    await expect(text('[data-testid=replay]')).resolves.toContain('building replay…');
    await call('answer', 1);
    await expect(clock()).resolves.toBe('0:00 / 2:00');
    await expect(call('asked')).resolves.toEqual([0, 1]);

    await call('setRun', 2);
    await call('setEnabled', false);
    await call('fail', 'cut off');
    await settleFrames();
    await expect(text('[data-testid=replay]')).resolves.not.toContain('cut off');
    await call('setEnabled', true);
    await call('answer');
    await expect(clock()).resolves.toBe('0:00 / 2:00');
  });

  test('a failed load shows the reason and Retry asks again', async () => {
    await call('view');
    await call('fail', 'this run has no times to replay');
    await expect(text('[data-testid=replay]')).resolves.toContain('Replay unavailable: this run has no times to replay');
    await page.getByRole('button', { name: '↻ Retry' }).click();
    await expect(call('asked')).resolves.toEqual([0, 0]);
    await expect(text('[data-testid=replay]')).resolves.toContain('building replay…');
  });

  test('the journal: the newest forty rows up to t, texts as text, rows kept while they stay, hidden spells left out', async () => {
    await call('view');
    await call('answerWithJournal');
    const journal = page.locator('[data-testid=player-card][data-name="Tank-Realm"] .journal');
    const rows = () => journal.locator('.pje:not(.pje-standin)').evaluateAll((els) => els.map((e) => (e as HTMLElement).innerText.replace(/\s+/g, ' ')));
    await expect(journal.innerText()).resolves.toBe('no events yet');

    await call('seek', 18_200); // 0:08.2: the early rows and the first two ticks
    await settleFrames();
    await expect(rows()).resolves.toEqual([
      '0:05 Doom <i>Bolt</i> −12.0K ◈3.0K ← Big <b>Boss</b>',
      '0:06 spell:0 −500',
      '0:07 Kick failed → Healer-Realm',
      '0:08 Tick −100 ← Big <b>Boss</b>',
      '0:08 Tick −101 ← Big <b>Boss</b>',
    ]);
    // Each row's parts (the classes a scoped style adds aside).
    const parts = await journal.locator('.pje').evaluateAll((els) => {
      const words = (...xs: (string | null)[]) => xs.join(' ').replace(/\bsvelte-\w+/g, '').split(/\s+/).filter(Boolean).join(' ');
      return els.slice(0, 3).map((e) => [words(e.className), ...[...e.children].map((c) => words(c.tagName, c.className, c.getAttribute('href'), c.getAttribute('rel')))]);
    });
    expect(parts).toEqual([
      ['pje pje-taken', 'SPAN jt', 'A https://www.wowhead.com/spell=900 noopener noreferrer', 'SPAN amt', 'SPAN abs', 'SPAN who'],
      ['pje pje-taken', 'SPAN jt', 'SPAN', 'SPAN amt'],
      ['pje pje-cast', 'SPAN jt', 'A https://www.wowhead.com/spell=1766 noopener noreferrer', 'SPAN tag bad', 'SPAN who'],
    ]);
    await expect(journal.locator('b, i').count()).resolves.toBe(0);

    // Forward past forty rows. At its newest end the box shows only the newest rows: the older ones, out of
    // sight above, are empty stand-ins of a row's height until the player scrolls back to them.
    await call('seek', 26_000); // 0:16: ticks 0..40, the newest forty of 44 rows
    await settleFrames();
    const standIns = journal.locator('.pje-standin');
    await expect(standIns.count()).resolves.toBe(24);
    await expect(standIns.evaluateAll((els) => els.every((e) => (e as HTMLElement).innerText.trim() === '' && e.getAttribute('aria-hidden') === 'true'))).resolves.toBe(true);
    const heights = await journal.locator('.pje').evaluateAll((els) => [...new Set(els.map((e) => e.getBoundingClientRect().height))]);
    expect(heights).toHaveLength(1);
    let now = await rows();
    expect(now).toHaveLength(16);
    expect(now[0]).toContain('Tick −125 ');
    expect(now.at(-1)).toBe('0:16 Tick −140 ← Big <b>Boss</b>');
    // Scrolled back: every row is real, in order, the newest ones the same elements as before.
    await page.evaluate(() => document.querySelectorAll('[data-name="Tank-Realm"] .pje').forEach((e, k) => ((e as unknown as { mark: number }).mark = k)));
    await journal.evaluate((e) => (e.scrollTop = -40));
    await settleFrames();
    await expect(standIns.count()).resolves.toBe(0);
    now = await rows();
    expect(now).toHaveLength(40);
    expect(now[0]).toBe('0:08 Tick −101 ← Big <b>Boss</b>');
    expect(now.at(-1)).toBe('0:16 Tick −140 ← Big <b>Boss</b>');
    const marks = await journal.locator('.pje').evaluateAll((els) => els.map((e) => (e as unknown as { mark?: number }).mark ?? null));
    expect(marks).toEqual([...Array<null>(24).fill(null), ...Array.from({ length: 16 }, (_, k) => 24 + k)]);

    // Hiding the ticks brings back the older rows, in their place before the rest.
    await call('hide', [902]);
    await settleFrames();
    await expect(rows()).resolves.toEqual(['0:05 Doom <i>Bolt</i> −12.0K ◈3.0K ← Big <b>Boss</b>', '0:06 spell:0 −500', '0:07 Kick failed → Healer-Realm']);
    // A kept row whose text changes is drawn anew: names shown as aliases.
    await call('aliases');
    await settleFrames();
    await expect(rows()).resolves.toEqual(['0:05 Doom <i>Bolt</i> −12.0K ◈3.0K ← Big <b>Boss</b>', '0:06 spell:0 −500', '0:07 Kick failed → Healer']);
    await call('hide', []);
    await call('seek', 10_000);
    await settleFrames();
    await expect(journal.innerText()).resolves.toBe('no events yet');
  });

  test('journal filter: nothing hidden → no count and "show all" disabled; hiding counts and stores', async () => {
    await call('view');
    await call('answer');
    const button = page.getByTitle('Combat journal filter');
    await expect(button.innerText()).resolves.toBe('☰');
    await button.click();
    const popup = page.locator('[data-testid=journal-filter]');
    await expect(popup.getByRole('button', { name: 'show all' }).isDisabled()).resolves.toBe(true);
    await popup.getByRole('checkbox').first().uncheck();
    await expect(page.getByTitle('Close combat journal filter').innerText()).resolves.toBe('☰1');
    await expect(popup.getByRole('button', { name: 'show all' }).isDisabled()).resolves.toBe(false);
    await popup.getByPlaceholder('search spells…').fill('zzz');
    await expect(popup.innerText()).resolves.toContain('no matching spells');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('wow.settings.v1') ?? '{}').journalHiddenSpells);
    expect(stored).toHaveLength(1);
  });
});

describe('journal filter focus', () => {
  test('opened by keyboard it takes the focus into its search, keeps Tab inside, and Escape gives it back', async () => {
    await call('view');
    await call('answer');
    await page.getByTitle('Combat journal filter').focus();
    await page.keyboard.press('Enter');
    const popup = page.getByRole('dialog', { name: 'Combat journal filter' });
    await expect(focusedName(page)).resolves.toBe('search spells');
    await expect(focusOutside(page, popup)).resolves.toBe(0);
    await page.keyboard.press('Escape');
    await expect(popup.count()).resolves.toBe(0);
    await expect(focusedName(page)).resolves.toBe('Combat journal filter');
  });
});

describe('run timeline', () => {
  test('a run with no markers shows only the chart and the axis, and no toggles', async () => {
    await call('timeline', 'empty');
    await expect(page.locator('.lane').count()).resolves.toBe(0);
    await expect(page.locator('.tog').count()).resolves.toBe(0);
    await expect(text('.axis')).resolves.toBe('0:00\n1:00');
  });

  test('a one-event run draws without NaN', async () => {
    await call('timeline', 'one-event');
    const d = await page.locator('svg path').evaluateAll((ps) => ps.map((p) => p.getAttribute('d')).join(' '));
    expect(d).not.toMatch(/NaN|Infinity/);
  });

  test('window groups get letters and segment counts', async () => {
    const w = (label: string, startMs: number) => ({ label, startMs, endMs: startMs + 5000 });
    await call('timeline', 'full', [w('Spike', 1000), w('Spike', 30_000), w('Pool', 50_000)]);
    const badges = await page.locator('.badge-id').evaluateAll((els) => els.map((e) => [e.textContent, e.getAttribute('aria-label')]));
    expect(badges).toEqual([['A', 'Spike — 2 segments'], ['B', 'Pool — 1 segment']]);
    await page.locator('.badge-id').first().hover();
    await expect(page.getByRole('tooltip').innerText()).resolves.toContain('0:01 → 0:06');
  });

  test('the marks and bands are one Tab stop: arrows move along and across the lanes, Enter goes there, Escape puts the tips away', async () => {
    const w = (label: string, startMs: number) => ({ label, startMs, endMs: startMs + 5000 });
    await call('timeline', 'full', [w('Spike', 1000), w('Spike', 30_000), w('Pool', 50_000)]);
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.getAttribute('title') ?? null);
    const tipShown = () => page.evaluate(() => {
      const tip = document.activeElement?.querySelector('.tip');
      return tip ? getComputedStyle(tip).display !== 'none' : null;
    });
    const moves = () => page.evaluate(() => (window as unknown as { replay: { moves(): string[] } }).replay.moves());

    // Every stop of the strip, from the page's start until the focus leaves it: six marks, bands and badges take one.
    const stops: (string | null)[] = [];
    for (let i = 0; i < 10; i++) {
      await page.keyboard.press('Tab');
      const at = await focused();
      if (at === null || stops.includes(at)) break;
      stops.push(at);
    }
    expect(stops).toEqual(['Hide interrupts', 'replay position', 'death Rogue-Realm']);
    await page.keyboard.press('Shift+Tab');
    await expect(focused()).resolves.toBe('death Rogue-Realm');
    await expect(tipShown()).resolves.toBe(true);

    const walk: [string, string][] = [
      ['ArrowRight', 'death Rogue-Realm'],
      ['ArrowDown', 'interrupt Rogue-Realm'],
      ['ArrowDown', 'Spike 0:01→0:06'],
      ['End', 'Spike 0:30→0:35'],
      ['Home', 'Spike — 2 segments'],
      ['ArrowDown', 'Pool — 1 segment'],
      ['ArrowRight', 'Pool 0:50→0:55'],
    ];
    for (const [key, to] of walk) {
      await page.keyboard.press(key);
      await expect(focused(), key).resolves.toBe(to);
    }
    // A band in focus opens its window's card; Escape closes it, Enter scrubs to the band's start.
    await expect(page.getByRole('tooltip').innerText()).resolves.toContain('0:50 → 0:55');
    await page.keyboard.press('Escape');
    await expect(page.getByRole('tooltip').count()).resolves.toBe(0);
    await page.keyboard.press('Enter');
    // Up three lanes to the deaths; Enter jumps there (the replay takes the lead-in off).
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowUp');
    await expect(focused()).resolves.toBe('death Rogue-Realm');
    await page.keyboard.press('Enter');
    await expect(moves()).resolves.toEqual(['scrub 0:50', 'jump 1:00']);

    await expect(tipShown()).resolves.toBe(true);
    await page.keyboard.press('Escape');
    await expect(tipShown()).resolves.toBe(false);
    await page.keyboard.press('ArrowDown');
    await expect(tipShown()).resolves.toBe(true);
    // Out and back in: the mark last focused keeps the stop.
    await page.keyboard.press('Shift+Tab');
    await expect(focused()).resolves.toBe('replay position');
    await page.keyboard.press('Tab');
    await expect(focused()).resolves.toBe('interrupt Rogue-Realm');
  });

  test('a lane turned off takes its mark\'s stop with it: the first mark left takes it', async () => {
    await call('timeline', 'full');
    await page.getByRole('button', { name: 'interrupt Rogue-Realm' }).focus();
    await page.getByTitle('Hide interrupts').click();
    const tabbable = await page.locator('.lanes [tabindex="0"]').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
    expect(tabbable).toEqual(['death Rogue-Realm']);
  });

  test('the lanes\' bands are faded by their colour, not by a layer of their own, and show it full on focus', async () => {
    const w = (label: string, startMs: number) => ({ label, startMs, endMs: startMs + 5000 });
    await call('timeline', 'full', [w('Spike', 1000), w('Pool', 50_000)]);
    const rest = await fades('.band');
    expect(rest.length).toBeGreaterThan(1);
    expect(rest).toEqual(rest.map(() => ['1', 0.75]));
    await page.locator('.band').first().focus();
    expect((await fades('.band'))[0]).toEqual(['1', 1]);
  });

  test('turning the interrupts lane off hides it and survives a reload', async () => {
    await call('timeline', 'full');
    await expect(page.getByText('interrupts', { exact: true }).count()).resolves.toBe(1);
    await page.getByTitle('Hide interrupts').click();
    await expect(page.getByText('interrupts', { exact: true }).count()).resolves.toBe(0);
    await page.reload();
    await page.waitForFunction(() => document.title === 'ready');
    await call('timeline', 'full');
    await expect(page.getByTitle('Show interrupts').getAttribute('aria-pressed')).resolves.toBe('false');
    await expect(page.getByText('interrupts', { exact: true }).count()).resolves.toBe(0);
  });
});
