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
      'Quellmir can now use almost nothing while it sits in the tray. With low resource mode on, the window is unloaded a few seconds after you minimize to the tray, while log watching and carving new runs carry on in the background. Reopening the window from the tray rebuilds it, which takes a moment. Turn it on in Settings → Performance.',
    link: { kind: 'settings' },
  },
  {
    // Raid pull feed of the desktop log watcher.
    id: '2026-06-28-desktop-raid-pulls',
    date: 'June 28, 2026',
    title: 'Desktop: review each raid pull the moment it ends',
    detail:
      'While the desktop app watches your log folder, every raid pull is carved out the moment it ends and added to the Pulls feed in the top bar. Open a pull to review it between attempts, without importing the whole log. Turn on “Auto-open replay when a pull wipes” in Settings to have a wipe open straight into the replay; kills stay click-to-open.',
  },
  {
    // Group chat of the Group Finder.
    id: '2026-06-23-group-chat',
    date: 'June 23, 2026',
    title: 'Group chat in the Group Finder',
    detail:
      'Every group you belong to in the Group Finder now has its own chat. Open the chat bubble to talk with your group while Quellmir is running. Messages travel live and are not stored, so a chat shows what arrived while the app was open.',
  },
  {
    // Replay loading.
    id: '2026-06-17-replay-load-reliability',
    date: 'June 17, 2026',
    title: 'Fixed: replay occasionally showed a stray “Load replay” button',
    detail:
      'The replay sometimes showed a “Load replay” button even though nothing needed loading. The replay now builds on its own as soon as the run’s log is ready. While a saved run’s log is still being read, the replay simply waits instead of offering a stray button.',
  },
  {
    // Combat journal.
    id: '2026-06-17-journal-incoming-damage',
    date: 'June 17, 2026',
    title: 'Combat journal now shows incoming damage + clearer values',
    detail:
      'The combat journal on each player card in the replay now lists the damage that player took, with the amount and any absorbed part, beside their casts, debuffs and important buffs. Amounts are shown in the short form (K, M), so every line reads at a glance.',
  },
  {
    // Replay pane layout and compact mode.
    id: '2026-06-17-replay-ui-polish',
    date: 'June 17, 2026',
    title: 'Replay pane: cleaner layout + Compact mode',
    detail:
      'The replay pane has a cleaner, less cluttered layout. The new Compact mode, switched with the arrows button below the timeline, makes the player cards narrower so more of the group fits on screen. Your choice is remembered.',
  },
  {
    // Insight metrics library and editor.
    id: '2026-06-17-insights-ui',
    date: 'June 17, 2026',
    title: 'Insight metrics: smoother library & editing',
    detail:
      'Browsing the Insights metric library and editing your own metrics is smoother. Search the library by name, add a metric to your watchlist or change it in the editor, and the run on screen is checked again as soon as the watchlist changes.',
  },
  {
    // Replay building.
    id: '2026-06-15-replay-load-fix',
    date: 'June 15, 2026',
    title: 'Fixed: some runs got stuck on “building replay”',
    detail:
      'Some runs never got past “building replay…”. The replay is now built reliably, and when it cannot be built the pane says “Replay unavailable” with the reason and a “↻ Retry” button instead of waiting forever.',
  },
  {
    // Combat journal filter.
    id: '2026-06-15-journal-filter-invert',
    date: 'June 15, 2026',
    title: 'Combat-journal filter: show by default, uncheck to hide',
    detail:
      'The combat-journal filter now shows every spell by default: uncheck a spell to hide it from every player’s journal. Spells of the same name are grouped, the filter can be searched, and “show all” brings back everything you hid. Your choice is remembered.',
  },
  {
    // History archive and load screen.
    id: '2026-06-14-instant-history',
    date: 'June 14, 2026',
    title: 'Saved runs open instantly + a clearer load screen',
    detail:
      'A run opened from your history now shows its saved analysis at once, while its log is read again in the background for the replay. Loading a new log shows clearer progress: reading the file, parsing events, detecting pulls and runs, and running analytics, each with its own bar.',
  },
  {
    // Overview rough patches and mechanic advice.
    id: '2026-06-14-avoidable-advice',
    date: 'June 14, 2026',
    title: 'Overview “rough patches” + how-to-avoid tips for mechanics',
    detail:
      'The Overview has a new “Rough patches” card: the avoidable damage the group took, who was hit hardest and which mechanics hurt most. Each mechanic comes with a short tip on how to avoid it. The Mechanics tab has the full avoidable-damage breakdown, with advice for your role.',
    link: { kind: 'tab', tab: 'mechanics' },
  },
  {
    // Insight metric library and watchlist.
    id: '2026-06-14-insights-library-redesign',
    date: 'June 14, 2026',
    title: 'Insights: a metric library + watchlist',
    detail:
      'Insights now has a library of metrics: built-in presets and the ones you make yourself. Put the ones you care about on your watchlist and they are checked against every run you open; the moments they find are marked on the replay’s timeline.',
  },
  {
    // Custom insight on targets hit.
    id: '2026-06-14-targets-hit-insight',
    date: 'June 14, 2026',
    title: 'Custom insight: casts that hit too few targets',
    detail:
      'A new kind of custom insight finds casts that hit fewer enemies than you expect — suboptimal AoE, such as Spinning Crane Kick or Chain Lightning on too few targets. Choose the spell, the minimum number of targets and how long after the cast its hits still count; hits by your pet count too.',
  },
  {
    // Healer capacity on the replay.
    id: '2026-06-14-healer-capacity',
    date: 'June 14, 2026',
    title: 'Healer capacity (pressure) on the replay',
    detail:
      'The replay’s run timeline now has a lane for each healer showing how busy their global cooldown was — their capacity. Stretches turn amber from 55 % and red from 80 %, and each healer’s player card shows the figure at the current moment. Use it to see where the healers had no room left.',
  },
  {
    // Cleanse and removal analysis.
    id: '2026-06-14-removal-cooldown-detail',
    date: 'June 14, 2026',
    title: 'Cleanse / Removal: which remover, cooldown-blocked vs missed, and trimmable uptime',
    detail:
      'The Cleanse / Removal card on the Mechanics tab now shows which abilities removed the dangerous debuffs. Misses are split into those a remover the group brought could have cleared and those blocked because every remover was on cooldown — a forced heal-through, not a mistake. It also shows the removable uptime: debuff time that could have been trimmed by removing it as soon as a remover came available.',
  },
  {
    // Dangerous debuffs in the replay.
    id: '2026-06-14-dangerous-debuff-highlight',
    date: 'June 14, 2026',
    title: 'Dangerous debuffs highlighted in the replay',
    detail:
      'Dangerous debuffs on the replay’s player cards are now drawn in the danger colour and pulse, with a small green dot when they can be dispelled. Their tooltip names the dispel types that remove them, or says they have to be healed through. The Mechanics tab scores how the group handled them.',
    link: { kind: 'tab', tab: 'mechanics' },
  },
  {
    // Combatant info: gear, talents and stats.
    id: '2026-06-14-combatant-info',
    date: 'June 14, 2026',
    title: 'Player gear, talents & corrected secondary stats',
    detail:
      'Each player’s gear, talents and stats are now read from the log at the start of the run. The composition card on the Overview shows every player’s average equipped item level and their crit, haste, mastery and versatility ratings. Secondary stats are now taken from the right fields of the log, so they may differ from what you saw before.',
    critical: true,
    link: { kind: 'tab', tab: 'overview' },
  },
  {
    // Shared run stats (opt in).
    id: '2026-06-13-shared-stats',
    date: 'June 13, 2026',
    title: 'Anonymized run-stat sharing + comparisons',
    detail:
      'You can now opt in to share an anonymized, name-free summary of each finished run: the dungeon, key level, time, deaths, and DPS/HPS by spec and by boss. In return the Overview compares your run with the aggregate of similar runs. Sharing is off until you turn it on in Settings, and no player names are ever sent.',
    link: { kind: 'settings' },
  },
  {
    // Pet attribution.
    id: '2026-06-11-pet-attribution',
    date: 'June 11, 2026',
    title: 'Pet damage & healing now credited to the owner',
    detail:
      'Damage and healing done by pets and guardians is now credited to the player who owns them. Totals of players with pets are more complete and may be higher than what you saw before; the Role Review tab shows the corrected figures.',
    critical: true,
    link: { kind: 'tab', tab: 'role' },
  },
];

export function newestChangelogId(): string | null {
  return CHANGELOG[0]?.id ?? null;
}
