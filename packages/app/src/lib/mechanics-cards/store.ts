// The card store and the archetype tips, built once from the bundle's seed and cards.
import type { AdviceKey, CardSource, CardVideo, EnrichedCard, MechanicCard, Role, SeedRow } from './types';

export type Archetype = 'frontal' | 'ground' | 'beam' | 'nova' | 'charge' | 'projectile' | 'soak' | 'generic';

export const ARCHETYPES: Record<Archetype, { label: string; tip: string }> = {
  frontal: {
    label: 'Frontal',
    tip: 'Fires in a cone along the caster’s facing — move to its side or behind it before the cast lands. Tanks: point it away from the group.',
  },
  ground: {
    label: 'Ground pool',
    tip: 'Don’t stand in the pool/zone, and don’t drop it on the group — reposition to clean ground.',
  },
  beam: { label: 'Beam / line', tip: 'Fires in a straight line (or sweeps) — sidestep out of its path.' },
  nova: { label: 'Nova', tip: 'Hits everyone near the caster — run out of range before it goes off.' },
  charge: {
    label: 'Charge',
    tip: 'Travels in a line toward a target — sidestep the path and don’t stand between the caster and its target.',
  },
  projectile: { label: 'Targeted', tip: 'Lands on targeted players — spread out and move off the marked area before impact.' },
  soak: {
    label: 'Soak',
    tip: 'Meant to be SHARED — group up (or send the assigned soakers) so the hit is split, with a defensive if it’s heavy.',
  },
  generic: {
    label: 'Avoidable',
    tip: 'Telegraphed, avoidable damage — sidestep it, or pre-plan a personal defensive if you can’t move. Repeated hits here are a common run-ender.',
  },
};

// Tried in order; the first match decides.
const NAME_PATTERNS: ReadonlyArray<[RegExp, Archetype]> = [
  [/frontal|\bcone\b|breath|exhale|\bgaze\b/i, 'frontal'],
  [/\bbeam\b|\bray\b|lance|laser|lens flare|\bline\b|sweep/i, 'beam'],
  [/\bnova\b|shock ?wave|detonation|\bpulse\b/i, 'nova'],
  [/charge|trample|barrel|\brush\b|\bleap\b/i, 'charge'],
  [/\brain\b|barrage|volley|meteor|bombard|chakram|\bhail\b|shrapnel/i, 'projectile'],
  [/\bpool\b|puddle|patch|sludge|\btar\b|caustic|quills|residue/i, 'ground'],
  [/\bsoak\b|\bshare\b/i, 'soak'],
];

export function archetypeOf(name: string | null | undefined): Archetype {
  if (!name) return 'generic';
  for (const [re, archetype] of NAME_PATTERNS) if (re.test(name)) return archetype;
  return 'generic';
}

export const ROLE_ORDER: readonly Role[] = ['tank', 'healer', 'dps'];
const ADVICE_KEYS: readonly AdviceKey[] = ['generic', ...ROLE_ORDER];

export interface MechanicTip {
  archetype: Archetype;
  label: string;
  tip: string;
  curated: boolean;
  roles: Array<{ role: Role; text: string }>;
}

/**
 * Which tips of a list of mechanics show their text: a curated tip always (it belongs to its spell), general
 * guidance only where its text first comes up, so mechanics of one kind read their shared advice once.
 */
export function tipTextShown(tips: readonly (Pick<MechanicTip, 'tip' | 'curated'> | undefined)[]): boolean[] {
  const seen = new Set<string>();
  return tips.map((t) => {
    if (!t?.tip) return false;
    if (t.curated) return true;
    if (seen.has(t.tip)) return false;
    seen.add(t.tip);
    return true;
  });
}

export interface CardStore {
  cardFor(spellId: number | string | null | undefined): EnrichedCard | undefined;
  all(): EnrichedCard[];
  adviceFor(spellId: number | string | null | undefined): Partial<Record<AdviceKey, string>> | undefined;
  tip(spellId: number | string | null | undefined, name: string | null | undefined, lens?: string | null): MechanicTip;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const flag = (v: unknown): boolean | undefined => (typeof v === 'boolean' ? v : undefined);
const texts = (v: unknown): string[] | undefined => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : undefined);

function videosOf(v: unknown): CardVideo[] | undefined {
  if (!Array.isArray(v)) return undefined;
  const out: CardVideo[] = [];
  for (const item of v) {
    if (!isObject(item) || typeof item.url !== 'string') continue;
    const video: CardVideo = { url: item.url };
    if (typeof item.title === 'string') video.title = item.title;
    if (typeof item.atSeconds === 'number' && Number.isFinite(item.atSeconds)) video.atSeconds = item.atSeconds;
    out.push(video);
  }
  return out;
}

