// The program draws its controls and marks itself: a character from the emoji or media-control blocks
// shows as an empty box on a desktop without an emoji font (Debian's DejaVu has none of them).
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { REACTIONS } from '../online/comments';
import { ICONS, iconPaths } from './icons';

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

/** Code points without a glyph in the fonts the program installs. */
export function needsEmojiFont(cp: number): boolean {
  return cp >= 0x1f000 || (cp >= 0x23e9 && cp <= 0x23fa) || cp === 0x2705 || cp === 0x2728 || cp === 0x2795 || cp === 0x2b50;
}

// The reaction palette is the comment service's own vocabulary; the thread draws each one as an icon.
const REACTION_FILES = new Set(['lib/online/comments.ts', 'lib/shared-replay/DiscussionThread.svelte']);

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.(svelte|ts)$/.test(name) && !/\.test(\.svelte)?\.ts$/.test(name) ? [p] : [];
  });
}

describe('own marks', () => {
  it.each([
    ['⏮', true], ['⏸', true], ['💬', true], ['✅', true], ['☠', false], ['✓', false], ['◷', false], ['→', false],
  ])('%s needs an emoji font: %s', (ch, expected) => {
    expect(needsEmojiFont(ch.codePointAt(0)!)).toBe(expected);
  });

  it('no source draws a character only an emoji font has', () => {
    const found: string[] = [];
    for (const file of sources(SRC)) {
      const path = relative(SRC, file);
      let text = readFileSync(file, 'utf8');
      if (REACTION_FILES.has(path)) for (const r of REACTIONS) text = text.split(r).join('');
      text.split('\n').forEach((line, k) => {
        for (const ch of line) if (needsEmojiFont(ch.codePointAt(0)!)) found.push(`${path}:${k + 1} ${ch}`);
      });
    }
    expect(found).toEqual([]);
  });

  it('names outside the set, prototype keys included, draw nothing', () => {
    expect(iconPaths('constructor')).toBeUndefined();
    expect(iconPaths('💬')).toBeUndefined();
    for (const name of Object.keys(ICONS)) expect(iconPaths(name)!.length).toBeGreaterThan(0);
  });
});
