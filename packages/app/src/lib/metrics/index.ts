// The page's side of custom metrics; the worker imports `./evaluate` itself.
export * from './rules';
export * from './library';
