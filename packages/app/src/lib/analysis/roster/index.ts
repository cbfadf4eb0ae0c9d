export * from './log-owner';
export * from './roster';
export * from './combatants';
export * from './bracket-list';
export { clampRange, type RecordRange } from './combatant-lines';
