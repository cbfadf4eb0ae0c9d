export * from './log-builder';
export * from './core';
