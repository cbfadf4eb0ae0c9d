// Holds each damage dealer to account for the dangerous enemy casts that completed while their
// interrupt was ready, and for the damage those casts then did.
import { recordWindowOf } from './helpers';
import { DAMAGE_WINDOW_MS, accountabilityFacts, spellTableOf } from './interrupt-facts';
import type { AnalyticDefinition, AnalyticsContext } from './types';

export interface AccountablePlayer {
  id: number;
  name: string;
  interruptSpellId: number | null;
  interruptName: string | null;
  interrupted: number;
  /** null where a cast or interrupt without a time leaves the interrupt's readiness open. */
  missed: number | null;
  damageAllowed: number | null;
}

export interface AccountabilityValue {
  players: AccountablePlayer[];
  dangerousCompleted: number;
  dangerousInterrupted: number;
  damageWindowMs: number;
  coverageNote: string;
}

export const ACCOUNTABILITY_COVERAGE_NOTE =
  'Dangerous = curated interrupt-priority in the spell table. "Missed" attributes a completed dangerous cast to every ' +
  'alive DPS who could have interrupted it — their interrupt was available, OR on cooldown only from a non-dangerous ' +
  'interrupt (spending it on trash does not excuse a missed important cast; only interrupting another DANGEROUS cast ' +
  'does). Base cooldowns, approximate. Damage allowed sums the cast spell landing on players within 8s — casts whose ' +
  'damage uses a different spell id under-count. Bounded by spell-table coverage and COMBATANT_INFO spec detection.';

export function measureAccountability(ctx: AnalyticsContext): AccountabilityValue {
  const facts = accountabilityFacts(ctx.store, spellTableOf(ctx));
  const w = recordWindowOf(ctx);
  const interrupted = facts.players.map(() => 0);
  const missed = facts.players.map(() => 0);
  const damage = facts.players.map(() => 0);
  const open = facts.players.map(() => false);

  const stops = facts.dangerousInterrupts.select(w);
  for (const slot of stops) if (slot >= 0) interrupted[slot]!++;
  const casts = facts.dangerousCasts.select(w);
  for (const cast of casts) {
    for (const k of cast.undecided) open[k] = true;
    for (const k of cast.eligible) {
      missed[k]!++;
      if (cast.damage === null) open[k] = true;
      else damage[k]! += cast.damage;
    }
  }
  return {
    players: facts.players.map((p, k) => ({
      id: p.id,
      name: p.name,
      interruptSpellId: p.interruptSpellId,
      interruptName: p.interruptName,
      interrupted: interrupted[k]!,
      missed: open[k] ? null : missed[k]!,
      damageAllowed: open[k] ? null : Math.round(damage[k]!),
    })),
    dangerousCompleted: casts.length,
    dangerousInterrupted: stops.length,
    damageWindowMs: DAMAGE_WINDOW_MS,
    coverageNote: ACCOUNTABILITY_COVERAGE_NOTE,
  };
}

export const interruptAccountability: AnalyticDefinition<AccountabilityValue, 'interrupts.accountability'> = {
  id: 'interrupts.accountability',
  title: 'Interrupt Accountability',
  role: 'dps',
  columns: ['eventType', 'source', 'target', 'spell', 'side', 'ts', 'amount'],
  summary: false,
  run: measureAccountability,
};
