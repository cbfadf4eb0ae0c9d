import {
  DAMAGE_EVENTS,
  HEAL_EVENTS,
  SideKind,
  decodeUnitFlags,
  parseIntArrayText,
  raidMarkerNames,
  schoolNames,
  type DecodedUnitFlags,
} from './decode';
import {
  ABSENT_SPELL_ID,
  OTHER_NAME,
  columnLayout,
  recordValue,
  sideInt,
  sideNameId,
  viewColumns,
  type ColumnLayout,
  type CoreExports,
  type ParsedColumns,
} from '../../parser';

export type SideValue = number | boolean | string | number[] | null;

export interface DecodedUnit {
  guid: string;
  name: string;
  flags: number | null;
  flagsDecoded: DecodedUnitFlags | null;
  raidFlags: number | null;
  raidMarkers: string[];
}

export interface DecodedEvent {
  index: number;
  tsMs: number;
  eventType: string;
  recordKind: number;
  format: number;
  source: DecodedUnit;
  target: DecodedUnit;
  spell: { id: number | null; name: string; school: number | null; schools: string[] };
  amount: number;
  details: Record<string, SideValue>;
}

export interface AdvancedSnapshot {
  unitId: number;
  currentHp: number;
  maxHp: number;
}

export interface PowerSnapshot {
  unitId: number;
  powerType: number;
  currentPower: number;
  maxPower: number;
}

type Views = ParsedColumns;

// The layout is taken once: the views can be laid again after the memory grew, never over another parse.
function layViews(buf: ArrayBuffer, l: ColumnLayout): Views {
  return viewColumns(buf, l);
}

// Lines whose advanced block describes their source or their target, and so name that unit's owner in
// `ownerGuid`: a swing's attacker line and a cast describe the source, a swing's landed line and a split
// the target (a demon that only ever takes its warlock's Soul Link), a spell's damage or heal either.
const OWNER_BLOCK_EVENTS = [
  'SWING_DAMAGE',
  'SWING_DAMAGE_LANDED',
  'SPELL_DAMAGE',
  'SPELL_PERIODIC_DAMAGE',
  'RANGE_DAMAGE',
  'DAMAGE_SPLIT',
  'SPELL_HEAL',
  'SPELL_PERIODIC_HEAL',
  'SPELL_CAST_SUCCESS',
];

/** The first number of a power list ("191|7" → 191); -1 when it is not a whole number. */
function firstOfPowerList(text: string): number {
  const bar = text.indexOf('|');
  const head = bar < 0 ? text : text.slice(0, bar);
  return /^-?\d+$/.test(head) ? Number(head) : -1;
}

/** A stamp without a year reads NaN; the records the worker sends carry such a time as null. */
export function knownMs(ms: number): number | null {
  return Number.isFinite(ms) ? ms : null;
}

/** Milliseconds between two stamps, null when either is unknown. */
export function spanMs(from: number, to: number): number | null {
  return knownMs(to - from);
}

/** First k in [lo, hi) with sorted[k] >= x; hi when there is none. */
export function lowerBound(sorted: ArrayLike<number>, x: number, lo = 0, hi = sorted.length): number {
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid]! < x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

const utf8 = new TextDecoder('utf-8');
const utf8Encoder = new TextEncoder();
// One character per byte, whatever the byte: where every byte of a text is ASCII, it reads as UTF-8 does.
const bytewise = new TextDecoder('latin1');
const NON_ASCII = /[^\x00-\x7f]+/g;

/**
 * Read-only view of one parsed log, laid over the parser core's memory without copying.
 * Column getters re-lay the views when the memory has grown since they were taken.
 */
export class ColumnarEventStore {
  readonly count: number;
  readonly sideLen: number;
  readonly internCount: number;

  readonly actorNameById = new Map<number, number>();
  readonly spellNameById = new Map<number, number>();
  readonly eventTypeNameById = new Map<number, string>();
  readonly eventTypeIdByName = new Map<string, number>();

  #memory: WebAssembly.Memory;
  #buffer: ArrayBuffer;
  #layout: ColumnLayout;
  #v: Views;
  #actorIds: number[] = [];
  #stringCache: (string | undefined)[];
  /** The intern bytes read one character per byte, once; texts of ASCII bytes are cut from it. */
  #bytesText: string | null = null;
  /** Byte ranges [start, end) of the non-ASCII runs in the intern bytes, flat and ascending. */
  #nonAscii: number[] = [];
  #nameIdCache = new Map<string, number>();
  #fieldCache = new Map<string, number>();
  #petOwners: Map<number, number> | null = null;
  /** Resolved owner + 1 per unit id; 0 while not resolved yet. */
  #ownerMemo: Int32Array | null = null;
  #playerMemo: Uint8Array | null = null;
  #powerNameIds: number[] | null = null;
  #maxEventTypeId = 0;
  #byType: { offsets: Int32Array; positions: Int32Array } | null = null;

