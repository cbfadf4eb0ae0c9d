// Every analytic, in registration order; that order is the order of every result list.
// New analytics take their fixed place in this list.
import { avoidableDamage } from './avoidable-damage';
import { utilityClutch } from './clutch';
import { damageBreakdown } from './damage-breakdown';
import { damageDone } from './damage-done';
import { damageTaken } from './damage-taken';
import { deathRecap } from './death-recap';
import { deaths } from './deaths';
import { dispelPriority } from './dispel-priority';
import { dispels } from './dispels';
import { healingDone } from './healing-done';
import { healResponse, recovery } from './healer';
import { hpCoverage } from './hp-coverage';
import { interrupts } from './interrupts';
import { interruptAccountability } from './interrupts-accountability';
import { interruptPriority } from './interrupts-priority';
import {
  ccStops,
  defensives,
  healerExternals,
  priorityTarget,
  tankKiting,
  tankMitigation,
  tankSmoothing,
} from './placeholders';
import { AnalyticsRegistry } from './registry';
import { removalCleanse } from './removal';
import { tankMelee } from './tank-melee';
import type { AnalyticDefinition } from './types';

export const ANALYTICS = [
  deaths,
  deathRecap,
  damageTaken,
  interrupts,
  interruptPriority,
  avoidableDamage,
  utilityClutch,
  defensives,
  ccStops,
  damageDone,
  damageBreakdown,
  priorityTarget,
  interruptAccountability,
  healingDone,
  dispels,
  healerExternals,
  healResponse,
  recovery,
  dispelPriority,
  removalCleanse,
  tankMelee,
  tankMitigation,
  tankSmoothing,
  tankKiting,
  hpCoverage,
] as const satisfies readonly AnalyticDefinition[];

type Listed = (typeof ANALYTICS)[number];
/** The value type of each listed analytic, by id. */
export type AnalyticValues = {
  [D in Listed as string extends D['id'] ? never : D['id']]: ReturnType<D['run']>;
};
export type AnalyticId = keyof AnalyticValues;

export function createRegistry(): AnalyticsRegistry {
  return new AnalyticsRegistry().registerAll(ANALYTICS);
}
