// The sample's constants and the fixed texts of the load flow.

export const SAMPLE_LOG_NAME = 'Quellmir_Skyreach_7_anonymized.txt';
export const SAMPLE_URL = `/sample/${SAMPLE_LOG_NAME}.bin`;
declare const __QUELLMIR_SAMPLE_SIZE__: number | undefined;
/** The sample's unpacked size, as its first header announced it when the app was built; 0 when unknown. */
export const SAMPLE_SIZE = typeof __QUELLMIR_SAMPLE_SIZE__ === 'number' && __QUELLMIR_SAMPLE_SIZE__ > 0 ? __QUELLMIR_SAMPLE_SIZE__ : 0;

export type PhaseKey = 'read' | 'parse' | 'segment' | 'summary';

export const LOAD_PHASES: ReadonlyArray<{ key: PhaseKey; label: string }> = [
  { key: 'read', label: 'Reading log file' },
  { key: 'parse', label: 'Parsing events' },
  { key: 'segment', label: 'Detecting pulls & runs' },
  { key: 'summary', label: 'Running analytics' },
];

export const IMPORTING_STATUS = 'Importing previous runs…';
export const DOWNLOADING_STATUS = 'Downloading sample log…';
export const REPLAY_UNAVAILABLE_PREFIX = 'replay unavailable: ';
export const REPLAY_MISMATCH_STATUS = `${REPLAY_UNAVAILABLE_PREFIX}saved log does not match this history entry`;
