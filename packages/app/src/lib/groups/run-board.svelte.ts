// The run board's state over the Group Finder page's data: which cards show and what each card's foot
// offers, and every board action (apply, agreement, withdraw, lock, invite list, applications). The
// view renders it and reports clicks; the page makes one and calls `refreshOpenList` after its reloads.
import { AddonPanels, COPIED_MS, type AddonPanelDeps } from './addon-panel.svelte';
import type { GroupFinderApi } from './api';
import {
  boardCards,
  cleanRunsFit,
  defaultCharacter,
  ilvlFits,
  isMemberCard,
  isOwnCard,
  neededRoles,
  roleToApplyWith,
  userGroup,
} from './board';
import type { Agreement, Application, ApplicationStatus, Character, LookingCard, RunCard } from './records';
import { liveStatus } from './stores.svelte';

/** What the board reads from the page and asks of it. */
export interface BoardPage {
  readonly runCards: readonly RunCard[];
  readonly mySub: string;
  /** The user's own Looking Cards. */
  readonly myCards: readonly LookingCard[];
  readonly characters: readonly Character[];
  readonly myApplications: Readonly<Record<string, ApplicationStatus>>;
  readonly pendingByCard: Readonly<Record<string, number>>;
  readonly cleanRuns: number;
  /** Set by the first manual refresh. */
  readonly boardLoaded: boolean;
  reload(): Promise<void>;
  /** The page's message toast; null clears it. */
  setMessage(text: string | null): void;
}

/** The page object the board is mounted with: its data, its api, and the hooks it gives the board. */
export interface BoardHost extends BoardPage {
  readonly api: BoardApi;
  connectBoard(hooks: { apply?: (card: RunCard, characterId: string | null) => Promise<void>; afterReload?: () => Promise<void> | void }): void;
}

export type BoardApi = Pick<
  GroupFinderApi,
  'apply' | 'withdraw' | 'acceptAgreement' | 'setRunCardStatus' | 'deleteRunCard' | 'inviteList' | 'listApplications' | 'accept' | 'decline'
>;

export interface BoardDeps extends Partial<AddonPanelDeps> {
  api: BoardApi;
  /** The live channel's state; the app-wide store unless given. */
  live?: { readonly connected: boolean };
}

const runs = (n: number) => (n === 1 ? 'run' : 'runs');

export const BOARD_TEXTS = {
  notLive: "You're not live, so the board may be out of date.",
  notLiveHint: 'Press ↻ Refresh (top-right) to load the current runs, or post a Looking Card to go live and watch it update automatically.',
  noRuns: 'No runs yet. Pick one of your characters above and choose “Host a run”.',
  noMatch: "No open runs match what you're looking for right now.",
  addCharacterFirst: 'add a character first',
  noCharacters: 'Add a character to apply.',
  inGroup: 'In a group',
  inGroupTip: "You're already in a group — leave it before joining another.",
  noInvites: 'No one on the roster yet — accept applicants first.',
  noApplications: 'No applications.',
} as const;

export const needCleanText = (n: number, count: number): string => `This run requires ${n} clean ${runs(n)} — you have ${count}.`;
export const belowIlvlText = (n: number): string => `This run requires ${n}+ item level — none of your characters qualify.`;
export const characterBelowText = (name: string | undefined, n: number): string =>
  `${name ?? 'That character'} is below the ${n}+ item level this run requires.`;
export const cleanChipTip = (n: number): string =>
  `Requires ${n} clean ${runs(n)} to apply (timed runs with ≤1 mechanic failure)`;

export type Foot = 'owner' | 'member' | 'applicant' | null;

export type ApplicantFoot =
  | { kind: 'applied' }
  | { kind: 'no-characters' }
  | { kind: 'in-group' }
  | { kind: 'need-clean'; n: number; tip: string }
  | { kind: 'below-ilvl'; n: number; tip: string }
  | { kind: 'apply'; declined: boolean };

