// The Group Finder page's state: its four-request reload, the pools, the inbox, the characters with their
// panel and forms, the refresh cool-down and the message. The run board reads the same object.
import type { Changed } from './account-link.svelte';
import type { GroupFinderApi } from './api';
import {
  KEY_MAX,
  KEY_MIN,
  characterRole,
  createRunPayload,
  defaultCharacter,
  lookingDungeons,
  moveKeyMax,
  moveKeyMin,
  roleToApplyWith,
  userGroup,
  type HostForm,
} from './board';
import type { BoardApi } from './run-board.svelte';
import { soonestExpiry, type ApplicationStatus, type Character, type LookingCard, type Match, type RunCard } from './records';
import { poolCounts, syncAgeText, type PoolCounts, type Wanted } from './rules';
import type { GroupActivity, LiveStatus } from './stores.svelte';
import { DUNGEONS, RUN_TYPES } from './vocabulary';

export const PAGE_TEXTS = {
  noCardCharacter: 'pick a character for this card',
  noHostCharacter: "pick the character you're bringing",
  noDungeonOrKey: 'pick a dungeon and key level',
} as const;

export const COOL_DOWN_S = 20;
export const MESSAGE_MS = 5_000;
export const BOARD_SETTLE_MS = 350;
export const SEARCH_ABOVE = 6;
export const DEFAULT_RUN_TYPE = 'timed-completion';

export type PanelMode = 'choose' | 'find' | 'host';

export interface PageTimers {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export type PageApi = Pick<
  GroupFinderApi,
  | 'listCharacters'
  | 'listLookingCards'
  | 'listRunCards'
  | 'cleanRunCount'
  | 'postLookingCard'
  | 'extendLookingCard'
  | 'removeLookingCard'
  | 'createRunCard'
  | 'apply'
> &
  BoardApi;

export interface PageDeps {
  api: PageApi;
  timers: PageTimers;
  chime(): void;
  activity: GroupActivity;
  live: LiveStatus;
  /** Read on every reload: nothing loads while signed out. */
  signedIn(): boolean;
  /** The account link's return, consumed with the reload as its "changed". */
  consumeReturnIfAny?(changed: Changed): Promise<void>;
}

export interface FindForm {
  runType: string;
  roles: string[];
  keyMin: number;
  keyMax: number;
  dungeons: ReadonlySet<string>;
}

export type InboxState = 'applied' | 'member' | 'in-group' | 'apply';

export interface PoolCard {
  runType: string;
  /** The user's characters with a Looking Card of this type. */
  own: number;
  counts: PoolCounts;
}

/** Applies to a card with a character; the run board hands its own (agreement dialog and all). */
export type Applier = (card: RunCard, characterId: string | null) => Promise<void>;

const freshFind = (role: string): FindForm => ({
  runType: DEFAULT_RUN_TYPE,
  roles: [role],
  keyMin: KEY_MIN,
  keyMax: KEY_MAX,
  dungeons: new Set(DUNGEONS),
});

const freshHost = (): HostForm => ({
  runType: DEFAULT_RUN_TYPE,
  dungeon: null,
  keyText: '',
  coachSeat: false,
  ilvlOn: false,
  ilvlText: '',
  cleanOn: false,
  cleanText: '',
});

export class GroupFinderPageState {
  characters = $state.raw<Character[]>([]);
  /** The user's own Looking Cards. */
  myCards = $state.raw<LookingCard[]>([]);
  pool = $state.raw<LookingCard[]>([]);
  runCards = $state.raw<RunCard[]>([]);
  mySub = $state('');
  myApplications = $state.raw<Record<string, ApplicationStatus>>({});
  pendingByCard = $state.raw<Record<string, number>>({});
  inbox = $state.raw<Match[]>([]);
  cleanRuns = $state(0);
  loading = $state(false);
  message = $state<string | null>(null);
  /** Set by the first manual refresh; with the live flag it decides whether the board shows. */
  boardLoaded = $state(false);
  coolDown = $state(0);

  selectedId = $state<string | null>(null);
  mode = $state<PanelMode>('choose');
  /** The character a new Looking Card is posted for; kept among the characters by the reload. */
  cardCharacterId = $state<string | null>(null);
  hostCharacterId = $state<string | null>(null);
  managerOpen = $state(false);
  search = $state('');
  find = $state.raw<FindForm>(freshFind('dps'));
  host = $state.raw<HostForm>(freshHost());

