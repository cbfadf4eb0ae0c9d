// The messages between the page and the pack worker, imported by both sides.

/** A carved run's log to cut and gzip: its bytes, handed over, or (slower to read) its Blob. */
export interface PackRequest {
  id: number;
  log: ArrayBuffer | Blob;
}

/**
 * The file's line count and the gzip of its sub-log (header line plus every line after it), handed over;
 * no gzip for a file of fewer than two lines. Or the failure's message.
 */
export type PackAnswer = { id: number; count: number; gz: ArrayBuffer | null } | { id: number; error: string };
