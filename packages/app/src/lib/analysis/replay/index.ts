export * from './types';
export * from './gcd';
export * from './tracks';
export * from './model';
export * from './model-builder';
