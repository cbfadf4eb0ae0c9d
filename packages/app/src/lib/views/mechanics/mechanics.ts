// What the Mechanics tab shows: the lens, the avoidable-damage panel and the kick, dispel and removal cards.
import { activePlayerNames, analyticValue, type RunResult } from '../../analysis/report';
import type { RosterEntry } from '../../analysis/roster';
import type { LogOwner } from '../../analysis/roster/log-owner';
import type { AvoidableDamageValue } from '../../analysis/analytics/avoidable-damage';
import type { RemovalValue } from '../../analysis/analytics/removal';
import { compactNumber } from '../../format/run';
import { finite, type Bar, type Stat } from '../role/display';

export type Lens = 'tank' | 'healer' | 'dps' | 'all';
export const LENS_KEY = 'wow.mechanicsLens';
export const LENS_OPTIONS: ReadonlyArray<{ value: Lens; label: string }> = [
  { value: 'tank', label: 'Tank' },
  { value: 'healer', label: 'Healer' },
  { value: 'dps', label: 'DPS' },
  { value: 'all', label: 'All roles' },
];

const isLens = (v: unknown): v is Lens => v === 'tank' || v === 'healer' || v === 'dps' || v === 'all';

export interface LensStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The stored lens when valid, else the owner's role when tank or healer, else "dps". */
export function initialLens(storage: LensStorage | null | undefined, roster: readonly RosterEntry[], owner: Pick<LogOwner, 'name'> | null | undefined): Lens {
  try {
    const stored = storage?.getItem(LENS_KEY);
    if (isLens(stored)) return stored;
  } catch {
    // An unreadable store gives the default.
  }
  const role = owner ? roster.find((p) => p.name === owner.name)?.role : undefined;
  return role === 'tank' || role === 'healer' ? role : 'dps';
}

export function storeLens(storage: LensStorage | null | undefined, lens: Lens): void {
  try {
    storage?.setItem(LENS_KEY, lens);
  } catch {
    // Not kept, still shown.
  }
}

export const roleLabel = (role: string) => (role === 'dps' ? 'DPS' : role);

export function lensHint(lens: Lens): string {
  return lens === 'all' ? 'showing advice for every role' : `how a ${roleLabel(lens)} handles these mechanics`;
}

/** s of t as a stat: the value "s/t", a percentage chip when t > 0, styled by the ratio. */
export function rateStat(s: number, t: number, label: string, tip: string): Stat {
  const stat: Stat = { value: `${s}/${t}`, label, tip };
  if (t > 0) {
    const r = s / t;
    const pct = r * 100;
    stat.chip = `${pct < 10 ? pct.toFixed(1) : Math.round(pct)}%`;
    stat.cls = r >= 0.8 ? 'ok' : r >= 0.5 ? 'warn' : 'bad';
  }
  return stat;
}

/** Whole seconds as "1m 15s" from a minute up, else "59s". */
export function durationText(seconds: number): string {
  const n = Math.round(finite(seconds));
  return n >= 60 ? `${Math.floor(n / 60)}m ${n % 60}s` : `${n}s`;
}

export function latencyText(ms: number | null | undefined): string {
  return typeof ms === 'number' && Number.isFinite(ms) ? `${(Math.round(ms / 100) / 10).toFixed(1)}s` : '—';
}

const s = (n: number, one: string, many: string) => (n === 1 ? one : many);

// ---- avoidable-damage panel ----

/** A row of the panel's bars: its label is the compact amount, its fill measured against both columns. */
export interface PanelRow extends Bar {
  id: number;
  fill: number;
}

export interface MechanicRow extends PanelRow {
  takers: Array<{ name: string; amount: string }>;
}

export interface AvoidablePanel {
  total: string;
  mechanics: MechanicRow[];
  players: PanelRow[];
  known: number;
}

