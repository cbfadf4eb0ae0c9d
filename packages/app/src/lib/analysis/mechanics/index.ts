export * from './bundle';
export * from './spell-table';
