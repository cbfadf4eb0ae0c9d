// `App`'s fields are written only by `App` itself: the page changes them through its methods, so a
// change such as "Open another log" cannot leave half of the old state behind.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const APP_MODULE = join(SRC, 'lib', 'app', 'app.svelte.ts');
const TEST_ONLY = /(\.test(\.svelte)?\.ts$|\/fakes\.ts$|\/testing(\.ts$|\/))/;

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.(ts|svelte)$/.test(name) && !name.endsWith('.d.ts') ? [p] : [];
  });
}

/** The names `App` declares at the top of its class body: its fields, accessors and setters. */
export function appFieldNames(text: string): Set<string> {
  const body = text.slice(text.indexOf('export class App {'));
  const names = new Set<string>();
  for (const m of body.matchAll(/^ {2}(?:readonly\s+)?([a-zA-Z]\w*)\s*(?::[^=;\n]+)?=(?!=)/gm)) names.add(m[1]!);
  for (const m of body.matchAll(/^ {2}set\s+([a-zA-Z]\w*)\s*\(/gm)) names.add(m[1]!);
  return names;
}

/** Each write to an `app.<field>` (assignment, update or two-way binding) in a module's text. */
export function appFieldWrites(text: string, fields: Set<string>): string[] {
  const out: string[] = [];
  const writes = [
    /\bapp\.([a-zA-Z]\w*)(?:\.[a-zA-Z]\w*|\[[^\]]*\])*\s*(?:[-+*/%&|^]|\?\?|&&|\|\|)?=(?![=>])/g,
    /\bapp\.([a-zA-Z]\w*)(?:\.[a-zA-Z]\w*)*\s*(?:\+\+|--)/g,
    /(?:\+\+|--)\s*app\.([a-zA-Z]\w*)/g,
    /bind:[\w-]+=\{\s*app\.([a-zA-Z]\w*)/g,
  ];
  for (const re of writes) for (const m of text.matchAll(re)) if (fields.has(m[1]!)) out.push(m[0].trim());
  return out;
}

describe('App fields', () => {
  const fields = appFieldNames(readFileSync(APP_MODULE, 'utf8'));

  it('reads the field list from the class', () => {
    for (const f of ['loadState', 'report', 'selectedRunIndex', 'statusText', 'settingsOpen', 'panelOpen', 'groupFinder', 'nav', 'replayDock'])
      expect(fields, f).toContain(f);
  });

  it.each([
    ['app.loadState = "idle"', ['app.loadState =']],
    ['onclick={() => (app.panelOpen = false)}', ['app.panelOpen =']],
    ['app.replayDock.open = true', ['app.replayDock.open =']],
    ['graph.app.statusText += "!"', ['app.statusText +=']],
    ['app.selectedRunIndex++', ['app.selectedRunIndex++']],
    ['<select bind:value={app.selectedRunIndex}>', ['bind:value={app.selectedRunIndex']],
    // Reads, comparisons, calls and other objects' fields are not writes.
    ['if (app.loadState === "idle") app.returnToStart()', []],
    ['bind:value={() => app.selectedRunIndex, (i) => app.selectRun(i)}', []],
    ['app.removal = { ms }', []],
    ['const f = (app.statusText) => 1; x = app.report != null', []],
  ])('finds the writes in %s', (text, want) => {
    expect(appFieldWrites(text, fields)).toEqual(want);
  });

  it('are written by no module but App itself', () => {
    const found: string[] = [];
    for (const file of sources(SRC)) {
      const rel = relative(SRC, file);
      if (file === APP_MODULE || TEST_ONLY.test(rel)) continue;
      for (const w of appFieldWrites(readFileSync(file, 'utf8'), fields)) found.push(`${rel}: ${w}`);
    }
    expect(found).toEqual([]);
  });
});