  constructor(core: CoreExports) {
    this.#layout = columnLayout(core);
    const { count, sideLen, internCount } = this.#layout;
    this.count = count;
    this.sideLen = sideLen;
    this.internCount = internCount;
    this.#memory = core.memory;
    this.#buffer = core.memory.buffer;
    this.#v = layViews(this.#buffer, this.#layout);
    this.#stringCache = new Array(internCount);

    const { actorGuid, actorName, spellIds, spellNames } = this.#v;
    for (let k = 0; k < actorGuid.length; k++) {
      this.actorNameById.set(actorGuid[k], actorName[k]);
      this.#actorIds.push(actorGuid[k]);
    }
    for (let k = 0; k < spellIds.length; k++) this.spellNameById.set(spellIds[k], spellNames[k]);

    const eventType = this.#v.eventType;
    const seen = new Uint8Array(internCount);
    for (let i = 0; i < count; i++) {
      const id = eventType[i];
      if (id !== 0 && id < internCount && seen[id] === 0) {
        seen[id] = 1;
        const name = this.str(id);
        this.eventTypeNameById.set(id, name);
        if (id > this.#maxEventTypeId) this.#maxEventTypeId = id;
        if (!this.eventTypeIdByName.has(name)) this.eventTypeIdByName.set(name, id);
      }
    }
  }

  /** The views, laid again when the core's memory has grown (which detaches the old buffer). */
  #views(): Views {
    // Growing the memory detaches its old buffer, so a length still above 0 means the views hold; the
    // length is far cheaper to read per record than the memory's buffer.
    if (this.#buffer.byteLength === 0) {
      const buf = this.#memory.buffer;
      if (buf !== this.#buffer) {
        this.#buffer = buf;
        this.#v = layViews(buf, this.#layout);
      }
    }
    return this.#v;
  }

