import { flushSync, untrack } from 'svelte';
import { describe, expect, it } from 'vitest';
import { exportRules, type CustomMetricRule, type MetricTimelineWindow, type MetricsReport } from '../../metrics';
import { FakeClient, fakeWorld, graphOf, makeReport, makeResult, settle } from '../../testing/app-fakes';
import { InsightsState, LIBRARY_KEY, WATCHLIST_KEY, type InsightsContext, type MetricsPort } from './insights.svelte';
import { presetItem } from './library-items';
import { ruleSignature } from './rule-text';

class MemoryStorage {
  readonly map = new Map<string, string>();
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, v);
  }
  list(k: string): CustomMetricRule[] {
    return JSON.parse(this.map.get(k) ?? '[]');
  }
}

const fakeClient = () => new FakeClient(() => {});
const answer = (rules: unknown[], windows = 0): MetricsReport => ({
  owner: { unitId: 1, guid: 'Player-1', name: 'Ann' },
  results: (rules as CustomMetricRule[]).map((r) => ({
    ruleId: r.id,
    label: r.label,
    windows: Array.from({ length: windows }, (_, k) => ({ unitId: 1, unitName: 'Ann', startMs: k * 10, endMs: k * 10 + 5, durationMs: 5 })),
    windowCount: windows,
    totalDurationMs: windows * 5,
    longestMs: windows ? 5 : 0,
    pctOfRange: 1,
  })),
});

function setup(over: { storage?: MemoryStorage; client?: MetricsPort | null } = {}) {
  const storage = over.storage ?? new MemoryStorage();
  const client = over.client === undefined ? fakeClient() : over.client;
  const handed: MetricTimelineWindow[][] = [];
  let state!: InsightsState;
  const stop = $effect.root(() => {
    state = new InsightsState({ storage });
  });
  state.setContext({ client, runIndex: 0, report: {}, onWindows: (w) => handed.push(w) });
  return { state, storage, client: client as FakeClient, handed, stop };
}

const preset = (state: InsightsState, id: string) => presetItem(state.presets.find((p) => p.id === id)!);
const RP = 'death-knight.blood.resource.runic_power-gteq-90';

describe('watchlist and library', () => {
  it('watching a preset twice keeps one watched rule, evaluates once with plain copies and hands the windows over', async () => {
    const { state, client, handed, storage } = setup();
    state.toggleWatch(preset(state, RP));
    state.watch(state.watchlist[0]!);
    expect(state.watchlist).toHaveLength(1);
    expect(client.evaluations).toHaveLength(1);
    const ev = client.evaluations[0]!;
    expect(ev.rules).toEqual([{ id: state.watchlist[0]!.id, label: 'Avoid capping Runic Power', target: 'self', subject: { kind: 'resource', powerType: 6, cmp: '>=', value: 90 } }]);
    ev.resolve(answer(ev.rules, 2));
    await settle();
    expect(handed.at(-1)!.map((w) => [w.id, w.label, w.color])).toEqual([
      ['A', 'Runic Power >= 90', '#e8a000'],
      ['A', 'Runic Power >= 90', '#e8a000'],
    ]);
    expect(state.resultFor(state.watchlist[0]!)?.windowCount).toBe(2);
    expect(storage.list(WATCHLIST_KEY)).toHaveLength(1);
    expect(state.isWatched(preset(state, RP))).toBe(true);
    state.toggleWatch(preset(state, RP));
    expect(state.watchlist).toEqual([]);
    expect(handed.at(-1)).toEqual([]);
  });

  it('editing a saved library rule that is watched updates the watched copy, keeping ids', () => {
    const { state, storage } = setup();
    state.openNew();
    state.fields.kind = 'cooldown';
    state.fields.spellId = 49028;
    state.save();
    const [saved] = state.library;
    const watchedId = state.watchlist[0]!.id;
    expect(saved!.label).toBe('sitting on 49028 (120s CD)');
    state.openItem(state.items[0]!);
    expect(state.mode.kind).toBe('library');
    state.fields.cooldownSeconds = 90;
    state.fields.name = 'DRW';
    state.save();
    expect(state.library).toEqual([{ ...saved, label: 'DRW', subject: { ...saved!.subject, cooldownSeconds: 90 } }]);
    expect(state.watchlist.map((r) => [r.id, r.label])).toEqual([[watchedId, 'DRW']]);
    expect(storage.list(WATCHLIST_KEY)[0]!.label).toBe('DRW');
    expect(storage.list(LIBRARY_KEY)[0]!.label).toBe('DRW');
  });

  it('opens a watched rule as its library entry when one has the same signature, else as a watched rule', () => {
    const { state } = setup();
    state.toggleWatch(preset(state, RP));
    state.openWatched(state.watchlist[0]!);
    expect(state.mode.kind).toBe('watched');
    state.saveToLibrary([state.watchlist[0]!]);
    state.openWatched(state.watchlist[0]!);
    expect(state.mode).toEqual({ kind: 'library', id: state.library[0]!.id, oldSignature: ruleSignature(state.watchlist[0]!) });
    state.deleteEdited();
    expect(state.library).toEqual([]);
    expect(state.watchlist).toEqual([]);
  });

  it('reads the stored lists once, dropping unreadable values and entries', () => {
    const storage = new MemoryStorage();
    storage.setItem(WATCHLIST_KEY, '{oops');
    storage.setItem(LIBRARY_KEY, JSON.stringify([42, { id: 'k', label: 'kept', target: 'self', subject: { kind: 'charges' } }]));
    const { state } = setup({ storage });
    expect(state.watchlist).toEqual([]);
    expect(state.library).toEqual([{ id: 'k', label: 'kept', target: 'self', subject: { kind: 'charges', spellId: 0, maxCharges: 2, rechargeSeconds: 30 } }]);
  });
});

