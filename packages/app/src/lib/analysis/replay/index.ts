export * from './types';
export * from './gcd';
export * from './tracks';
