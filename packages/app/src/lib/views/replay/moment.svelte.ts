import { untrack } from 'svelte';

/**
 * The moment a part of the replay shows: `now` while it is near the view, else the last one it showed, so a
 * part well out of sight is not redrawn unseen. It catches up as soon as `near` turns true again.
 */
export function heldMoment(now: () => number) {
  let near = $state(true);
  let held = untrack(now);
  const t = $derived.by(() => {
    if (near) held = now();
    return held;
  });
  return {
    get t() {
      return t;
    },
    set near(value: boolean) {
      near = value;
    },
  };
}
