export * from './core';
export * from './layout';
