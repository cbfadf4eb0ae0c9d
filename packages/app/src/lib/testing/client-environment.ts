// Runs a test file through the client build of its modules (runes live there; the server build has no effects),
// while still executing in Node.
import type { Environment } from 'vitest/environments';

export default {
  name: 'svelte-client',
  viteEnvironment: 'client',
  setup() {
    return { teardown() {} };
  },
} satisfies Environment;
