export * from './line-index';
export * from './extract';