/** Keeps only fields of the expected type, so a hand-edited bundle cannot break a view. */
function cleanCard(raw: Record<string, unknown>): MechanicCard {
  const card: MechanicCard = {};
  const set = <K extends keyof MechanicCard>(key: K, value: MechanicCard[K] | undefined) => {
    if (value !== undefined) card[key] = value;
  };
  if (typeof raw.spellId === 'number' && Number.isFinite(raw.spellId)) card.spellId = raw.spellId;
  for (const key of ['name', 'dungeon', 'kind', 'instance', 'confidence', 'source', 'summary', 'notes', 'caster', 'danger', 'interruptPriority'] as const)
    set(key, text(raw[key]));
  set('avoidable', flag(raw.avoidable));
  set('boss', flag(raw.boss));
  set('tags', texts(raw.tags));
  set('removableCategories', texts(raw.removableCategories));
  set('removableBy', texts(raw.removableBy));
  set('videos', videosOf(raw.videos));
  if (isObject(raw.advice)) card.advice = { ...raw.advice };
  return card;
}

function seedRows(seed: CardSource['seed']): Map<number, SeedRow> {
  const rows = new Map<number, SeedRow>();
  const spells = seed?.spells;
  if (!Array.isArray(spells)) return rows;
  for (const row of spells) {
    if (!isObject(row) || typeof row.spellId !== 'number') continue;
    rows.set(row.spellId, { spellId: row.spellId, npcName: text(row.npcName), isBoss: flag(row.isBoss) });
  }
  return rows;
}

function adviceOf(card: MechanicCard): Partial<Record<AdviceKey, string>> | undefined {
  if (!card.advice) return undefined;
  const out: Partial<Record<AdviceKey, string>> = {};
  for (const key of ADVICE_KEYS) {
    const value = card.advice[key];
    if (typeof value === 'string' && value.trim()) out[key] = value.trim();
  }
  return Object.keys(out).length ? out : undefined;
}

function lensRoles(lens: string | null | undefined): readonly Role[] {
  if (lens === 'all') return ROLE_ORDER;
  return ROLE_ORDER.includes(lens as Role) ? [lens as Role] : [];
}

export function buildCardStore(source: CardSource): CardStore {
  const rows = seedRows(source.seed);
  const byKey = new Map<string, EnrichedCard>();
  const advice = new Map<string, Partial<Record<AdviceKey, string>>>();
  const cards = isObject(source.cards) ? source.cards : {};
  for (const [key, raw] of Object.entries(cards)) {
    if (!isObject(raw)) continue;
    const card = cleanCard(raw);
    const spellId = card.spellId ?? Number(key);
    if (!Number.isFinite(spellId)) continue;
    const enriched: EnrichedCard = { ...card, spellId };
    const row = rows.get(spellId);
    if (row) {
      const caster = card.caster ?? row.npcName;
      const boss = card.boss ?? row.isBoss;
      if (caster !== undefined) enriched.caster = caster;
      if (boss !== undefined) enriched.boss = boss;
    }
    byKey.set(key, enriched);
    const a = adviceOf(card);
    if (a) advice.set(key, a);
  }
  const all = [...byKey.values()].sort((a, b) => a.spellId - b.spellId);
  const keyOf = (id: number | string | null | undefined) => (id === null || id === undefined ? '' : String(id));

  return {
    cardFor: (id) => byKey.get(keyOf(id)),
    all: () => all,
    adviceFor: (id) => advice.get(keyOf(id)),
    tip(id, name, lens) {
      const archetype = archetypeOf(name);
      const a = advice.get(keyOf(id));
      const roles = a ? lensRoles(lens).flatMap((role) => (a[role] ? [{ role, text: a[role]! }] : [])) : [];
      return {
        archetype,
        label: ARCHETYPES[archetype].label,
        tip: a?.generic ?? ARCHETYPES[archetype].tip,
        curated: a?.generic !== undefined,
        roles,
      };
    },
  };
}

const VIDEO_SITE = /youtu\.?be/;
const WEB_URL = /^https?:\/\//i;

/** The address a video link opens, or null when it is not a web address (never a script URL). */
export function videoHref(video: CardVideo): string | null {
  const url = video.url.trim();
  if (!WEB_URL.test(url)) return null;
  const at = video.atSeconds;
  if (at === undefined || !(at > 0) || !VIDEO_SITE.test(url)) return url;
  return `${url}${url.includes('?') ? '&' : '?'}t=${Math.floor(at)}`;
}

/** "@m:ss" for a video's start, or "" without one. */
export function videoStartLabel(video: CardVideo): string {
  const at = video.atSeconds;
  if (at === undefined || !(at >= 0)) return '';
  const whole = Math.floor(at);
  return `@${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

const OWN_SOURCES = new Set(['guide_or_curated', 'inferred_from_interrupt_list', 'method+wowhead']);

/** Who the provenance line names, or null when the card has no source label. */
export function provenanceOf(card: MechanicCard): string | null {
  const label = card.source?.trim();
  if (!label) return null;
  return OWN_SOURCES.has(label) ? 'Quellmir' : label;
}
