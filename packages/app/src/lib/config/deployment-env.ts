// Turns the build's environment into the deployment settings. Run by the Vite config at build time; a
// setting that would send a token in clear to a remote host stops the build.

export interface DeploymentSettings {
  API_BASE: string;
  IDENTITY_PROVIDER_BASE: string;
  OAUTH_CLIENT_ID: string;
  PUBLIC_SITE_BASE: string;
  LIVE_CHANNEL_URL: string;
}

export const EMPTY_DEPLOYMENT: DeploymentSettings = {
  API_BASE: '',
  IDENTITY_PROVIDER_BASE: '',
  OAUTH_CLIENT_ID: '',
  PUBLIC_SITE_BASE: '',
  LIVE_CHANNEL_URL: '',
};

/** Environment variable behind each setting. */
export const DEPLOYMENT_ENV: Record<keyof DeploymentSettings, string> = {
  API_BASE: 'QUELLMIR_API_BASE',
  IDENTITY_PROVIDER_BASE: 'QUELLMIR_IDENTITY_PROVIDER_BASE',
  OAUTH_CLIENT_ID: 'QUELLMIR_OAUTH_CLIENT_ID',
  PUBLIC_SITE_BASE: 'QUELLMIR_PUBLIC_SITE_BASE',
  LIVE_CHANNEL_URL: 'QUELLMIR_LIVE_CHANNEL_URL',
};

/** The settings that are addresses (the client id is not). */
export const URL_SETTINGS: ReadonlyArray<keyof DeploymentSettings> = ['API_BASE', 'IDENTITY_PROVIDER_BASE', 'PUBLIC_SITE_BASE', 'LIVE_CHANNEL_URL'];

function isLoopbackHost(host: string): boolean {
  const h = host.replace(/^\[|\]$/g, '').toLowerCase();
  return h === 'localhost' || h === '::1' || /^127(\.\d{1,3}){3}$/.test(h);
}

/** Why a URL setting is refused, or null when it is acceptable (empty, TLS, or loopback in clear). */
export function insecureUrlReason(name: string, value: string): string | null {
  if (value === '') return null;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return `${name}: not a URL: ${JSON.stringify(value)}`;
  }
  const live = name === 'LIVE_CHANNEL_URL';
  const secure = live ? 'wss:' : 'https:';
  const clear = live ? 'ws:' : 'http:';
  if (url.protocol === secure) return null;
  if (url.protocol === clear && isLoopbackHost(url.hostname)) return null;
  if (url.protocol === clear) return `${name}: ${clear}// is allowed only for a loopback host, not ${url.hostname}`;
  return `${name}: scheme ${url.protocol} is not ${secure}`;
}

/** Reads and checks the settings; throws one error listing every refused setting. */
export function deploymentFromEnv(env: Record<string, string | undefined>): DeploymentSettings {
  const out = { ...EMPTY_DEPLOYMENT };
  for (const key of Object.keys(DEPLOYMENT_ENV) as Array<keyof DeploymentSettings>) {
    out[key] = (env[DEPLOYMENT_ENV[key]] ?? '').trim();
  }
  const problems = URL_SETTINGS.map((k) => insecureUrlReason(k, out[k])).filter((p): p is string => p !== null);
  if (problems.length) throw new Error(`deployment settings refused:\n  ${problems.join('\n  ')}`);
  return out;
}
