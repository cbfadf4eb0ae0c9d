export * from './types';
export * from './detect-runs';
export * from './records-digest';
