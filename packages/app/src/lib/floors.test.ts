// The front end's floors (see packages/app/README.md): every module imports only from its own floor or below.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '..');

export const FLOORS = ['ground', 'parser', 'analyses', 'transport', 'services', 'views', 'screen', 'root'] as const;
type Floor = (typeof FLOORS)[number];

// First match wins; paths are relative to src/.
const RULES: Array<[RegExp, Floor]> = [
  [/^(App\.svelte|main\.ts|lib\/app\/(root|mount|deps)\.ts)$/, 'root'],
  // The settings store reads the newest changelog id, so the list itself sits on the ground.
  [/^lib\/notifications\/changelog\.ts$/, 'ground'],
  // The frame: the screen's state, the graph's context and the frame's own components. Nothing below imports it.
  [/^lib\/app\//, 'screen'],
  // The spec-icon folder's index hands out its components too.
  [/(\.svelte|^lib\/specicons\/index\.ts)$/, 'views'],
  // A view's own pure logic and state sit with it.
  [/^lib\/(views|shared-replay)\//, 'views'],
  [/^lib\/(session|history|desktop|watch|discoveries|online|groups)\//, 'services'],
  [/^lib\/workers\//, 'transport'],
  [/^lib\/(analysis|logindex|format|metrics|affixes|specicons|cards|replay|mechanics-cards|notifications|celebration|tour|banner)\//, 'analyses'],
  [/^lib\/parser\//, 'parser'],
  [/^lib\/(native|settings|config|diagnostics|specs|icons|testing)\//, 'ground'],
];

// Test code and test doubles may reach anywhere.
const TEST_ONLY = /(\.test(\.svelte)?\.ts$|\/fakes\.ts$|\/testing(\.ts$|\/)|fake-shell\.ts$|mem-fs-shell\.ts$|test-store\.ts$|fixture-lines\.ts$|\/probe\/)/;

function floorOf(path: string): Floor | null {
  for (const [re, floor] of RULES) if (re.test(path)) return floor;
  return null;
}

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.(ts|svelte)$/.test(name) && !name.endsWith('.d.ts') ? [p] : [];
  });
}

const IMPORT = /(?:import|export)\s[^'"`;]*?from\s*['"]([^'"]+)['"]|import\(\s*['"]([^'"]+)['"]\s*\)/g;

/** Relative imports of a module, as paths under src/ (extension resolved). */
function importsOf(file: string): string[] {
  const text = readFileSync(file, 'utf8');
  const out: string[] = [];
  for (const m of text.matchAll(IMPORT)) {
    const spec = m[1] ?? m[2];
    if (!spec.startsWith('.')) continue;
    const base = resolve(dirname(file), spec.replace(/\?.*$/, ''));
    const found = [base, `${base}.ts`, join(base, 'index.ts')].find((p) => {
      try {
        return statSync(p).isFile();
      } catch {
        return false;
      }
    });
    out.push(relative(SRC, found ?? base));
  }
  return out;
}

describe('import floors', () => {
  const modules = sources(SRC)
    .map((p) => relative(SRC, p))
    .filter((p) => !TEST_ONLY.test(p));

  it('gives every module a floor', () => {
    expect(modules.filter((p) => floorOf(p) === null)).toEqual([]);
  });

  it('imports only from the same floor or below', () => {
    const upward: string[] = [];
    for (const from of modules) {
      const own = FLOORS.indexOf(floorOf(from)!);
      for (const to of importsOf(join(SRC, from))) {
        if (!to.startsWith('lib/') && !to.startsWith('App.svelte')) continue; // generated assets, the data package
        const theirs = floorOf(to);
        if (theirs !== null && FLOORS.indexOf(theirs) > own) upward.push(`${from} (${FLOORS[own]}) → ${to} (${theirs})`);
      }
    }
    expect(upward).toEqual([]);
  });

  it('keeps the worker messages out of the history, the cards and the analyses (they share the report records)', () => {
    const reach = modules
      .filter((p) => /^lib\/(history|cards|analysis)\//.test(p))
      .filter((p) => importsOf(join(SRC, p)).includes('lib/workers/messages.ts'));
    expect(reach).toEqual([]);
  });

  it('sees an upward import as one (the reader is not blind)', () => {
    expect(floorOf('lib/history/folder-store.ts')).toBe('services');
    expect(importsOf(join(SRC, 'lib/history/meta.ts'))).toContain('lib/analysis/report.ts');
    expect(FLOORS.indexOf(floorOf('lib/app/app.svelte.ts')!)).toBeGreaterThan(FLOORS.indexOf('services'));
    // The frame's own components sit with the screen, above every other view.
    expect(FLOORS.indexOf(floorOf('lib/app/TopBar.svelte')!)).toBeGreaterThan(FLOORS.indexOf(floorOf('lib/views/replay/ReplayView.svelte')!));
  });
});
