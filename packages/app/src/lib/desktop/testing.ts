// A desktop world for tests: the real App over scripted parse clients, a fake shell and the real bridge.
import type { App } from '../app/app.svelte';
import type { AppGraph } from '../app/root';
import { fakeHash, fakeWorld, graphOf, makeReport, type FakeParse, type FakeWorld } from '../testing/app-fakes';
import { NativeBridge } from '../native/bridge';
import { FakeShell, installFakeShell } from '../native/fake-shell';
import type { RunCarvedPayload } from '../native/types';
import type { RunReport, RunResult } from '../analysis/report';
import { WatchStatus } from '../watch/watch-status.svelte';
import { CarvedRunIntake } from './intake';
import { RaidPullFeed } from './raid-pull-feed.svelte';

export interface DesktopWorld {
  world: FakeWorld;
  graph: AppGraph;
  app: App;
  shell: FakeShell;
  status: WatchStatus;
  feed: RaidPullFeed;
  intake: CarvedRunIntake;
  settings: { autoOpenWipe: boolean; lowResourceMode: boolean };
  front: { value: boolean };
  /** Reports by the carved text the parse receives; a text without one fails the parse. */
  reports: Map<string, RunReport>;
  /** Run ids the native store no longer holds. */
  gone: Set<number>;
  /** Parses held until the test releases them. */
  held: FakeParse[];
  hold: { value: boolean };
  notices(): { title: string; body: string }[];
  taken(): number[];
}

export function desktopWorld(): DesktopWorld {
  const reports = new Map<string, RunReport>();
  const held: FakeParse[] = [];
  const hold = { value: false };
  const gone = new Set<number>();
  const world = fakeWorld({
    onParse: (p) => {
      if (hold.value) {
        held.push(p);
        return;
      }
      void answer(p, reports);
    },
  });
  const graph = graphOf(world.deps);
  const app = graph.app;
  const shell = installFakeShell(new FakeShell());
  shell
    .answer('take_carved_run', (args: Record<string, unknown> | undefined) => {
      const id = Number(args?.id);
      if (gone.has(id)) throw `no carved run ${id}`;
      return new TextEncoder().encode(`carved ${id}`).buffer;
    })
    .answer('plugin:notification|is_permission_granted', true)
    .answer('plugin:notification|notify', null);
  const status = new WatchStatus({ storage: null, available: true });
  const feed = new RaidPullFeed();
  const settings = { autoOpenWipe: false, lowResourceMode: false };
  const front = { value: false };
  const intake = new CarvedRunIntake({
    bridge: NativeBridge,
    analyzer: graph.analyzer,
    archive: graph.archive,
    openRun: (hash) => app.openFromHistory(hash),
    status,
    feed,
    settings,
    runHash: fakeHash,
    isInFront: () => front.value,
  });
  return {
    world,
    graph,
    app,
    shell,
    status,
    feed,
    intake,
    settings,
    front,
    reports,
    gone,
    held,
    hold,
    notices: () =>
      shell.calls.filter((c) => c.cmd === 'plugin:notification|notify').map((c) => (c.args as { options: { title: string; body: string } }).options),
    taken: () => shell.calls.filter((c) => c.cmd === 'take_carved_run').map((c) => (c.args as { id: number }).id),
  };
}

async function payloadText(payload: FakeParse['payload']): Promise<string> {
  if (payload instanceof ArrayBuffer) return new TextDecoder().decode(payload);
  if (Array.isArray(payload)) return new Blob(payload).text();
  if (payload instanceof Blob) return payload.text();
  // A saved run's log, still packed; the fake world's own "gzip" is the identity.
  const b = new Uint8Array(payload.gzip);
  if (b[0] !== 0x1f || b[1] !== 0x8b) return new TextDecoder().decode(b);
  return new Response(new Blob([b]).stream().pipeThrough(new DecompressionStream('gzip'))).text();
}

export async function answer(p: FakeParse, reports: Map<string, RunReport>): Promise<void> {
  const text = await payloadText(p.payload);
  const report = reports.get(text);
  if (report) p.finish(report);
  else p.fail('no runs in this log');
}

/** Registers the report that the carved run `id` parses to. */
export function carve(w: DesktopWorld, id: number, results: RunResult[], fields: Partial<RunCarvedPayload> = {}): RunCarvedPayload {
  w.reports.set(`carved ${id}`, makeReport(results));
  return {
    id,
    fileName: 'WoWCombatLog-070124_190000.txt',
    lines: 100,
    kind: 'mplus',
    backfill: false,
    dungeon: null,
    level: null,
    bossName: null,
    success: null,
    durationMs: null,
    ...fields,
  };
}

/** Loads the shell's page modules once, so the bridge's lazy imports settle within a few ticks. */
export async function warmShellModules(): Promise<void> {
  await Promise.all([import('../native/shell/core'), import('../native/shell/event'), import('../native/shell/notification'), import('../native/shell/dialog')]);
}
