import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';

export default defineConfig({
  plugins: [svelte()],
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    testTimeout: 30_000,
    passWithNoTests: true,
    projects: [
      { extends: true, test: { name: 'unit', include: ['src/**/*.test.ts'], environment: 'node' } },
      {
        extends: true,
        // Rune state needs the client build of Svelte (the server build runs no effects).
        test: { name: 'runes', include: ['src/**/*.test.svelte.ts'], environment: './src/lib/testing/client-environment.ts' },
      },
    ],
  },
});
