// The mechanic card records the main thread reads from the bundle's `seed` and `cards`.

export type Role = 'tank' | 'healer' | 'dps';
export type AdviceKey = 'generic' | Role;

export interface CardVideo {
  url: string;
  title?: string;
  atSeconds?: number;
}

/** A card as shipped; every field but the key may be missing or of the wrong type in a hand-edited bundle. */
export interface MechanicCard {
  spellId?: number;
  name?: string;
  dungeon?: string;
  kind?: string;
  instance?: string;
  advice?: Partial<Record<AdviceKey, unknown>>;
  tags?: string[];
  confidence?: string;
  source?: string;
  avoidable?: boolean;
  summary?: string;
  notes?: string;
  caster?: string;
  boss?: boolean;
  danger?: string;
  interruptPriority?: string;
  removableCategories?: string[];
  removableBy?: string[];
  videos?: CardVideo[];
}

/** A card with its spell id settled and its caster and boss mark filled from the seed. */
export interface EnrichedCard extends MechanicCard {
  spellId: number;
}

export interface SeedRow {
  spellId: number;
  npcName?: string;
  isBoss?: boolean;
}

export interface CardSource {
  seed?: { spells?: unknown } | null;
  cards?: Record<string, unknown> | null;
}
