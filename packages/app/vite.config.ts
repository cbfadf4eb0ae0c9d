import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

export default defineConfig({
  plugins: [svelte()],
  // Asset URLs from the root: a share link /r/<code> serves the same page, whose assets must not be looked
  // for under /r/. The desktop shell's scheme serves the build from its root as well.
  base: '/',
  server: { port: 5175, strictPort: true },
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  worker: { format: 'es' },
});