export interface ApplicantView {
  mySub: string;
  myApplications: Readonly<Record<string, ApplicationStatus>>;
  characters: readonly Character[];
  group: RunCard | null;
  cleanRuns: number;
}

/** The applicant foot of a card; the first rule that matches wins. */
export function applicantFoot(card: RunCard, v: ApplicantView): ApplicantFoot {
  const mine = v.myApplications[card.id];
  if (mine === 'pending') return { kind: 'applied' };
  if (v.characters.length === 0) return { kind: 'no-characters' };
  if (v.group) return { kind: 'in-group' };
  if (!cleanRunsFit(card, v.cleanRuns)) {
    const n = card.minCleanRuns!;
    return { kind: 'need-clean', n, tip: needCleanText(n, v.cleanRuns) };
  }
  if (!v.characters.some((c) => ilvlFits(card, c))) {
    const n = card.minIlvl!;
    return { kind: 'below-ilvl', n, tip: belowIlvlText(n) };
  }
  return { kind: 'apply', declined: mine === 'declined' };
}

export function cardFoot(card: RunCard, mySub: string): Foot {
  if (isOwnCard(card, mySub)) return 'owner';
  if (isMemberCard(card, mySub)) return 'member';
  return card.status === 'open' ? 'applicant' : null;
}

export interface Seat {
  role: string;
  filled: number;
  needed: number;
  done: boolean;
  tip: string;
}

export function seats(card: Pick<RunCard, 'neededRoles' | 'roster'>): Seat[] {
  return neededRoles(card.neededRoles).map((role) => {
    const needed = card.neededRoles[role as keyof RunCard['neededRoles']] ?? 0;
    const filled = card.roster.filter((m) => m.role === role).length;
    return { role, filled, needed, done: filled >= needed, tip: `${filled}/${needed} ${role}` };
  });
}

export const STATUS_LABELS: Record<RunCard['status'], string> = { open: 'Open', locked: 'Locked', cancelled: 'Cancelled' };

export interface Chip {
  text: string;
  tip: string;
}

/** The requirement chips; a requirement of 0 or less is none. */
export function requirementChips(card: Pick<RunCard, 'minIlvl' | 'minCleanRuns'>): Chip[] {
  const out: Chip[] = [];
  if (card.minIlvl !== undefined && card.minIlvl > 0) {
    out.push({ text: `${card.minIlvl}+ ilvl`, tip: `Requires ${card.minIlvl}+ item level to apply` });
  }
  if (card.minCleanRuns !== undefined && card.minCleanRuns > 0) {
    out.push({ text: `${card.minCleanRuns}+ clean`, tip: cleanChipTip(card.minCleanRuns) });
  }
  return out;
}

export const cardTitle = (card: Pick<RunCard, 'dungeon' | 'keyLevel'>): string =>
  `${card.dungeon || 'Any'}${typeof card.keyLevel === 'number' ? ` +${card.keyLevel}` : ''}`;

/** "<class> <spec> · <ilvl> ilvl", the item-level part only when known. */
export const characterTitle = (c: Pick<Character, 'class' | 'spec' | 'ilvl'>): string =>
  `${c.class} ${c.spec}${c.ilvl !== undefined ? ` · ${c.ilvl} ilvl` : ''}`;

interface PendingApplication {
  cardId: string;
  role: string;
  characterId: string;
}

const browserDeps = (): AddonPanelDeps => ({
  writeClipboard: (text) => navigator.clipboard.writeText(text),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
});

export class RunBoardState {
  /** The card whose character picker is open. */
  picker = $state<string | null>(null);
  applications = $state.raw<{ cardId: string; list: Application[] } | null>(null);
  invite = $state.raw<{ cardId: string; text: string; invites: unknown[] } | null>(null);
  inviteCopied = $state(false);
  agreement = $state.raw<Agreement | null>(null);
  agreeing = $state(false);
  readonly addon: AddonPanels;
  readonly #page: BoardPage;
  readonly #d: AddonPanelDeps & BoardDeps;
  #pending: PendingApplication | null = null;
  #copyTimer: unknown = null;
  // Only the newest request for a list or invite panel may fill it.
  #listAsk = 0;
  #inviteAsk = 0;

