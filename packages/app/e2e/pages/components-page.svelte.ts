// Mounts single components on the page for the browser test to drive; each mount replaces the last.
import { mount, unmount } from 'svelte';
import '../../src/app.css';
import RunSummaryCard from '../../src/lib/cards/RunSummaryCard.svelte';
import RaidPullMenu from '../../src/lib/desktop/RaidPullMenu.svelte';
import { RaidPullFeed } from '../../src/lib/desktop/raid-pull-feed.svelte';
import SpecIcon from '../../src/lib/specicons/SpecIcon.svelte';
import WatchControls from '../../src/lib/watch/WatchControls.svelte';
import DropScreen from '../../src/lib/app/DropScreen.svelte';
import { WatchStatus } from '../../src/lib/watch/watch-status.svelte';
import CelebrationOverlay from '../../src/lib/celebration/CelebrationOverlay.svelte';
import DeathsView from '../../src/lib/views/deaths/DeathsView.svelte';
import NotificationCenter from '../../src/lib/notifications/NotificationCenter.svelte';
import { newestChangelogId } from '../../src/lib/notifications/changelog';
import GuidedTour from '../../src/lib/tour/GuidedTour.svelte';
import { tourSteps } from '../../src/lib/tour/tour';
import HistoryList from '../../src/lib/history/HistoryList.svelte';
import type { ShareResult } from '../../src/lib/history/share-panel.svelte';
import SettingsDialog from '../../src/lib/settings/SettingsDialog.svelte';
import { SettingsStore } from '../../src/lib/settings/settings.svelte';

const root = document.getElementById('root')!;
let current: Record<string, unknown> | null = null;
const calls: string[] = [];

function show(component: never, props: Record<string, unknown>): void {
  if (current) unmount(current);
  root.replaceChildren();
  root.style.width = '';
  calls.length = 0;
  current = mount(component, { target: root, props });
}

const run = (fields: Record<string, unknown>) => ({
  run: { index: 0, contentType: 'mplus', startIdx: 0, endIdx: 1, startMs: 0, endMs: 1, durationMs: 60_000, affixes: [], ...fields },
  totalEvents: 1234,
  firstMs: 0,
  lastMs: 1,
  durationSeconds: 1,
  overall: [],
  segments: [],
  roster: [],
  combatants: [],
});

