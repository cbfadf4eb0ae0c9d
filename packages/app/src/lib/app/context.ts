// The graph the composition root built, as the views receive it: a typed Svelte context.
import { createContext } from 'svelte';
import type { Desktop } from '../desktop/desktop.svelte';
import type { GroupsServices } from '../groups/services';
import type { HistoryArchive } from '../history/archive.svelte';
import type { OnlineServices } from '../online/services.svelte';
import type { RunAnalyzer } from '../session/analyzer';
import type { SpareSchedule } from '../session/spare-schedule';
import type { App } from './app.svelte';

export interface AppGraph {
  app: App;
  analyzer: RunAnalyzer;
  archive: HistoryArchive;
  desktop: Desktop;
  online: OnlineServices;
  groups: GroupsServices;
  spare: SpareSchedule;
}

const [getGraph, setGraph] = createContext<AppGraph>();
export { getGraph, setGraph };
