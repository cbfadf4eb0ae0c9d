export * from './types';
export * from './segment-pulls';
export * from './enemy-forces';
export * from './bosses';
