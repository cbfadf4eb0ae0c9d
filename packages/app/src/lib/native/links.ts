// Which link clicks leave the app for the system browser. Kept free of the DOM so it can be tested in isolation.

export interface LinkLike {
  href?: unknown;
  getAttribute?(name: string): string | null;
}

export interface ClickTargetLike {
  closest?(selector: string): LinkLike | null;
  parentElement?: ClickTargetLike | null;
}

export interface LinkClick {
  defaultPrevented: boolean;
  button: number;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  target: unknown;
}

const WEB_URL = /^https?:\/\//i;

function linkOf(target: unknown): LinkLike | null {
  if (typeof target !== 'object' || target === null) return null;
  let node = target as ClickTargetLike;
  // A text node has no closest(); its parent element does.
  if (typeof node.closest !== 'function') {
    if (!node.parentElement || typeof node.parentElement.closest !== 'function') return null;
    node = node.parentElement;
  }
  return node.closest!('a[href]');
}

function absoluteHref(link: LinkLike, baseUrl: string | undefined): string | null {
  if (typeof link.href === 'string') return link.href;
  // SVG links expose href as an animated value; resolve the attribute instead.
  const raw = typeof link.getAttribute === 'function' ? link.getAttribute('href') : null;
  if (raw === null) return null;
  try {
    return new URL(raw, baseUrl).href;
  } catch {
    return null;
  }
}

/**
 * The URL to hand to the system browser for this click, or null to leave the click alone.
 * Clicks already handled, with another than the primary button, or with a modifier are left alone;
 * so are links to the page's own origin, which stay inside the app.
 */
export function externalLinkTarget(click: LinkClick, pageOrigin?: string, baseUrl?: string): string | null {
  if (click.defaultPrevented || click.button !== 0) return null;
  if (click.metaKey || click.ctrlKey || click.altKey || click.shiftKey) return null;
  const link = linkOf(click.target);
  if (!link) return null;
  const href = absoluteHref(link, baseUrl);
  if (href === null || !WEB_URL.test(href)) return null;
  if (pageOrigin) {
    try {
      if (new URL(href).origin === pageOrigin) return null;
    } catch {
      return null;
    }
  }
  return href;
}