describe('the editor', () => {
  it('Escape on a valid editor saves; on an invalid one closes without change', () => {
    const { state } = setup();
    state.openNew();
    state.fields.kind = 'aura';
    state.save();
    expect(state.mode.kind).toBe('closed');
    expect(state.watchlist).toEqual([]);
    expect(state.library).toEqual([]);
    state.openNew();
    state.fields.value = '70';
    state.save();
    expect(state.watchlist.map((r) => r.label)).toEqual(['Maelstrom > 70']);
    expect(state.library.map((r) => r.label)).toEqual(['Maelstrom > 70']);
  });

  it('saving a GUID-target rule keeps its target, and an untouched editor changes nothing', () => {
    const { state } = setup();
    const rule = { id: 'g', label: 'Boss cast', target: { guid: 'Creature-0-1' }, subject: { kind: 'targets-hit', spellId: 5, minTargets: 2 } };
    state.importText = JSON.stringify({ rules: [rule] });
    state.runImport();
    const before = $state.snapshot(state.watchlist);
    state.openWatched(state.watchlist[0]!);
    state.save();
    expect($state.snapshot(state.watchlist)).toEqual(before);
    state.openWatched(state.watchlist[0]!);
    state.fields.minTargets = 4;
    state.save();
    expect(state.watchlist[0]!.target).toEqual({ guid: 'Creature-0-1' });
    expect(state.watchlist[0]!.subject).toEqual({ kind: 'targets-hit', spellId: 5, minTargets: 4, windowMs: 1000 });
  });

  it('a preset opens as a new rule: saving adds it to the library and the watchlist', () => {
    const { state } = setup();
    state.openItem(preset(state, 'mage.fire.charges.108853'));
    expect(state.mode.kind).toBe('new');
    expect(state.fields).toMatchObject({ kind: 'charges', spellId: 108853, maxCharges: 2, rechargeSeconds: 14, name: 'Avoid capped Fire Blast charges' });
    state.save();
    expect(state.library.map((r) => r.label)).toEqual(['Avoid capped Fire Blast charges']);
    expect(state.watchlist.map((r) => r.label)).toEqual(['Avoid capped Fire Blast charges']);
  });
});

describe('import and export', () => {
  it('import appends to the watchlist, saves only new rules to the library, and reports what it skipped', () => {
    const { state } = setup();
    state.toggleWatch(preset(state, RP));
    state.saveToLibrary(state.watchlist);
    const pack = JSON.parse(exportRules(state.watchlist));
    pack.rules.push(7, { label: 'Mine', target: 'allies', subject: { kind: 'aura', spellId: 3 } });
    state.importOpen = true;
    state.importText = JSON.stringify(pack);
    state.runImport();
    expect(state.importStatus).toBe('added 2 metrics (saved to your library + active) · 1 skipped: item 2: not an object');
    expect(state.watchlist.map((r) => r.label)).toEqual(['Avoid capping Runic Power', 'Avoid capping Runic Power', 'Mine']);
    expect(state.library.map((r) => r.label)).toEqual(['Mine', 'Avoid capping Runic Power']);
    expect(state.importText).toBe('');
    expect(state.importOpen).toBe(false);
  });

  it('nothing added keeps the text and the panel', () => {
    const { state } = setup();
    state.importOpen = true;
    state.importText = '[1]';
    state.runImport();
    expect(state.importStatus).toBe('no metrics added · 1 skipped: item 1: not an object');
    expect(state.importText).toBe('[1]');
    expect(state.importOpen).toBe(true);
  });

  it('export, then import, gives the same rules with new ids', () => {
    const { state } = setup();
    state.toggleWatch(preset(state, RP));
    state.toggleWatch(preset(state, 'druid.restoration.buff_missing.33763'));
    const before = $state.snapshot(state.watchlist);
    const again = setup().state;
    again.importText = state.exportText;
    again.runImport();
    const after = $state.snapshot(again.watchlist);
    expect(after.map(({ id: _, ...r }) => r)).toEqual(before.map(({ id: _, ...r }) => r));
    expect(after.map((r) => r.id)).not.toEqual(before.map((r) => r.id));
    expect(state.exportNote).toBe('Copy this to share your 2 metrics (ids are regenerated on import).');
  });

  it.each([
    ['removing', (s: InsightsState) => s.removeWatched(s.watchlist[0]!.id)],
    ['unwatching', (s: InsightsState) => s.toggleWatch(preset(s, RP))],
  ])('the export panel follows the list and closes after %s the last rule', (_case, drop) => {
    const { state } = setup();
    state.toggleWatch(preset(state, RP));
    state.toggleWatch(preset(state, 'druid.restoration.buff_missing.33763'));
    state.toggleExport();
    expect(state.exportOpen).toBe(true);
    state.removeWatched(state.watchlist[1]!.id);
    expect(state.exportOpen).toBe(true);
    expect(state.exportNote).toBe('Copy this to share your 1 metric (ids are regenerated on import).');
    drop(state);
    expect(state.watchlist).toEqual([]);
    expect(state.exportOpen).toBe(false);
  });

  it('is refused without a client', () => {
    const { state } = setup({ client: null });
    state.importText = '{"kind":"charges"}';
    expect(state.canImport).toBe(false);
    state.runImport();
    expect(state.watchlist).toEqual([]);
  });

  it('"✓ copied" shows for 1,500 ms after a successful copy, never after a failed one', async () => {
    const timers: [() => void, number][] = [];
    let fail = false;
    const written: string[] = [];
    const state = new InsightsState({
      clipboard: { writeText: async (t) => (fail ? Promise.reject(new Error('denied')) : void written.push(t)) },
      setTimeout: (fn, ms) => timers.push([fn, ms]),
    });
    await state.copyExport();
    expect(state.copied).toBe(true);
    expect(written).toEqual([state.exportText]);
    expect(timers.map(([, ms]) => ms)).toEqual([1500]);
    timers[0]![0]();
    expect(state.copied).toBe(false);
    fail = true;
    await state.copyExport();
    expect(state.copied).toBe(false);
  });
});