  readonly api: PageApi;
  readonly #d: PageDeps;
  #inboxIds: Set<string> | null = null;
  #messageTimer: unknown = null;
  #tickTimer: unknown = null;
  #settleTimer: unknown = null;
  #seenRev: number;
  #applier: Applier | null = null;
  #afterBoardReload: (() => Promise<void> | void) | null = null;
  #disposed = false;

  constructor(deps: PageDeps) {
    this.#d = deps;
    this.api = deps.api;
    this.#seenRev = deps.live.boardRev;
  }

  // ---- loading ----

  /** Loads everything at once; runs on open, after each change, on refresh and after the board settles. */
  readonly reload = async (): Promise<void> => {
    if (!this.#d.signedIn() || this.#disposed) return;
    this.loading = true;
    this.setMessage(null);
    const api = this.#d.api;
    try {
      const [chars, looking, runs, clean] = await Promise.all([
        api.listCharacters(),
        api.listLookingCards(),
        api.listRunCards(),
        api.cleanRunCount(),
      ]);
      if (this.#disposed) return;
      if (clean.ok && clean.value) this.cleanRuns = clean.value.count;
      if (chars.ok && chars.value) {
        this.characters = chars.value.characters;
        if (!this.characters.some((c) => c.id === this.cardCharacterId)) this.cardCharacterId = this.characters[0]?.id ?? null;
      }
      if (looking.ok && looking.value) {
        this.myCards = looking.value.mine;
        this.pool = looking.value.pool;
        this.mySub = looking.value.mySub;
      }
      if (runs.ok && runs.value) {
        const v = runs.value;
        this.runCards = v.runCards;
        this.mySub = v.mySub;
        this.myApplications = v.myApplications;
        this.pendingByCard = v.pendingByCard;
        this.inbox = v.inbox;
        const ids = new Set(v.inbox.map((m) => m.card.id));
        const before = this.#inboxIds;
        this.#inboxIds = ids;
        if (before && [...ids].some((id) => !before.has(id))) this.#d.chime();
      } else if (!runs.ok) {
        this.setMessage(runs.error);
      }
      this.#updateActivity();
    } finally {
      this.loading = false;
    }
  };

  /** As the page opens signed in (and again whenever the session signs in). */
  async open(): Promise<void> {
    if (!this.#d.signedIn()) return;
    await Promise.all([this.reload(), this.#d.consumeReturnIfAny?.(this.reload)]);
  }

  #updateActivity(): void {
    const a = this.#d.activity;
    a.setActiveCards(this.myCards.length);
    a.setSoonestCardExpiry(soonestExpiry(this.myCards));
    a.setOwnsOpenRun(this.runCards.some((c) => c.ownerSub === this.mySub && c.status === 'open'));
  }

  get refreshLabel(): string {
    if (this.loading) return '…';
    return this.coolDown > 0 ? `↻ ${this.coolDown}s` : '↻ Refresh';
  }

  get refreshTitle(): string {
    return this.coolDown > 0 ? `Refresh available in ${this.coolDown}s` : 'Load the current board (briefly disabled after each press)';
  }

  get refreshDisabled(): boolean {
    return this.loading || this.coolDown > 0;
  }

  /** The refresh button: sets the board-loaded flag, reloads, then cools down for 20 s. */
  async refresh(): Promise<void> {
    if (this.refreshDisabled) return;
    this.boardLoaded = true;
    await this.reload();
    await this.#afterBoardReload?.();
    this.#startCoolDown();
  }

  #startCoolDown(): void {
    if (this.#disposed) return;
    this.coolDown = COOL_DOWN_S;
    const tick = () => {
      this.coolDown = Math.max(0, this.coolDown - 1);
      this.#tickTimer = this.coolDown > 0 ? this.#d.timers.setTimeout(tick, 1_000) : null;
    };
    this.#clear('tick');
    this.#tickTimer = this.#d.timers.setTimeout(tick, 1_000);
  }

  /** Called with the live store's `boardRev` as it changes: reloads once it has been still for 350 ms. */
  boardRevChanged(rev: number): void {
    if (rev === this.#seenRev || this.#disposed) return;
    this.#seenRev = rev;
    this.#clear('settle');
    this.#settleTimer = this.#d.timers.setTimeout(() => {
      this.#settleTimer = null;
      void this.reload().then(() => this.#afterBoardReload?.());
    }, BOARD_SETTLE_MS);
  }

  /** The run board's hooks: its apply (for the inbox) and the refresh of its open application list. */
  connectBoard(hooks: { apply?: Applier; afterReload?: () => Promise<void> | void }): void {
    this.#applier = hooks.apply ?? null;
    this.#afterBoardReload = hooks.afterReload ?? null;
  }

  setMessage(text: string | null): void {
    this.message = text;
    this.#clear('message');
    if (text !== null && !this.#disposed) {
      this.#messageTimer = this.#d.timers.setTimeout(() => {
        this.#messageTimer = null;
        this.message = null;
      }, MESSAGE_MS);
    }
  }

  #clear(which: 'message' | 'tick' | 'settle'): void {
    const t = this.#d.timers;
    if (which === 'message' && this.#messageTimer !== null) t.clearTimeout(this.#messageTimer);
    if (which === 'tick' && this.#tickTimer !== null) t.clearTimeout(this.#tickTimer);
    if (which === 'settle' && this.#settleTimer !== null) t.clearTimeout(this.#settleTimer);
    if (which === 'message') this.#messageTimer = null;
    if (which === 'tick') this.#tickTimer = null;
    if (which === 'settle') this.#settleTimer = null;
  }

  dispose(): void {
    this.#disposed = true;
    this.#clear('message');
    this.#clear('tick');
    this.#clear('settle');
  }

  // ---- pools and inbox ----

  /** One card per run type; the counts include the user's own cards. */
  get poolCards(): PoolCard[] {
    return RUN_TYPES.map((runType) => ({
      runType,
      own: new Set(this.myCards.filter((c) => c.runType === runType).map((c) => c.characterId)).size,
      counts: poolCounts(this.pool, { runType }),
    }));
  }

  // Held, not found again for each inbox row: each look is a scan of every run card and its roster.
  readonly #group = $derived(userGroup(this.runCards, this.mySub));

  get group(): RunCard | null {
    return this.#group;
  }

  inboxState(card: RunCard): InboxState {
    const mine = this.myApplications[card.id];
    if (mine === 'pending') return 'applied';
    if (mine === 'accepted') return 'member';
    const group = this.group;
    if (group && group.id !== card.id) return 'in-group';
    return 'apply';
  }

  /** "Apply" in the inbox: with the board's default character, through the board when it is there. */
  async applyFromInbox(card: RunCard): Promise<void> {
    const characterId = defaultCharacter(card, this.characters, this.myCards);
    if (this.#applier) return this.#applier(card, characterId);
    this.setMessage(null);
    const character = this.characters.find((c) => c.id === characterId);
    if (!character) {
      this.setMessage('add a character first');
      return;
    }
    const r = await this.#d.api.apply(card.id, roleToApplyWith(card, character), character.id);
    if (r.ok) await this.reload();
    else this.setMessage(r.error);
  }

  // ---- characters ----

  get showSearch(): boolean {
    return this.characters.length > SEARCH_ABOVE;
  }

  get listedCharacters(): Character[] {
    const q = this.search.trim().toLowerCase();
    if (!this.showSearch || q === '') return this.characters;
    return this.characters.filter((c) => `${c.name} ${c.realm} ${c.class} ${c.spec}`.toLowerCase().includes(q));
  }

  /** "Last refreshed …" from the most recently synced character; null when none has been. */
  lastRefreshed(now = this.#d.timers.now()): string | null {
    let latest: Character | null = null;
    for (const c of this.characters) {
      if (c.lastSyncedAt !== undefined && (latest === null || c.lastSyncedAt > latest.lastSyncedAt!)) latest = c;
    }
    return latest ? syncAgeText(latest, now) : null;
  }

  cardsOf(characterId: string): LookingCard[] {
    return this.myCards.filter((c) => c.characterId === characterId);
  }

  get panelCharacter(): Character | null {
    return this.characters.find((c) => c.id === this.selectedId) ?? null;
  }

  toggleManager(): void {
    this.managerOpen = !this.managerOpen;
  }

  select(id: string): void {
    if (this.selectedId === id) {
      this.closePanel();
      return;
    }
    const c = this.characters.find((x) => x.id === id);
    if (!c) return;
    this.selectedId = id;
    this.cardCharacterId = id;
    this.managerOpen = false;
    this.mode = 'choose';
    this.find = freshFind(characterRole(c) ?? 'dps');
  }

  closePanel(): void {
    this.selectedId = null;
    this.mode = 'choose';
  }

  chooseFind(): void {
    this.setMessage(null);
    this.mode = 'find';
  }

  chooseHost(): void {
    this.setMessage(null);
    this.hostCharacterId = this.selectedId;
    this.host = freshHost();
    this.mode = 'host';
  }

  back(): void {
    this.mode = 'choose';
  }

  async extendCard(id: string): Promise<void> {
    const r = await this.#d.api.extendLookingCard(id);
    if (r.ok) await this.reload();
  }

  async removeCard(id: string): Promise<void> {
    const r = await this.#d.api.removeLookingCard(id);
    if (r.ok) await this.reload();
  }

  // ---- find form ----

  setFind(patch: Partial<Pick<FindForm, 'runType'>>): void {
    this.find = { ...this.find, ...patch };
  }

  setKeyMin(value: number): void {
    this.find = { ...this.find, keyMin: moveKeyMin(value, this.find.keyMax) };
  }

  setKeyMax(value: number): void {
    this.find = { ...this.find, keyMax: moveKeyMax(value, this.find.keyMin) };
  }

  /** The filled band of the key rail, as fractions 0 … 1. */
  get keyBand(): { from: number; to: number } {
    const span = KEY_MAX - KEY_MIN;
    return { from: (this.find.keyMin - KEY_MIN) / span, to: (this.find.keyMax - KEY_MIN) / span };
  }

  toggleDungeon(name: string): void {
    const next = new Set(this.find.dungeons);
    if (next.has(name)) next.delete(name);
    else next.add(name);
    this.find = { ...this.find, dungeons: next };
  }

  setAllDungeons(on: boolean): void {
    this.find = { ...this.find, dungeons: new Set(on ? DUNGEONS : []) };
  }

  get dungeonCountText(): string {
    const n = this.find.dungeons.size;
    return n === DUNGEONS.length ? 'Any dungeon' : `${n}/${DUNGEONS.length}`;
  }

  get canStartLooking(): boolean {
    return this.find.roles.length > 0 && this.find.dungeons.size > 0;
  }

  async startLooking(): Promise<void> {
    this.setMessage(null);
    if (!this.cardCharacterId) {
      this.setMessage(PAGE_TEXTS.noCardCharacter);
      return;
    }
    const f = this.find;
    const dungeons = lookingDungeons(f.dungeons);
    const r = await this.#d.api.postLookingCard({
      characterId: this.cardCharacterId,
      runType: f.runType,
      roles: [...f.roles],
      keyMin: f.keyMin,
      keyMax: f.keyMax,
      ...(dungeons ? { dungeons } : {}),
    });
    if (r.ok) await this.reload();
    else this.setMessage(r.error);
  }

  // ---- host form ----

  setHost(patch: Partial<HostForm>): void {
    this.host = { ...this.host, ...patch };
  }

  get canCreateRun(): boolean {
    return this.host.dungeon !== null && this.host.keyText.trim() !== '';
  }

  /** The pool that would fit the run as typed, without the user's own cards. */
  get hostCounts(): PoolCounts {
    const h = this.host;
    const wanted: Wanted = { runType: h.runType };
    const level = Number(h.keyText.trim());
    if (h.keyText.trim() !== '' && Number.isFinite(level)) wanted.keyLevel = level;
    if (h.dungeon !== null) wanted.dungeon = h.dungeon;
    return poolCounts(this.pool, wanted, this.mySub === '' ? undefined : this.mySub);
  }

  async createRun(): Promise<void> {
    this.setMessage(null);
    const character = this.characters.find((c) => c.id === this.hostCharacterId);
    if (!character) {
      this.setMessage(PAGE_TEXTS.noHostCharacter);
      return;
    }
    const payload = createRunPayload(this.host, character);
    if (!payload) {
      this.setMessage(PAGE_TEXTS.noDungeonOrKey);
      return;
    }
    const r = await this.#d.api.createRunCard(payload);
    if (!r.ok) {
      this.setMessage(r.error);
      return;
    }
    this.mode = 'choose';
    this.host = freshHost();
    await this.reload();
  }
}
