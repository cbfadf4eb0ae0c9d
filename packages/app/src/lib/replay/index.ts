export * from './model-view';