/** Null for the empty panel (no result, or nothing avoidable taken). */
export function avoidablePanel(value: AvoidableDamageValue | null | undefined): AvoidablePanel | null {
  if (!value || finite(value.totalAvoidable) <= 0) return null;
  const spells = (value.bySpell ?? []).slice(0, 8);
  const units = (value.byUnit ?? []).slice(0, 8);
  const max = Math.max(1, finite(spells[0]?.value), finite(units[0]?.value));
  const fill = (v: number) => (Math.max(0, finite(v)) / max) * 100;
  return {
    total: compactNumber(value.totalAvoidable),
    mechanics: spells.map((e) => ({
      id: e.id,
      name: e.name,
      value: finite(e.value),
      label: compactNumber(finite(e.value)),
      fill: fill(e.value),
      takers: (e.byUnit ?? []).map((u) => ({ name: u.name, amount: compactNumber(finite(u.value)) })),
    })),
    players: units.map((u) => ({ id: u.id, name: u.name, value: finite(u.value), label: compactNumber(finite(u.value)), fill: fill(u.value) })),
    known: finite(value.knownAvoidableSpells),
  };
}

export const emptyPanelNote = (value: AvoidableDamageValue | null | undefined) =>
  `(${finite(value?.knownAvoidableSpells)} avoidable mechanics in the database.)`;

export const panelFootnote = (known: number) =>
  `Known avoidable mechanics only (${known} in database) — not ground truth. Tips are general guidance by mechanic type unless curated for the specific spell.`;

// ---- clean execution ----

export const CLEAN_TIPS = {
  noAvoidable:
    'Players who ate ZERO avoidable mechanics this run, while avoidable damage WAS happening to others. They dodged everything the table knows about. Bounded by avoidable-list coverage.',
  perfect:
    'Players who interrupted at least one DANGEROUS cast and never let one go off that they could have stopped (zero missed while their interrupt was available). Clean kick record on the casts that matter.',
} as const;

export interface CleanExecution {
  noAvoidable: string[];
  perfect: Array<{ name: string; count: number }>;
}

export function cleanExecution(result: RunResult | null, roster: readonly RosterEntry[]): CleanExecution | null {
  const avoidable = analyticValue(result, 'avoidableDamage');
  let noAvoidable: string[] = [];
  if (finite(avoidable?.totalAvoidable) > 0) {
    const hit = new Set((avoidable?.byUnit ?? []).filter((u) => finite(u?.value) > 0).map((u) => u.name));
    const active = activePlayerNames(result);
    noAvoidable = roster.filter((p) => active.has(p.name) && !hit.has(p.name)).map((p) => p.name);
  }
  const perfect = (analyticValue(result, 'interrupts.accountability')?.players ?? [])
    .filter((p) => finite(p?.interrupted) > 0 && p.missed === 0)
    .map((p) => ({ name: p.name, count: p.interrupted }));
  return noAvoidable.length > 0 || perfect.length > 0 ? { noAvoidable, perfect } : null;
}

// ---- interrupts and dispels ----

export const KICK_TIPS = {
  dangerous:
    'Of the DANGEROUS interruptible enemy casts in this run (curated high-priority casts), how many were interrupted before they completed. A completed dangerous cast = a missed kick. This is the one that matters most — the casts that hurt.',
  regular:
    'Of the regular (non-priority) interruptible enemy casts, how many were interrupted. Lower priority — kicking these is good but not as critical as the dangerous ones.',
  footnote: 'Priority split is bounded by curated spell-table coverage; uncurated casts fall into the untracked pool.',
} as const;

export interface InterruptsCard {
  total: number;
  stats: Stat[];
}

export function interruptsCard(result: RunResult | null): InterruptsCard | null {
  const v = analyticValue(result, 'interrupts.priority');
  if (!v) return null;
  const stats: Stat[] = [];
  const d = v.byPriority?.dangerous;
  const r = v.byPriority?.regular;
  const dn = finite(d?.success) + finite(d?.missed);
  const rn = finite(r?.success) + finite(r?.missed);
  if (dn > 0) stats.push(rateStat(finite(d?.success), dn, 'dangerous casts kicked', KICK_TIPS.dangerous));
  if (rn > 0) stats.push(rateStat(finite(r?.success), rn, 'regular casts kicked', KICK_TIPS.regular));
  if (finite(v.total) <= 0 && dn === 0 && rn === 0) return null;
  return { total: finite(v.total), stats };
}

