// Types of the demo-log writer (make-sample.mjs).
export const SAMPLE_LOG_NAME: string;
/** The shipped mechanics bundle as JSON. */
export function loadBundle(file?: string): any; // eslint-disable-line @typescript-eslint/no-explicit-any -- plain JSON
export function sampleText(): string;
export function writeSample(outDir: string): { file: string; bytes: number };
