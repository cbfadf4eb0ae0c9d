import type {
  CategoryId,
  DebuffInfo,
  DefensiveInfo,
  MechanicsOverlay,
  MechanicsSeed,
  RemovalCategory,
  RemoverInfo,
  SeedSpell,
  SpellFacts,
  SpellOverlay,
} from './bundle';

export type Priority = 'dangerous' | 'regular';

export interface SpellRecord {
  spellId: number;
  npcId?: number;
  npcIds: number[];
  dungeon?: string;
  isBoss: boolean;
  interruptible: boolean;
  dispelType: CategoryId | null;
  avoidable: boolean;
  interruptPriority: Priority | null;
  dispelPriority: Priority | null;
  activeMitigation: boolean;
  defensive?: DefensiveInfo;
  notes?: string;
  debuff?: DebuffInfo;
  removableBy?: CategoryId[];
  name?: string;
  durationSeconds?: number;
  maxStacks?: number;
}

export interface RemoverEntry extends RemoverInfo {
  spellId: number;
  name: string;
  providesSet: Set<CategoryId>;
}

export interface Curation {
  categories?: RemovalCategory[];
  removers?: Record<string, RemoverInfo>;
  debuffs?: Record<string, Record<string, DebuffInfo>>;
}

export interface Extra {
  facts?: Record<string, SpellFacts>;
}

export const DEFAULT_SCHOOLS: ReadonlySet<CategoryId> = new Set(['magic', 'curse', 'disease', 'poison', 'enrage']);

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- narrows bundle parts without losing their declared types
function isObj(v: unknown): v is Record<string, any> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** Map keys are decimal spell ids; anything else is skipped. */
function keyId(key: string): number | null {
  if (!/^-?\d+$/.test(key)) return null;
  const n = Number(key);
  return Number.isSafeInteger(n) ? n : null;
}

