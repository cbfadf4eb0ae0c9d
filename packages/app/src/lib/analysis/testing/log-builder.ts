// Writes small combat logs line by line, so a test reads like the log it checks.

export interface Unit {
  guid: string;
  name: string;
  flags: number;
  raid?: number;
}

const NO_UNIT: Unit = { guid: '0000000000000000', name: 'nil', flags: 0x80000000, raid: 0x80000000 };

const FLAGS = {
  player: 0x511, // mine, friendly, player-controlled player
  partyPlayer: 0x512,
  hostileNpc: 0xa48, // outsider, hostile, npc-controlled npc
  friendlyNpc: 0xa18,
  pet: 0x1111,
} as const;

export const units = {
  player(name: string, n = 1): Unit {
    return { guid: `Player-1-${String(n).padStart(8, '0')}`, name: `${name}-Realm`, flags: FLAGS.player };
  },
  npc(npcId: number, name: string, spawn = 1): Unit {
    return { guid: `Creature-0-1-2-3-${npcId}-${spawn.toString(16).toUpperCase().padStart(10, '0')}`, name, flags: FLAGS.hostileNpc };
  },
  friendlyNpc(npcId: number, name: string, spawn = 1): Unit {
    return { ...units.npc(npcId, name, spawn), flags: FLAGS.friendlyNpc };
  },
  pet(npcId: number, name: string, spawn = 1): Unit {
    return { guid: `Pet-0-1-2-3-${npcId}-${spawn.toString(16).toUpperCase().padStart(10, '0')}`, name, flags: FLAGS.pet };
  },
  none: NO_UNIT,
};

export type Field = string | number | boolean | null | readonly number[];

/** A log field: text is quoted (doubling quotes), null is nil, lists are bracketed. */
function field(v: Field): string {
  if (v === null) return 'nil';
  if (typeof v === 'string') return `"${v.replace(/"/g, '""')}"`;
  if (typeof v === 'boolean') return v ? '1' : '0';
  if (typeof v === 'number') return String(v);
  return `[${v.join(',')}]`;
}

function hex(n: number): string {
  return '0x' + n.toString(16);
}

function unitFields(u: Unit): string[] {
  return [u.guid === NO_UNIT.guid ? u.guid : field(u.guid), u.name === 'nil' ? 'nil' : field(u.name), hex(u.flags), hex(u.raid ?? 0)];
}

/** 2026-01-01 00:00:00.000 UTC, the time of t = 0. */
export const BASE_MS = Date.UTC(2026, 0, 1);

export function stamp(ms: number): string {
  const d = new Date(BASE_MS + ms);
  const p = (x: number, w = 2) => String(x).padStart(w, '0');
  return `${d.getUTCMonth() + 1}/${d.getUTCDate()}/${d.getUTCFullYear()} ${p(d.getUTCHours())}:${p(d.getUTCMinutes())}:${p(d.getUTCSeconds())}.${p(d.getUTCMilliseconds(), 3)}`;
}

export interface DamageOptions {
  event?: string;
  spellId?: number;
  spellName?: string;
  school?: number;
  amount?: number;
  /** Writes the advanced-logging block with this owner GUID. */
  ownerGuid?: string;
  /** Whose block it is; the game writes the target's on damage and heals. */
  blockOf?: 'source' | 'target';
}

export class LogBuilder {
  readonly lines: string[] = [];

  /** A raw line, written as is. */
  raw(line: string): this {
    this.lines.push(line);
    return this;
  }

  /** An event line at t ms after the base time. */
  event(t: number, name: string, ...fields: string[]): this {
    this.lines.push(`${stamp(t)}  ${[name, ...fields].join(',')}`);
    return this;
  }

  header(t = 0): this {
    return this.event(t, 'COMBAT_LOG_VERSION', '22', 'ADVANCED_LOG_ENABLED', '1', 'BUILD_VERSION', '11.2.0', 'PROJECT_ID', '1');
  }

  zoneChange(t: number, zoneId: number, zoneName: string, difficulty = 0): this {
    return this.event(t, 'ZONE_CHANGE', String(zoneId), field(zoneName), String(difficulty));
  }

  encounterStart(t: number, encounterId: number, name: string, difficultyId: number, instanceId?: number): this {
    const f = [String(encounterId), field(name), String(difficultyId), '20'];
    if (instanceId !== undefined) f.push(String(instanceId));
    return this.event(t, 'ENCOUNTER_START', ...f);
  }

  encounterEnd(t: number, encounterId: number, name: string, difficultyId: number, success: boolean | number, durationMs = 0): this {
    return this.event(t, 'ENCOUNTER_END', String(encounterId), field(name), String(difficultyId), '20', field(success), String(durationMs));
  }

  challengeStart(t: number, dungeon: string, mapId: number, challengeModeId: number, level: number, affixes: number[] = []): this {
    return this.event(t, 'CHALLENGE_MODE_START', field(dungeon), String(mapId), String(challengeModeId), String(level), field(affixes));
  }

  challengeEnd(t: number, mapId: number, success: boolean | number, level: number, totalTimeMs: number): this {
    return this.event(t, 'CHALLENGE_MODE_END', String(mapId), field(success), String(level), String(totalTimeMs), '250.5', '3000.0');
  }

  /** A damage line; with `ownerGuid` it carries the advanced block (42 fields for spell damage). */
  damage(t: number, src: Unit, dst: Unit, o: DamageOptions = {}): this {
    const name = o.event ?? 'SPELL_DAMAGE';
    const amount = o.amount ?? 1000;
    const school = o.school ?? 1;
    const swing = name.startsWith('SWING');
    const spell = swing ? [] : [String(o.spellId ?? 1234), field(o.spellName ?? 'Strike'), hex(school)];
    if (o.ownerGuid !== undefined) {
      const info = o.blockOf === 'target' ? dst : src;
      const block = [field(info.guid), o.ownerGuid === '' ? '0000000000000000' : field(o.ownerGuid), '100', '100', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '1.0', '2.0', '0', '0.5', '100'];
      const tail = [String(amount), String(amount), '-1', String(school), '0', '0', '0', 'nil', 'nil', 'nil', 'ST'];
      return this.event(t, name, ...unitFields(src), ...unitFields(dst), ...spell, ...block, ...tail);
    }
    const tail = [String(amount), '-1', String(school), '0', '0', '0', 'nil', 'nil', 'nil', 'nil'];
    return this.event(t, name, ...unitFields(src), ...unitFields(dst), ...spell, ...tail);
  }

  unitDied(t: number, dst: Unit): this {
    return this.event(t, 'UNIT_DIED', ...unitFields(NO_UNIT), ...unitFields(dst), '0');
  }

  summon(t: number, src: Unit, dst: Unit, spellId = 5555): this {
    return this.event(t, 'SPELL_SUMMON', ...unitFields(src), ...unitFields(dst), String(spellId), field('Summon'), hex(1));
  }

  /** Any event of the common layout: source, target, optional spell, then extra fields as written. */
  unitEvent(t: number, name: string, src: Unit, dst: Unit, spell?: [number, string, number], ...rest: string[]): this {
    const s = spell ? [String(spell[0]), field(spell[1]), hex(spell[2])] : [];
    return this.event(t, name, ...unitFields(src), ...unitFields(dst), ...s, ...rest);
  }

  text(): string {
    return this.lines.join('\n') + '\n';
  }
}

export function log(): LogBuilder {
  return new LogBuilder();
}
