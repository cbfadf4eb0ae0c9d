// The build's version and time, as the start page, the settings and the online clients show and send them.

export const APP_VERSION = '0.1.0+17ad34d';
export const BUILD_TIME = '2026-06-30T17:57:41-05:00';
