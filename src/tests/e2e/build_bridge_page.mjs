// Builds the bridge check page from the app's own modules with the app's Vite.
// Usage: node build_bridge_page.mjs <packages/app folder> <output folder> <stamp file>
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const [appDir, outDir, stamp] = process.argv.slice(2);
if (!appDir || !outDir || !stamp) {
  console.error('usage: build_bridge_page.mjs <app dir> <out dir> <stamp file>');
  process.exit(2);
}
let vite;
try {
  vite = await import(pathToFileURL(createRequire(join(appDir, 'package.json')).resolve('vite')).href);
} catch (e) {
  console.error(`vite is not installed under ${appDir} (run npm ci first): ${e.message}`);
  process.exit(1);
}
await vite.build({
  root: join(dirname(fileURLToPath(import.meta.url)), 'bridge-page'),
  configFile: false,
  base: './',
  logLevel: 'error',
  build: { outDir, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0 },
});
writeFileSync(stamp, new Date().toISOString() + '\n');
