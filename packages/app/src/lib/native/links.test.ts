import { describe, expect, it } from 'vitest';
import { externalLinkTarget, type LinkClick } from './links';

// A tiny element tree: closest('a[href]') walks up to the nearest link that has an href.
interface Node {
  tag: string;
  href?: unknown;
  attrs?: Record<string, string>;
  parent?: Node;
}

function element(node: Node) {
  const wrap = (n: Node): object => ({
    href: n.href,
    getAttribute: (name: string) => n.attrs?.[name] ?? null,
    closest: (sel: string) => {
      expect(sel).toBe('a[href]');
      for (let cur: Node | undefined = n; cur; cur = cur.parent) {
        if (cur.tag === 'a' && (cur.href !== undefined || cur.attrs?.href !== undefined)) return wrap(cur);
      }
      return null;
    },
  });
  return wrap(node);
}

const link = (href: string): Node => ({ tag: 'a', href });
const inside = (parent: Node): Node => ({ tag: 'span', parent });

function click(target: unknown, over: Partial<LinkClick> = {}): LinkClick {
  return { defaultPrevented: false, button: 0, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, target, ...over };
}

const ORIGIN = 'quellmir://localhost';
const BASE = 'quellmir://localhost/';

describe('externalLinkTarget', () => {
  it.each([
    ['an https link', link('https://www.example.org/spell=1'), 'https://www.example.org/spell=1'],
    ['an http link', link('http://example.org/'), 'http://example.org/'],
    ['a scheme in capitals', link('HTTPS://Example.org/A'), 'HTTPS://Example.org/A'],
    ['a child of a link', inside(inside(link('https://example.org/deep'))), 'https://example.org/deep'],
  ])('opens %s in the browser', (_n, node, url) => {
    expect(externalLinkTarget(click(element(node)), ORIGIN, BASE)).toBe(url);
  });

  it.each([
    ['a mailto link', link('mailto:a@b.c')],
    ['a javascript link', link('javascript:void 0')],
    ['an app page', link('quellmir://localhost/r/abc')],
    ['a blob link', link('blob:quellmir://localhost/1')],
    ['an element outside any link', inside({ tag: 'div' })],
    ['an anchor without href', { tag: 'a' } as Node],
  ])('leaves %s alone', (_n, node) => {
    expect(externalLinkTarget(click(element(node)), ORIGIN, BASE)).toBeNull();
  });

  it.each([
    ['already handled', { defaultPrevented: true }],
    ['the middle button', { button: 1 }],
    ['the secondary button', { button: 2 }],
    ['Ctrl held', { ctrlKey: true }],
    ['Meta held', { metaKey: true }],
    ['Alt held', { altKey: true }],
    ['Shift held', { shiftKey: true }],
  ])('leaves a click %s to the shell', (_n, over) => {
    expect(externalLinkTarget(click(element(link('https://example.org/')), over), ORIGIN, BASE)).toBeNull();
  });

  it('keeps links to the page’s own web origin inside the app', () => {
    const target = element(link('http://localhost:5175/'));
    expect(externalLinkTarget(click(target), 'http://localhost:5175', 'http://localhost:5175/')).toBeNull();
    expect(externalLinkTarget(click(target), ORIGIN, BASE)).toBe('http://localhost:5175/');
  });

  it('resolves an SVG link, whose href is not a string, from its attribute', () => {
    const svgLink: Node = { tag: 'a', href: { baseVal: 'x' }, attrs: { href: 'https://example.org/svg' } };
    expect(externalLinkTarget(click(element(inside(svgLink))), ORIGIN, BASE)).toBe('https://example.org/svg');
    const relative: Node = { tag: 'a', href: { baseVal: '/r/1' }, attrs: { href: '/r/1' } };
    expect(externalLinkTarget(click(element(relative)), ORIGIN, BASE)).toBeNull();
  });

  it('takes a text node’s parent element', () => {
    const text = { nodeType: 3, parentElement: element(link('https://example.org/t')) };
    expect(externalLinkTarget(click(text), ORIGIN, BASE)).toBe('https://example.org/t');
  });

  it.each([
    ['no target', null],
    ['a window', { location: {} }],
    ['a text', 'a'],
    ['a node whose parent cannot search', { parentElement: {} }],
  ])('copes with %s as target', (_n, target) => {
    expect(externalLinkTarget(click(target), ORIGIN, BASE)).toBeNull();
  });
});
