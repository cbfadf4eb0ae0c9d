// Parts of the Deaths tab built as they come into view, one per task, so the page answers input between two of
// them: a long key's fifty cards and charts built at once held the page for seconds.
const waiting: Array<() => void> = [];
let pumping = false;

/** Runs `build` in a task of its own, after those asked for before it. */
export function buildSoon(build: () => void): void {
  waiting.push(build);
  if (pumping) return;
  pumping = true;
  setTimeout(pump, 0);
}

function pump(): void {
  const next = waiting.shift();
  if (!next) {
    pumping = false;
    return;
  }
  try {
    next();
  } finally {
    setTimeout(pump, 0);
  }
}
