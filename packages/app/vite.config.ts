import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { readFileSync } from 'node:fs';
import { deploymentFromEnv } from './src/lib/config/deployment-env';
import { SAMPLE_URL } from './src/lib/app/constants';
import { announcedSize } from './src/lib/workers/unpack/members';

// Throws (and so fails the build) on a URL setting that is neither TLS nor loopback.
const deployment = deploymentFromEnv(process.env);
// The test build also takes its settings from the page once at start (a random loopback port per run).
const testMode = process.env.QUELLMIR_TEST_MODE === '1';

// The sample ships with the build, so the size its first header announces is known here: the parse worker
// can lay out its memory from the click on, without waiting for the download's first bytes. 0 when the
// asset is missing or announces none; the page still checks the header as it arrives.
function sampleSize(): number {
  try {
    const head = readFileSync(new URL(`./public${SAMPLE_URL}`, import.meta.url)).subarray(0, 1 << 16);
    return announcedSize(head) ?? 0;
  } catch {
    return 0;
  }
}

// The engine compiles every function of a file that starts with this comment as the file arrives, off the
// page's thread. The review views' chunk (loaded while the page is idle) carries it, so the report's first
// render does not compile them one by one on the page's thread.
const EAGER_CHUNKS = /\/lib\/app\/ReviewPanel\.svelte$/;
const eagerCompile = {
  name: 'eager-compile-hint',
  // After the minifier, which drops comments.
  generateBundle(_: unknown, bundle: Record<string, { type: string; facadeModuleId?: string | null; code?: string }>) {
    for (const chunk of Object.values(bundle)) {
      if (chunk.type === 'chunk' && chunk.facadeModuleId && EAGER_CHUNKS.test(chunk.facadeModuleId)) chunk.code = `//# allFunctionsCalledOnLoad\n${chunk.code}`;
    }
  },
};

export default defineConfig({
  plugins: [svelte(), eagerCompile],
  define: {
    __QUELLMIR_DEPLOYMENT__: JSON.stringify(deployment),
    __QUELLMIR_TEST_MODE__: JSON.stringify(testMode),
    __QUELLMIR_SAMPLE_SIZE__: JSON.stringify(sampleSize()),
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
