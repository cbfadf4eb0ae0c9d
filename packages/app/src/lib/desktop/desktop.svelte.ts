// The desktop pieces around the screen and its services: watching actions, carved-run intake, hide and show handling.
import type { HistoryArchive } from '../history/archive.svelte';
import { runHash } from '../history';
import type { RunAnalyzer } from '../session/analyzer';
import type { SpareSchedule } from '../session/spare-schedule';
import { NativeBridge } from '../native/bridge';
import { settings as pageSettings } from '../settings';
import { WatchActions } from '../watch/actions';
import { watchStatus, type WatchStatus } from '../watch/watch-status.svelte';
import { HideShowHandler } from './hide-show';
import { CarvedRunIntake } from './intake';
import { isInFront } from './notices';
import { raidPullFeed, type RaidPullFeed } from './raid-pull-feed.svelte';
import { trayPerfProbe, type TrayPerfProbe } from './tray-perf.svelte';
import { DesktopWiring } from './wiring';

/** What the desktop pieces ask of the screen: a line of status, and a saved run opened. */
export interface DesktopScreen {
  showStatus(text: string): void;
  openFromHistory(hash: string): Promise<void>;
  /** Makes the saved run's File the worker waits for before it can be given back; null when none waits. */
  makeSavedFiles?(): Promise<void> | null;
}

export interface DesktopOptions {
  bridge?: typeof NativeBridge;
  status?: WatchStatus;
  feed?: RaidPullFeed;
  probe?: TrayPerfProbe;
  settings?: { readonly autoOpenWipe: boolean; readonly lowResourceMode: boolean; readonly historyCap: number };
}

export class Desktop {
  /** The developer panel is on (debug builds only). */
  devPanel = $state({ on: false });
  readonly status: WatchStatus;
  readonly feed: RaidPullFeed;
  readonly probe: TrayPerfProbe;
  readonly actions: WatchActions;
  readonly intake: CarvedRunIntake;
  readonly hideShow: HideShowHandler;
  readonly wiring: DesktopWiring;
  readonly #screen: DesktopScreen;

  constructor(
    { screen, analyzer, archive, spare }: { screen: DesktopScreen; analyzer: RunAnalyzer; archive: HistoryArchive; spare?: SpareSchedule },
    o: DesktopOptions = {},
  ) {
    const bridge = o.bridge ?? NativeBridge;
    const settings = o.settings ?? pageSettings;
    this.#screen = screen;
    this.status = o.status ?? watchStatus;
    this.feed = o.feed ?? raidPullFeed;
    this.probe = o.probe ?? trayPerfProbe;
    this.actions = new WatchActions(this.status, bridge, (text) => screen.showStatus(text));
    this.intake = new CarvedRunIntake({
      bridge,
      analyzer,
      archive,
      openRun: (hash) => screen.openFromHistory(hash),
      status: this.status,
      feed: this.feed,
      settings,
      runHash,
      isInFront: () => isInFront(),
      historyListed: archive.listed,
      showStatus: (text) => screen.showStatus(text),
    });
    this.hideShow = new HideShowHandler({ analyzer, probe: this.probe, settings, spare, savedFiles: () => screen.makeSavedFiles?.() ?? null });
    this.wiring = new DesktopWiring({
      bridge,
      status: this.status,
      actions: this.actions,
      intake: this.intake,
      hideShow: this.hideShow,
      devPanel: this.devPanel,
      historyListed: archive.listed,
    });
  }

  /** A run notice opened from the notification center. */
  openRunNotice(hash: string): Promise<void> {
    this.status.dismissRun(hash);
    return this.#screen.openFromHistory(hash);
  }
}
