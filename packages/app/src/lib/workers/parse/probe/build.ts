// Builds the probe page with the app's own worker and wasm handling, into `outDir`.
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

export const PROBE_DIR = fileURLToPath(new URL('.', import.meta.url));

export async function buildProbe(outDir: string): Promise<void> {
  await build({
    root: PROBE_DIR,
    configFile: false,
    base: './',
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0 },
    worker: { format: 'es' },
  });
}
