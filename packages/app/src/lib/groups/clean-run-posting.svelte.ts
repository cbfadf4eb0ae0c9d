// Posts the clean runs of the report on screen whenever it changes or posting becomes possible
// (signing in later posts the report shown at that moment).
import { untrack } from 'svelte';
import type { RunReport } from '../analysis/report';
import type { CleanRunPoster } from './clean-runs';

export interface CleanRunSource {
  report(): RunReport | null;
  /** The report came from the sample log, whose characters are not the user's. */
  sample(): boolean;
  /** Read reactively: the switch, the session status and the backend. */
  ready(): boolean;
}

export function postCleanRunsOnChange(source: CleanRunSource, poster: CleanRunPoster): () => void {
  return $effect.root(() => {
    $effect(() => {
      const report = source.report();
      const sample = source.sample();
      if (!source.ready()) return;
      untrack(() => poster.consider(report, sample));
    });
  });
}
