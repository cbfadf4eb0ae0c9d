// Mounts the replay view or the run timeline over a small made-up model, with a client the test answers
// and a frame clock the test steps.
import { mount, unmount } from 'svelte';
import '../../src/app.css';
import type { ReplayModel } from '../../src/lib/analysis/replay';
import { ReplayDockState } from '../../src/lib/views/replay/replay-dock.svelte';
import { ReplayModelView } from '../../src/lib/replay';
import { settings } from '../../src/lib/settings';
import { nameAliases } from '../../src/lib/specicons';
import ReplayView from '../../src/lib/views/replay/ReplayView.svelte';
import RunTimeline from '../../src/lib/views/replay/RunTimeline.svelte';
import { castOf, HeldClient, modelOf, SteppedClock } from '../../src/lib/views/replay/testing';
import type { WindowRecord } from '../../src/lib/views/replay/timeline';

const root = document.getElementById('root')!;
let current: Record<string, unknown> | null = null;

function show(component: never, props: Record<string, unknown>): void {
  if (current) unmount(current);
  root.replaceChildren();
  current = mount(component, { target: root, props });
}

const S = 1_000_000;
const TANK = 1;
const HEAL = 2;
const ROGUE = 3;
const MONK = 4;
const BOSS = 50;

/** A two-minute run: four players, a boss with one interruptible cast, two deaths (one at the very start). */
function sampleModel(): ReplayModel {
  return modelOf({
    firstMs: S,
    lastMs: S + 120_000,
    units: [
      { unitId: ROGUE, name: 'Rogue-Realm', isPlayer: true, role: 'dps', specId: 259 },
      { unitId: MONK, name: 'Monk-Realm', isPlayer: true, role: 'dps', specId: 269 },
      { unitId: HEAL, name: 'Healer-Realm', isPlayer: true, role: 'healer', specId: 105 },
      { unitId: TANK, name: 'Tank-Realm', isPlayer: true, role: 'tank', specId: 73 },
      { unitId: BOSS, name: 'Big <b>Boss</b>', isPlayer: false },
    ],
    castsByUnit: new Map([
      [BOSS, [castOf({ startMs: S + 10_000, endMs: S + 13_000, spellId: 900, interruptible: true, instant: false })]],
      [ROGUE, [castOf({ startMs: S + 30_000, spellId: 1766, targetUnit: BOSS })]],
    ]),
    cooldownsByUnit: new Map([[ROGUE, [{ spellId: 1766, name: 'Kick', cooldownSeconds: 15, kind: 'interrupt', casts: [] }]]]),
    powerByUnit: new Map([
      [ROGUE, new Map([[3, [{ ms: S, current: 100, max: 100 }]], [4, [{ ms: S + 5000, current: 2, max: 5 }]]])],
      [MONK, new Map([[12, [{ ms: S, current: 3, max: 5 }]]])],
    ]),
    aurasByUnit: new Map([
      [TANK, [1, 2, 3].map((k) => ({ spellId: 700 + k, auraType: 'BUFF' as const, sourceUnit: TANK, appliedMs: S, startMs: S, endMs: Infinity, stacks: 1 }))],
    ]),
    deaths: [
      { ms: S, unitId: MONK, name: 'Monk-Realm', isPlayer: true },
      { ms: S + 60_000, unitId: ROGUE, name: 'Rogue-Realm', isPlayer: true },
      { ms: S + 70_000, unitId: BOSS, name: 'Big <b>Boss</b>', isPlayer: false },
    ],
    bookmarks: [
      { ms: S + 60_000, kind: 'death', label: 'Rogue-Realm' },
      { ms: S + 90_000, kind: 'boss-end', label: 'Boss', success: true },
    ],
    spellNames: new Map([[900, 'Doom <i>Bolt</i>'], [1766, 'Kick']]),
  });
}

interface ViewHandle {
  client: HeldClient;
  clock: SteppedClock;
  dock: ReplayDockState;
  props: { runIndex: number; enabled: boolean };
}

let handle: ViewHandle | null = null;

