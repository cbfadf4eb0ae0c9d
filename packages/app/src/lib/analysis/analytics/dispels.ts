// Dispels landed, per source unit.
import { countBySource, type SourceCount } from './event-counts';
import type { AnalyticDefinition } from './types';

export type DispelsValue = SourceCount;

export const dispels: AnalyticDefinition<DispelsValue, 'dispels'> = {
  id: 'dispels',
  title: 'Dispels',
  role: 'healer',
  columns: ['eventType', 'source'],
  summary: true,
  run: (ctx) => countBySource(ctx, 'SPELL_DISPEL'),
};
