// The Insights tab over a real parse worker, for the browser test and the benchmark: `insightsTest.open(url)`
// parses a log and mounts the tab for one of its runs, as the App would hand it over.
import { flushSync, mount, unmount } from 'svelte';
import '../../src/app.css';
import InsightsTab from '../../src/lib/views/insights/InsightsTab.svelte';
import type { RunReport } from '../../src/lib/analysis/report';
import { loadPresetLibrary, presetApplies, type MetricTimelineWindow } from '../../src/lib/metrics';
import { specInfo } from '../../src/lib/specs';
import { ParseWorkerClient } from '../../src/lib/workers/ParseWorkerClient';
import { timed } from './timed';

const root = document.getElementById('root')!;
let current: Record<string, unknown> | null = null;
let windows: MetricTimelineWindow[] = [];
let handed = 0;

async function parse(client: ParseWorkerClient, url: string): Promise<RunReport> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status} for ${url}`);
  const blob = await res.blob();
  return new Promise<RunReport>((resolve, reject) => {
    client.parse(blob, { onReport: resolve, onError: (m) => reject(new Error(m)) }).catch(reject);
  });
}

async function open(url: string, runIndex?: number) {
  const client = new ParseWorkerClient();
  const report = await parse(client, url);
  const index = runIndex ?? report.runs.length - 1;
  const run = report.runs[index]!;
  if (current) unmount(current);
  root.replaceChildren();
  current = mount(InsightsTab, {
    target: root,
    props: {
      client,
      runIndex: index,
      report,
      owner: report.owner,
      firstMs: run.firstMs,
      onWindows: (w: MetricTimelineWindow[]) => {
        windows = w;
        handed++;
      },
    },
  });
  flushSync();
  const specs = run.roster.map((r) => specInfo(r.specId)).filter((x) => x !== undefined);
  // The presets of the run's players first, then the rest of the library.
  const presets = loadPresetLibrary();
  const fits = presets.filter((p) => presetApplies(p).some((a) => specs.some((s) => s.className === a.class && s.specName === a.spec)));
  const own = specInfo(run.roster.find((r) => r.guid === report.owner?.guid)?.specId);
  const ofOwner = (p: (typeof presets)[number]) => !!own && presetApplies(p).some((a) => a.class === own.className && a.spec === own.specName);
  const ranked = [...fits.filter(ofOwner), ...fits.filter((p) => !ofOwner(p) && p.metric.target !== 'self'), ...fits, ...presets];
  const presetKeys = [...new Set(ranked)].map((p) => `p:${p.id}`);
  return { runIndex: index, owner: report.owner, firstMs: run.firstMs, roster: run.roster, presetKeys };
}

/** Clicks, then waits for the next windows handed over and their chips drawn; answers the milliseconds. */
async function timedEvaluation(action: () => void, chips: () => boolean): Promise<number> {
  const before = handed;
  const start = performance.now();
  action();
  while (handed === before || !chips()) await new Promise((r) => setTimeout(r, 0));
  flushSync();
  void document.body.offsetHeight;
  return performance.now() - start;
}

Object.assign(window, { insightsTest: { open, timed, timedEvaluation, windows: () => windows } });
document.title = 'ready';
