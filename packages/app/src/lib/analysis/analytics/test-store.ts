// Event stores for the analytics tests, parsed by the real wasm parser core.
export { coreAvailable as usingRealParser, storeOf } from '../testing';
