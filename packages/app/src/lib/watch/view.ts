// Texts of the watching status segment in the top bar and of its dialog.

export const WATCHING_LINE = 'Watching for completed M+ runs and raid pulls. New runs appear on the bell, pulls under Raid pulls.';
export const WHERE_LOGS_LINE =
  'The game writes its combat log into World of Warcraft/_retail_/Logs. Under Wine, Proton or Lutris that folder is inside the ' +
  "prefix's drive_c: ~/.wine/drive_c/…, ~/Games/battlenet/drive_c/… (Lutris) or steamapps/compatdata/<id>/pfx/drive_c/… (Proton).";

export const MISSING_LINE = 'Your Logs folder is missing or cannot be read. Watching goes on once it is back.';

export interface WatchView {
  tooltip: string;
  word: 'idle' | 'scanning' | 'live' | 'folder missing';
  dot: 'off' | 'on' | 'pulse';
}

export function watchView(watching: boolean, scanning: boolean, missing = false): WatchView {
  if (missing && watching) return { tooltip: 'Your WoW Logs folder is missing — click for options', word: 'folder missing', dot: 'off' };
  if (missing) return { tooltip: 'Your WoW Logs folder is missing — click to choose one', word: 'folder missing', dot: 'off' };
  if (!watching) return { tooltip: 'Click to watch your WoW Logs folder', word: 'idle', dot: 'off' };
  if (scanning) return { tooltip: 'Scanning your log…', word: 'scanning', dot: 'on' };
  return { tooltip: 'Watching your WoW Logs folder — click for options', word: 'live', dot: 'pulse' };
}