export const DISPEL_TIPS = {
  dangerous:
    'Of the DANGEROUS dispellable debuffs applied to players, how many were removed before they expired. The high-value dispels — leaving these up is what gets people killed.',
  regular: 'Of the regular (lower-priority) dispellable debuffs applied to players, how many were removed before expiry.',
} as const;

const latencyTip = (n: number) =>
  `Median time from a dangerous debuff landing to it being dispelled, over ${n} successful dispel(s). Lower = faster reaction.`;

export function dispelStats(result: RunResult | null): Stat[] | null {
  const v = analyticValue(result, 'dispels.priority');
  const d = v?.byPriority?.dangerous;
  const r = v?.byPriority?.regular;
  const dn = finite(d?.success) + finite(d?.miss);
  const rn = finite(r?.success) + finite(r?.miss);
  if (dn === 0 && rn === 0) return null;
  const stats: Stat[] = [];
  if (dn > 0) {
    stats.push(rateStat(finite(d?.success), dn, 'dangerous debuffs dispelled', DISPEL_TIPS.dangerous));
    const n = finite(d?.latency?.count);
    if (n > 0) stats.push({ value: latencyText(d?.latency?.percentiles?.p50), label: 'median latency', tip: latencyTip(n) });
  }
  if (rn > 0) stats.push(rateStat(finite(r?.success), rn, 'regular debuffs dispelled', DISPEL_TIPS.regular));
  return stats;
}

// ---- cleanse / removal ----

export interface RemovalCard {
  big: string;
  stats: Stat[];
  value: RemovalValue;
}

export function removalCard(result: RunResult | null): RemovalCard | null {
  const v = analyticValue(result, 'removal.cleanse');
  const o = v?.overall;
  if (!v || !o || (finite(o.applied) <= 0 && finite(o.healThrough) <= 0)) return null;
  const applied = finite(o.applied);
  const fixable = finite(o.missedFixable);
  const stats: Stat[] = [];
  if (finite(o.activeSeconds) > 0) {
    stats.push({
      value: durationText(finite(o.activeSeconds)),
      label: 'debuffs active',
      tip: `Total time dangerous, removable debuffs were on the party across ${applied} ${s(applied, 'application', 'applications')} — the pressure a healer/dispeller had to manage.`,
    });
  }
  if (fixable > 0) {
    stats.push({
      value: String(fixable),
      label: 'could’ve removed',
      cls: 'warn',
      tip: 'Dangerous debuffs that expired un-removed even though a remover the party brought was OFF COOLDOWN during the debuff — removable if played differently. See "available but unused" below for which spell(s).',
    });
  }
  if (finite(o.removableSeconds) > 0) {
    stats.push({
      value: durationText(finite(o.removableSeconds)),
      label: 'removable uptime',
      cls: 'warn',
      tip: `Debuff time that could've been trimmed if a remover had been cast the moment it came available — the improvement opportunity, summed across the ${fixable} ${s(fixable, 'miss', 'misses')} a remover could've cleared.`,
    });
  }
  if (finite(o.missedCooldownBlocked) > 0) {
    stats.push({
      value: String(o.missedCooldownBlocked),
      label: 'on cooldown',
      tip: `Dangerous debuffs that could NOT be removed because every party remover that clears them was on cooldown the whole time (${durationText(finite(o.missedCooldownBlockedSeconds))} of debuff time) — a forced heal-through, not a mistake. Often the 2nd/3rd copy of a debuff applied while the 8s dispel was spent on the first.`,
    });
  }
  if (finite(o.healThrough) > 0) {
    stats.push({
      value: String(o.healThrough),
      label: 'heal-through',
      tip: "Healing-absorb debuffs — cleared by healing through them rather than dispelling. Tracked separately because there's no dispel to score; see the breakdown below.",
    });
  }
  return { big: `${finite(o.removed)}/${applied}`, stats, value: v };
}

export const applicationWord = (n: number) => s(n, 'application', 'applications');

/** The removed part of a debuff's split bar, in percent (0 when nothing was applied). */
export function removedShare(removed: number, applied: number): number {
  return applied > 0 ? Math.max(0, Math.min(100, (finite(removed) / applied) * 100)) : 0;
}
