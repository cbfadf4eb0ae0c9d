// The user's preferences and small per-user records, kept in local storage as one JSON record.

import { newestChangelogId } from '../notifications/changelog';

export const SETTINGS_KEY = 'wow.settings.v1';
export const HISTORY_CAP_DEFAULT = 100;
export const HISTORY_CAP_MIN = 5;
export const HISTORY_CAP_MAX = 2000;
export const CELEBRATED_MAX = 300;

export interface PersonalBest {
  keyLevel: number;
  /** 0 to 3 chests. */
  stars: number;
  /** Completion time in ms; 0 when unknown. */
  timeMs: number;
}

export interface SettingsRecord {
  shareStats: boolean;
  anonymizeShared: boolean;
  verifiedCredit: boolean;
  madeChoice: boolean;
  seenChangelogId: string | null;
  dismissedNotifications: string[];
  panelWidth: number;
  tourSeen: boolean;
  historyCap: number;
  autoOpenWipe: boolean;
  lowResourceMode: boolean;
  compactReplay: boolean;
  replayShowMisc: boolean;
  journalHiddenSpells: number[];
  celebrationSound: boolean;
  celebratedRuns: string[];
  personalBests: Record<string, PersonalBest>;
}

/** Fresh defaults, in the order the record is written. */
export function defaultSettings(): SettingsRecord {
  return {
    shareStats: false,
    anonymizeShared: true,
    verifiedCredit: false,
    madeChoice: false,
    seenChangelogId: null,
    dismissedNotifications: [],
    panelWidth: 540,
    tourSeen: false,
    historyCap: HISTORY_CAP_DEFAULT,
    autoOpenWipe: false,
    lowResourceMode: false,
    compactReplay: false,
    replayShowMisc: false,
    journalHiddenSpells: [],
    celebrationSound: false,
    celebratedRuns: [],
    personalBests: {},
  };
}

/** The part of the Storage interface the store needs. */
export interface SettingsStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface SettingsOptions {
  /** Local storage by default; null runs on defaults for this page only. */
  storage?: SettingsStorage | null;
  /** Id of the newest changelog entry, for `markChangelogSeen` without an argument. */
  newestChangelogId?: () => string | null;
}

/** a is better than b: higher key, then more chests, then (both times known) faster. */
export function isBetterBest(a: PersonalBest, b: PersonalBest): boolean {
  if (a.keyLevel !== b.keyLevel) return a.keyLevel > b.keyLevel;
  if (a.stars !== b.stars) return a.stars > b.stars;
  if (a.timeMs > 0 && b.timeMs > 0) return a.timeMs < b.timeMs;
  return false;
}