describe('evaluation against the run on screen', () => {
  it('shows a failure as the error and leaves the last windows; an older answer is dropped', async () => {
    const { state, client, handed } = setup();
    state.toggleWatch(preset(state, RP));
    state.toggleWatch(preset(state, 'mage.fire.charges.108853'));
    const [first, second] = client.evaluations;
    second!.reject(new Error('worker gone'));
    await settle();
    expect(state.error).toBe('worker gone');
    first!.resolve(answer(first!.rules, 1));
    await settle();
    expect(state.report).toBeNull();
    expect(handed).toEqual([[]]);
  });

  it('follows the App: no evaluation from a stored report, one on the re-parse, the new client after an unload', async () => {
    const w = fakeWorld();
    const stored = makeReport([makeResult({ dungeonName: 'A' }), makeResult({ dungeonName: 'B' })]);
    w.history.seed('h1', 1, { report: stored });
    const g = graphOf(w.deps);
    const app = g.app;
    const storage = new MemoryStorage();
    storage.setItem(WATCHLIST_KEY, JSON.stringify([{ id: 'w1', label: 'RP', target: 'self', subject: { kind: 'resource', powerType: 6, cmp: '>=', value: 90 } }]));
    let state!: InsightsState;
    // As the view binds it: the App's client, run and report.
    const stop = $effect.root(() => {
      state = new InsightsState({ storage });
      $effect(() => {
        const ctx: InsightsContext = { client: app.metricsClient, runIndex: app.selectedRunIndex, report: app.report, onWindows: app.setMetricWindows };
        untrack(() => state.setContext(ctx));
      });
    });
    flushSync();
    await app.refreshHistory();
    await app.openFromHistory('h1');
    flushSync();
    await settle();
    expect(app.replayPending).toBe(true);
    const client = w.clients[0]!;
    expect(client.evaluations).toEqual([]);

    w.deps.runHash = () => 'h1';
    w.parses[0]!.finish(makeReport([makeResult({ dungeonName: 'A' })]));
    await settle();
    flushSync();
    expect(client.evaluations.map((e) => e.runIndex)).toEqual([0]);
    const late = client.evaluations[0]!;

    // The tray's unload: the saved run's log is made ready for the re-parse first, as hiding does.
    await app.makeSavedFiles();
    g.analyzer.unload();
    flushSync();
    g.analyzer.restore();
    await settle();
    w.parses[1]!.finish(makeReport([makeResult({ dungeonName: 'A' })]));
    await settle();
    flushSync();
    const fresh = w.clients[1]!;
    expect(fresh.evaluations).toHaveLength(1);
    late.resolve(answer(late.rules, 3));
    await settle();
    expect(state.report).toBeNull();
    expect(app.metricWindows).toEqual([]);
    fresh.evaluations[0]!.resolve(answer(fresh.evaluations[0]!.rules, 2));
    await settle();
    expect(state.report?.results[0]!.windowCount).toBe(2);
    expect(app.metricWindows.map((x) => x.id)).toEqual(['A', 'A']);
    stop();
  });
});
