// The composition root: the services and the screen are built once here and handed down through a
// typed Svelte context, so no view builds a service and no service is made at import.
import { Desktop, type DesktopOptions } from '../desktop/desktop.svelte';
import { defaultGroups, type GroupsServices } from '../groups/services';
import { HistoryArchive, type ArchiveDeps } from '../history/archive.svelte';
import { FeatureSwitches } from '../online/conventions';
import { OnlineServices } from '../online/services.svelte';
import { RunAnalyzer, type AnalyzerDeps } from '../session/analyzer';
import { SpareSchedule, type IdleHost } from '../session/spare-schedule';
import { App, type AppServices } from './app.svelte';
import type { AppGraph } from './context';

export { setGraph, type AppGraph } from './context';

export type AppDeps = AnalyzerDeps &
  Omit<ArchiveDeps, 'store'> &
  Omit<AppServices, 'analyzer' | 'archive'> & {
    /** The run history; null outside the desktop shell, where nothing is written or listed. */
    history: ArchiveDeps['store'];
    /** The online services; inert ones (no backend, the page's session) when left out. */
    online?: OnlineServices;
    /** The Group Finder's services; the program's own, on the online session, when left out. */
    groups?: GroupsServices;
    /** The page the spare parse worker waits on; none starts without it. */
    idleHost?: IdleHost | null;
  };

export function buildGraph(deps: AppDeps, desktopOptions?: DesktopOptions): AppGraph {
  // The services read their deps through these views of `deps`, so a dep swapped later is the one used.
  const analyzer = new RunAnalyzer(deps);
  const archiveDeps: ArchiveDeps = Object.create(deps, { store: { get: () => deps.history } });
  const archive = new HistoryArchive(archiveDeps);
  const appServices: AppServices = Object.create(deps, { analyzer: { value: analyzer }, archive: { value: archive } });
  const app = new App(appServices);
  const spare = new SpareSchedule(analyzer, deps.idleHost ?? null);
  const desktop = new Desktop({ screen: app, analyzer, archive, spare }, desktopOptions);
  const online = deps.online ?? new OnlineServices({ appVersion: '' });
  const groups =
    deps.groups ??
    defaultGroups(
      online.auth,
      deps.runHash,
      () => online.auth.status === 'signed-in',
      () => online.auth.user?.sub ?? null,
    );
  app.setGroupFinder(FeatureSwitches.groups);
  return { app, analyzer, archive, desktop, online, groups, spare };
}