function strList(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

function union(first: string[], second: string[]): string[] {
  const out: string[] = [];
  for (const id of [...first, ...second]) if (!out.includes(id)) out.push(id);
  return out;
}

function priorityOf(v: unknown): Priority | null {
  return v === 'dangerous' || v === 'regular' ? v : null;
}

/**
 * A record with every field in place from the start, optional ones undefined: the analytics read these
 * fields for every spell of a log, and records of one shape keep those reads fast whichever spells a log has.
 */
function record(spellId: number, npcIds: number[], isBoss: boolean): SpellRecord {
  return {
    spellId,
    npcId: undefined,
    npcIds,
    dungeon: undefined,
    isBoss,
    interruptible: false,
    dispelType: null,
    avoidable: false,
    interruptPriority: null,
    dispelPriority: null,
    activeMitigation: false,
    defensive: undefined,
    notes: undefined,
    debuff: undefined,
    removableBy: undefined,
    name: undefined,
    durationSeconds: undefined,
    maxStacks: undefined,
  };
}

/** In-memory index of the mechanics bundle that the analytics query. */
export class SpellTable {
  readonly byId = new Map<number, SpellRecord>();
  readonly avoidableIds = new Set<number>();
  readonly defensiveIds = new Set<number>();
  readonly activeMitigationIds = new Set<number>();
  readonly dangerousDebuffIds = new Set<number>();
  readonly categories = new Map<CategoryId, RemovalCategory>();
  readonly removers = new Map<number, RemoverEntry>();
  readonly removersByCategory = new Map<CategoryId, number[]>();

  static readonly DEFAULT_SCHOOLS = DEFAULT_SCHOOLS;

  static empty(): SpellTable {
    return new SpellTable();
  }

  /**
   * Builds the table; throws when the seed has no spell list or the overlay is missing,
   * which the pipeline reports as a failed parse.
   */
  static fromData(seed: MechanicsSeed, overlay: MechanicsOverlay, curation?: Curation | null, extra?: Extra | null): SpellTable {
    if (!isObj(seed) || !Array.isArray(seed.spells)) throw new Error('mechanics bundle has no seed spell list');
    if (!isObj(overlay)) throw new Error('mechanics bundle has no overlay');
    const t = new SpellTable();
    const overlaySpells: Record<string, SpellOverlay> = isObj(overlay.spells) ? (overlay.spells as Record<string, SpellOverlay>) : {};
    const facts: Record<string, SpellFacts> = isObj(extra) && isObj(extra.facts) ? extra.facts : {};
    const cur = isObj(curation) ? curation : {};

    for (const row of seed.spells) {
      if (!isObj(row) || typeof row.spellId !== 'number' || !Number.isFinite(row.spellId)) continue;
      t.#setRecord(row, overlaySpells[String(row.spellId)]);
    }
    for (const key of Object.keys(overlaySpells)) {
      const id = keyId(key);
      if (id === null || t.byId.has(id)) continue;
      t.#setRecord({ spellId: id }, overlaySpells[key]);
    }
    for (const cat of Array.isArray(cur.categories) ? cur.categories : []) {
      if (isObj(cat) && typeof cat.id === 'string') t.categories.set(cat.id, cat);
    }
    const removers = isObj(cur.removers) ? cur.removers : {};
    for (const key of Object.keys(removers)) {
      if (key.startsWith('_')) continue;
      const id = keyId(key);
      const info = removers[key];
      if (id === null || !isObj(info)) continue;
      const f = isObj(facts[key]) ? facts[key] : undefined;
      const provides = union(strList(f?.provides), strList(info.provides));
      const entry: RemoverEntry = {
        ...info,
        spellId: id,
        name: (typeof info.name === 'string' && info.name) || (typeof f?.name === 'string' ? f.name : ''),
        providesSet: new Set(provides),
      };
      t.removers.set(id, entry);
      // Purges and soothes work on enemies: they never take a debuff off a player.
      if (entry.scope === 'offensive') continue;
      for (const cat of provides) {
        const list = t.removersByCategory.get(cat);
        if (list) {
          if (!list.includes(id)) list.push(id);
        } else t.removersByCategory.set(cat, [id]);
      }
    }
    const debuffs = isObj(cur.debuffs) ? cur.debuffs : {};
    for (const dungeon of Object.keys(debuffs)) {
      if (dungeon.startsWith('_')) continue;
      const inner = debuffs[dungeon];
      if (!isObj(inner)) continue;
      for (const key of Object.keys(inner)) {
        const id = keyId(key);
        const d = inner[key];
        if (id === null || !isObj(d)) continue;
        t.#applyDebuff(id, d, dungeon, overlaySpells[key], isObj(facts[key]) ? facts[key] : undefined);
      }
    }
    for (const key of Object.keys(facts)) {
      const id = keyId(key);
      const rec = id === null ? undefined : t.byId.get(id);
      const f = facts[key];
      if (!rec || !isObj(f)) continue;
      if (rec.name === undefined && typeof f.name === 'string') rec.name = f.name;
      if (rec.durationSeconds === undefined && typeof f.durationSeconds === 'number') rec.durationSeconds = f.durationSeconds;
      if (rec.maxStacks === undefined && typeof f.maxStacks === 'number') rec.maxStacks = f.maxStacks;
    }
    return t;
  }

  #setRecord(s: SeedSpell, o: SpellOverlay | undefined): void {
    const ov: SpellOverlay = isObj(o) ? o : {};
    const interruptible = s.interruptible === true;
    const dispelType = typeof s.dispelType === 'string' ? s.dispelType : null;
    const npcIds = Array.isArray(s.npcIds)
      ? s.npcIds.filter((n): n is number => typeof n === 'number')
      : typeof s.npcId === 'number'
        ? [s.npcId]
        : [];
    const rec = record(s.spellId, npcIds, s.isBoss === true);
    rec.interruptible = interruptible;
    rec.dispelType = dispelType;
    rec.avoidable = ov.avoidable === true;
    rec.interruptPriority = priorityOf(ov.interruptPriority) ?? (interruptible ? 'regular' : null);
    rec.dispelPriority = priorityOf(ov.dispelPriority) ?? (dispelType !== null ? 'regular' : null);
    rec.activeMitigation = ov.activeMitigation === true;
    if (typeof s.npcId === 'number') rec.npcId = s.npcId;
    if (typeof s.dungeon === 'string') rec.dungeon = s.dungeon;
    if (isObj(ov.defensive)) rec.defensive = ov.defensive;
    if (typeof ov.notes === 'string') rec.notes = ov.notes;
    this.byId.set(s.spellId, rec);
    if (rec.activeMitigation) this.activeMitigationIds.add(s.spellId);
    if (rec.avoidable) this.avoidableIds.add(s.spellId);
    if (rec.defensive) this.defensiveIds.add(s.spellId);
  }

  #isSchool(cat: CategoryId): boolean {
    const c = this.categories.get(cat);
    if (c) return c.kind === 'school' && c.hostile !== true;
    return DEFAULT_SCHOOLS.has(cat) && cat !== 'enrage';
  }

  #applyDebuff(id: number, d: DebuffInfo, dungeon: string, o: SpellOverlay | undefined, f: SpellFacts | undefined): void {
    let rec = this.byId.get(id);
    if (rec) {
      if (rec.dungeon === undefined) rec.dungeon = dungeon;
    } else {
      rec = record(id, [], d.boss === true);
      rec.dungeon = dungeon;
      this.byId.set(id, rec);
    }
    rec.debuff = d.dungeon === undefined ? { ...d, dungeon } : d;
    rec.removableBy = union(strList(f?.removableBy), strList(d.removableBy));
    this.dangerousDebuffIds.add(id);
    const school = rec.removableBy.find((c) => this.#isSchool(c));
    if (school !== undefined) {
      if (rec.dispelType === null) rec.dispelType = school;
      if (!(isObj(o) && priorityOf(o.dispelPriority)) && d.priority === 'dangerous') rec.dispelPriority = 'dangerous';
    }
  }

  size(): number {
    return this.byId.size;
  }
  get(spellId: number): SpellRecord | undefined {
    return this.byId.get(spellId);
  }
  isAvoidable(spellId: number): boolean {
    return this.byId.get(spellId)?.avoidable ?? false;
  }
  interruptPriority(spellId: number): Priority | null {
    return this.byId.get(spellId)?.interruptPriority ?? null;
  }
  dispelPriority(spellId: number): Priority | null {
    return this.byId.get(spellId)?.dispelPriority ?? null;
  }
  isActiveMitigation(spellId: number): boolean {
    return this.activeMitigationIds.has(spellId);
  }
  defensive(spellId: number): DefensiveInfo | undefined {
    return this.byId.get(spellId)?.defensive;
  }
  isDefensive(spellId: number): boolean {
    return this.defensiveIds.has(spellId);
  }
  defensiveSpellIds(): Set<number> {
    return this.defensiveIds;
  }
  activeMitigationSpellIds(): Set<number> {
    return this.activeMitigationIds;
  }
  avoidableSpellIds(): Set<number> {
    return this.avoidableIds;
  }
  dangerousDebuffSpellIds(): Set<number> {
    return this.dangerousDebuffIds;
  }
  debuff(spellId: number): DebuffInfo | undefined {
    return this.byId.get(spellId)?.debuff;
  }
  isDangerousDebuff(spellId: number): boolean {
    return this.dangerousDebuffIds.has(spellId);
  }
  removalCategory(categoryId: CategoryId): RemovalCategory | undefined {
    return this.categories.get(categoryId);
  }
  removableCategoriesOf(spellId: number): CategoryId[] {
    return this.byId.get(spellId)?.removableBy ?? [];
  }
  remover(spellId: number): RemoverEntry | undefined {
    return this.removers.get(spellId);
  }
  isRemover(spellId: number): boolean {
    return this.removers.has(spellId);
  }
  removerSpellIds(): number[] {
    return [...this.removers.keys()];
  }
  canRemove(removerSpellId: number, debuffSpellId: number): boolean {
    const r = this.removers.get(removerSpellId);
    const cats = this.byId.get(debuffSpellId)?.removableBy;
    if (!r || r.scope === 'offensive' || !cats || cats.length === 0) return false;
    return cats.some((c) => r.providesSet.has(c));
  }
  removersForDebuff(spellId: number): number[] {
    const out: number[] = [];
    for (const cat of this.removableCategoriesOf(spellId)) {
      for (const id of this.removersByCategory.get(cat) ?? []) if (!out.includes(id)) out.push(id);
    }
    return out;
  }
}

/** The table of a whole bundle, as the pipeline builds it. */
export function spellTableFromBundle(bundle: {
  seed: MechanicsSeed;
  overlay: MechanicsOverlay;
  categories?: RemovalCategory[];
  removers?: Record<string, RemoverInfo>;
  debuffs?: Record<string, Record<string, DebuffInfo>>;
  facts?: Record<string, SpellFacts>;
}): SpellTable {
  return SpellTable.fromData(
    bundle.seed,
    bundle.overlay,
    { categories: bundle.categories, removers: bundle.removers, debuffs: bundle.debuffs },
    { facts: bundle.facts },
  );
}