const components = {
  calls,
  summaryCard(fields: Record<string, unknown>) {
    let marked = false;
    const props = $state({
      result: run(fields),
      deaths: 0,
      markedAbandoned: false,
      affixName: (id: number) => (id === 9 ? 'Tyrannical' : undefined),
      onMarkAbandoned: () => {
        marked = true;
        calls.push('mark');
        props.markedAbandoned = marked;
      },
    });
    show(RunSummaryCard as never, props);
  },
  pullMenu(pulls: number) {
    const feed = new RaidPullFeed();
    for (let i = 0; i < pulls; i++) {
      feed.addPull({ hash: `h${i}`, encounterId: 1, bossName: 'Boss', difficultyName: 'Heroic', success: i % 2 === 0, durationMs: 60_000 + i });
    }
    show(RaidPullMenu as never, {
      feed,
      onOpenPull: (hash: string) => calls.push(`open ${hash}`),
      onDismiss: (hash: string) => calls.push(`dismiss ${hash}`),
      onSeen: () => {
        calls.push('seen');
        feed.markSeen();
      },
    });
  },
  dropScreen(desktop: boolean) {
    const props = { errorText: null, showError: false, sampleBusy: false, dragging: false, onChoose: () => {}, onSample: () => {} };
    show(DropScreen as never, desktop ? { ...props, desktop } : props);
  },
  watchControls(watching: boolean) {
    const status = new WatchStatus({ storage: null, available: true });
    status.setDir('/home/me/Games/World of Warcraft/_retail_/Logs');
    status.watching = watching;
    const actions = {
      changeWatchFolder: async () => void calls.push('change'),
      stopWatchingFolder: async () => void calls.push('stop'),
      watchFolder: async (dir: string) => void calls.push(`watch ${dir}`),
      // The watched folder is found too; it is not offered again.
      findLogFolders: async () => [
        '/home/me/Games/World of Warcraft/_retail_/Logs',
        '/home/me/.local/share/Steam/steamapps/compatdata/1001/pfx/drive_c/Program Files (x86)/World of Warcraft/_retail_/Logs',
      ],
    };
    show(WatchControls as never, { status, actions });
  },
  /** The tour over three anchors laid out like the frame: a wide stage and two rail items; no "settings". */
  tour(desktop: boolean) {
    document.getElementById('tour-targets')?.remove();
    const box = document.createElement('div');
    box.id = 'tour-targets';
    const at = (id: string, css: string) => {
      const el = document.createElement('div');
      el.dataset.tour = id;
      el.style.cssText = `position:fixed;${css}`;
      box.append(el);
    };
    at('stage', 'left:45%;top:80px;width:50%;height:500px');
    at('deaths', 'left:10px;top:200px;width:160px;height:30px');
    at('mechanics', 'left:10px;top:240px;width:160px;height:30px');
    document.body.append(box);
    show(GuidedTour as never, { steps: tourSteps(desktop), onEnd: () => calls.push('end') });
  },
  /** The Deaths view in a box `width` px wide; with `seek` every jump is recorded as "seek <ms> <label>". */
  deaths(recap: unknown, firstMs: number | null, seek: boolean, width = 900) {
    show(DeathsView as never, {
      recap,
      firstMs,
      seek: seek ? (ms: number, o?: { label?: string }) => calls.push(`seek ${ms} ${o?.label ?? ''}`) : undefined,
    });
    root.style.width = `${width}px`;
  },
  /** The history list; `share` offers sharing through a fake that answers `answer` (a link or an error text). */
  historyList(
    entries: unknown[],
    busyHash: string | null,
    share: false | { answer: ShareResult; copyFails?: boolean },
    troubles: { unreadable?: unknown[]; saveError?: string | null; cap?: number } = {},
  ) {
    show(HistoryList as never, {
      entries,
      busyHash,
      onOpen: (hash: string) => calls.push(`open ${hash}`),
      onDelete: (hash: string) => calls.push(`delete ${hash}`),
      unreadable: troubles.unreadable ?? [],
      saveError: troubles.saveError ?? null,
      onRetrySave: () => calls.push('save again'),
      cap: troubles.cap,
      share: share
        ? {
            offered: true,
            shareRun: async (hash: string, _meta: unknown, options?: unknown) => {
              calls.push(`share ${hash} ${JSON.stringify(options ?? null)}`);
              return share.answer;
            },
          }
        : undefined,
      copy: async (text: string) => {
        if (share && share.copyFails) throw new Error('denied');
        calls.push(`copy ${text}`);
      },
    });
  },
  /** The settings dialog over a fresh store in memory; the store's record is `settingsRecord()`. */
  settingsDialog(shell: boolean, online?: { signedIn: boolean; label: string; verified: boolean }) {
    const data = new Map<string, string>();
    const store = new SettingsStore({ storage: { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) } });
    if (online?.verified) store.setVerifiedCredit(true);
    const account = online && {
      signedIn: online.signedIn,
      label: online.label,
      signIn: () => calls.push('sign in'),
      signOut: () => calls.push('sign out'),
    };
    const credit = online && {
      signedIn: online.signedIn,
      listVerified: async () => ({ ok: true, items: [{ clean: true }, { clean: false }, { clean: true }] }),
    };
    const props = $state({
      open: true,
      shell,
      store,
      account: account ?? null,
      credit: credit ?? null,
      historyDir: async () => '/home/me/.local/share/app.quellmir.desktop/history',
      copy: async (t: string) => void calls.push(`copy ${t}`),
    });
    show(SettingsDialog as never, props);
    Object.assign(window, { settingsRecord: () => store.snapshot(), settingsProps: props });
  },
  /** The bell fed by the log watcher's run notices, the changelog already seen. */
  runNotices() {
    const store = new SettingsStore({ storage: null, newestChangelogId });
    store.markChangelogSeen();
    const status = new WatchStatus({ storage: null, available: true });
    status.addRun({ hash: 'aa', dungeon: 'Uldaman: Legacy of Tyr', level: 10, result: 'timed', stars: 1, durationMs: 1_754_000 });
    status.addRun({ hash: 'bb', dungeon: '<img src=x onerror="window.__pwned=1">', level: null, result: 'over-time', stars: 0, durationMs: null });
    show(NotificationCenter as never, {
      store,
      get runs() {
        return status.runNotifications;
      },
      onOpenRun: (hash: string) => {
        status.dismissRun(hash);
        calls.push(`open ${hash}`);
      },
      onDismissRun: (hash: string) => status.dismissRun(hash),
      onRunsSeen: () => {
        calls.push('seen');
        status.markRunsSeen();
      },
    });
  },
  celebration(event: Record<string, unknown>) {
    show(CelebrationOverlay as never, { event });
  },
  specIcon(specId: number | null) {
    show(SpecIcon as never, { specId });
  },
};

Object.assign(window, { components });
document.title = 'ready';
