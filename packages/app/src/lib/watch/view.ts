// Texts of the watching status segment in the top bar.

export interface WatchView {
  tooltip: string;
  word: 'idle' | 'scanning' | 'live';
  dot: 'off' | 'on' | 'pulse';
}

export function watchView(watching: boolean, scanning: boolean): WatchView {
  if (!watching) return { tooltip: 'Click to watch your WoW Logs folder', word: 'idle', dot: 'off' };
  if (scanning) return { tooltip: 'Scanning your log…', word: 'scanning', dot: 'on' };
  return { tooltip: 'Watching your WoW Logs folder — click for options', word: 'live', dot: 'pulse' };
}
