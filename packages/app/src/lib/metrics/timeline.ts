// What the custom-metrics view hands the App for the replay timeline: one entry per window of a watched rule.

export interface MetricTimelineWindow {
  /** The rule's description. */
  label: string;
  /** The rule's letter (A … Z, AA, …). */
  id: string;
  startMs: number;
  endMs: number;
  unitName: string;
  color: string;
  spellId?: number;
  detail?: string;
}
