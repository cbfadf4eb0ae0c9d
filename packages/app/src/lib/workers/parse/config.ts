// Deployment settings the parse worker reads.

/** Base URL of the backend API, without a trailing slash; empty means no backend (use the embedded data). */
export const API_BASE = '';

/** A mechanics request slower than this falls back to the embedded copy, so a parse never waits on the network. */
export const MECHANICS_TIMEOUT_MS = 4000;
