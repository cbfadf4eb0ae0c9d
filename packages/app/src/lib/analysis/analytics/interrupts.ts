// Interrupts landed, per source unit; a pet's kick counts for its owner.
import { countBySource, type SourceCount } from './event-counts';
import type { AnalyticDefinition } from './types';

export interface InterruptsValue extends SourceCount {
  /** Failed attempts are not in the log, so no success rate. */
  successRateAvailable: false;
}

export const interrupts: AnalyticDefinition<InterruptsValue, 'interrupts'> = {
  id: 'interrupts',
  title: 'Interrupts',
  role: 'all',
  columns: ['eventType', 'source'],
  summary: true,
  run: (ctx) => ({ ...countBySource(ctx, 'SPELL_INTERRUPT', true), successRateAvailable: false }),
};
