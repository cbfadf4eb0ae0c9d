// The Pulls tab over one run result handed in by the browser test; seeks are recorded.
import { flushSync, mount, unmount } from 'svelte';
import '../../src/app.css';
import PullsView from '../../src/lib/views/pulls/PullsView.svelte';
import type { RunResult } from '../../src/lib/analysis/report';
import type { SeekOptions } from '../../src/lib/views/replay/replay-dock.svelte';

const root = document.getElementById('root')!;
let current: Record<string, unknown> | null = null;
const seeks: Array<{ ms: number } & SeekOptions> = [];

function show(report: RunResult): void {
  if (current) unmount(current);
  root.replaceChildren();
  seeks.length = 0;
  current = mount(PullsView, { target: root, props: { report, onSeek: (ms: number, o: SeekOptions = {}) => seeks.push({ ms, ...o }) } });
  flushSync();
}

Object.assign(window, { pulls: { show, seeks } });
document.title = 'ready';