const replay = {
  view(enabled = true) {
    settings.setJournalHiddenSpells([]);
    settings.setReplayShowMisc(false);
    const client = new HeldClient();
    const clock = new SteppedClock();
    const dock = new ReplayDockState();
    const props = $state({ client, runIndex: 0, enabled, controller: dock, clock, embedded: true, title: 'Replay' });
    handle = { client, clock, dock, props };
    show(ReplayView as never, props);
  },
  answer(n = -1) {
    const h = handle!.client.asked.at(n)!;
    h.resolve(sampleModel());
  },
  /** The sample with damage and healing on the meters, the rogue under a name far longer than the meters' column. */
  answerWithMeters() {
    const m = sampleModel();
    m.units = m.units.map((u) => (u.unitId === ROGUE ? { ...u, name: 'Rogueveryveryverylongname-Argent Dawn (Português)-EU' } : u));
    const buckets = (per: number) => Array.from({ length: 120 }, () => per);
    m.timeline = { ...m.timeline, startMs: S, bucketMs: 1000 };
    m.dmgDoneByUnit = new Map([[ROGUE, buckets(31_000)], [MONK, buckets(12_000)], [TANK, buckets(4_000)]]);
    m.healDoneByUnit = new Map([[HEAL, buckets(9_000)], [MONK, buckets(800)]]);
    handle!.client.last.resolve(m);
  },
  /** The sample with a busy tank: two hits and a cast on the healer early on, then fifty ticks from 0:08 to 0:17.8. */
  answerWithJournal() {
    const m = sampleModel();
    m.incomingByUnit = new Map([
      [
        TANK,
        [
          { ms: S + 5000, spellId: 900, amount: 12_000, absorbed: 3000, src: BOSS },
          { ms: S + 6000, spellId: 0, amount: 500, absorbed: 0, src: 999 },
          ...Array.from({ length: 50 }, (_, k) => ({ ms: S + 8000 + 200 * k, spellId: 902, amount: 100 + k, absorbed: 0, src: BOSS })),
        ],
      ],
    ]);
    m.castsByUnit.set(TANK, [castOf({ startMs: S + 7000, spellId: 1766, targetUnit: HEAL, result: 'failed' })]);
    m.spellNames.set(902, 'Tick');
    handle!.client.last.resolve(m);
  },
  fail(message: string) {
    handle!.client.last.reject(new Error(message));
  },
  asked: () => handle!.client.asked.map((a) => a.runIndex),
  step(ms: number) {
    handle!.clock.step(ms);
  },
  seek(offsetMs: number) {
    handle!.dock.seekTo(S + offsetMs);
  },
  aliases() {
    nameAliases.setRoster([{ guid: 'Player-1', name: 'Healer-Realm', role: 'healer' }]);
    nameAliases.toggle();
  },
  hide(ids: number[]) {
    settings.setJournalHiddenSpells(ids);
  },
  setRun(i: number) {
    handle!.props.runIndex = i;
  },
  setEnabled(on: boolean) {
    handle!.props.enabled = on;
  },
  timeline(kind: 'empty' | 'one-event' | 'full', windows: WindowRecord[] = []) {
    const m =
      kind === 'one-event'
        ? modelOf({ firstMs: S, lastMs: S, timeline: { bucketMs: 1000, startMs: S, dmgDone: [5], dmgTaken: [2], healDone: [1], healTaken: [1] } })
        : kind === 'empty'
          ? modelOf({ firstMs: S, lastMs: S + 60_000 })
          : sampleModel();
    if (kind === 'full') {
      m.castsByUnit.get(BOSS)![0] = castOf({ startMs: S + 10_000, endMs: S + 12_000, spellId: 900, result: 'interrupted', interruptedBy: ROGUE, instant: false });
    }
    const view = new ReplayModelView(m);
    const props = $state({ view, t: S, windows: windows.map((w) => ({ ...w, startMs: S + w.startMs, endMs: S + w.endMs })), onScrub() {}, onJump() {} });
    show(RunTimeline as never, props);
  },
};

(window as unknown as { replay: typeof replay }).replay = replay;
document.title = 'ready';
