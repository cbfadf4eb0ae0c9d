export * from './bridge';
export type { BackfillCompletePayload, OAuthCapture, RunCarvedPayload, RunKind, Unsubscribe } from './types';
