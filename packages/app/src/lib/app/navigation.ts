// Navigation of the frame: the rail's sections and items, tab selection, and the side panel's width limits.
// Pure functions over a small state record, so the rules are tested without a page.

export type Section = 'review' | 'learn' | 'groups' | 'capture';
export type LearnScope = 'dungeon' | 'raid';
export type ReviewTab = 'history' | 'overview' | 'pulls' | 'role' | 'mechanics' | 'deaths' | 'insights';
export type GroupsItem = 'pilot';

export interface NavState {
  section: Section;
  tab: ReviewTab;
  panelOpen: boolean;
  learnScope: LearnScope;
  groupsItem: GroupsItem;
}

/** Where the navigation runs: inside the desktop shell or not, and the Group Finder switch. */
export interface NavContext {
  shell: boolean;
  groupFinder: boolean;
}

export interface RailItem {
  id: string;
  label: string;
}

export interface RailSection {
  id: Section;
  label: string;
  items: readonly RailItem[];
}

export const REVIEW_TABS: readonly { id: ReviewTab; label: string }[] = [
  { id: 'history', label: 'History' },
  { id: 'overview', label: 'Overview' },
  { id: 'pulls', label: 'Pulls' },
  { id: 'role', label: 'Role Review' },
  { id: 'mechanics', label: 'Mechanics' },
  { id: 'deaths', label: 'Deaths' },
  { id: 'insights', label: 'Insights' },
];

const LEARN_ITEMS: readonly RailItem[] = [
  { id: 'learn-dungeon', label: 'Dungeon' },
  { id: 'learn-raid', label: 'Raid' },
];

const GROUPS_ITEMS: readonly RailItem[] = [{ id: 'pilot', label: 'Pilot' }];

export function initialNav(shell: boolean): NavState {
  return { section: 'review', tab: shell ? 'history' : 'overview', panelOpen: true, learnScope: 'dungeon', groupsItem: 'pilot' };
}

/** The rail's sections in order: History only in the shell, Groups only with the switch, Capture only in the shell. */
export function railSections(ctx: NavContext): RailSection[] {
  const reviewItems = REVIEW_TABS.filter((t) => ctx.shell || t.id !== 'history');
  const out: RailSection[] = [
    { id: 'review', label: 'Review', items: reviewItems },
    { id: 'learn', label: 'Learn', items: LEARN_ITEMS },
  ];
  if (ctx.groupFinder) out.push({ id: 'groups', label: 'Groups', items: GROUPS_ITEMS });
  if (ctx.shell) out.push({ id: 'capture', label: 'Capture', items: [] });
  return out;
}

export function isReviewTab(id: string): id is ReviewTab {
  return REVIEW_TABS.some((t) => t.id === id);
}

/** A review tab picked on the rail or by a link; a second click on the open tab collapses the panel. */
export function selectTab(state: NavState, tab: ReviewTab, shell: boolean): NavState {
  const next: ReviewTab = tab === 'history' && !shell ? 'overview' : tab;
  if (state.section !== 'review') return { ...state, section: 'review', tab: next, panelOpen: true };
  if (state.panelOpen && state.tab === next) return { ...state, panelOpen: false };
  return { ...state, tab: next, panelOpen: true };
}

/** A link to a tab (notification center, Overview): that tab, panel open, never a collapse. */
export function showTab(state: NavState, tab: ReviewTab, shell: boolean): NavState {
  const next: ReviewTab = tab === 'history' && !shell ? 'overview' : tab;
  return { ...state, section: 'review', tab: next, panelOpen: true };
}

export function railClick(state: NavState, section: Section, item: string, ctx: NavContext): NavState {
  switch (section) {
    case 'review':
      return isReviewTab(item) ? selectTab(state, item, ctx.shell) : state;
    case 'learn':
      return { ...state, section: 'learn', learnScope: item === 'learn-raid' ? 'raid' : 'dungeon' };
    case 'groups':
      return ctx.groupFinder ? { ...state, section: 'groups', groupsItem: item as GroupsItem } : state;
    default:
      return { ...state, section };
  }
}

export function isItemActive(state: NavState, section: Section, item: string): boolean {
  switch (section) {
    case 'review':
      return state.panelOpen && state.tab === item;
    case 'learn':
      return (item === 'learn-raid' ? 'raid' : 'dungeon') === state.learnScope;
    case 'groups':
      return state.groupsItem === item;
    default:
      return false;
  }
}

/** The side panel's head text. */
export function panelTitle(tab: string): string {
  if (tab === 'history') return 'Run History';
  return REVIEW_TABS.find((t) => t.id === tab)?.label ?? 'Overview';
}

export const PANEL_MIN = 320;
export const PANEL_MAX = 760;
const PANEL_MAX_SHARE = 0.62;

// The rail's width at each window width (its own stylesheet narrows it at these breakpoints).
export function railWidth(windowWidth: number): number {
  return windowWidth <= 980 ? 76 : windowWidth <= 1100 ? 216 : 252;
}

/** What the stage keeps beside the panel: one replay card with the stage's margins. */
export const STAGE_KEEP = 380;

/**
 * Whether the panel fits beside the stage at its least, leaving the stage its 380 px; in a narrower window
 * the panel closes, and when opened lies over the stage instead of squeezing it.
 */
export function panelFits(windowWidth: number): boolean {
  return windowWidth >= railWidth(windowWidth) + PANEL_MIN + STAGE_KEEP;
}

/** The panel's width on screen: over the stage in a narrow window, never wider than the room beside the rail. */
export function panelShownWidth(width: number, windowWidth: number): number {
  const w = clampPanelWidth(width, windowWidth);
  return panelFits(windowWidth) ? w : Math.max(0, Math.min(w, windowWidth - railWidth(windowWidth)));
}

/**
 * The widest the panel may be: 760, 62 % of the window, and no wider than leaves the stage its 380 px
 * beside the rail (the panel gives way in a small window); never under the minimum.
 */
export function panelMax(windowWidth: number): number {
  const room = windowWidth - railWidth(windowWidth) - STAGE_KEEP;
  return Math.round(Math.max(PANEL_MIN, Math.min(PANEL_MAX, PANEL_MAX_SHARE * windowWidth, room)));
}

/** A dragged width held to 320 … the panel's most in this window; the minimum wins in a very narrow window. */
export function clampPanelWidth(width: number, windowWidth: number): number {
  const w = Number.isFinite(width) ? width : PANEL_MIN;
  return Math.round(Math.max(PANEL_MIN, Math.min(w, panelMax(windowWidth))));
}

export const PANEL_KEY_STEP = 16;

/** The width a key on the panel's handle asks for, held like a drag; null for a key the handle does not take. */
export function panelWidthKey(key: string, shift: boolean, width: number, windowWidth: number): number | null {
  const step = shift ? PANEL_KEY_STEP * 4 : PANEL_KEY_STEP;
  if (key === 'ArrowRight') return clampPanelWidth(width + step, windowWidth);
  if (key === 'ArrowLeft') return clampPanelWidth(width - step, windowWidth);
  if (key === 'Home') return PANEL_MIN;
  if (key === 'End') return panelMax(windowWidth);
  return null;
}

/** Two-digit positions among the visible sections: "01", "02", … */
export function sectionNumber(index: number): string {
  return String(index + 1).padStart(2, '0');
}
