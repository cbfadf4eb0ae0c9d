import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';

export default defineConfig({
  plugins: [svelte()],
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    // A real log parsed on a machine busy with other builds can take far longer than on an idle one;
    // timings are the benchmarks' business, a test fails only on a wrong result.
    testTimeout: 120_000,
    passWithNoTests: true,
    // Test files that read the same real log share one parse of it per run.
    globalSetup: ['./src/lib/testing/shared-parse-setup.ts'],
    projects: [
      { extends: true, test: { name: 'unit', include: ['src/**/*.test.ts', 'e2e/fake-service/**/*.test.ts', 'e2e/port-lock.test.ts'], environment: 'node' } },
      {
        extends: true,
        // Rune state needs the client build of Svelte (the server build runs no effects).
        test: { name: 'runes', include: ['src/**/*.test.svelte.ts'], environment: './src/lib/testing/client-environment.ts' },
      },
    ],
  },
});
