// What the Role Review shows: the Damage, Healing, Tank and Utility cards of one run.
import type { IconName } from '../../icons/icons';
import { analyticValue, type RunResult } from '../../analysis/report';
import type { RosterEntry } from '../../analysis/roster';
import type { TankMeleeValue, TankUnitEntry } from '../../analysis/analytics/tank-melee';
import type { ClutchPlay } from '../../analysis/analytics/clutch';
import { compactNumber, formatClock } from '../../format/run';
import { finite, percentText, rosterBars, secondsText, type Bar, type Stat } from './display';

export const NO_ROLE_ANALYTICS = 'No role analytics available for this run.';

export const TIPS = {
  kicked: 'Dangerous (high-priority) enemy casts this player interrupted.',
  missed:
    "Dangerous enemy casts that WENT OFF while this player could have interrupted — alive, and their interrupt was available (or on cooldown only because they spent it on a non-dangerous cast; wasting it on trash doesn't excuse missing an important cast). Only interrupting another DANGEROUS cast counts as legitimately busy. The same cast can count against everyone who had an interrupt available.",
  allowed:
    "Party damage taken from those missed dangerous casts (the cast's own spell landing on players within 8s). The avoidable damage allowed by not interrupting. Approximate — bounded by spell-table coverage; casts whose damage uses a different spell id under-count.",
  noInterrupt: "No interrupt is mapped for this player's spec, so kick accountability isn't tracked for them.",
  diedWhileLow:
    "Times a player dropped below the low-HP threshold and DIED before any effective heal reached them. Bucketed separately so they don't flatter the reaction-time median by quietly dropping the hardest cases.",
  neverRecovered:
    "Damaged episodes that ended in death before the player returned to healthy. They have no recovery time, so they can't enter the median above — that median reflects survivors only. Surfaced here separately so the survivor-only median isn't mistaken for the whole picture (survivorship bias).",
  bigHits:
    "Melee swings that landed for at least 30% of the tank's MAX HP at the moment of impact (max HP read from the HP timeline). A high count or % means the tank is eating large unmitigated chunks — usually a mitigation-timing or external-cooldown issue.",
  bigHitDamage:
    "Total damage from those big hits (the ≥30%-max-HP melee swings). Pairs with the big-hit count to show how much of the tank's intake came from dangerous spikes vs. steady chip damage.",
  noMitigation:
    'Melee swings that landed while the tank had NO no-cooldown active-mitigation buff up (Ironfur / Shield of the Righteous / Ignore Pain / Bone Shield, by class). Lower is better — it measures active-mitigation uptime against melee. Bounded by which mitigation buffs are curated.',
  highInterrupts:
    'Interrupts landed on DANGEROUS (high-priority) enemy casts only — the kicks that actually mattered. Bounded by curated spell-table coverage.',
  highDispels:
    'Dispels of DANGEROUS (high-priority) debuffs only — the cleanses that actually mattered. Bounded by curated spell-table coverage.',
  clutch:
    "High-value external/utility casts that helped an ally in real danger survive — credited regardless of role. A cast only counts when the ally was at/below 45% HP or weathered ≥50% of their max HP within 6s of it; 'saved' means they were ≤20% HP and lived. Pulls (Leap of Faith / Rescue) are credited on the HP signal only — their positional value isn't in the log. Bounded by the curated ability list.",
} as const;

const reactionTip = (episodes: number) =>
  `Median time from a player's HP crossing below the low-HP threshold to the next effective heal (raw − overheal) landing on them — over ${episodes} low-HP episode(s). Lower means the healer responds faster. Players who died before any heal landed are excluded here and counted under "died while low".`;
const recoveryTip = (completed: number) =>
  `Median time a player stayed hurt before climbing back to healthy, over ${completed} episode(s). Hysteresis: an episode opens when HP falls below the "damaged" threshold and closes when it reaches the higher "healthy" threshold. Lower = players get topped back up faster.`;
const cleansedTip = (applied: number, removed: number) =>
  `Of ${applied} dangerous-debuff application(s) with a KNOWN removal (a dispel school, or a mechanic the log shows can be cleared), ${removed} were removed before they expired. Bounded by spell-table coverage — uncurated debuffs aren't scored.`;
const missedRemovableTip =
  'Dangerous debuffs that expired WITHOUT being removed even though the group had a remover capable of clearing them — a dispel/cleanse tool existed and went unused (not "nobody could remove it").';

export interface KickLine {
  kicked?: Stat;
  missed?: Stat;
  allowed?: Stat;
  noInterrupt?: boolean;
}

export interface DamageRow extends Bar {
  kick: KickLine | null;
}

export interface DamageCard {
  big: string;
  small: string;
  rows: DamageRow[];
}

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** A run without times has null rates: its bars then go by amount, with the rate shown as unknown. */
function rateBars<E extends { name: string; value: number }>(
  list: readonly E[] | null | undefined,
  rate: keyof E & ('dps' | 'hps'),
  unknownRate: boolean,
  roster: readonly RosterEntry[],
): Bar[] {
  return unknownRate
    ? rosterBars(list, 'value', roster, (v) => `${compactNumber(v)} · — ${rate}`)
    : rosterBars(list, rate, roster, (v) => `${compactNumber(v)} ${rate}`);
}