  constructor(page: BoardPage, deps: BoardDeps) {
    this.#page = page;
    this.#d = { ...browserDeps(), ...deps };
    this.addon = new AddonPanels(this.#d);
  }

  /** Live, or loaded by a manual refresh; otherwise the board is dimmed. */
  get shown(): boolean {
    return (this.#d.live ?? liveStatus).connected || this.#page.boardLoaded;
  }

  get cards(): RunCard[] {
    const p = this.#page;
    return boardCards(p.runCards, p.myCards, p.mySub);
  }

  get group(): RunCard | null {
    return userGroup(this.#page.runCards, this.#page.mySub);
  }

  /** The text in place of an empty board; null when cards are listed. */
  emptyText(listed: number): string | null {
    if (listed > 0) return null;
    return this.#page.runCards.length === 0 ? BOARD_TEXTS.noRuns : BOARD_TEXTS.noMatch;
  }

  foot(card: RunCard): Foot {
    return cardFoot(card, this.#page.mySub);
  }

  applicantFoot(card: RunCard, group: RunCard | null = this.group): ApplicantFoot {
    const p = this.#page;
    return applicantFoot(card, { mySub: p.mySub, myApplications: p.myApplications, characters: p.characters, group, cleanRuns: p.cleanRuns });
  }

  pending(card: RunCard): number {
    return this.#page.pendingByCard[card.id] ?? 0;
  }

  showsApplications(card: RunCard): boolean {
    return this.pending(card) > 0 || this.applications?.cardId === card.id;
  }

  defaultCharacter(card: RunCard): string | null {
    return defaultCharacter(card, this.#page.characters, this.#page.myCards);
  }

  /** The "Apply" button: checks first, then applies with the one character or opens the picker. */
  async applyButton(card: RunCard): Promise<void> {
    const p = this.#page;
    p.setMessage(null);
    if (p.characters.length === 0) return p.setMessage(BOARD_TEXTS.addCharacterFirst);
    if (!cleanRunsFit(card, p.cleanRuns)) return p.setMessage(needCleanText(card.minCleanRuns!, p.cleanRuns));
    if (!p.characters.some((c) => ilvlFits(card, c))) return p.setMessage(belowIlvlText(card.minIlvl!));
    if (p.characters.length === 1) return this.apply(card, p.characters[0]!.id);
    this.picker = this.picker === card.id ? null : card.id;
  }

  async apply(card: RunCard, characterId: string | null = this.defaultCharacter(card)): Promise<void> {
    const p = this.#page;
    p.setMessage(null);
    this.picker = null;
    if (p.characters.length === 0 || characterId === null) return p.setMessage(BOARD_TEXTS.addCharacterFirst);
    if (!cleanRunsFit(card, p.cleanRuns)) return p.setMessage(needCleanText(card.minCleanRuns!, p.cleanRuns));
    const character = p.characters.find((c) => c.id === characterId);
    if (!ilvlFits(card, character ?? {})) return p.setMessage(characterBelowText(character?.name, card.minIlvl!));
    const role = roleToApplyWith(card, character ?? { class: '', spec: '' });
    const r = await this.#d.api.apply(card.id, role, characterId);
    if (r.ok) return p.reload();
    if (r.agreement) {
      this.agreement = r.agreement;
      this.#pending = { cardId: card.id, role, characterId };
    } else p.setMessage(r.error);
  }

  /** Accepts the agreement, then sends the remembered application once; a second refusal is only a message. */
  async agreeAndApply(): Promise<void> {
    const agreement = this.agreement;
    const pending = this.#pending;
    if (!agreement || !pending || this.agreeing) return;
    this.agreeing = true;
    try {
      const accepted = await this.#d.api.acceptAgreement(agreement.runType);
      if (!accepted.ok) return this.#page.setMessage(accepted.error);
      this.cancelAgreement();
      const r = await this.#d.api.apply(pending.cardId, pending.role, pending.characterId);
      if (r.ok) await this.#page.reload();
      else this.#page.setMessage(r.error);
    } finally {
      this.agreeing = false;
    }
  }

  cancelAgreement(): void {
    this.agreement = null;
    this.#pending = null;
  }

  async withdraw(card: RunCard): Promise<void> {
    if ((await this.#d.api.withdraw(card.id)).ok) await this.#page.reload();
  }

  async setStatus(card: RunCard, status: 'locked' | 'open'): Promise<void> {
    if ((await this.#d.api.setRunCardStatus(card.id, status)).ok) await this.#page.reload();
  }

  async remove(card: RunCard): Promise<void> {
    if (!(await this.#d.api.deleteRunCard(card.id)).ok) return;
    if (this.applications?.cardId === card.id) this.#closeList();
    if (this.invite?.cardId === card.id) this.#closeInvite();
    await this.#page.reload();
  }

  async toggleInvite(card: RunCard): Promise<void> {
    if (this.invite?.cardId === card.id) return this.#closeInvite();
    const ask = ++this.#inviteAsk;
    const r = await this.#d.api.inviteList(card.id);
    if (ask !== this.#inviteAsk) return;
    if (!r.ok) return this.#page.setMessage(r.error);
    this.#clearCopied();
    this.invite = { cardId: card.id, ...r.value! };
  }

  async copyInvite(): Promise<void> {
    const panel = this.invite;
    if (!panel) return;
    try {
      await this.#d.writeClipboard(panel.text);
    } catch {
      return; // A refused clipboard write changes nothing.
    }
    if (this.invite !== panel) return;
    this.#clearCopied();
    this.inviteCopied = true;
    this.#copyTimer = this.#d.setTimeout(() => {
      this.inviteCopied = false;
      this.#copyTimer = null;
    }, COPIED_MS);
  }

  async toggleApplications(card: RunCard): Promise<void> {
    if (this.applications?.cardId === card.id) return this.#closeList();
    const ask = ++this.#listAsk;
    const r = await this.#d.api.listApplications(card.id);
    if (ask !== this.#listAsk) return;
    if (!r.ok) return this.#page.setMessage(r.error);
    this.applications = { cardId: card.id, list: r.value!.applications };
  }

  async accept(card: RunCard, sub: string): Promise<void> {
    this.#page.setMessage(null);
    const r = await this.#d.api.accept(card.id, sub);
    if (!r.ok) return this.#page.setMessage(r.error);
    await this.#page.reload();
    await this.#refreshList(card.id);
  }

  async decline(card: RunCard, sub: string): Promise<void> {
    if (!(await this.#d.api.decline(card.id, sub)).ok) return;
    await this.#page.reload();
    await this.#refreshList(card.id);
  }

  /** After a page reload: the open application list is asked again when its card is still on the board. */
  async refreshOpenList(): Promise<void> {
    const open = this.applications;
    if (open && this.cards.some((c) => c.id === open.cardId)) await this.#refreshList(open.cardId);
  }

  async #refreshList(cardId: string): Promise<void> {
    if (this.applications?.cardId !== cardId) return;
    const ask = ++this.#listAsk;
    const r = await this.#d.api.listApplications(cardId);
    if (ask === this.#listAsk && r.ok && this.applications?.cardId === cardId) this.applications = { cardId, list: r.value!.applications };
  }

  #closeList(): void {
    this.#listAsk += 1;
    this.applications = null;
  }

  #closeInvite(): void {
    this.#inviteAsk += 1;
    this.invite = null;
    this.#clearCopied();
  }

  #clearCopied(): void {
    if (this.#copyTimer !== null) this.#d.clearTimeout(this.#copyTimer);
    this.#copyTimer = null;
    this.inviteCopied = false;
  }
}
