// The context's spell table, or an empty one when the caller gave none.
import { SpellTable } from '../mechanics';
import type { AnalyticsContext } from './types';

const EMPTY = SpellTable.empty();

export function tableOf(ctx: AnalyticsContext): SpellTable {
  return ctx.spellTable instanceof SpellTable ? ctx.spellTable : EMPTY;
}
