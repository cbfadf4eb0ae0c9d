// Settings of the parse worker.
export { API_BASE } from '../../config/deployment';

/** A mechanics request slower than this falls back to the embedded copy, so a parse never waits on the network. */
export const MECHANICS_TIMEOUT_MS = 4000;