export function damageCard(result: RunResult | null, roster: readonly RosterEntry[]): DamageCard | null {
  const dps = analyticValue(result, 'dps.overall');
  const unknownRate = dps?.raidDps === null;
  const rows = rateBars(dps?.bySource, 'dps', unknownRate, roster);
  if (!dps || rows.length === 0) return null;
  const hps = analyticValue(result, 'hps.overall');
  const durations = [dps.durationSeconds, hps?.durationSeconds].filter(isNum);
  // The span of the run's records, which the rates divide by: not the key's own timer the Overview shows.
  const over = durations.length === 0 ? '—' : `${formatClock((durations.find((d) => d !== 0) ?? 0) * 1000)} logged`;
  const accountability = analyticValue(result, 'interrupts.accountability');
  // The kick line counts dangerous casts only: in a run without any, it would read 0 / 0 for everyone.
  const dangerous = finite(accountability?.dangerousCompleted) + finite(accountability?.dangerousInterrupted) > 0;
  const players = dangerous ? (accountability?.players ?? []) : [];
  const byId = new Map(players.map((p) => [p.id, p]));
  const idByName = new Map((dps.bySource ?? []).map((e) => [e.name, e.id]));
  return {
    big: unknownRate ? '—' : compactNumber(finite(dps.raidDps)),
    small: `· ${compactNumber(finite(dps.totalDamage))} over ${over}`,
    rows: rows.map((row) => {
      const p = byId.get(idByName.get(row.name) ?? NaN);
      if (!p) return { ...row, kick: null };
      if (p.interruptSpellId == null) return { ...row, kick: { noInterrupt: true } };
      const missed = finite(p.missed);
      const kick: KickLine = {
        kicked: { value: `⚔ ${finite(p.interrupted)}`, label: 'dangerous kicked', tip: TIPS.kicked },
        missed: { value: `✖ ${missed}`, label: 'dangerous missed', cls: missed > 0 ? 'warn' : 'ok', tip: TIPS.missed },
      };
      if (finite(p.damageAllowed) > 0) kick.allowed = { value: compactNumber(finite(p.damageAllowed)), label: 'dmg allowed', cls: 'warn', tip: TIPS.allowed };
      return { ...row, kick };
    }),
  };
}

export interface HealingCard {
  big: string | null;
  small: string;
  stats: Stat[];
  bars: Bar[];
}

export function healingCard(result: RunResult | null, roster: readonly RosterEntry[]): HealingCard | null {
  const hps = analyticValue(result, 'hps.overall');
  const unknownRate = hps?.raidHps === null;
  const bars = rateBars(hps?.bySource, 'hps', unknownRate, roster);
  const response = analyticValue(result, 'healer.healResponse');
  const episodes = Array.isArray(response?.episodes) ? response.episodes.length : 0;
  const cleanse = analyticValue(result, 'removal.cleanse');
  if (bars.length === 0 && episodes === 0 && !cleanse) return null;

  const stats: Stat[] = [];
  if (response && episodes > 0) {
    stats.push({ value: secondsText(response.stats?.percentiles?.p50), label: 'reaction time', tip: reactionTip(episodes) });
    if (finite(response.diedWhileLow) > 0) stats.push({ value: String(response.diedWhileLow), label: 'died while low', cls: 'bad', tip: TIPS.diedWhileLow });
  }
  const recovery = analyticValue(result, 'healer.recovery');
  const completed = finite(recovery?.stats?.completed?.count);
  if (recovery && completed > 0) {
    stats.push({ value: secondsText(recovery.stats.completed.percentiles?.p50), label: 'recovery time', tip: recoveryTip(completed) });
    if (finite(recovery.censoredByDeath) > 0) stats.push({ value: String(recovery.censoredByDeath), label: 'never recovered', cls: 'warn', tip: TIPS.neverRecovered });
  }
  const overall = cleanse?.overall;
  if (overall && finite(overall.applied) > 0) {
    const { applied, removed } = overall;
    stats.push({ value: `${removed}/${applied}`, label: 'debuffs cleansed', ...(removed > 0 ? { cls: 'ok' as const } : {}), tip: cleansedTip(applied, removed) });
    if (finite(overall.missedRemovable) > 0) stats.push({ value: String(overall.missedRemovable), label: 'missed · removable', cls: 'warn', tip: missedRemovableTip });
  }
  return {
    big: hps ? (unknownRate ? '—' : compactNumber(finite(hps.raidHps))) : null,
    small: hps ? `· ${compactNumber(finite(hps.totalHealing))} total` : '',
    stats,
    bars,
  };
}

/** The tank: the entry of the named tank unit, else the one marked as a tank. */
export function tankEntry(value: TankMeleeValue | null | undefined): TankUnitEntry | null {
  const units = Array.isArray(value?.perUnit) ? value.perUnit : [];
  return units.find((u) => value?.tankUnitId != null && u.unitId === value.tankUnitId) ?? units.find((u) => u.isTank) ?? null;
}