function browserStorage(): SettingsStorage | null {
  try {
    // Reading localStorage itself can throw (storage disabled, opaque origin).
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function sanitizeBest(v: unknown): PersonalBest | null {
  if (!isObject(v) || !isFiniteNumber(v.keyLevel) || !isFiniteNumber(v.stars)) return null;
  return { keyLevel: v.keyLevel, stars: v.stars, timeMs: isFiniteNumber(v.timeMs) ? v.timeMs : 0 };
}

function sanitizeBests(v: unknown): Record<string, PersonalBest> {
  const out: Record<string, PersonalBest> = {};
  if (!isObject(v)) return out;
  for (const [key, raw] of Object.entries(v)) {
    const best = sanitizeBest(raw);
    // "__proto__" as a plain key would replace the map's prototype.
    if (best && key !== '__proto__') out[key] = best;
  }
  return out;
}

/**
 * Lays a stored object over the defaults. Members of the wrong type get their defaults, list members keep
 * only items of the right type, and malformed personal bests are dropped; unknown members are returned apart.
 */
export function readSettings(raw: string | null): { record: SettingsRecord; unknown: Record<string, unknown> } {
  const record = defaultSettings();
  const unknown: Record<string, unknown> = {};
  let stored: unknown;
  try {
    stored = raw === null ? null : JSON.parse(raw);
  } catch {
    stored = null;
  }
  if (!isObject(stored)) return { record, unknown };
  const target = record as unknown as Record<string, unknown>;
  for (const [key, value] of Object.entries(stored)) {
    if (!Object.hasOwn(record, key)) {
      if (key !== '__proto__') unknown[key] = value;
      continue;
    }
    const dflt = target[key];
    if (key === 'seenChangelogId') {
      if (value === null || typeof value === 'string') target[key] = value;
    } else if (typeof dflt === 'boolean') {
      if (typeof value === 'boolean') target[key] = value;
    } else if (typeof dflt === 'number') {
      if (isFiniteNumber(value)) target[key] = value;
    }
  }
  if (Array.isArray(stored.dismissedNotifications)) {
    record.dismissedNotifications = stored.dismissedNotifications.filter((x): x is string => typeof x === 'string');
  }
  if (Array.isArray(stored.journalHiddenSpells)) {
    record.journalHiddenSpells = stored.journalHiddenSpells.filter(isFiniteNumber);
  }
  if (Array.isArray(stored.celebratedRuns)) {
    record.celebratedRuns = stored.celebratedRuns.filter((x): x is string => typeof x === 'string').slice(-CELEBRATED_MAX);
  }
  record.personalBests = sanitizeBests(stored.personalBests);
  return { record, unknown };
}

export class SettingsStore {
  shareStats = $state(false);
  anonymizeShared = $state(true);
  verifiedCredit = $state(false);
  madeChoice = $state(false);
  seenChangelogId = $state<string | null>(null);
  // Lists and the map are replaced whole on every change, never mutated in place.
  dismissedNotifications = $state.raw<readonly string[]>([]);
  panelWidth = $state(540);
  tourSeen = $state(false);
  historyCap = $state(HISTORY_CAP_DEFAULT);
  autoOpenWipe = $state(false);
  lowResourceMode = $state(false);
  compactReplay = $state(false);
  replayShowMisc = $state(false);
  journalHiddenSpells = $state.raw<readonly number[]>([]);
  celebrationSound = $state(false);
  celebratedRuns = $state.raw<readonly string[]>([]);
  personalBests = $state.raw<Readonly<Record<string, PersonalBest>>>({});

  #storage: SettingsStorage | null;
  #newestChangelogId: () => string | null;
  /** Members from a newer record: kept while the page runs, never written back. */
  #unknown: Record<string, unknown>;

  constructor(options: SettingsOptions = {}) {
    this.#storage = options.storage === undefined ? browserStorage() : options.storage;
    this.#newestChangelogId = options.newestChangelogId ?? (() => null);
    let raw: string | null = null;
    try {
      raw = this.#storage?.getItem(SETTINGS_KEY) ?? null;
    } catch {
      raw = null;
    }
    const { record, unknown } = readSettings(raw);
    this.#unknown = unknown;
    Object.assign(this, record);
  }

  /** Members the stored record carried that this version does not know. */
  get unknownMembers(): Readonly<Record<string, unknown>> {
    return this.#unknown;
  }

  /** The whole record, in its written order, as plain data. */
  snapshot(): SettingsRecord {
    return $state.snapshot({
      shareStats: this.shareStats,
      anonymizeShared: this.anonymizeShared,
      verifiedCredit: this.verifiedCredit,
      madeChoice: this.madeChoice,
      seenChangelogId: this.seenChangelogId,
      dismissedNotifications: this.dismissedNotifications,
      panelWidth: this.panelWidth,
      tourSeen: this.tourSeen,
      historyCap: this.historyCap,
      autoOpenWipe: this.autoOpenWipe,
      lowResourceMode: this.lowResourceMode,
      compactReplay: this.compactReplay,
      replayShowMisc: this.replayShowMisc,
      journalHiddenSpells: this.journalHiddenSpells,
      celebrationSound: this.celebrationSound,
      celebratedRuns: this.celebratedRuns,
      personalBests: this.personalBests,
    }) as SettingsRecord;
  }

  persist(): void {
    try {
      this.#storage?.setItem(SETTINGS_KEY, JSON.stringify(this.snapshot()));
    } catch {
      // Full or blocked storage: the change still holds for this page.
    }
  }

  markChangelogSeen(newestId: string | null = this.#newestChangelogId()): void {
    if (this.seenChangelogId === newestId) return;
    this.seenChangelogId = newestId;
    this.persist();
  }

  dismissNotification(id: string): void {
    if (this.dismissedNotifications.includes(id)) return;
    this.dismissedNotifications = [...this.dismissedNotifications, id];
    this.persist();
  }

  setShareStats(on: boolean): void {
    this.shareStats = on;
    this.persist();
    this.markChoiceMade();
  }

  setAnonymize(on: boolean): void {
    this.anonymizeShared = on;
    this.persist();
  }

  setVerifiedCredit(on: boolean): void {
    this.verifiedCredit = on;
    this.persist();
    this.markChoiceMade();
  }

  /** A width that is not a finite number is ignored. */
  setPanelWidth(px: number): void {
    if (!isFiniteNumber(px)) return;
    this.panelWidth = px;
    this.persist();
  }

  setCompactReplay(on: boolean): void {
    this.compactReplay = on;
    this.persist();
  }

  setReplayShowMisc(on: boolean): void {
    this.replayShowMisc = on;
    this.persist();
  }

  setCelebrationSound(on: boolean): void {
    this.celebrationSound = on;
    this.persist();
  }

  setAutoOpenWipe(on: boolean): void {
    this.autoOpenWipe = on;
    this.persist();
  }

  setLowResourceMode(on: boolean): void {
    this.lowResourceMode = on;
    this.persist();
  }

  setJournalHiddenSpells(ids: readonly number[]): void {
    this.journalHiddenSpells = Array.isArray(ids) ? ids.filter(isFiniteNumber) : [];
    this.persist();
  }

  setHistoryCap(n: number): void {
    const rounded = typeof n === 'number' ? Math.round(n) : NaN;
    this.historyCap = Number.isFinite(rounded)
      ? Math.min(HISTORY_CAP_MAX, Math.max(HISTORY_CAP_MIN, rounded))
      : HISTORY_CAP_DEFAULT;
    this.persist();
  }

  markChoiceMade(): void {
    if (this.madeChoice) return;
    this.madeChoice = true;
    this.persist();
  }

  markTourSeen(): void {
    if (this.tourSeen) return;
    this.tourSeen = true;
    this.persist();
  }

  resetTour(): void {
    this.tourSeen = false;
    this.persist();
  }

  hasCelebrated(runHash: string): boolean {
    return this.celebratedRuns.includes(runHash);
  }

  markCelebrated(runHash: string): void {
    if (this.celebratedRuns.includes(runHash)) return;
    const next = [...this.celebratedRuns, runHash];
    this.celebratedRuns = next.length > CELEBRATED_MAX ? next.slice(-CELEBRATED_MAX) : next;
    this.persist();
  }

  resetCelebrations(): void {
    this.celebratedRuns = [];
    this.persist();
  }

  /** Stores the best when the key has none yet or it beats the stored one; answers whether it was stored. */
  recordPersonalBest(key: string, best: PersonalBest): boolean {
    const candidate = sanitizeBest(best);
    if (!candidate || key === '__proto__') return false;
    const current = Object.hasOwn(this.personalBests, key) ? this.personalBests[key] : undefined;
    if (current && !isBetterBest(candidate, current)) return false;
    this.personalBests = { ...this.personalBests, [key]: candidate };
    this.persist();
    return true;
  }

  resetPersonalBests(): void {
    this.personalBests = {};
    this.persist();
  }
}

/** The page's one settings store, made when the front end loads. */
export const settings = new SettingsStore({ newestChangelogId });
