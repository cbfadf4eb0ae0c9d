// Deployment settings, compiled in; the page and the parse worker read them from here. An empty value
// switches off the feature that needs it.

/** Base URL of the backend API, without a trailing slash; empty means no backend. */
export const API_BASE = '';
