// The built-in list of changes, newest first. The bell counts the entries newer than the last one the
// user has seen; the settings dialog lists them all.

export type ChangelogLink = { kind: 'settings' } | { kind: 'tab'; tab: string };

export interface ChangelogEntry {
  id: string;
  date: string;
  title: string;
  detail: string;
  critical?: true;
  link?: ChangelogLink;
}

export const CHANGELOG: readonly ChangelogEntry[] = [
  {
    // Low resource mode (desktop hide/show handling, settings store).
    id: '2026-06-29-desktop-low-resource',
    date: 'June 29, 2026',
    title: 'Desktop: low resource mode',
    detail:
      'Quellmir can now use almost nothing while it sits in the tray. With low resource mode on, the window is unloaded a few seconds after you minimize to the tray, while log watching and carving new runs carry on in the background. Opening the window again brings the page back. Turn it on in Settings → Performance.',
    link: { kind: 'settings' },
  },
  {
    // Raid pull feed of the desktop log watcher.
    id: '2026-06-28-desktop-raid-pulls',
    date: 'June 28, 2026',
    title: 'Desktop: review each raid pull the moment it ends',
    detail:
      'While the desktop app watches your log folder, every raid pull is carved out as soon as it ends. The pull appears in the raid pull menu in the top bar, ready to open and review between attempts without importing the whole log.',
  },
  {
    // Group chat of the Group Finder.
    id: '2026-06-23-group-chat',
    date: 'June 23, 2026',
    title: 'Group chat in the Group Finder',
    detail:
      'Groups in the Group Finder now have their own chat. Talk with the players you matched with before the key starts, and keep the conversation in one place.',
  },
  {
    // Replay loading.
    id: '2026-06-17-replay-load-reliability',
    date: 'June 17, 2026',
    title: 'Fixed: replay occasionally showed a stray “Load replay” button',
    detail:
      'The replay sometimes showed a “Load replay” button even though it was already loading on its own. The replay now loads by itself once the run is open, and the button no longer appears by mistake.',
  },
  {
    // Combat journal.
    id: '2026-06-17-journal-incoming-damage',
    date: 'June 17, 2026',
    title: 'Combat journal now shows incoming damage + clearer values',
    detail:
      'The combat journal beside the replay now lists the damage each player takes, not only what they deal and heal. Values read more clearly, so it is easier to see what hit whom and how hard.',
  },
  {
    // Replay pane layout and compact mode.
    id: '2026-06-17-replay-ui-polish',
    date: 'June 17, 2026',
    title: 'Replay pane: cleaner layout + Compact mode',
    detail:
      'The replay pane has a tidier layout with less clutter around the timeline. A new Compact mode shrinks the player frames so more of the run fits on a smaller screen.',
  },
  {
    // Insight metrics library and editor.
    id: '2026-06-17-insights-ui',
    date: 'June 17, 2026',
    title: 'Insight metrics: smoother library & editing',
    detail:
      'Browsing the insight metric library and editing your own metrics is smoother. Changes show up right away, and finding a metric to add takes fewer clicks.',
  },
  {
    // Replay building.
    id: '2026-06-15-replay-load-fix',
    date: 'June 15, 2026',
    title: 'Fixed: some runs got stuck on “building replay”',
    detail:
      'Some runs never left the “building replay” state. The replay is now built reliably for these runs, and a run that cannot be replayed says so instead of waiting forever.',
  },
  {
    // Combat journal filter.
    id: '2026-06-15-journal-filter-invert',
    date: 'June 15, 2026',
    title: 'Combat-journal filter: show by default, uncheck to hide',
    detail:
      'The combat journal now shows every spell by default. Uncheck a spell in the filter to hide it; your choice is remembered for the next run.',
  },
  {
    // History archive and load screen.
    id: '2026-06-14-instant-history',
    date: 'June 14, 2026',
    title: 'Saved runs open instantly + a clearer load screen',
    detail:
      'Runs you have opened before are kept in your history and open again at once, without parsing the log a second time. The load screen now shows more clearly what is happening while a new log is read.',
  },
  {
    // Overview rough patches and mechanic advice.
    id: '2026-06-14-avoidable-advice',
    date: 'June 14, 2026',
    title: 'Overview “rough patches” + how-to-avoid tips for mechanics',
    detail:
      'The Overview now points out the rough patches of a run, the stretches where things went wrong. Avoidable mechanics come with short tips on how to avoid them next time; see them on the Mechanics tab.',
    link: { kind: 'tab', tab: 'mechanics' },
  },
  {
    // Insight metric library and watchlist.
    id: '2026-06-14-insights-library-redesign',
    date: 'June 14, 2026',
    title: 'Insights: a metric library + watchlist',
    detail:
      'Insights are now organised as a library of metrics. Add the ones you care about to your watchlist and they are checked on every run you open.',
  },
  {
    // Custom insight on targets hit.
    id: '2026-06-14-targets-hit-insight',
    date: 'June 14, 2026',
    title: 'Custom insight: casts that hit too few targets',
    detail:
      'A new kind of custom insight counts casts that hit fewer targets than you expect. Use it to find area spells that were cast with too few enemies in range.',
  },
  {
    // Healer capacity on the replay.
    id: '2026-06-14-healer-capacity',
    date: 'June 14, 2026',
    title: 'Healer capacity (pressure) on the replay',
    detail:
      'The replay now shows how hard the healers were pressed at each moment. High pressure stands out on the timeline, so you can see where the group was close to the edge.',
  },
  {
    // Cleanse and removal analysis.
    id: '2026-06-14-removal-cooldown-detail',
    date: 'June 14, 2026',
    title: 'Cleanse / Removal: which remover, cooldown-blocked vs missed, and trimmable uptime',
    detail:
      'Cleanse and removal analysis now shows who removed each effect. It tells apart removals that were blocked by a cooldown from ones that were simply missed, and how much of a debuff’s uptime could have been trimmed.',
  },
  {
    // Dangerous debuffs in the replay.
    id: '2026-06-14-dangerous-debuff-highlight',
    date: 'June 14, 2026',
    title: 'Dangerous debuffs highlighted in the replay',
    detail:
      'Debuffs that are known to be dangerous are now highlighted on the player frames in the replay. It is easier to spot who needed help and when; the Mechanics tab has the details.',
    link: { kind: 'tab', tab: 'mechanics' },
  },
  {
    // Combatant info: gear, talents and stats.
    id: '2026-06-14-combatant-info',
    date: 'June 14, 2026',
    title: 'Player gear, talents & corrected secondary stats',
    detail:
      'Each player’s gear and talents from the start of the run are now shown in the Overview. Secondary stats were read wrongly before and are now corrected, so figures based on them may differ from what you saw earlier.',
    critical: true,
    link: { kind: 'tab', tab: 'overview' },
  },
  {
    // Shared run stats (opt in).
    id: '2026-06-13-shared-stats',
    date: 'June 13, 2026',
    title: 'Anonymized run-stat sharing + comparisons',
    detail:
      'You can now opt in to share anonymized stats of your runs. In return you can compare your run with similar runs from the community. Sharing is off until you turn it on in Settings.',
    link: { kind: 'settings' },
  },
  {
    // Pet attribution.
    id: '2026-06-11-pet-attribution',
    date: 'June 11, 2026',
    title: 'Pet damage & healing now credited to the owner',
    detail:
      'Damage and healing done by pets and guardians is now credited to the player who owns them. Totals for pet classes are higher and more accurate than before; check the role tab for the corrected figures.',
    critical: true,
    link: { kind: 'tab', tab: 'role' },
  },
];

export function newestChangelogId(): string | null {
  return CHANGELOG[0]?.id ?? null;
}
