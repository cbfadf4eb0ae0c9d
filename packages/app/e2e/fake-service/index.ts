export * from './server';
export { DEFAULT_USER, s256, unsignedIdToken, type FakeUser } from './tokens';
export * from './runs';
