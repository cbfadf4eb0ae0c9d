// The record indices worth walking for a window: its index range, widened backwards over the
// records before it that share its first millisecond (they belong to a time window too).
import type { RecordWindow } from './helpers';
import type { EventStore } from './types';

export function windowSpan(store: EventStore, w: RecordWindow): { lo: number; hi: number } {
  if (w.byIndex) return { lo: w.start, hi: w.end };
  const ts = store.ts;
  let lo = Math.min(w.start, store.count);
  while (lo > 0 && ts[lo - 1]! >= w.startMs) lo--;
  return { lo, hi: w.end };
}
