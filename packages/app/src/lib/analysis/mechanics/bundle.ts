// Shape of the mechanics bundle, its validation and how the worker obtains it.
import embedded from '@quellmir/data/mechanics.json';

export type CategoryId = string;

export interface SeedSpell {
  spellId: number;
  npcId?: number;
  npcName?: string;
  npcIds?: number[];
  dungeon?: string;
  dungeons?: string[];
  isBoss?: boolean;
  interruptible?: boolean;
  dispelType?: CategoryId | null;
}

export interface MechanicsSeed {
  generatedAt?: string;
  source?: string;
  dungeons?: string[];
  counts?: Record<string, number>;
  spells: SeedSpell[];
}

export interface DefensiveInfo {
  name: string;
  class: string;
  spec: string;
  type: 'personal' | 'tank' | 'raid' | 'external' | 'aura' | string;
  cooldownSeconds: number;
  durationSeconds: number | null;
  description: string;
}

export interface SpellOverlay {
  avoidable?: boolean;
  interruptPriority?: 'dangerous' | 'regular';
  dispelPriority?: 'dangerous' | 'regular';
  activeMitigation?: boolean;
  defensive?: DefensiveInfo;
  notes?: string;
}

export interface MechanicsOverlay {
  spells?: Record<string, SpellOverlay>;
}

export interface RemovalCategory {
  id: CategoryId;
  label: string;
  kind: string;
  hostile?: boolean;
  logSignature: string;
  notes?: string;
}

export interface RemoverInfo {
  name?: string;
  class?: string;
  spec?: string;
  scope?: string;
  provides?: CategoryId[];
  notes?: string;
}

export interface DebuffInfo {
  priority: string;
  name?: string;
  caster?: string;
  boss?: boolean;
  removableBy?: CategoryId[];
  notes?: string;
  dungeon?: string;
}

export interface SpellFacts {
  name: string;
  durationSeconds?: number;
  removableBy?: CategoryId[];
  maxStacks?: number;
  provides?: CategoryId[];
}

export interface EnemyInfo {
  name: string;
  count: number;
  encounterID?: number;
  groups?: number[];
}

export interface DungeonEnemies {
  totalCount: number;
  enemies: Record<string, EnemyInfo>;
}

export type EnemyTables = Record<string, DungeonEnemies>;

export interface MechanicCard {
  spellId: number;
  name: string;
  dungeon: string;
  kind: string;
  [key: string]: unknown;
}

export interface MechanicsBundle {
  version: string;
  generatedAt: string;
  seed: MechanicsSeed;
  overlay: MechanicsOverlay;
  categories: RemovalCategory[];
  removers: Record<string, RemoverInfo>;
  debuffs: Record<string, Record<string, DebuffInfo>>;
  facts: Record<string, SpellFacts>;
  enemies: EnemyTables;
  cards: Record<string, MechanicCard>;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/**
 * Why a value cannot serve as a bundle, or null when it can.
 * Checks what the spell table and segmentation read; other keys are not inspected.
 */
export function bundleProblem(value: unknown): string | null {
  if (!isObject(value)) return 'bundle is not an object';
  const seed = value.seed;
  if (!isObject(seed) || !Array.isArray(seed.spells)) return 'bundle has no seed spell list';
  for (const row of seed.spells) {
    if (!isObject(row) || typeof row.spellId !== 'number' || !Number.isFinite(row.spellId)) {
      return 'bundle has a seed row without a numeric spellId';
    }
  }
  if (!isObject(value.overlay)) return 'bundle has no overlay object';
  if (value.overlay.spells !== undefined && !isObject(value.overlay.spells)) return 'overlay spells is not an object';
  if (value.categories !== undefined && !Array.isArray(value.categories)) return 'categories is not a list';
  for (const key of ['removers', 'debuffs', 'facts', 'enemies'] as const) {
    if (value[key] !== undefined && !isObject(value[key])) return `${key} is not an object`;
  }
  return null;
}

export function isMechanicsBundle(value: unknown): value is MechanicsBundle {
  return bundleProblem(value) === null;
}

/** The copy compiled into the app, used whenever the service cannot supply a usable one. */
export const EMBEDDED_MECHANICS = embedded as unknown as MechanicsBundle;

export interface LoadMechanicsOptions {
  /** API base without a trailing slash; the empty text asks the page's own origin. */
  apiBase: string;
  fetch?: typeof fetch;
  signal?: AbortSignal;
}

export type MechanicsSource = 'api' | 'embedded';

export interface LoadedMechanics {
  bundle: MechanicsBundle;
  source: MechanicsSource;
  /** Why the embedded copy was chosen, when it was. */
  reason?: string;
}

/**
 * Fetches `/api/mechanics`; a failed request, a non-success status, unreadable JSON or a
 * bundle of the wrong shape all select the embedded copy. Never rejects.
 */
export async function loadMechanicsBundle(opts: LoadMechanicsOptions): Promise<LoadedMechanics> {
  const doFetch = opts.fetch ?? globalThis.fetch;
  const fallback = (reason: string): LoadedMechanics => ({ bundle: EMBEDDED_MECHANICS, source: 'embedded', reason });
  if (typeof doFetch !== 'function') return fallback('fetch unavailable');
  try {
    const res = await doFetch(`${opts.apiBase.replace(/\/+$/, '')}/api/mechanics`, {
      headers: { Accept: 'application/json' },
      signal: opts.signal,
    });
    if (!res.ok) return fallback(`status ${res.status}`);
    const body: unknown = await res.json();
    const problem = bundleProblem(body);
    if (problem) return fallback(problem);
    return { bundle: body as MechanicsBundle, source: 'api' };
  } catch (err) {
    return fallback(err instanceof Error ? err.message : String(err));
  }
}
