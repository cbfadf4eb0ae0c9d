export * from './affix-names';
export { ABANDONED_KEY, AbandonedRunMarks, abandonedRuns, type MarksStorage } from './abandoned.svelte';
