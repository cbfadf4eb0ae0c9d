// Named points on the intake's road (performance marks, read by the intake benchmark).
export function mark(name: string): void {
  try {
    performance.mark(`intake:${name}`);
  } catch {
    // Marks are diagnostics only.
  }
}
