// Payloads and answers that cross from the native side.

export type RunKind = 'mplus' | 'raid-encounter';

/** Payload of `run-carved`; the summary keys are null when the run's lines don't give them. */
export interface RunCarvedPayload {
  id: number;
  fileName: string;
  lines: number;
  kind: RunKind;
  backfill: boolean;
  dungeon: string | null;
  level: number | null;
  bossName: string | null;
  success: boolean | null;
  durationMs: number | null;
}

export interface BackfillCompletePayload {
  count: number;
}

/** Result of the loopback sign-in capture. */
export interface OAuthCapture {
  code: string | null;
  state: string | null;
  error: string | null;
}

export type Unsubscribe = () => void;
