// Deployment settings, compiled in; the page, the parse worker and every online client read them from here
// and nowhere else. An empty value switches off the feature that needs it. `vite.config.ts` fills them
// from the QUELLMIR_* environment variables (see `deployment-env.ts`).
import { EMPTY_DEPLOYMENT, URL_SETTINGS, insecureUrlReason, type DeploymentSettings } from './deployment-env';

declare const __QUELLMIR_DEPLOYMENT__: DeploymentSettings | undefined;
declare const __QUELLMIR_TEST_MODE__: boolean | undefined;

/** Name of the global a test-mode build reads its settings from once at start (tests only). */
export const TEST_DEPLOYMENT_GLOBAL = '__QUELLMIR_TEST_DEPLOYMENT__';

function resolveSettings(): DeploymentSettings {
  const built = typeof __QUELLMIR_DEPLOYMENT__ === 'undefined' ? EMPTY_DEPLOYMENT : __QUELLMIR_DEPLOYMENT__;
  // Only a test-mode build has this path: the release build's constant is false and the branch is dropped.
  if (typeof __QUELLMIR_TEST_MODE__ !== 'undefined' && __QUELLMIR_TEST_MODE__) {
    const given = (globalThis as Record<string, unknown>)[TEST_DEPLOYMENT_GLOBAL];
    if (given && typeof given === 'object') {
      const out = { ...built };
      for (const key of Object.keys(EMPTY_DEPLOYMENT) as Array<keyof DeploymentSettings>) {
        const v = (given as Record<string, unknown>)[key];
        if (typeof v !== 'string') continue;
        if (!URL_SETTINGS.includes(key) || insecureUrlReason(key, v) === null) out[key] = v;
      }
      return out;
    }
  }
  return built;
}

const settings = resolveSettings();

/** Base URL of the backend API; empty means no backend. Clients remove one trailing "/". */
export const API_BASE = settings.API_BASE;
/** Hosted identity provider; empty means sign-in is not configured. */
export const IDENTITY_PROVIDER_BASE = settings.IDENTITY_PROVIDER_BASE;
/** Public client id registered with the identity provider (not a secret). */
export const OAUTH_CLIENT_ID = settings.OAUTH_CLIENT_ID;
/** Public web site serving share links. */
export const PUBLIC_SITE_BASE = settings.PUBLIC_SITE_BASE;
/** WebSocket URL of the live channel. */
export const LIVE_CHANNEL_URL = settings.LIVE_CHANNEL_URL;