  get ts(): Float64Array { return this.#views().ts; }
  get eventType(): Uint32Array { return this.#views().eventType; }
  get recordKind(): Uint8Array { return this.#views().recordKind; }
  get formatId(): Uint8Array { return this.#views().format; }
  get sourceGuid(): Uint32Array { return this.#views().sourceGuid; }
  get sourceName(): Uint32Array { return this.#views().sourceName; }
  /** Unit flags' low 32 bits, all that hot loops testing flag bits need; the full value: `sourceFlagsNum`. */
  get sourceFlags(): Uint32Array { return this.#views().sourceFlags; }
  get sourceRaid(): Uint32Array { return this.#views().sourceRaid; }
  get targetGuid(): Uint32Array { return this.#views().targetGuid; }
  get targetName(): Uint32Array { return this.#views().targetName; }
  get targetFlags(): Uint32Array { return this.#views().targetFlags; }
  get targetRaid(): Uint32Array { return this.#views().targetRaid; }
  get spellId(): Int32Array { return this.#views().spellId; }
  get spellNameId(): Uint32Array { return this.#views().spellName; }
  /** The school, or ABSENT_SCHOOL; read it with `spellSchoolNum`. */
  get spellSchool(): Int32Array { return this.#views().spellSchool; }
  get amount(): Float64Array { return this.#views().amount; }
  get sideOffsets(): Uint32Array { return this.#views().sideOffsets; }
  /** Each side value's name as a field number: compare it with `fieldOf`. */
  get sideField(): Uint8Array { return this.#views().sideField; }
  get sideKind(): Uint8Array { return this.#views().sideKind; }
  /** Slots of the side values (see ParsedColumns.sideValue); an Int is read with `sideInt`. */
  get sideValue(): Int32Array { return this.#views().sideValue; }
  get sideFloat(): Float64Array { return this.#views().sideFloat; }
  get sideWide(): BigInt64Array { return this.#views().sideWide; }
  get sideWideAt(): Uint32Array { return this.#views().sideWideAt; }
  get internBytes(): Uint8Array { return this.#views().internBytes; }
  get internOffsets(): Uint32Array { return this.#views().internOffsets; }

  str(id: number): string {
    if (!(id >= 0 && id < this.internCount)) return '';
    const cached = this.#stringCache[id];
    if (cached !== undefined) return cached;
    const v = this.#views();
    const from = v.internOffsets[id]!;
    const to = v.internOffsets[id + 1]!;
    // A decoder call per text costs far more than a cut: most texts (GUIDs, field and event names) are ASCII.
    const bytes = (this.#bytesText ??= this.#readBytewise(v.internBytes));
    const text = this.#asciiBetween(from, to) ? bytes.slice(from, to) : utf8.decode(v.internBytes.subarray(from, to));
    this.#stringCache[id] = text;
    return text;
  }

  #readBytewise(internBytes: Uint8Array): string {
    const text = bytewise.decode(internBytes);
    const runs: number[] = [];
    NON_ASCII.lastIndex = 0;
    for (let m = NON_ASCII.exec(text); m !== null; m = NON_ASCII.exec(text)) runs.push(m.index, m.index + m[0].length);
    this.#nonAscii = runs;
    return text;
  }

  /** Whether bytes [from, to) hold no non-ASCII byte (an empty or reversed range holds none). */
  #asciiBetween(from: number, to: number): boolean {
    const runs = this.#nonAscii;
    if (runs.length === 0 || from >= to) return true;
    // The first run ending after `from`: it is the only one that can start before `to`.
    let lo = 0;
    let hi = runs.length >>> 1;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (runs[2 * mid + 1]! <= from) lo = mid + 1;
      else hi = mid;
    }
    return lo === runs.length >>> 1 || runs[2 * lo]! >= to;
  }

  /**
   * Intern id of a text, or 0 when the log never interned it (id 0 is the empty text).
   * Field names are interned early in a parse, so the scan from id 1 upwards is short; answers are cached.
   */
  internIdOf(text: string): number {
    const cached = this.#nameIdCache.get(text);
    if (cached !== undefined) return cached;
    const want = utf8Encoder.encode(text);
    const v = this.#views();
    const bytes = v.internBytes;
    const offs = v.internOffsets;
    let found = 0;
    if (want.length > 0) {
      outer: for (let id = 1; id < this.internCount; id++) {
        const a = offs[id];
        if (offs[id + 1] - a !== want.length) continue;
        for (let b = 0; b < want.length; b++) if (bytes[a + b] !== want[b]) continue outer;
        found = id;
        break;
      }
    }
    this.#nameIdCache.set(text, found);
    return found;
  }

  /**
   * The field number side values of this name carry in `sideField`, or -1 when no side value of the log has it
   * (a header's option names are no field: `detail` finds those).
   */
  fieldOf(name: string): number {
    const cached = this.#fieldCache.get(name);
    if (cached !== undefined) return cached;
    const id = this.internIdOf(name);
    const found = id === 0 ? -1 : this.#views().fieldNames.indexOf(id);
    this.#fieldCache.set(name, found);
    return found;
  }

  actorName(guidId: number): string {
    if (guidId === 0) return '';
    const nameId = this.actorNameById.get(guidId);
    return nameId === undefined ? '' : this.str(nameId);
  }

  spellName(spellId: number): string {
    const nameId = this.spellNameById.get(spellId);
    return nameId === undefined ? '' : this.str(nameId);
  }

  eventTypeName(id: number): string {
    return this.eventTypeNameById.get(id) ?? '';
  }

  eventTypeId(name: string): number | null {
    return this.eventTypeIdByName.get(name) ?? null;
  }

  eventTypeIds(names: readonly string[]): Set<number> {
    const out = new Set<number>();
    for (const name of names) {
      const id = this.eventTypeIdByName.get(name);
      if (id !== undefined) out.add(id);
    }
    return out;
  }

  /** Largest event-type id of the log (0 when there are no typed records): sizes per-type lookup tables. */
  get maxEventTypeId(): number {
    return this.#maxEventTypeId;
  }

  /**
   * Record indices of one event type, ascending. The first call sorts every record by type in
   * two passes; later calls are views, so callers scan only the records they care about.
   */
  positionsOf(typeId: number | null | undefined): Int32Array {
    const index = (this.#byType ??= this.#buildTypeIndex());
    if (typeId == null || !(typeId >= 0 && typeId < index.offsets.length - 1)) return index.positions.subarray(0, 0);
    return index.positions.subarray(index.offsets[typeId], index.offsets[typeId + 1]);
  }

  /** Indices of the records of one type within [start, end). */
  positionsIn(typeId: number | null | undefined, start: number, end: number): Int32Array {
    const all = this.positionsOf(typeId);
    const from = lowerBound(all, start);
    return all.subarray(from, Math.max(from, lowerBound(all, end, from)));
  }

  #buildTypeIndex(): { offsets: Int32Array; positions: Int32Array } {
    const types = this.#maxEventTypeId + 1;
    const offsets = new Int32Array(types + 1);
    const eventType = this.#views().eventType;
    const n = this.count;
    for (let i = 0; i < n; i++) {
      const t = eventType[i]!;
      if (t < types) offsets[t + 1]++;
    }
    for (let t = 0; t < types; t++) offsets[t + 1] += offsets[t]!;
    const fill = offsets.slice(0, types);
    const positions = new Int32Array(offsets[types]!);
    for (let i = 0; i < n; i++) {
      const t = eventType[i]!;
      if (t < types) positions[fill[t]!++] = i;
    }
    return { offsets, positions };
  }

  /** A lookup table over event-type ids, 1 for the named types, spanning every id of the log. */
  eventTypeMask(names: readonly string[]): Uint8Array {
    const mask = new Uint8Array(this.#maxEventTypeId + 1);
    for (const name of names) {
      const id = this.eventTypeIdByName.get(name);
      if (id !== undefined) mask[id] = 1;
    }
    return mask;
  }

  actorIds(): number[] {
    return this.#actorIds.slice();
  }

  sourceFlagsNum(i: number): number | null {
    return recordValue(this.#views(), i, 'sourceFlags');
  }

  targetFlagsNum(i: number): number | null {
    return recordValue(this.#views(), i, 'targetFlags');
  }

  spellSchoolNum(i: number): number | null {
    return recordValue(this.#views(), i, 'spellSchool');
  }

  spellIdNum(i: number): number | null {
    const id = this.#views().spellId[i];
    return id === ABSENT_SPELL_ID ? null : id;
  }

  /** Side value k's Int value (exact below 2^53); 0 when it is no Int. */
  sideInt(k: number): number {
    const v = this.#views();
    return v.sideKind[k] === SideKind.INT ? sideInt(v, k, v.sideValue[k]!) : 0;
  }

  /** The intern id a String or IntArray side value names. */
  #id(v: Views, k: number): number {
    return v.sideValue[k]! >>> 0;
  }

  /** An Int's value, else the slot read unsigned (a String's or IntArray's intern id, Bool 0/1). */
  #ival(v: Views, k: number): number {
    const slot = v.sideValue[k]!;
    return v.sideKind[k] === SideKind.INT ? sideInt(v, k, slot) : slot >>> 0;
  }

  /** Side value k, typed by its kind. */
  sideAt(k: number): SideValue {
    const v = this.#views();
    switch (v.sideKind[k]) {
      case SideKind.INT:
        return sideInt(v, k, v.sideValue[k]!);
      case SideKind.FLOAT:
        return v.sideFloat[v.sideValue[k]!]!;
      case SideKind.BOOL:
        return v.sideValue[k] !== 0;
      case SideKind.STRING:
        return this.str(this.#id(v, k));
      case SideKind.INT_ARRAY:
        return parseIntArrayText(this.str(this.#id(v, k)));
      default:
        return null;
    }
  }

  details(i: number): Record<string, SideValue> {
    const v = this.#views();
    const out: Record<string, SideValue> = {};
    for (let k = v.sideOffsets[i], end = v.sideOffsets[i + 1]; k < end; k++) {
      out[this.str(sideNameId(v, k))] = this.sideAt(k);
    }
    return out;
  }

  /** Index of the first side value of record i with this name, or -1. */
  #sideIndex(i: number, name: string): number {
    if (!(i >= 0 && i < this.count)) return -1;
    const v = this.#views();
    const f = this.fieldOf(name);
    if (f >= 0) {
      for (let k = v.sideOffsets[i], end = v.sideOffsets[i + 1]; k < end; k++) {
        if (v.sideField[k] === f) return k;
      }
      return -1;
    }
    // a name that is no field (a header's options)
    const nameId = this.internIdOf(name);
    if (nameId === 0) return -1;
    for (let k = v.sideOffsets[i], end = v.sideOffsets[i + 1]; k < end; k++) {
      if (v.sideField[k] === OTHER_NAME && sideNameId(v, k) === nameId) return k;
    }
    return -1;
  }

  detail(i: number, field: string): SideValue {
    const k = this.#sideIndex(i, field);
    return k < 0 ? null : this.sideAt(k);
  }

  detailNumber(i: number, field: string): number | null {
    const value = this.detail(i, field);
    return typeof value === 'number' ? value : null;
  }

  /** Pairs of (field, kind) → last or first matching side value, used by the two snapshots. */
  #snapshotFields(i: number, names: string[], kinds: number[], last: boolean): (number | null)[] {
    const ids = names.map((n) => this.fieldOf(n));
    const out: (number | null)[] = names.map(() => null);
    const v = this.#views();
    for (let k = v.sideOffsets[i], end = v.sideOffsets[i + 1]; k < end; k++) {
      const nameId = v.sideField[k];
      for (let f = 0; f < ids.length; f++) {
        if (nameId === ids[f] && v.sideKind[k] === kinds[f]) {
          if (last || out[f] === null) out[f] = this.#ival(v, k);
        }
      }
    }
    return out;
  }

  advancedSnapshot(i: number): AdvancedSnapshot | null {
    if (!(i >= 0 && i < this.count)) return null;
    const [unitId, currentHp, maxHp] = this.#snapshotFields(
      i,
      ['infoGuid', 'currentHp', 'maxHp'],
      [SideKind.STRING, SideKind.INT, SideKind.INT],
      true,
    );
    if (unitId === null || currentHp === null || maxHp === null) return null;
    if (!(unitId > 0 && currentHp >= 0 && maxHp > 0)) return null;
    return { unitId, currentHp, maxHp };
  }

  powerSnapshot(i: number): PowerSnapshot | null {
    if (!(i >= 0 && i < this.count)) return null;
    // One scan with the name ids taken once: the replay asks this of every record of a run.
    const ids = (this.#powerNameIds ??= ['infoGuid', 'powerType', 'currentPower', 'maxPower'].map((n) => this.fieldOf(n)));
    const [infoId, typeId, currentId, maxId] = ids as [number, number, number, number];
    let unitId: number | null = null;
    let powerType: number | null = null;
    let currentPower: number | null = null;
    let maxPower: number | null = null;
    const v = this.#views();
    const names = v.sideField;
    const kinds = v.sideKind;
    for (let k = v.sideOffsets[i]!, end = v.sideOffsets[i + 1]!; k < end; k++) {
      const nameId = names[k]!;
      const kind = kinds[k];
      if (kind === SideKind.STRING) {
        if (nameId === infoId && unitId === null) unitId = this.#ival(v, k);
      } else if (kind === SideKind.INT) {
        if (nameId === typeId) {
          if (powerType === null) powerType = this.#ival(v, k);
        } else if (nameId === currentId) {
          if (currentPower === null) currentPower = this.#ival(v, k);
        } else if (nameId === maxId && maxPower === null) maxPower = this.#ival(v, k);
      } else if (kind === SideKind.INT_ARRAY && (nameId === typeId || nameId === currentId || nameId === maxId)) {
        // a unit with two resources ("3|4"): the snapshot is of the first
        const first = firstOfPowerList(this.str(this.#ival(v, k)));
        if (nameId === typeId) powerType ??= first;
        else if (nameId === currentId) currentPower ??= first;
        else maxPower ??= first;
      }
    }
    if (unitId === null || powerType === null || currentPower === null) return null;
    if (!(unitId > 0 && powerType >= 0 && currentPower >= 0)) return null;
    const max = maxPower === null || maxPower < 0 ? currentPower : maxPower;
    return { unitId, powerType, currentPower, maxPower: max };
  }

  isPlayer(guidId: number): boolean {
    if (!(guidId > 0 && guidId < this.internCount)) return false;
    // 0: not asked yet, 1: a player, 2: not one. Hot loops ask once per record.
    const memo = (this.#playerMemo ??= new Uint8Array(this.internCount));
    let known = memo[guidId]!;
    if (known === 0) memo[guidId] = known = this.str(guidId).startsWith('Player-') ? 1 : 2;
    return known === 1;
  }

  petOwners(): Map<number, number> {
    if (this.#petOwners) return this.#petOwners;
    const owners = new Map<number, number>();
    const noOwner = new Set<number>();
    const kinds = this.eventTypeMask(OWNER_BLOCK_EVENTS);
    const anyKind = kinds.includes(1);
    const ownerNameId = this.fieldOf('ownerGuid');
    const infoNameId = this.fieldOf('infoGuid');
    const v = this.#views();
    if (anyKind && ownerNameId >= 0) {
      const eventType = v.eventType;
      // 1 per unit id once its answer is known (an owner, none, or a player): most records are known
      // units', and this is read twice per record instead of hashing.
      const settled = new Uint8Array(this.internCount);
      const open = (unit: number): boolean => {
        if (unit === 0) return false;
        if (unit < settled.length) {
          if (settled[unit] === 1) return false;
          if (owners.has(unit) || noOwner.has(unit) || this.isPlayer(unit)) {
            settled[unit] = 1;
            return false;
          }
          return true;
        }
        return !(owners.has(unit) || noOwner.has(unit) || this.isPlayer(unit));
      };
      for (let i = 0; i < this.count; i++) {
        if (kinds[eventType[i]!] !== 1) continue;
        const source = v.sourceGuid[i];
        const target = v.targetGuid[i];
        const askSource = open(source);
        if (!askSource && !open(target)) continue;
        // The owner's GUID text is interned, so the side value's integer slot is its unit id.
        let ownerId = -1;
        let infoId = -1;
        for (let k = v.sideOffsets[i], end = v.sideOffsets[i + 1]; k < end; k++) {
          if (v.sideKind[k] !== SideKind.STRING) continue;
          if (v.sideField[k] === ownerNameId && ownerId < 0) ownerId = this.#ival(v, k);
          else if (v.sideField[k] === infoNameId && infoId < 0) infoId = this.#ival(v, k);
        }
        // The block's owner is the owner of the unit it describes, the source's or the target's.
        const unit = infoId === source && askSource ? source : infoId === target && infoId !== source && open(target) ? target : 0;
        if (ownerId < 0 || unit === 0) continue;
        const ownerText = this.str(ownerId);
        if (ownerText !== '' && !ownerText.startsWith('0000') && ownerId !== unit) owners.set(unit, ownerId);
        else noOwner.add(unit);
      }
    }
    for (const i of this.positionsOf(this.eventTypeId('SPELL_SUMMON'))) {
      const src = v.sourceGuid[i];
      const dst = v.targetGuid[i];
      if (src !== 0 && dst !== 0 && src !== dst && !owners.has(dst)) owners.set(dst, src);
    }
    this.#petOwners = owners;
    return owners;
  }

  ownerOf(guidId: number): number {
    const memo = (this.#ownerMemo ??= new Int32Array(this.internCount));
    const inMemo = guidId >= 0 && guidId < memo.length;
    if (inMemo && memo[guidId] !== 0) return memo[guidId]! - 1;
    const owners = this.petOwners();
    let id = guidId;
    for (let step = 0; step < 4; step++) {
      const next = owners.get(id);
      if (next === undefined) break;
      id = next;
    }
    if (inMemo && id >= 0 && id < 2147483647) memo[guidId] = id + 1;
    return id;
  }

  decodeUnit(guidId: number, nameId: number, flags: number | null, raidFlags: number | null): DecodedUnit {
    return {
      guid: guidId === 0 ? '' : this.str(guidId),
      name: nameId === 0 ? '' : this.str(nameId),
      flags,
      flagsDecoded: decodeUnitFlags(flags),
      raidFlags,
      raidMarkers: raidMarkerNames(raidFlags),
    };
  }

  decodeEvent(i: number): DecodedEvent | null {
    if (!(Number.isInteger(i) && i >= 0 && i < this.count)) return null;
    const v = this.#views();
    const school = this.spellSchoolNum(i);
    const spellNameId = v.spellName[i];
    return {
      index: i,
      tsMs: v.ts[i],
      eventType: this.eventTypeName(v.eventType[i]),
      recordKind: v.recordKind[i],
      format: v.format[i],
      source: this.decodeUnit(
        v.sourceGuid[i],
        v.sourceName[i],
        this.sourceFlagsNum(i),
        recordValue(v, i, 'sourceRaid'),
      ),
      target: this.decodeUnit(
        v.targetGuid[i],
        v.targetName[i],
        this.targetFlagsNum(i),
        recordValue(v, i, 'targetRaid'),
      ),
      spell: {
        id: this.spellIdNum(i),
        name: spellNameId === 0 ? '' : this.str(spellNameId),
        school,
        schools: schoolNames(school),
      },
      amount: v.amount[i],
      details: this.details(i),
    };
  }

  unitLabel(guidId: number): string {
    if (guidId === 0) return '';
    return this.actorName(guidId) || this.str(guidId);
  }
}

export { DAMAGE_EVENTS, HEAL_EVENTS };
