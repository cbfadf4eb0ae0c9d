// Shared by the test pages that benchmarks drive.
import { flushSync } from 'svelte';

/** Runs a user action and answers how long until the page has redrawn and laid out for it. */
export function timed(action: () => void): number {
  const start = performance.now();
  action();
  flushSync();
  void document.body.offsetHeight;
  return performance.now() - start;
}
