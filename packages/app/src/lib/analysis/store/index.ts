export * from './columnar-event-store';
export * from './decode';
