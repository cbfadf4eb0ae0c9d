export * from './spec-table';
export * from './kits';
