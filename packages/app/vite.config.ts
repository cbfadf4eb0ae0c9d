import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { deploymentFromEnv } from './src/lib/config/deployment-env';

// Throws (and so fails the build) on a URL setting that is neither TLS nor loopback.
const deployment = deploymentFromEnv(process.env);
// The test build also takes its settings from the page once at start (a random loopback port per run).
const testMode = process.env.QUELLMIR_TEST_MODE === '1';

export default defineConfig({
  plugins: [svelte()],
  define: {
    __QUELLMIR_DEPLOYMENT__: JSON.stringify(deployment),
    __QUELLMIR_TEST_MODE__: JSON.stringify(testMode),
  },
  // Asset URLs from the root: a share link /r/<code> serves the same page, whose assets must not be looked
  // for under /r/. The desktop shell's scheme serves the build from its root as well.
  base: '/',
  server: { port: 5175, strictPort: true },
  build: {
    // The test build goes beside the release one, never over it.
    outDir: testMode ? 'dist-test' : 'dist',
    target: 'es2022',
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  worker: { format: 'es' },
});
