// The review views over a report handed in by the browser test, with a recording seek controller.
import { flushSync, mount, unmount } from 'svelte';
import '../../src/app.css';
import { analyticValue, type RunReport } from '../../src/lib/analysis/report';
import { ReplayDockState } from '../../src/lib/views/replay/replay-dock.svelte';
import type { CelebrationEvent } from '../../src/lib/celebration/celebration';
import { settings } from '../../src/lib/settings';
import { nameAliases } from '../../src/lib/specicons/name-aliases.svelte';
import DeathsView from '../../src/lib/views/deaths/DeathsView.svelte';
import MechanicDetailsOverlay from '../../src/lib/mechanics-cards/MechanicDetailsOverlay.svelte';
import MechanicsView from '../../src/lib/views/mechanics/MechanicsView.svelte';
import OverviewView from '../../src/lib/views/overview/OverviewView.svelte';
import type { RunComparison } from '../../src/lib/views/overview/overview';
import PullsView from '../../src/lib/views/pulls/PullsView.svelte';
import RoleReviewView from '../../src/lib/views/role/RoleReviewView.svelte';

type Tab = 'overview' | 'role' | 'mechanics' | 'deaths' | 'pulls';

interface ShowOptions {
  comparison?: RunComparison;
  /** Leave out the seek callback. */
  noSeek?: boolean;
}

const target = document.getElementById('root')!;
// The one details overlay, as the app mounts it at its root.
mount(MechanicDetailsOverlay, { target: document.body });
const dock = new ReplayDockState();
const seeks: Array<{ ms: number; label?: string; seekMs: number | null; highlight: unknown; seq: number }> = [];
const celebrations: CelebrationEvent[] = [];
let chimes = 0;
let current: Record<string, unknown> | null = null;
let report: RunReport | null = null;

function seek(ms: number, options?: { label?: string }) {
  dock.seekTo(ms, options);
  seeks.push({ ms, label: options?.label, seekMs: dock.seekMs, highlight: dock.highlight, seq: dock.seq });
}

/** Mounts one tab's view for one run; answers the ms from the call until the page has laid it out. */
function show(tab: Tab, runIndex = 0, options: ShowOptions = {}): number {
  const t0 = performance.now();
  if (current) unmount(current);
  target.replaceChildren();
  const run = report!.runs[runIndex]!;
  const onSeek = options.noSeek ? undefined : seek;
  if (tab === 'overview') {
    current = mount(OverviewView, {
      target,
      props: {
        report: run,
        roster: run.roster,
        comparison: options.comparison ?? null,
        onSeek,
        onNavigate: () => {},
        onCelebrate: (e: CelebrationEvent) => celebrations.push(e),
        chime: () => void chimes++,
      },
    });
  } else if (tab === 'role') {
    current = mount(RoleReviewView, { target, props: { report: run, owner: report!.owner, roster: run.roster } });
  } else if (tab === 'pulls') {
    current = mount(PullsView, { target, props: { report: run, onSeek } });
  } else if (tab === 'deaths') {
    current = mount(DeathsView, { target, props: { recap: analyticValue(run, 'deaths.recap'), firstMs: run.firstMs, seek: onSeek } });
  } else {
    current = mount(MechanicsView, { target, props: { report: run, roster: run.roster, owner: report!.owner } });
  }
  flushSync();
  void document.body.offsetHeight;
  return performance.now() - t0;
}

/** As `show`, but answers once the next frame after it has been painted. */
function showPainted(tab: Tab, runIndex = 0): Promise<number> {
  const t0 = performance.now();
  show(tab, runIndex);
  return new Promise((done) => requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0)));
}

function load(r: RunReport) {
  report = r;
  nameAliases.setRoster(r.roster);
}

Object.assign(window, {
  views: {
    load,
    show,
    showPainted,
    seeks,
    celebrations,
    chimes: () => chimes,
    sound: (on: boolean) => settings.setCelebrationSound(on),
  },
});
document.title = 'ready';