export interface TankCard {
  tank: { name: string; small: string } | null;
  stats: Stat[];
  taken: Bar[];
}

export function tankCard(result: RunResult | null, roster: readonly RosterEntry[]): TankCard | null {
  const melee = analyticValue(result, 'tank.unmitigatedMelee');
  const entry = tankEntry(melee);
  const taken = rosterBars(analyticValue(result, 'damageTaken')?.byActor, 'value', roster, (v) => compactNumber(v));
  if (!entry && taken.length === 0) return null;
  const stats: Stat[] = [];
  if (entry) {
    const big = entry.bigHits ?? { count: 0, damage: 0, pctOfSwings: 0 };
    stats.push({ value: String(finite(big.count)), label: `big hits · ${percentText(finite(big.pctOfSwings))} of swings`, cls: big.count > 0 ? 'warn' : 'ok', tip: TIPS.bigHits });
    stats.push({ value: compactNumber(finite(big.damage)), label: 'big-hit damage', tip: TIPS.bigHitDamage });
    const am = entry.amDownUnmitigated;
    if (melee?.activeMitigationConfigured && am) {
      stats.push({ value: String(finite(am.count)), label: `no mitigation · ${percentText(finite(am.pctOfSwings))} of swings`, cls: am.count > 0 ? 'warn' : 'ok', tip: TIPS.noMitigation });
    }
  }
  return { tank: entry ? { name: entry.name, small: `· ${finite(entry.swings)} melee swings taken` } : null, stats, taken };
}

export interface ClutchLine {
  icon: IconName;
  caster: string;
  spellId: number;
  spell: string;
  target: string;
  context: string;
  saved: boolean;
}

const KIND_ICON: Record<string, IconName> = { 'damage-reduction': 'shield', immunity: 'shield', 'death-prevent': 'heart', pull: 'pull' };

export function clutchLine(play: ClutchPlay): ClutchLine {
  const parts: string[] = [];
  if (typeof play.targetHpFraction === 'number' && Number.isFinite(play.targetHpFraction)) parts.push(`@ ${Math.round(play.targetHpFraction * 100)}% HP`);
  if (play.kind === 'pull') parts.push('repositioned');
  else if (finite(play.damageWeathered) > 0) parts.push(`weathered ${compactNumber(finite(play.damageWeathered))}`);
  return {
    icon: KIND_ICON[play.kind] ?? 'shield',
    caster: play.casterName,
    spellId: play.spellId,
    spell: play.spellName,
    target: play.targetName,
    context: parts.join(' · '),
    saved: play.lifeSaved === true,
  };
}

export interface BigNumber {
  value: string;
  unit: string;
}

export interface UtilitySection {
  title: string;
  tip?: string;
  bars: Bar[];
}

export interface UtilityCard {
  big: BigNumber[];
  sections: UtilitySection[];
  clutch: ClutchLine[];
}

export function utilityCard(result: RunResult | null, roster: readonly RosterEntry[]): UtilityCard | null {
  const big: BigNumber[] = [];
  const kicks = analyticValue(result, 'interrupts.priority');
  const kd = kicks?.byPriority?.dangerous;
  if (kd && finite(kd.success) + finite(kd.missed) > 0) big.push({ value: `${kd.success}/${finite(kd.success) + finite(kd.missed)}`, unit: 'dangerous casts kicked' });
  const disp = analyticValue(result, 'dispels.priority');
  const dd = disp?.byPriority?.dangerous;
  if (dd && finite(dd.success) + finite(dd.miss) > 0) big.push({ value: `${dd.success}/${finite(dd.success) + finite(dd.miss)}`, unit: 'dangerous debuffs dispelled' });
  const clutch = analyticValue(result, 'utility.clutch');
  const plays = Array.isArray(clutch?.plays) ? clutch.plays : [];
  if (plays.length > 0) {
    const saved = (clutch?.byCaster ?? []).reduce((s, c) => s + finite(c?.lifeSaved), 0);
    big.push(saved > 0 ? { value: String(saved), unit: 'lives saved' } : { value: String(plays.slice(0, 8).length), unit: 'clutch plays' });
  }
  const count = (v: number) => String(v);
  const sections: UtilitySection[] = [
    { title: 'High-priority interrupts', tip: TIPS.highInterrupts, bars: rosterBars(kicks?.bySourceDangerous, 'value', roster, count) },
    { title: 'Interrupts', bars: rosterBars(analyticValue(result, 'interrupts')?.bySource, 'value', roster, count) },
    { title: 'High-priority dispels', tip: TIPS.highDispels, bars: rosterBars(disp?.bySourceDangerous, 'value', roster, count) },
    { title: 'Dispels', bars: rosterBars(analyticValue(result, 'dispels')?.bySource, 'value', roster, count) },
  ].filter((s) => s.bars.length > 0);
  const lines = plays.slice(0, 8).map(clutchLine);
  if (big.length === 0 && sections.length === 0 && lines.length === 0) return null;
  return { big, sections, clutch: lines };
}
